#include "platform/emulator/files/HostPath.h"

#include <dirent.h>
#include <limits.h>

#include "platform/emulator/device/Device.h"
#include "platform/emulator/device/TextCodec.h"

namespace emu {

namespace {

const size_t MAX_HOST_NAME = NAME_MAX;   // bytes of one UTF-8 host name

bool IsSeparator(char16_t ch)
{
    return ch == u'\\' || ch == u'/';
}

bool IsWildcard(char16_t ch)
{
    return ch == u'*' || ch == u'?';
}

// The characters the device refuses in a name; the wildcards only outside a search pattern.
bool IsForbidden(char16_t ch)
{
    if (ch < 0x20)
        return true;
    for (const char16_t* p = u"<>:\"|"; *p; ++p) {
        if (ch == *p)
            return true;
    }
    return false;
}

bool HasWildcard(const std::u16string& name)
{
    for (char16_t ch : name) {
        if (IsWildcard(ch))
            return true;
    }
    return false;
}

// Splits the path into names, dropping "." and applying ".." without ever going above the
// root. Wildcards are allowed in the last name only when bPattern is set.
DWORD SplitPath(LPCWSTR pszPath, bool bPattern, std::vector<std::u16string>* pParts)
{
    if (!pszPath)
        return ERROR_INVALID_PARAMETER;
    if (!*pszPath || Device::FsRoot().empty())
        return ERROR_PATH_NOT_FOUND;
    if (lstrlenW(pszPath) >= MAX_PATH)
        return ERROR_FILENAME_EXCED_RANGE;

    pParts->clear();
    const char16_t* p = pszPath;
    while (*p) {
        while (IsSeparator(*p))
            ++p;
        std::u16string name;
        for (; *p && !IsSeparator(*p); ++p) {
            if (IsForbidden(*p))
                return ERROR_INVALID_NAME;
            name += *p;
        }
        if (name.empty() || name == u".")
            continue;
        if (name == u"..") {
            if (!pParts->empty())
                pParts->pop_back();
            continue;
        }
        pParts->push_back(name);
    }
    for (size_t i = 0; i < pParts->size(); ++i) {
        bool bLast = i + 1 == pParts->size();
        if (HasWildcard((*pParts)[i]) && !(bPattern && bLast))
            return ERROR_INVALID_NAME;
    }
    return ERROR_SUCCESS;
}

DWORD HostNameOf(const std::u16string& name, std::string* pHostName)
{
    if (!Utf16ToUtf8(name, pHostName))
        return ERROR_INVALID_NAME;
    if (pHostName->size() > MAX_HOST_NAME)
        return ERROR_FILENAME_EXCED_RANGE;
    return ERROR_SUCCESS;
}

// Finds a name in a host folder: its exact spelling with one lstat, else the first host name,
// in byte order, that equals it without regard to case.
bool LookUp(const std::string& folderHost, const std::u16string& name, const std::string& hostName,
            std::string* pFound, struct stat* pStat)
{
    if (lstat((folderHost + "/" + hostName).c_str(), pStat) == 0) {
        *pFound = hostName;
        return true;
    }
    bool bFound = false;
    for (const HostEntry& entry : ListFolder(folderHost)) {
        if (EqualNoCase(entry.m_strName, name) && (!bFound || entry.m_strHost < *pFound)) {
            *pFound = entry.m_strHost;
            bFound = true;
        }
    }
    return bFound && lstat((folderHost + "/" + *pFound).c_str(), pStat) == 0;
}

// Walks the folders named by parts [0, nCount) from the root.
DWORD WalkFolders(const std::vector<std::u16string>& parts, size_t nCount, std::string* pFolderHost)
{
    *pFolderHost = Device::FsRoot();
    for (size_t i = 0; i < nCount; ++i) {
        std::string hostName;
        DWORD dwError = HostNameOf(parts[i], &hostName);
        if (dwError != ERROR_SUCCESS)
            return dwError;
        std::string found;
        struct stat st;
        if (!LookUp(*pFolderHost, parts[i], hostName, &found, &st) || KindOf(st) != NodeKind::Folder)
            return ERROR_PATH_NOT_FOUND;
        *pFolderHost += "/" + found;
    }
    return ERROR_SUCCESS;
}

DWORD ResolveRoot(ResolvedPath* pResolved)
{
    pResolved->m_strHost = Device::FsRoot();
    pResolved->m_strFolderHost = Device::FsRoot();
    pResolved->m_strName.clear();
    if (lstat(pResolved->m_strHost.c_str(), &pResolved->m_stat) != 0)
        return ERROR_PATH_NOT_FOUND;
    pResolved->m_kind = NodeKind::Folder;
    return ERROR_SUCCESS;
}

}  // namespace

NodeKind KindOf(const struct stat& st)
{
    if (S_ISREG(st.st_mode))
        return NodeKind::File;
    if (S_ISDIR(st.st_mode))
        return NodeKind::Folder;
    return NodeKind::Other;
}

DWORD ResolvePath(LPCWSTR pszPath, ResolvedPath* pResolved)
{
    std::vector<std::u16string> parts;
    DWORD dwError = SplitPath(pszPath, false, &parts);
    if (dwError != ERROR_SUCCESS)
        return dwError;
    if (parts.empty())
        return ResolveRoot(pResolved);

    dwError = WalkFolders(parts, parts.size() - 1, &pResolved->m_strFolderHost);
    if (dwError != ERROR_SUCCESS)
        return dwError;
    std::string hostName;
    dwError = HostNameOf(parts.back(), &hostName);
    if (dwError != ERROR_SUCCESS)
        return dwError;

    pResolved->m_strName = parts.back();
    std::string found;
    if (LookUp(pResolved->m_strFolderHost, parts.back(), hostName, &found, &pResolved->m_stat)) {
        pResolved->m_strHost = pResolved->m_strFolderHost + "/" + found;
        pResolved->m_kind = KindOf(pResolved->m_stat);
        return ERROR_SUCCESS;
    }
    pResolved->m_strHost = pResolved->m_strFolderHost + "/" + hostName;
    pResolved->m_kind = NodeKind::Missing;
    return ERROR_SUCCESS;
}

DWORD ResolvePattern(LPCWSTR pszPath, ResolvedPath* pFolder, std::u16string* pPattern)
{
    std::vector<std::u16string> parts;
    DWORD dwError = SplitPath(pszPath, true, &parts);
    if (dwError != ERROR_SUCCESS)
        return dwError;
    if (parts.empty()) {
        pPattern->clear();
        return ResolveRoot(pFolder);
    }
    *pPattern = parts.back();
    parts.pop_back();
    dwError = WalkFolders(parts, parts.size(), &pFolder->m_strHost);
    if (dwError != ERROR_SUCCESS)
        return dwError;
    pFolder->m_strFolderHost = pFolder->m_strHost;
    pFolder->m_strName = parts.empty() ? std::u16string() : parts.back();
    if (lstat(pFolder->m_strHost.c_str(), &pFolder->m_stat) != 0)
        return ERROR_PATH_NOT_FOUND;
    pFolder->m_kind = NodeKind::Folder;
    return ERROR_SUCCESS;
}

std::vector<HostEntry> ListFolder(const std::string& folderHost)
{
    std::vector<HostEntry> entries;
    for (const std::string& hostName : ListHostNames(folderHost)) {
        HostEntry entry;
        if (!Utf8ToUtf16(hostName, &entry.m_strName))
            continue;
        entry.m_strHost = hostName;
        entries.push_back(entry);
    }
    return entries;
}

std::vector<std::string> ListHostNames(const std::string& folderHost)
{
    std::vector<std::string> names;
    DIR* pDir = opendir(folderHost.c_str());
    if (!pDir)
        return names;
    while (const dirent* pEntry = readdir(pDir)) {
        std::string hostName = pEntry->d_name;
        if (hostName != "." && hostName != "..")
            names.push_back(hostName);
    }
    closedir(pDir);
    return names;
}

}  // namespace emu
