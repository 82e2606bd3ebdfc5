#include "host/posix/HostFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>

namespace host {

namespace {

// The mount a node lies on: its mount's id where the host tells it, else its file system's.
uint64_t MountOf(int fd)
{
    struct statx stx;
    if (statx(fd, "", AT_EMPTY_PATH, STATX_MNT_ID, &stx) == 0 && (stx.stx_mask & STATX_MNT_ID))
        return stx.stx_mnt_id;
    struct stat st;
    return fstat(fd, &st) == 0 ? static_cast<uint64_t>(st.st_dev) : 0;
}

}  // namespace

bool IsMountBelow(int folderFd, int childFd)
{
    return MountOf(folderFd) != MountOf(childFd);
}

std::vector<std::string> ListHostNames(int folderFd)
{
    std::vector<std::string> names;
    int fd = openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return names;
    DIR* pDir = fdopendir(fd);
    if (!pDir) {
        close(fd);
        return names;
    }
    while (const dirent* pEntry = readdir(pDir)) {
        std::string hostName = pEntry->d_name;
        if (hostName != "." && hostName != "..")
            names.push_back(hostName);
    }
    closedir(pDir);
    return names;
}

}  // namespace host
