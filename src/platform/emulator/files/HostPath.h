// How a device path names a host file below the device's fs/ folder.
//
// A device path is split at backslashes and slashes; with or without a leading separator it
// starts at the root. "." is dropped and ".." goes up one folder but never above the root, so no
// path ever leaves fs/. Each name is looked up with its exact spelling first and, when that
// misses, by a scan of the folder comparing names without regard to case. A host symbolic link
// or special file is never followed: the path stops there.
#pragma once

#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/winapi.h"

namespace emu {

enum class NodeKind {
    Missing,
    File,
    Folder,
    Other,     // a symbolic link or special file, which the device never uses
};

struct ResolvedPath {
    std::string m_strHost;        // where the node is, or where a new one would be made
    std::string m_strFolderHost;  // the folder that holds it
    std::u16string m_strName;     // its last name as the caller spelled it; empty for the root
    NodeKind m_kind = NodeKind::Missing;
    struct stat m_stat = {};      // valid unless m_kind is Missing

    bool IsRoot() const { return m_strName.empty(); }
};

// Resolves every name of the path but the last as a folder, and looks the last one up.
// ERROR_SUCCESS also when the last name is missing; otherwise ERROR_INVALID_PARAMETER (null),
// ERROR_PATH_NOT_FOUND (no device, an empty path, a folder on the way missing),
// ERROR_INVALID_NAME or ERROR_FILENAME_EXCED_RANGE.
DWORD ResolvePath(LPCWSTR pszPath, ResolvedPath* pResolved);

// As ResolvePath, but the last name is a pattern that may hold the wildcards * and ?; it is
// returned in pattern, and the folder that holds it in pResolved (which is then the folder).
DWORD ResolvePattern(LPCWSTR pszPath, ResolvedPath* pFolder, std::u16string* pPattern);

// Kind of the node behind a host lstat result.
NodeKind KindOf(const struct stat& st);

// The device names in a host folder (host names that are not UTF-8 are left out), with their
// host names; "." and ".." are never among them.
struct HostEntry {
    std::u16string m_strName;
    std::string m_strHost;
};
std::vector<HostEntry> ListFolder(const std::string& folderHost);

// Every host name in a host folder but "." and "..", UTF-8 or not.
std::vector<std::string> ListHostNames(const std::string& folderHost);

}  // namespace emu
