// The SHA-256 digest of a whole file, as sha256sum prints it. The one place that names the
// library computing it, so that another host can put its own behind the same call.
#pragma once

#include <string>

namespace msk {

// The digest of the bytes of the open file fd, from its start to its end, in 64 lowercase hex
// digits. Throws msk::Failure (EXIT_USAGE) naming shown when the file cannot be read.
std::string FileSha256(int fd, const std::string& shown);

}  // namespace msk
