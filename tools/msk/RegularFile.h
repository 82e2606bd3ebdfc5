// Host files that msk reads, opened so that a FIFO or a device in their place cannot block it.
#pragma once

#include <string>

namespace msk {

enum class Links { Follow, Refuse };

// Opens path for reading. Fails with -1: errno set when it cannot be opened (a symbolic link,
// with Links::Refuse, included); errno 0 and notRegular naming its kind ("a FIFO") when it is
// not a regular file, which is then never read.
int OpenRegularFile(const std::string& path, Links links, std::string& notRegular);

}  // namespace msk
