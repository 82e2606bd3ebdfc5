// Host files written beside their destination under a temporary name and renamed into place,
// so that a failed copy leaves the destination as it was.
#pragma once

#include <string>

#include "platform/emulator/files/HostPath.h"
#include "host/posix/UniqueFd.h"

namespace emu {

// A new empty file (read and write, mode 0600) with a hidden temporary name in the folder; the
// name goes to pName.
host::UniqueFd CreateTempFile(int folderFd, std::string* pName);

// Copies every byte from the position of fdFrom on to the position of fdTo.
bool CopyBytes(int fdFrom, int fdTo);

// Gives the resolved file an inode of its own, for a file that other hard links share: a new
// file with its contents (none when bEmpty), permissions, stored attributes and times (the
// times only with the contents) is renamed over it. fdOld reads the old file from its start.
// Returns the new file, opened for reading and writing.
host::UniqueFd Unshare(const ResolvedPath& path, int fdOld, bool bEmpty);

}  // namespace emu
