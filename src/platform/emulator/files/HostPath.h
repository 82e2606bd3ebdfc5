// How a device path names a host file below the device's fs/ folder.
//
// A device path is split at backslashes and slashes; with or without a leading separator it
// starts at the root, but two separators first name a network path, which the device has none of. "." is dropped and ".." goes up one folder but never above the root, so no
// path ever leaves fs/. Each name is looked up with its exact spelling first and, when that
// misses, among the folder's names compared without regard to case. A host symbolic link or
// special file is never followed: the path stops there.
//
// Every folder on the way is opened beneath the one before it by descriptor, never by a whole
// host path, and with no symbolic link followed at any part, so that a folder swapped for a link
// meanwhile makes the lookup fail instead of leading out of fs/. The caller acts on the node
// relative to the folder's descriptor. Folders on the way may come from those kept open
// (OpenFolders), which stand for what the walk would open now.
#pragma once

#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/emulator/files/FolderNames.h"
#include "platform/emulator/files/OpenFolders.h"
#include "platform/emulator/device/UniqueFd.h"
#include "platform/winapi.h"

namespace emu {

enum class NodeKind {
    Missing,
    File,
    Folder,
    Other,     // a symbolic link or special file, which the device never uses
};

struct ResolvedPath {
    SharedFd m_pFolder;           // the folder that holds the node (the root for the root)
    std::string m_strHostName;    // its host name in that folder, or the one a new node takes
    std::u16string m_strName;     // its last name as the caller spelled it; empty for the root
    std::u16string m_strTopName;  // the first name of the path, "." and ".." applied; empty for the root
    NodeKind m_kind = NodeKind::Missing;
    struct stat m_stat = {};      // valid unless m_kind is Missing
    // A folder kept open gives its lstat from then: its type and identity, not its times.
    bool m_bStatKept = false;
    FolderStamp m_folderSeen;     // the folder's stamp when its names were searched, if they were
    struct stat m_folderKept = {};   // the folder's lstat, when it is one kept open
    bool m_bFolderKept = false;

    bool IsRoot() const { return m_strName.empty(); }
    int Folder() const { return m_pFolder ? m_pFolder->Get() : -1; }
    const struct stat* FolderKept() const { return m_bFolderKept ? &m_folderKept : nullptr; }
};

// Resolves every name of the path but the last as a folder, and looks the last one up.
// ERROR_SUCCESS also when the last name is missing; otherwise ERROR_INVALID_PARAMETER (null),
// ERROR_PATH_NOT_FOUND (no device, an empty path, a folder on the way missing),
// ERROR_BAD_NETPATH (a network path), ERROR_INVALID_NAME or ERROR_FILENAME_EXCED_RANGE.
DWORD ResolvePath(LPCWSTR pszPath, ResolvedPath* pResolved);

// As ResolvePath, but the last name is a pattern that may hold the wildcards * and ?; it is
// returned in pattern, and the folder that holds it, opened, in pFolder.
DWORD ResolvePattern(LPCWSTR pszPath, SharedFd* pFolder, std::u16string* pPattern);

// Opens the resolved node itself (flags: the access, O_DIRECTORY ...), never through a link
// and never blocking on a special file; -1 with errno set when it cannot be opened or is no
// longer the node that was looked up.
UniqueFd OpenNode(const ResolvedPath& path, int flags);

// Opens a node by its host name in a folder, as OpenNode does; st is what it must still be.
UniqueFd OpenNodeAt(int folderFd, const std::string& hostName, const struct stat& st, int flags);

// Records a node the caller has just made at the resolved path, for later lookups.
void NoteCreated(const ResolvedPath& path);

// Kind of the node behind a host lstat result.
NodeKind KindOf(const struct stat& st);

// The device names in a host folder (host names that are not UTF-8 are left out), with their
// host names; "." and ".." are never among them.
struct HostEntry {
    std::u16string m_strName;
    std::string m_strHost;
};
std::vector<HostEntry> ListFolder(int folderFd);

// Whether the folder childFd, opened beneath the folder folderFd, is where another mount begins: a
// file system or a bind mount of a folder mounted there. The device's flash has no such thing
// below its root.
bool IsMountBelow(int folderFd, int childFd);

// Every host name in a host folder but "." and "..", UTF-8 or not.
std::vector<std::string> ListHostNames(int folderFd);

// Whether whole folder paths are opened with one openat2 call (the default where the kernel
// has it) or one part at a time; both follow no link. Tests run each way.
void UseOpenat2(bool bUse);

}  // namespace emu
