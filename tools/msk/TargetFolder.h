// The folders of msk extract's target as each host acts on them: by descriptors opened beneath
// one another with no link followed, so that a folder swapped for a link meanwhile leads nowhere.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "msk/ExtractTarget.h"
#include "msk/RegularFile.h"

namespace msk {

// A folder by its path, or by its name in an open folder (never through a link); -1 with errno
// set when it cannot be opened as a folder.
int OpenFolder(const std::string& path, Links links);
int OpenFolderIn(int folderFd, const std::string& name);
void CloseFolder(int fd);

// Holds the folder for this program alone until it is closed: false, with *pHeldElsewhere when
// another holds it, or with errno set.
bool HoldFolder(int fd, bool* pHeldElsewhere);

// The names in the folder with their kinds; names that are not UTF-8 the device cannot see.
std::vector<std::pair<std::string, NodeKind>> ReadFolder(int folderFd);
// Whether the folder named name in folderFd is where another file system is mounted.
bool IsMountedFolder(int folderFd, const std::string& name);

// False with errno set when the file cannot be removed.
bool RemoveFileIn(int folderFd, const std::string& name);
// Moves name from one folder to another, a read-only folder included; false with errno set.
bool MoveInto(int fromFd, int toFd, const std::string& name, NodeKind kind);

// A new folder in dir whose name starts with prefix and ends in random letters; empty with errno
// set when it cannot be made.
std::string MakeSideFolder(const std::string& dir, const std::string& prefix, size_t randomLetters);
// Removes the folder and all it holds, read-only folders included.
void RemoveTree(const std::string& path);

}  // namespace msk
