#include "platform/emulator/files/FolderNames.h"

#include <cstdint>
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/Text.h"
#include "host/posix/FileMetadata.h"
#include "platform/emulator/files/FolderWatches.h"
#include "platform/emulator/files/HostPath.h"
#include "platform/emulator/files/OpenFolders.h"

namespace emu {

namespace {

// Enough for the folders one extraction works in at a time; the least recently used goes.
const size_t MAX_LISTINGS = 16;

// The host names of a folder by their names folded for lookups without regard to case, the first
// in byte order for each. The host names lie back to back in chunks that never move, each ended
// by a zero; the table holds for each a 32-bit hash of its folded name and where it lies, in a
// power of two of slots at most three quarters full: some 25 bytes a name in all, where a map of
// strings took five times as many.
class FoldedNames {
public:
    // name is hostName as the device spells it.
    void Insert(const std::u16string& name, const std::string& hostName)
    {
        if (4 * (m_nUsed + 1) > 3 * m_slots.size())
            Grow();
        std::u16string folded = host::Folded(name);
        Slot& slot = m_slots[SlotOf(folded, Hash(folded))];
        if (slot.m_nAt != EMPTY && hostName >= HostName(slot))
            return;
        if (slot.m_nAt == EMPTY)
            ++m_nUsed;
        slot.m_nHash = Hash(folded);
        slot.m_nAt = StoreHostName(hostName);
    }

    // The host name for name; nullptr when there is none.
    const char* Find(const std::u16string& name) const
    {
        if (m_slots.empty())
            return nullptr;
        std::u16string folded = host::Folded(name);
        const Slot& slot = m_slots[SlotOf(folded, Hash(folded))];
        return slot.m_nAt == EMPTY ? nullptr : HostName(slot);
    }

    void Clear()
    {
        m_slots.clear();
        m_slots.shrink_to_fit();
        m_chunks.clear();
        m_chunks.shrink_to_fit();
        m_nChunkUsed = 0;
        m_nUsed = 0;
    }

private:
    static const uint32_t EMPTY = UINT32_MAX;
    struct Slot {
        uint32_t m_nHash = 0;
        uint32_t m_nAt = EMPTY;        // in m_hostNames
    };

    // A host name has at most NAME_MAX bytes, so one and its zero never span two chunks.
    static const size_t CHUNK_BYTES = 16 * 1024;

    std::vector<Slot> m_slots;
    std::vector<std::unique_ptr<char[]>> m_chunks;
    size_t m_nChunkUsed = 0;       // bytes of the last chunk taken
    size_t m_nUsed = 0;

    static uint32_t Hash(const std::u16string& folded)
    {
        return static_cast<uint32_t>(std::hash<std::u16string>()(folded));
    }

    const char* HostName(const Slot& slot) const
    {
        return m_chunks[slot.m_nAt / CHUNK_BYTES].get() + slot.m_nAt % CHUNK_BYTES;
    }

    uint32_t StoreHostName(const std::string& hostName)
    {
        if (m_chunks.empty() || m_nChunkUsed + hostName.size() + 1 > CHUNK_BYTES) {
            m_chunks.emplace_back(new char[CHUNK_BYTES]);
            m_nChunkUsed = 0;
        }
        hostName.copy(m_chunks.back().get() + m_nChunkUsed, hostName.size());
        m_chunks.back()[m_nChunkUsed + hostName.size()] = 0;
        uint32_t nAt = static_cast<uint32_t>((m_chunks.size() - 1) * CHUNK_BYTES + m_nChunkUsed);
        m_nChunkUsed += hostName.size() + 1;
        return nAt;
    }

    // The slot that holds folded, or the empty one where it goes.
    size_t SlotOf(const std::u16string& folded, uint32_t nHash) const
    {
        size_t nMask = m_slots.size() - 1;
        for (size_t i = nHash & nMask;; i = (i + 1) & nMask) {
            const Slot& slot = m_slots[i];
            if (slot.m_nAt == EMPTY)
                return i;
            std::u16string name;
            if (slot.m_nHash == nHash && host::Utf8ToUtf16(HostName(slot), &name) && host::Folded(name) == folded)
                return i;
        }
    }

