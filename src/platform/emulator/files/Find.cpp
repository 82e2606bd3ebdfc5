// Folder enumeration. The entries are taken when the search starts, sorted by name, so that a
// search is not disturbed by files the caller makes or deletes meanwhile.
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <string_view>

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

// Names equal without regard to case keep an order of their own by their units.
bool SortsBefore(const FindObject& find, const FoundEntry& a, const FoundEntry& b)
{
    const char16_t* pA = find.m_names.c_str() + a.m_nNameAt;
    const char16_t* pB = find.m_names.c_str() + b.m_nNameAt;
    int nOrder = CompareNoCase(pA, pB);
    if (nOrder != 0)
        return nOrder < 0;
    return std::u16string_view(pA, a.m_nNameUnits) < std::u16string_view(pB, b.m_nNameUnits);
}

std::unique_ptr<FindObject> Search(int folderFd, const std::u16string& pattern)
{
    auto pFind = std::make_unique<FindObject>();
    // Room for every name at once, so that the entries are never copied to grow: a name has no
    // more UTF-16 units than UTF-8 bytes.
    std::vector<std::string> hostNames = ListHostNames(folderFd);
    size_t nUnits = 0;
    for (const std::string& hostName : hostNames)
        nUnits += hostName.size() + 1;
    pFind->m_entries.reserve(hostNames.size());
    pFind->m_names.reserve(nUnits);
    for (const std::string& hostName : hostNames) {
        std::u16string name;
        struct stat st;
        if (!Utf8ToUtf16(hostName, &name) || name.size() >= MAX_PATH || !MatchesPattern(pattern, name) ||
            fstatat(folderFd, hostName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || KindOf(st) == NodeKind::Other)
            continue;
        // Read by name, a node replaced on the host since its stat gives the new one's stored
        // metadata; through a descriptor, one that is not the node of the stat gives none.
        WIN32_FIND_DATAW data;
        if (ReadsByName()) {
            FillFindData(NameTarget(folderFd, hostName), st, name, &data);
        } else {
            UniqueFd fd = OpenNodeAt(folderFd, hostName, st, O_RDONLY);
            FillFindData(DescriptorTarget(fd.Get()), st, name, &data);
        }
        pFind->Add(data);
    }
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
    entry.m_nNameUnits = static_cast<uint32_t>(std::char_traits<char16_t>::length(data.cFileName));
    m_names.append(data.cFileName, entry.m_nNameUnits + 1);
    m_entries.push_back(entry);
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
    m_names.copy(pData->cFileName, entry.m_nNameUnits, entry.m_nNameAt);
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
