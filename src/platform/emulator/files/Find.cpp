// Folder enumeration. The entries are taken when the search starts, sorted by name, so that a
// search is not disturbed by files the caller makes or deletes meanwhile.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "host/HostFile.h"
#include "host/WorkerPool.h"
#include "host/posix/FileMetadata.h"
#include "platform/emulator/files/HandleTable.h"
#include "platform/emulator/files/HostPath.h"
#include "platform/emulator/device/DeviceFaults.h"
#include "platform/emulator/device/LastError.h"
#include "host/Text.h"

using namespace emu;

namespace {

HANDLE FailHandle(DWORD dwError)
{
    SetLastError(dwError);
    return INVALID_HANDLE_VALUE;
}

// * matches any run of units, ? any one unit, every other unit itself without regard to case.
bool Matches(const char16_t* pPattern, const char16_t* pName)
{
    const char16_t* pStar = nullptr;
    const char16_t* pAfterStar = nullptr;
    while (*pName) {
        if (*pPattern == u'*') {
            pStar = pPattern++;
            pAfterStar = pName;
        } else if (*pPattern == u'?' || (*pPattern && host::UpperUnit(*pPattern) == host::UpperUnit(*pName))) {
            ++pPattern;
            ++pName;
        } else if (pStar) {
            pPattern = pStar + 1;
            pName = ++pAfterStar;
        } else {
            return false;
        }
    }
    while (*pPattern == u'*')
        ++pPattern;
    return *pPattern == 0;
}

bool MatchesPattern(const std::u16string& pattern, const std::u16string& name)
{
    // "*.*" is the device's way of asking for every name, with a dot or without.
    if (pattern == u"*.*")
        return true;
    return Matches(pattern.c_str(), name.c_str());
}

// Names equal without regard to case keep an order of their own by their units.
bool SortsBefore(const FindObject& find, const FoundEntry& a, const FoundEntry& b)
{
    size_t nUnits = std::min(a.m_nNameUnits, b.m_nNameUnits);
    for (size_t i = 0; i < nUnits; ++i) {
        char16_t ua = host::UpperUnit(find.NameUnit(a, i));
        char16_t ub = host::UpperUnit(find.NameUnit(b, i));
        if (ua != ub)
            return ua < ub;
    }
    if (a.m_nNameUnits != b.m_nNameUnits)
        return a.m_nNameUnits < b.m_nNameUnits;
    for (size_t i = 0; i < nUnits; ++i) {
        char16_t ua = find.NameUnit(a, i);
        char16_t ub = find.NameUnit(b, i);
        if (ua != ub)
            return ua < ub;
    }
    return false;
}

bool IsSelfOrParent(const char* pszName)
{
    return std::strcmp(pszName, ".") == 0 || std::strcmp(pszName, "..") == 0;
}

struct DirCloser {
    void operator()(DIR* pDir) const { closedir(pDir); }
};

// Names described together on one thread. A folder of more names than a run has them described
// on several, each run handed back in the order listed, so the entries are those one thread
// would take. Three workers beside the caller do as well as seven for 50,000 names; more only
// add their stacks and memory to the updater's peak.
const size_t NAMES_PER_RUN = 512;
const int MOST_DESCRIBING_WORKERS = 3;

// The entry a name of the folder gives, into data; false for a name the search leaves out.
bool Describe(int folderFd, const std::string& hostName, const std::u16string& pattern, WIN32_FIND_DATAW* pData)
{
    std::u16string name;
    struct stat st;
    if (!host::Utf8ToUtf16(hostName, &name) || name.size() >= MAX_PATH || !MatchesPattern(pattern, name) ||
        fstatat(folderFd, hostName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || KindOf(st) == NodeKind::Other)
        return false;
    // Read by name, a node replaced on the host since its stat gives the new one's stored
    // metadata; through a descriptor, one that is not the node of the stat gives none.
    if (host::ReadsByName()) {
        host::FillFindData(host::NameTarget(folderFd, hostName), st, name, pData);
    } else {
        host::UniqueFd node = OpenNodeAt(folderFd, hostName, st, O_RDONLY);
        host::FillFindData(host::DescriptorTarget(node.Get()), st, name, pData);
    }
    return true;
}

// A run of the folder's names and the entries they give, described on whichever thread takes it.
struct NameRun final : host::PoolJob {
    int folderFd = -1;
    const std::u16string* pPattern = nullptr;
    std::vector<std::string> hostNames;
    FindObject found;

    void Run(size_t) override
    {
        WIN32_FIND_DATAW data;
        for (const std::string& hostName : hostNames) {
            if (Describe(folderFd, hostName, *pPattern, &data))
                found.Add(data);
        }
    }
};

// The runs of one search in the order listed, one a thread in flight.
class NameRuns {
public:
    NameRuns(int folderFd, const std::u16string& pattern, size_t nNames, FindObject& find)
        : m_folderFd(folderFd), m_pattern(pattern), m_find(find),
          m_pool(nNames > NAMES_PER_RUN ? std::min(host::UsableCores() - 1, MOST_DESCRIBING_WORKERS) : 0),
          m_nWindow(m_pool.Workers() + 1)
    {
        m_open = NewRun();
    }

    void Add(const char* pszHostName)
    {
        m_open->hostNames.emplace_back(pszHostName);
        if (m_open->hostNames.size() == NAMES_PER_RUN)
            SubmitOpen();
    }

    void Finish()
    {
        SubmitOpen();
        while (!m_inFlight.empty())
            TakeOldest();
    }

private:
    int m_folderFd;
    const std::u16string& m_pattern;
    FindObject& m_find;
    host::WorkerPool m_pool;
    size_t m_nWindow;
    std::unique_ptr<NameRun> m_open;
    std::deque<std::unique_ptr<NameRun>> m_inFlight;
    std::vector<std::unique_ptr<NameRun>> m_spare;

    std::unique_ptr<NameRun> NewRun()
    {
        if (m_spare.empty()) {
            auto pRun = std::make_unique<NameRun>();
            pRun->folderFd = m_folderFd;
            pRun->pPattern = &m_pattern;
            return pRun;
        }
        std::unique_ptr<NameRun> pRun = std::move(m_spare.back());
        m_spare.pop_back();
        return pRun;
    }

    void SubmitOpen()
    {
        if (m_open->hostNames.empty())
            return;
        if (m_inFlight.size() >= m_nWindow)
            TakeOldest();
        m_pool.Submit(*m_open);
        m_inFlight.push_back(std::move(m_open));
        m_open = NewRun();
    }

    void TakeOldest()
    {
        m_pool.TakeOldest(host::WorkerPool::WhileRunning::Help);
        std::unique_ptr<NameRun> pRun = std::move(m_inFlight.front());
        m_inFlight.pop_front();
        m_find.Append(pRun->found);
        pRun->hostNames.clear();
        pRun->found.m_entries.clear();
        pRun->found.m_names.clear();
        m_spare.push_back(std::move(pRun));
    }
};

// The folder's entries are read twice: first to count them, so that room for all is taken at
// once and the entries are never copied to grow, then to take each.
std::unique_ptr<FindObject> Search(int folderFd, const std::u16string& pattern)
{
    auto pFind = std::make_unique<FindObject>();
    int fd = openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return pFind;
    std::unique_ptr<DIR, DirCloser> pDir(fdopendir(fd));
    if (!pDir) {
        close(fd);
        return pFind;
    }
    size_t nNames = 0;
    size_t nBytes = 0;
    while (const dirent* pEntry = readdir(pDir.get())) {
        if (IsSelfOrParent(pEntry->d_name))
            continue;
        ++nNames;
        nBytes += std::strlen(pEntry->d_name);
    }
    // A name of Latin-1 units takes no more bytes than in UTF-8.
    pFind->m_entries.reserve(nNames);
    pFind->m_names.reserve(nBytes);
    // Asked here once, before any thread asks.
    host::ReadsByName();
    NameRuns runs(folderFd, pattern, nNames, *pFind);
    rewinddir(pDir.get());
    while (const dirent* pEntry = readdir(pDir.get())) {
        if (!IsSelfOrParent(pEntry->d_name))
            runs.Add(pEntry->d_name);
    }
    runs.Finish();
    pFind->m_entries.shrink_to_fit();
    pFind->m_names.shrink_to_fit();
    const FindObject& find = *pFind;
    std::sort(pFind->m_entries.begin(), pFind->m_entries.end(),
              [&find](const FoundEntry& a, const FoundEntry& b) { return SortsBefore(find, a, b); });
    return pFind;
}

}  // namespace

void FindObject::Add(const WIN32_FIND_DATAW& data)
{
    FoundEntry entry;
    entry.m_dwAttributes = data.dwFileAttributes;
    entry.m_ftCreation = data.ftCreationTime;
    entry.m_ftLastAccess = data.ftLastAccessTime;
    entry.m_ftLastWrite = data.ftLastWriteTime;
    entry.m_nSizeHigh = data.nFileSizeHigh;
    entry.m_nSizeLow = data.nFileSizeLow;
    entry.m_nNameAt = static_cast<uint32_t>(m_names.size());
    entry.m_nNameUnits = static_cast<uint16_t>(std::char_traits<char16_t>::length(data.cFileName));
    const char16_t* pEnd = data.cFileName + entry.m_nNameUnits;
    entry.m_bWideName = std::any_of(data.cFileName, pEnd, [](char16_t ch) { return ch > 0xFF; });
    for (const char16_t* pUnit = data.cFileName; pUnit < pEnd; ++pUnit) {
        m_names += static_cast<char>(*pUnit & 0xFF);
        if (entry.m_bWideName)
            m_names += static_cast<char>(*pUnit >> 8);
    }
    m_entries.push_back(entry);
}

void FindObject::Append(const FindObject& other)
{
    uint32_t nNamesAt = static_cast<uint32_t>(m_names.size());
    for (FoundEntry entry : other.m_entries) {
        entry.m_nNameAt += nNamesAt;
        m_entries.push_back(entry);
    }
    m_names += other.m_names;
}

char16_t FindObject::NameUnit(const FoundEntry& entry, size_t i) const
{
    const unsigned char* pName = reinterpret_cast<const unsigned char*>(m_names.data()) + entry.m_nNameAt;
    return entry.m_bWideName ? char16_t(pName[2 * i] | pName[2 * i + 1] << 8) : pName[i];
}

void FindObject::Fill(size_t i, WIN32_FIND_DATAW* pData) const
{
    const FoundEntry& entry = m_entries[i];
    ZeroMemory(pData, sizeof *pData);
    pData->dwFileAttributes = entry.m_dwAttributes;
    pData->ftCreationTime = entry.m_ftCreation;
    pData->ftLastAccessTime = entry.m_ftLastAccess;
    pData->ftLastWriteTime = entry.m_ftLastWrite;
    pData->nFileSizeHigh = entry.m_nSizeHigh;
    pData->nFileSizeLow = entry.m_nSizeLow;
    for (size_t unit = 0; unit < entry.m_nNameUnits; ++unit)
        pData->cFileName[unit] = NameUnit(entry, unit);
}

HANDLE WINAPI FindFirstFileW(LPCWSTR lpFileName, LPWIN32_FIND_DATAW lpFindFileData)
{
    if (DWORD dwFault = DeviceFaults::Enter(DeviceCall::FindFirstFile, lpFileName))
        return FailHandle(dwFault);
    if (!lpFindFileData)
        return FailHandle(ERROR_INVALID_PARAMETER);
    SharedFd folder;
    std::u16string pattern;
    DWORD dwError = ResolvePattern(lpFileName, &folder, &pattern);
    if (dwError != ERROR_SUCCESS)
        return FailHandle(dwError);
    if (pattern.empty())
        return FailHandle(ERROR_FILE_NOT_FOUND);

    std::unique_ptr<FindObject> pFind = Search(folder->Get(), pattern);
    if (pFind->m_entries.empty())
        return FailHandle(ERROR_FILE_NOT_FOUND);
    pFind->Fill(0, lpFindFileData);
    pFind->m_nNext = 1;
    return HandleTable::AddFind(std::move(pFind));
}

BOOL WINAPI FindNextFileW(HANDLE hFindFile, LPWIN32_FIND_DATAW lpFindFileData)
{
    if (DWORD dwFault = DeviceFaults::Enter(DeviceCall::FindNextFile))
        return Fail(dwFault);
    FindObject* pFind = HandleTable::Find(hFindFile);
    if (!pFind)
        return Fail(ERROR_INVALID_HANDLE);
    if (!lpFindFileData)
        return Fail(ERROR_INVALID_PARAMETER);
    if (pFind->m_nNext >= pFind->m_entries.size())
        return Fail(ERROR_NO_MORE_FILES);
    pFind->Fill(pFind->m_nNext++, lpFindFileData);
    return TRUE;
}

BOOL WINAPI FindClose(HANDLE hFindFile)
{
    if (DWORD dwFault = DeviceFaults::Enter(DeviceCall::FindClose))
        return Fail(dwFault);
    if (!HandleTable::CloseFind(hFindFile))
        return Fail(ERROR_INVALID_HANDLE);
    return TRUE;
}