    void Grow()
    {
        std::vector<Slot> old(std::max<size_t>(16, 2 * m_slots.size()));
        old.swap(m_slots);
        size_t nMask = m_slots.size() - 1;
        for (const Slot& slot : old) {
            if (slot.m_nAt == EMPTY)
                continue;
            size_t i = slot.m_nHash & nMask;
            while (m_slots[i].m_nAt != EMPTY)
                i = (i + 1) & nMask;
            m_slots[i] = slot;
        }
    }
};

struct Listing {
    FolderStamp m_stamp;
    int m_nWatch = -1;             // the folder's inotify watch; -1: the stamp alone tells
    bool m_bListed = false;
    FoldedNames m_names;
    bool m_bAttributesKnown = false;
    DWORD m_dwAttributes = 0;
    uint64_t m_nLastUse = 0;
};

std::vector<Listing> g_listings;
uint64_t g_nUses = 0;

bool SameTime(const struct timespec& a, const struct timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

FolderStamp StampOf(const struct stat& st)
{
    FolderStamp stamp;
    stamp.m_device = st.st_dev;
    stamp.m_inode = st.st_ino;
    stamp.m_modified = st.st_mtim;
    stamp.m_changed = st.st_ctim;
    stamp.m_size = st.st_size;
    stamp.m_nLinks = st.st_nlink;
    stamp.m_bValid = true;
    return stamp;
}

FolderStamp StampOf(int folderFd)
{
    struct stat st;
    return fstat(folderFd, &st) == 0 ? StampOf(st) : FolderStamp();
}

void Insert(Listing& listing, const std::u16string& name, const std::string& hostName)
{
    listing.m_names.Insert(name, hostName);
}

void Unlist(Listing& listing)
{
    listing.m_bListed = false;
    listing.m_names.Clear();
}

void Unwatch(Listing& listing)
{
    FolderWatches::Unwatch(listing.m_nWatch);
    listing.m_nWatch = -1;
}

std::vector<Listing>::iterator Locate(const FolderStamp& stamp)
{
    for (auto it = g_listings.begin(); it != g_listings.end(); ++it) {
        if (it->m_stamp.m_device == stamp.m_device && it->m_stamp.m_inode == stamp.m_inode)
            return it;
    }
    return g_listings.end();
}

// The folder's stamp as its record has it, where a watch keeps the record current and the folder
// is known by a stat taken earlier; else as it is now.
FolderStamp StampNow(int folderFd, const struct stat* pKept)
{
    if (pKept) {
        auto it = Locate(StampOf(*pKept));
        if (it != g_listings.end() && it->m_nWatch >= 0)
            return it->m_stamp;
    }
    return StampOf(folderFd);
}

// A watched folder's listing is as current as its events; any other holds while its stamp does.
bool Holds(const Listing& listing, const FolderStamp& stamp)
{
    return listing.m_nWatch >= 0 || listing.m_stamp == stamp;
}

// The folder's record as of this stamp: its old one while it holds, else a fresh one in its
// place, in a new place, or in place of the least recently used.
Listing& Record(const FolderStamp& stamp)
{
    auto it = Locate(stamp);
    if (it != g_listings.end() && Holds(*it, stamp)) {
        it->m_stamp = stamp;
        return *it;
    }
    if (it == g_listings.end() && g_listings.size() < MAX_LISTINGS) {
        g_listings.emplace_back();
        it = g_listings.end() - 1;
    } else if (it == g_listings.end()) {
        it = g_listings.begin();
        for (auto other = g_listings.begin(); other != g_listings.end(); ++other) {
            if (other->m_nLastUse < it->m_nLastUse)
                it = other;
        }
        Unwatch(*it);
    }
    *it = Listing();
    it->m_stamp = stamp;
    return *it;
}

// The watch is set before the names are read, so that a change made meanwhile is reported.
void List(int folderFd, Listing& listing)
{
    if (listing.m_nWatch < 0)
        listing.m_nWatch = FolderWatches::Watch(folderFd);
    Unlist(listing);
    for (const HostEntry& entry : ListFolder(folderFd))
        Insert(listing, entry.m_strName, entry.m_strHost);
    listing.m_bListed = true;
}

}  // namespace

// A folder's change that its watch reports: a name made or moved in joins its listing, a name
// gone has it listed again, a change of the folder itself has its attributes read again.
void FolderNames::Take(const inotify_event& event)
{
    for (Listing& listing : g_listings) {
        if (event.mask & IN_Q_OVERFLOW) {
            Unlist(listing);
            listing.m_bAttributesKnown = false;
            continue;
        }
        if (listing.m_nWatch != event.wd)
            continue;
        std::u16string name;
        if (event.mask & (IN_IGNORED | IN_DELETE_SELF)) {
            listing.m_nWatch = -1;
            Unlist(listing);
            listing.m_bAttributesKnown = false;
        } else if (event.len == 0) {
            listing.m_bAttributesKnown = false;
        } else if (event.mask & (IN_DELETE | IN_MOVED_FROM)) {
            Unlist(listing);
        } else if ((event.mask & (IN_CREATE | IN_MOVED_TO)) && listing.m_bListed &&
                   host::Utf8ToUtf16(event.name, &name)) {
            Insert(listing, name, event.name);
        }
    }
}

bool FolderStamp::operator==(const FolderStamp& other) const
{
    return m_bValid && other.m_bValid && m_device == other.m_device && m_inode == other.m_inode &&
           SameTime(m_modified, other.m_modified) && SameTime(m_changed, other.m_changed) &&
           m_size == other.m_size && m_nLinks == other.m_nLinks;
}

bool FolderNames::Find(int folderFd, const struct stat* pKept, const std::u16string& name, std::string* pHostName,
                       FolderStamp* pSeen)
{
    FolderStamp stamp = StampNow(folderFd, pKept);
    *pSeen = stamp;
    if (!stamp.m_bValid)
        return false;
    Listing& listing = Record(stamp);
    if (!listing.m_bListed)
        List(folderFd, listing);
    listing.m_nLastUse = ++g_nUses;
    const char* pFound = listing.m_names.Find(name);
    if (!pFound)
        return false;
    *pHostName = pFound;
    return true;
}

bool FolderNames::KnownMissing(const struct stat& kept, const std::u16string& name, FolderStamp* pSeen)
{
    auto it = Locate(StampOf(kept));
    if (it == g_listings.end() || it->m_nWatch < 0 || !it->m_bListed ||
        it->m_names.Find(name))
        return false;
    it->m_nLastUse = ++g_nUses;
    *pSeen = it->m_stamp;
    return true;
}

void FolderNames::Added(int folderFd, const struct stat* pKept, const std::string& hostName, const FolderStamp& seen)
{
    FolderStamp now = StampNow(folderFd, pKept);
    auto it = Locate(now);
    if (it == g_listings.end())
        return;
    std::u16string name;
    if (!(it->m_nWatch >= 0 || it->m_stamp == seen) || !host::Utf8ToUtf16(hostName, &name)) {
        Unwatch(*it);
        g_listings.erase(it);
        return;
    }
    if (it->m_bListed)
        Insert(*it, name, hostName);
    it->m_stamp = now;
}

void FolderNames::Forget(int folderFd)
{
    auto it = Locate(StampOf(folderFd));
    if (it == g_listings.end())
        return;
    Unwatch(*it);
    g_listings.erase(it);
}

bool FolderNames::KnownAttributes(const struct stat& st, bool bKept, DWORD* pdwAttributes)
{
    FolderStamp stamp = StampOf(st);
    auto it = Locate(stamp);
    if (it == g_listings.end() || !it->m_bAttributesKnown)
        return false;
    if (bKept && it->m_nWatch < 0)
        return false;
    if (!bKept && !Holds(*it, stamp))
        return false;
    if (!bKept)
        it->m_stamp = stamp;
    it->m_nLastUse = ++g_nUses;
    *pdwAttributes = it->m_dwAttributes;
    return true;
}

DWORD FolderNames::ReadAttributes(int folderFd, const struct stat& st)
{
    Listing& listing = Record(StampOf(st));
    if (listing.m_nWatch < 0)
        listing.m_nWatch = FolderWatches::Watch(folderFd);
    listing.m_dwAttributes = host::ReadAttributes(host::DescriptorTarget(folderFd), st);
    listing.m_bAttributesKnown = true;
    listing.m_nLastUse = ++g_nUses;
    return listing.m_dwAttributes;
}

void FolderNames::ForgetAll()
{
    g_listings.clear();
    OpenFolders::ForgetAll();
    FolderWatches::ForgetAll();
}

}  // namespace emu
