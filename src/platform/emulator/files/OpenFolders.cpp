#include "platform/emulator/files/OpenFolders.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

#include "platform/emulator/device/Device.h"
#include "host/Text.h"
#include "platform/emulator/files/FolderWatches.h"

namespace emu {

namespace {

// Enough for the folders on the way to the few an extraction works in at a time; the least
// recently used goes, with the folders kept below it.
const size_t MAX_KEPT = 32;
const uint32_t NAME_EVENTS = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
const uint32_t GONE_EVENTS = IN_DELETE_SELF | IN_IGNORED;

struct Kept {
    std::vector<std::u16string> m_parts;   // the names that lead to it, as the caller spelled them
    std::u16string m_strFolded;            // its last name, folded
    uint64_t m_nId = 0;
    uint64_t m_nParentId = 0;              // the folder kept above it
    int m_nParentWatch = -1;
    int m_nWatch = -1;
    KeptFolder m_folder;
    uint64_t m_nLastUse = 0;
    bool m_bGoing = false;
};

Kept g_root;
bool g_bRootKept = false;
bool g_bRootTried = false;
std::vector<Kept> g_kept;
uint64_t g_nUses = 0;
uint64_t g_nIds = 0;

bool IsBelow(const Kept& kept, const Kept& above)
{
    return kept.m_parts.size() > above.m_parts.size() &&
           std::equal(above.m_parts.begin(), above.m_parts.end(), kept.m_parts.begin());
}

// A folder is kept only while the one above it is, so the folder that a path's names lead to
// is the one kept below the folder of the names before, under the last name.
Kept* FindBelow(const Kept& above, const std::u16string& name)
{
    for (Kept& kept : g_kept) {
        if (kept.m_nParentId == above.m_nId && kept.m_parts.back() == name)
            return &kept;
    }
    return nullptr;
}

Kept* Find(const std::vector<std::u16string>& parts, size_t nCount)
{
    Kept* pKept = g_bRootKept ? &g_root : nullptr;
    for (size_t i = 0; i < nCount && pKept; ++i)
        pKept = FindBelow(*pKept, parts[i]);
    return pKept;
}

// The root is kept once per device, or never where it cannot be watched.
bool KeepRoot()
{
    if (g_bRootTried)
        return g_bRootKept;
    g_bRootTried = true;
    host::UniqueFd fd(fcntl(Device::RootFd(), F_DUPFD_CLOEXEC, 0));
    struct stat st;
    if (!fd.IsOpen() || fstat(fd.Get(), &st) != 0)
        return false;
    g_root.m_nWatch = FolderWatches::Watch(fd.Get());
    if (g_root.m_nWatch < 0)
        return false;
    g_root.m_folder.m_pFd = std::make_shared<const host::UniqueFd>(std::move(fd));
    g_root.m_folder.m_stat = st;
    g_root.m_nId = ++g_nIds;
    g_bRootKept = true;
    return true;
}

// Lets the marked folders go, and every folder kept below one of them.
void DropMarked()
{
    for (Kept& kept : g_kept) {
        for (const Kept& above : g_kept) {
            if (above.m_bGoing && IsBelow(kept, above))
                kept.m_bGoing = true;
        }
    }
    for (const Kept& kept : g_kept) {
        if (kept.m_bGoing)
            FolderWatches::Unwatch(kept.m_nWatch);
    }
    g_kept.erase(std::remove_if(g_kept.begin(), g_kept.end(), [](const Kept& kept) { return kept.m_bGoing; }),
                 g_kept.end());
}

void DropEverything()
{
    for (Kept& kept : g_kept)
        kept.m_bGoing = true;
    DropMarked();
    if (g_bRootKept)
        FolderWatches::Unwatch(g_root.m_nWatch);
    g_root = Kept();
    g_bRootKept = false;
    g_bRootTried = false;
}

void DropLeastRecentlyUsed()
{
    auto oldest = std::min_element(g_kept.begin(), g_kept.end(), [](const Kept& a, const Kept& b) {
        return a.m_nLastUse < b.m_nLastUse;
    });
    oldest->m_bGoing = true;
    DropMarked();
}

// Whether the change can alter what a walk finds for the kept folder.
bool Affects(const inotify_event& event, const std::u16string& folded, const Kept& kept)
{
    if (event.wd == kept.m_nWatch && (event.mask & GONE_EVENTS))
        return true;
    if (event.wd != kept.m_nParentWatch)
        return false;
    if (event.mask & GONE_EVENTS)
        return true;
    if (event.len == 0)
        return (event.mask & IN_ATTRIB) != 0;
    return (event.mask & NAME_EVENTS) && folded == kept.m_strFolded;
}

}  // namespace

KeptChain OpenFolders::Chain(const std::vector<std::u16string>& parts, size_t nCount)
{
    KeptChain chain;
    if (!KeepRoot())
        return chain;
    ++g_nUses;
    const Kept* pDeepest = &g_root;
    const Kept* pAbove = nullptr;
    chain.m_nKept = 1;
    for (size_t i = 0; i < nCount; ++i) {
        Kept* pKept = FindBelow(*pDeepest, parts[i]);
        if (!pKept)
            break;
        pKept->m_nLastUse = g_nUses;
        pAbove = pDeepest;
        pDeepest = pKept;
        ++chain.m_nKept;
    }
    chain.m_deepest = pDeepest->m_folder;
    if (pAbove)
        chain.m_above = pAbove->m_folder;
    return chain;
}

bool OpenFolders::Keep(const std::vector<std::u16string>& parts, size_t nCount, const KeptFolder& folder)
{
    if (nCount == 0 || Find(parts, nCount))
        return false;
    if (g_kept.size() == MAX_KEPT)
        DropLeastRecentlyUsed();
    const Kept* pParent = Find(parts, nCount - 1);
    if (!pParent)
        return false;
    Kept kept;
    kept.m_parts.assign(parts.begin(), parts.begin() + nCount);
    kept.m_strFolded = host::Folded(parts[nCount - 1]);
    kept.m_nId = ++g_nIds;
    kept.m_nParentId = pParent->m_nId;
    kept.m_nParentWatch = pParent->m_nWatch;
    kept.m_folder = folder;
    kept.m_nLastUse = ++g_nUses;
    kept.m_nWatch = FolderWatches::Watch(folder.m_pFd->Get());
    if (kept.m_nWatch < 0)
        return false;
    g_kept.push_back(std::move(kept));
    return true;
}

void OpenFolders::Take(const inotify_event& event)
{
    if ((event.mask & IN_Q_OVERFLOW) || (g_bRootKept && event.wd == g_root.m_nWatch && (event.mask & GONE_EVENTS))) {
        DropEverything();
        return;
    }
    // The attributes of a node in a watched folder tell nothing of the folders kept.
    if (event.len > 0 && !(event.mask & (NAME_EVENTS | GONE_EVENTS)))
        return;
    std::u16string name;
    std::u16string folded;
    // A host name that is no UTF-8 is no device name: no walk ever finds it.
    if (event.len > 0 && host::Utf8ToUtf16(event.name, &name))
        folded = host::Folded(name);
    else if (event.len > 0)
        return;
    bool bAny = false;
    for (Kept& kept : g_kept) {
        if (Affects(event, folded, kept))
            bAny = kept.m_bGoing = true;
    }
    if (bAny)
        DropMarked();
}

// The watches go with the instance, which FolderWatches closes.
void OpenFolders::ForgetAll()
{
    g_kept.clear();
    g_root = Kept();
    g_bRootKept = false;
    g_bRootTried = false;
}

}  // namespace emu
