#include "platform/emulator/files/FolderNames.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "platform/emulator/device/TextCodec.h"
#include "platform/emulator/files/FileSystemMetadata.h"
#include "platform/emulator/files/HostPath.h"

namespace emu {

namespace {

// Enough for the folders one extraction works in at a time; the least recently used goes.
const size_t MAX_LISTINGS = 16;
const uint32_t WATCHED_EVENTS = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB |
                                IN_DELETE_SELF | IN_ONLYDIR;
const size_t EVENT_BUFFER = 16 * 1024;

struct Listing {
    FolderStamp m_stamp;
    int m_nWatch = -1;             // the folder's inotify watch; -1: the stamp alone tells
    bool m_bListed = false;
    std::unordered_map<std::u16string, std::string> m_names;   // folded name -> first host name
    bool m_bAttributesKnown = false;
    DWORD m_dwAttributes = 0;
    uint64_t m_nLastUse = 0;
};

std::vector<Listing> g_listings;
uint64_t g_nUses = 0;
int g_nInotify = -1;
bool g_bInotifyTried = false;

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
    auto inserted = listing.m_names.emplace(Folded(name), hostName);
    if (!inserted.second && hostName < inserted.first->second)
        inserted.first->second = hostName;
}

void Unlist(Listing& listing)
{
    listing.m_bListed = false;
    listing.m_names.clear();
}

// A folder's change that its watch reports: a name made or moved in joins its listing, a name
// gone has it listed again, a change of the folder itself has its attributes read again.
void Take(const inotify_event& event)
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
                   Utf8ToUtf16(event.name, &name)) {
            Insert(listing, name, event.name);
        }
    }
}

// Applies every change reported since the last call, before any listing is trusted.
void TakeEvents()
{
    if (g_nInotify < 0)
        return;
    alignas(inotify_event) char buffer[EVENT_BUFFER];
    for (;;) {
        ssize_t n = read(g_nInotify, buffer, sizeof buffer);
        if (n <= 0)
            return;
        for (ssize_t nAt = 0; nAt < n;) {
            const auto* pEvent = reinterpret_cast<const inotify_event*>(buffer + nAt);
            Take(*pEvent);
            nAt += static_cast<ssize_t>(sizeof(inotify_event) + pEvent->len);
        }
    }
}

// Watches the folder behind the descriptor where the host lets it; -1 where it does not.
int Watch(int fd)
{
    if (!g_bInotifyTried) {
        g_bInotifyTried = true;
        g_nInotify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    }
    if (g_nInotify < 0)
        return -1;
    std::string path = "/proc/self/fd/" + std::to_string(fd);
    return inotify_add_watch(g_nInotify, path.c_str(), WATCHED_EVENTS);
}

void Unwatch(Listing& listing)
{
    if (listing.m_nWatch >= 0)
        inotify_rm_watch(g_nInotify, listing.m_nWatch);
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
        listing.m_nWatch = Watch(folderFd);
    Unlist(listing);
    for (const HostEntry& entry : ListFolder(folderFd))
        Insert(listing, entry.m_strName, entry.m_strHost);
    listing.m_bListed = true;
}

}  // namespace

bool FolderStamp::operator==(const FolderStamp& other) const
{
    return m_bValid && other.m_bValid && m_device == other.m_device && m_inode == other.m_inode &&
           SameTime(m_modified, other.m_modified) && SameTime(m_changed, other.m_changed) &&
           m_size == other.m_size && m_nLinks == other.m_nLinks;
}

bool FolderNames::Find(int folderFd, const std::u16string& name, std::string* pHostName, FolderStamp* pSeen)
{
    TakeEvents();
    FolderStamp stamp = StampOf(folderFd);
    *pSeen = stamp;
    if (!stamp.m_bValid)
        return false;
    Listing& listing = Record(stamp);
    if (!listing.m_bListed)
        List(folderFd, listing);
    listing.m_nLastUse = ++g_nUses;
    auto found = listing.m_names.find(Folded(name));
    if (found == listing.m_names.end())
        return false;
    *pHostName = found->second;
    return true;
}

void FolderNames::Added(int folderFd, const std::string& hostName, const FolderStamp& seen)
{
    FolderStamp now = StampOf(folderFd);
    auto it = Locate(now);
    if (it == g_listings.end())
        return;
    std::u16string name;
    if (!(it->m_nWatch >= 0 || it->m_stamp == seen) || !Utf8ToUtf16(hostName, &name)) {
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

bool FolderNames::KnownAttributes(const struct stat& st, DWORD* pdwAttributes)
{
    TakeEvents();
    FolderStamp stamp = StampOf(st);
    auto it = Locate(stamp);
    if (it == g_listings.end() || !Holds(*it, stamp) || !it->m_bAttributesKnown)
        return false;
    it->m_stamp = stamp;
    it->m_nLastUse = ++g_nUses;
    *pdwAttributes = it->m_dwAttributes;
    return true;
}

DWORD FolderNames::ReadAttributes(int folderFd, const struct stat& st)
{
    Listing& listing = Record(StampOf(st));
    if (listing.m_nWatch < 0)
        listing.m_nWatch = Watch(folderFd);
    listing.m_dwAttributes = emu::ReadAttributes(DescriptorTarget(folderFd), st);
    listing.m_bAttributesKnown = true;
    listing.m_nLastUse = ++g_nUses;
    return listing.m_dwAttributes;
}

// The inotify instance goes too: a process started by fork shares its parent's until then, and
// must neither take its parent's events nor remove its watches.
void FolderNames::ForgetAll()
{
    g_listings.clear();
    if (g_nInotify >= 0)
        close(g_nInotify);
    g_nInotify = -1;
    g_bInotifyTried = false;
}

}  // namespace emu
