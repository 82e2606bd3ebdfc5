// Folder enumeration. The entries are taken when the search starts, sorted by name, so that a
// search is not disturbed by files the caller makes or deletes meanwhile.
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>

#include "platform/emulator/files/FileSystemMetadata.h"
#include "platform/emulator/files/HandleTable.h"
#include "platform/emulator/files/HostPath.h"
#include "platform/emulator/device/DeviceFaults.h"
#include "platform/emulator/device/LastError.h"
#include "platform/emulator/device/TextCodec.h"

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
        } else if (*pPattern == u'?' || (*pPattern && UpperUnit(*pPattern) == UpperUnit(*pName))) {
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

std::unique_ptr<FindObject> Search(int folderFd, const std::u16string& pattern)
{
    auto pFind = std::make_unique<FindObject>();
    std::vector<HostEntry> entries = ListFolder(folderFd);
    std::sort(entries.begin(), entries.end(), [](const HostEntry& a, const HostEntry& b) {
        return CompareNoCase(a.m_strName.c_str(), b.m_strName.c_str()) < 0;
    });
    for (const HostEntry& entry : entries) {
        struct stat st;
        if (entry.m_strName.size() >= MAX_PATH || !MatchesPattern(pattern, entry.m_strName) ||
            fstatat(folderFd, entry.m_strHost.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            KindOf(st) == NodeKind::Other)
            continue;
        // Read by name, a node replaced on the host since its stat gives the new one's stored
        // metadata; through a descriptor, one that is not the node of the stat gives none.
        WIN32_FIND_DATAW data;
        if (ReadsByName()) {
            FillFindData(NameTarget(folderFd, entry.m_strHost), st, entry.m_strName, &data);
        } else {
            UniqueFd fd = OpenNodeAt(folderFd, entry.m_strHost, st, O_RDONLY);
            FillFindData(DescriptorTarget(fd.Get()), st, entry.m_strName, &data);
        }
        pFind->m_entries.push_back(data);
    }
    return pFind;
}

}  // namespace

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
    *lpFindFileData = pFind->m_entries[0];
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
    *lpFindFileData = pFind->m_entries[pFind->m_nNext++];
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
