// Host files that msk reads, opened so that a FIFO or a device in their place cannot block it.
#pragma once

#include <string>

namespace msk {

// Opens path (relative to folderFd, or AT_FDCWD) for reading with the extra open flags. Fails
// with -1: errno set when it cannot be opened; errno 0 and notRegular naming its kind ("a FIFO")
// when it is not a regular file, which is then never read.
int OpenRegularFile(int folderFd, const std::string& path, int flags, std::string& notRegular);

}  // namespace msk
