#include "platform/emulator/files/FolderNames.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "platform/emulator/device/TextCodec.h"
#include "platform/emulator/files/HostPath.h"

namespace emu {

namespace {

// Enough for the folders one extraction works in at a time; the least recently used goes.
const size_t MAX_LISTINGS = 16;

struct Listing {
    FolderStamp m_stamp;
    bool m_bListed = false;
    std::unordered_map<std::u16string, std::string> m_names;   // folded name -> first host name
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

std::u16string Folded(const std::u16string& name)
{
    std::u16string folded(name);
    for (char16_t& ch : folded)
        ch = UpperUnit(ch);
    return folded;
}

void Insert(Listing& listing, const std::u16string& name, const std::string& hostName)
{
    auto inserted = listing.m_names.emplace(Folded(name), hostName);
    if (!inserted.second && hostName < inserted.first->second)
        inserted.first->second = hostName;
}

std::vector<Listing>::iterator Locate(const FolderStamp& stamp)
{
    for (auto it = g_listings.begin(); it != g_listings.end(); ++it) {
        if (it->m_stamp.m_device == stamp.m_device && it->m_stamp.m_inode == stamp.m_inode)
            return it;
    }
    return g_listings.end();
}

// The folder's record as of this stamp: its old one while the folder is unchanged, else a fresh
// one in its place, in a new place, or in place of the least recently used.
Listing& Record(const FolderStamp& stamp)
{
    auto it = Locate(stamp);
    if (it != g_listings.end() && it->m_stamp == stamp)
        return *it;
    if (it == g_listings.end() && g_listings.size() < MAX_LISTINGS) {
        g_listings.emplace_back();
        it = g_listings.end() - 1;
    } else if (it == g_listings.end()) {
        it = g_listings.begin();
        for (auto other = g_listings.begin(); other != g_listings.end(); ++other) {
            if (other->m_nLastUse < it->m_nLastUse)
                it = other;
        }
    }
    *it = Listing();
    it->m_stamp = stamp;
    return *it;
}

// The stamp is taken before the names, so that a change made while they are read shows at the
// next use.
void List(int folderFd, Listing& listing)
{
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
    if (!(it->m_stamp == seen) || !Utf8ToUtf16(hostName, &name)) {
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
    if (it != g_listings.end())
        g_listings.erase(it);
}

bool FolderNames::KnownAttributes(const struct stat& st, DWORD* pdwAttributes)
{
    FolderStamp stamp = StampOf(st);
    auto it = Locate(stamp);
    if (it == g_listings.end() || !(it->m_stamp == stamp) || !it->m_bAttributesKnown)
        return false;
    it->m_nLastUse = ++g_nUses;
    *pdwAttributes = it->m_dwAttributes;
    return true;
}

void FolderNames::RememberAttributes(const struct stat& st, DWORD dwAttributes)
{
    Listing& listing = Record(StampOf(st));
    listing.m_bAttributesKnown = true;
    listing.m_dwAttributes = dwAttributes;
    listing.m_nLastUse = ++g_nUses;
}

void FolderNames::ForgetAll()
{
    g_listings.clear();
}

}  // namespace emu
