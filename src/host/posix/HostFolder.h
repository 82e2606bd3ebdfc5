// Host folders read through their descriptors.
#pragma once

#include <string>
#include <vector>

namespace host {

// Whether the folder childFd, opened beneath the folder folderFd, is where another mount begins: a
// file system or a bind mount of a folder mounted there.
bool IsMountBelow(int folderFd, int childFd);

// Every host name in a host folder but "." and "..", UTF-8 or not.
std::vector<std::string> ListHostNames(int folderFd);

}  // namespace host
