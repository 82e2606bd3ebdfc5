#include "platform/emulator/files/HostPath.h"

#include <fcntl.h>
#include <limits.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <utility>

#include "host/posix/HostFolder.h"
#include "platform/emulator/device/Device.h"
#include "platform/emulator/device/LastError.h"
#include "host/Text.h"
#include "platform/emulator/files/FolderWatches.h"
#include "platform/DeviceNames.h"

namespace emu {

namespace {

const size_t MAX_HOST_NAME = NAME_MAX;   // bytes of one UTF-8 host name
const int FOLDER_FLAGS = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

bool g_bOpenat2 = true;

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
    return devicenames::IsForbiddenInName(ch) && !IsWildcard(ch);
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
    // Two separators first name a server on the network, which the device does not have.
    if (IsSeparator(pszPath[0]) && IsSeparator(pszPath[1]))
        return ERROR_BAD_NETPATH;

    pParts->clear();
    const char16_t* p = pszPath;
    while (*p) {
        while (IsSeparator(*p))
            ++p;
        const char16_t* pName = p;
        for (; *p && !IsSeparator(*p); ++p) {
            if (IsForbidden(*p))
                return ERROR_INVALID_NAME;
        }
        std::u16string_view name(pName, static_cast<size_t>(p - pName));
        if (name == u"..") {
            if (!pParts->empty())
                pParts->pop_back();
            continue;
        }
        // Windows drops a name's trailing dots and spaces: "a." and "a " are "a", "." is no name.
        // A search pattern keeps them, its wildcards matching names as spelled.
        if (!(bPattern && HasWildcard(std::u16string(name))))
            name = name.substr(0, devicenames::KeptLength(name.data(), name.size()));
        if (name.empty())
            continue;
        pParts->emplace_back(name);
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
    if (!host::Utf16ToUtf8(name, pHostName))
        return ERROR_INVALID_NAME;
    if (pHostName->size() > MAX_HOST_NAME)
        return ERROR_FILENAME_EXCED_RANGE;
    return ERROR_SUCCESS;
}

// A folder on the way that cannot be opened is missing to the device, unless the host ran short
// of open files or memory: that is no answer of the device's, and is told as the host's.
DWORD WayError()
{
    int nErrno = errno;
    if (nErrno == EMFILE || nErrno == ENFILE || nErrno == ENOMEM)
        return ErrorFromErrno(nErrno);
    return ERROR_PATH_NOT_FOUND;
}

host::UniqueFd DuplicateRoot()
{
    return host::UniqueFd(fcntl(Device::RootFd(), F_DUPFD_CLOEXEC, 0));
}

host::UniqueFd OpenFolderAt(int folderFd, const std::string& hostName)
{
    return host::UniqueFd(openat(folderFd, hostName.c_str(), FOLDER_FLAGS));
}

// The whole folder path in one call, when every part has its exact spelling on the host; fails
// (and the caller walks part by part) when a part is missing, is no folder or is a link.
host::UniqueFd OpenExactBeneath(const std::vector<std::string>& hostNames)
{
    if (!g_bOpenat2 || hostNames.empty())
        return host::UniqueFd();
    std::string relative;
    for (const std::string& hostName : hostNames) {
        if (!relative.empty())
            relative += '/';
        relative += hostName;
    }
    struct open_how how = {};
    how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS;
    long fd = syscall(SYS_openat2, Device::RootFd(), relative.c_str(), &how, sizeof how);
    // A kernel without the call, or a sandbox that forbids it, leaves the walk.
    if (fd < 0 && (errno == ENOSYS || errno == EPERM || errno == E2BIG))
        g_bOpenat2 = false;
    return host::UniqueFd(fd < 0 ? -1 : static_cast<int>(fd));
}

// Opens the folder that a name leads to in a folder: its exact spelling first, else the first
// host name, in byte order, that equals it without regard to case. pKept: the folder's lstat, if
// it is kept open.
DWORD OpenSubfolder(int folderFd, const struct stat* pKept, const std::u16string& name, host::UniqueFd* pNext,
                    std::string* pHostName)
{
    DWORD dwError = HostNameOf(name, pHostName);
    if (dwError != ERROR_SUCCESS)
        return dwError;
    *pNext = OpenFolderAt(folderFd, *pHostName);
    if (pNext->IsOpen())
        return ERROR_SUCCESS;
    // Any answer but "no such name" means the exact spelling is there and is no folder.
    FolderStamp seen;
    if (errno != ENOENT)
        return WayError();
    if (!FolderNames::Find(folderFd, pKept, name, pHostName, &seen))
        return ERROR_PATH_NOT_FOUND;
    *pNext = OpenFolderAt(folderFd, *pHostName);
    return pNext->IsOpen() ? ERROR_SUCCESS : WayError();
}

// A folder that a walk led to, and its lstat when it is one kept open.
struct WalkedFolder {
    SharedFd m_pFd;
    struct stat m_stat = {};
    bool m_bKept = false;
};

// Opens the folders named by parts [0, nCount) from the root, each beneath the one before.
DWORD WalkFromRoot(const std::vector<std::u16string>& parts, size_t nCount, WalkedFolder* pFolder)
{
    std::vector<std::string> hostNames;
    for (size_t i = 0; i < nCount; ++i) {
        std::string hostName;
        if (HostNameOf(parts[i], &hostName) != ERROR_SUCCESS)
            break;
        hostNames.push_back(hostName);
    }
    if (hostNames.size() == nCount) {
        host::UniqueFd exact = OpenExactBeneath(hostNames);
        if (exact.IsOpen()) {
            pFolder->m_pFd = std::make_shared<const host::UniqueFd>(std::move(exact));
            return ERROR_SUCCESS;
        }
    }

    host::UniqueFd folder = DuplicateRoot();
    if (!folder.IsOpen())
        return WayError();
    for (size_t i = 0; i < nCount; ++i) {
        host::UniqueFd next;
        std::string hostName;
        DWORD dwError = OpenSubfolder(folder.Get(), nullptr, parts[i], &next, &hostName);
        if (dwError != ERROR_SUCCESS)
            return dwError;
        folder = std::move(next);
    }
    pFolder->m_pFd = std::make_shared<const host::UniqueFd>(std::move(folder));
    return ERROR_SUCCESS;
}

// Walks on from the deepest kept folder on the way, keeping each folder opened while the one
// before it is kept.
DWORD WalkFromKept(const std::vector<std::u16string>& parts, size_t nCount, const KeptChain& chain,
                   WalkedFolder* pFolder)
{
    pFolder->m_pFd = chain.m_deepest.m_pFd;
    pFolder->m_stat = chain.m_deepest.m_stat;
    pFolder->m_bKept = true;
    for (size_t i = chain.m_nKept - 1; i < nCount; ++i) {
        KeptFolder next;
        host::UniqueFd fd;
        DWORD dwError = OpenSubfolder(pFolder->m_pFd->Get(), pFolder->m_bKept ? &pFolder->m_stat : nullptr, parts[i],
                                      &fd, &next.m_strHostName);
        if (dwError != ERROR_SUCCESS)
            return dwError;
        if (pFolder->m_bKept && fstat(fd.Get(), &next.m_stat) != 0)
            return ERROR_PATH_NOT_FOUND;
        next.m_pFd = std::make_shared<const host::UniqueFd>(std::move(fd));
        pFolder->m_bKept = pFolder->m_bKept && OpenFolders::Keep(parts, i + 1, next);
        pFolder->m_pFd = next.m_pFd;
        pFolder->m_stat = next.m_stat;
    }
    return ERROR_SUCCESS;
}

DWORD WalkFolders(const std::vector<std::u16string>& parts, size_t nCount, const KeptChain& chain,
                  WalkedFolder* pFolder)
{
    if (chain.m_nKept == 0)
        return WalkFromRoot(parts, nCount, pFolder);
    return WalkFromKept(parts, nCount, chain, pFolder);
}

// Finds the last name in its folder: its exact spelling first, else the first host name, in
// byte order, that equals it without regard to case.
bool LookUp(const std::u16string& name, const std::string& hostName, ResolvedPath* pResolved)
{
    int folderFd = pResolved->Folder();
    // A name the folder's listing lacks in every spelling needs no look on the host.
    if (pResolved->m_bFolderKept && FolderNames::KnownMissing(pResolved->m_folderKept, name, &pResolved->m_folderSeen))
        return false;
    if (fstatat(folderFd, hostName.c_str(), &pResolved->m_stat, AT_SYMLINK_NOFOLLOW) == 0) {
        pResolved->m_strHostName = hostName;
        return true;
    }
    std::string found;
    if (!FolderNames::Find(folderFd, pResolved->FolderKept(), name, &found, &pResolved->m_folderSeen) ||
        fstatat(folderFd, found.c_str(), &pResolved->m_stat, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    pResolved->m_strHostName = found;
    return true;
}

DWORD ResolveRoot(ResolvedPath* pResolved)
{
    pResolved->m_pFolder = std::make_shared<const host::UniqueFd>(DuplicateRoot());
    pResolved->m_strHostName = ".";
    pResolved->m_strName.clear();
    if (!pResolved->m_pFolder->IsOpen() || fstat(pResolved->Folder(), &pResolved->m_stat) != 0)
        return ERROR_PATH_NOT_FOUND;
    pResolved->m_kind = NodeKind::Folder;
    return ERROR_SUCCESS;
}

// The whole path names a folder kept open: it is answered from what is kept.
void ResolveKept(const std::vector<std::u16string>& parts, const KeptChain& chain, ResolvedPath* pResolved)
{
    const KeptFolder& folder = chain.m_above;
    const KeptFolder& node = chain.m_deepest;
    pResolved->m_pFolder = folder.m_pFd;
    pResolved->m_folderKept = folder.m_stat;
    pResolved->m_bFolderKept = true;
    pResolved->m_strHostName = node.m_strHostName;
    pResolved->m_strName = parts.back();
    pResolved->m_kind = NodeKind::Folder;
    pResolved->m_stat = node.m_stat;
    pResolved->m_bStatKept = true;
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
    FolderWatches::TakeEvents();
    if (dwError != ERROR_SUCCESS)
        return dwError;
    if (parts.empty())
        return ResolveRoot(pResolved);
    pResolved->m_strTopName = parts.front();

    KeptChain chain = OpenFolders::Chain(parts, parts.size());
    if (chain.m_nKept == parts.size() + 1) {
        ResolveKept(parts, chain, pResolved);
        return ERROR_SUCCESS;
    }
    WalkedFolder folder;
    dwError = WalkFolders(parts, parts.size() - 1, chain, &folder);
    if (dwError != ERROR_SUCCESS)
        return dwError;
    pResolved->m_pFolder = folder.m_pFd;
    pResolved->m_folderKept = folder.m_stat;
    pResolved->m_bFolderKept = folder.m_bKept;
    std::string hostName;
    dwError = HostNameOf(parts.back(), &hostName);
    if (dwError != ERROR_SUCCESS)
        return dwError;

    pResolved->m_strName = parts.back();
    if (LookUp(parts.back(), hostName, pResolved)) {
        pResolved->m_kind = KindOf(pResolved->m_stat);
        return ERROR_SUCCESS;
    }
    pResolved->m_strHostName = hostName;
    pResolved->m_kind = NodeKind::Missing;
    return ERROR_SUCCESS;
}

DWORD ResolvePattern(LPCWSTR pszPath, SharedFd* pFolder, std::u16string* pPattern)
{
    std::vector<std::u16string> parts;
    DWORD dwError = SplitPath(pszPath, true, &parts);
    FolderWatches::TakeEvents();
    if (dwError != ERROR_SUCCESS)
        return dwError;
    if (parts.empty()) {
        pPattern->clear();
        *pFolder = std::make_shared<const host::UniqueFd>(DuplicateRoot());
        return (*pFolder)->IsOpen() ? ERROR_SUCCESS : ERROR_PATH_NOT_FOUND;
    }
    *pPattern = parts.back();
    WalkedFolder folder;
    dwError = WalkFolders(parts, parts.size() - 1, OpenFolders::Chain(parts, parts.size() - 1), &folder);
    *pFolder = folder.m_pFd;
    return dwError;
}

host::UniqueFd OpenNodeAt(int folderFd, const std::string& hostName, const struct stat& st, int flags)
{
    host::UniqueFd fd(openat(folderFd, hostName.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat stOpen;
    if (!fd.IsOpen() || fstat(fd.Get(), &stOpen) != 0)
        return host::UniqueFd();
    if (stOpen.st_dev != st.st_dev || stOpen.st_ino != st.st_ino ||
        (stOpen.st_mode & S_IFMT) != (st.st_mode & S_IFMT)) {
        errno = ESTALE;              // replaced on the host since it was looked up
        return host::UniqueFd();
    }
    return fd;
}

host::UniqueFd OpenNode(const ResolvedPath& path, int flags)
{
    return OpenNodeAt(path.Folder(), path.m_strHostName, path.m_stat, flags);
}

void NoteCreated(const ResolvedPath& path)
{
    FolderNames::Added(path.Folder(), path.FolderKept(), path.m_strHostName, path.m_folderSeen);
}

std::vector<HostEntry> ListFolder(int folderFd)
{
    std::vector<HostEntry> entries;
    for (const std::string& hostName : host::ListHostNames(folderFd)) {
        HostEntry entry;
        if (!host::Utf8ToUtf16(hostName, &entry.m_strName))
            continue;
        entry.m_strHost = hostName;
        entries.push_back(entry);
    }
    return entries;
}

void UseOpenat2(bool bUse)
{
    g_bOpenat2 = bUse;
}

}  // namespace emu
