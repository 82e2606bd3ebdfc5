#include "msk/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace msk {

namespace {

std::string KindOf(mode_t mode)
{
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISCHR(mode))
        return "a character device";
    if (S_ISBLK(mode))
        return "a block device";
    if (S_ISSOCK(mode))
        return "a socket";
    return "a special file";
}

int CloseKeepingError(int fd)
{
    int error = errno;
    close(fd);
    errno = error;
    return -1;
}

}  // namespace

int OpenRegularFile(const std::string& path, Links links, std::string& notRegular)
{
    notRegular.clear();
    int flags = links == Links::Refuse ? O_NOFOLLOW : 0;
    // Without O_NONBLOCK the open of a FIFO waits for a writer.
    int fd = open(path.c_str(), flags | O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat status;
    if (fstat(fd, &status) != 0)
        return CloseKeepingError(fd);
    if (!S_ISREG(status.st_mode)) {
        notRegular = KindOf(status.st_mode);
        close(fd);
        errno = 0;
        return -1;
    }
    int fileFlags = fcntl(fd, F_GETFL);
    if (fileFlags < 0 || fcntl(fd, F_SETFL, fileFlags & ~O_NONBLOCK) != 0)
        return CloseKeepingError(fd);
    return fd;
}

}  // namespace msk
