#include "host/HostFile.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <thread>

namespace host {

const char PATH_SEPARATOR[] = "/";

long long ReadAt(int fd, void* buffer, size_t size, uint64_t offset)
{
    return pread(fd, buffer, size, off_t(offset));
}

long long WriteAt(int fd, const void* buffer, size_t size, uint64_t offset)
{
    return pwrite(fd, buffer, size, off_t(offset));
}

bool SizeOf(int fd, uint64_t* pSize)
{
    struct stat status;
    if (fstat(fd, &status) != 0)
        return false;
    *pSize = uint64_t(status.st_size);
    return true;
}

int Duplicate(int fd)
{
    return fcntl(fd, F_DUPFD_CLOEXEC, 0);
}

bool IsRegular(int fd, bool* pRegular)
{
    struct stat status;
    if (fstat(fd, &status) != 0)
        return false;
    *pRegular = S_ISREG(status.st_mode);
    return true;
}

bool IsTerminal(int fd)
{
    return isatty(fd) != 0;
}

std::string TemporaryFolder()
{
    const char* pszFolder = std::getenv("TMPDIR");
    return pszFolder != nullptr && *pszFolder != '\0' ? pszFolder : "/tmp";
}

int OpenTemporaryFile(const std::string& folder)
{
    int fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0)
        return fd;
    // Where the file system has no files without a name: a named one, removed at once.
    std::string path = folder + "/msk.XXXXXX";
    fd = mkstemp(&path[0]);
    if (fd >= 0)
        unlink(path.c_str());
    return fd;
}

PathKind KindAt(const std::string& path)
{
    struct stat status;
    if (stat(path.c_str(), &status) != 0)
        return PathKind::Missing;
    return S_ISDIR(status.st_mode) ? PathKind::Folder : PathKind::File;
}

FileId FileIdAt(const std::string& path)
{
    struct stat status;
    FileId id;
    if (stat(path.c_str(), &status) == 0) {
        id.volume = uint64_t(status.st_dev);
        id.index = uint64_t(status.st_ino);
    }
    return id;
}

namespace {

int64_t Nanoseconds(const struct timespec& ts)
{
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

FileStamp StampOfStatus(const struct stat& st)
{
    FileStamp stamp;
    stamp.size = uint64_t(st.st_size);
    stamp.modified = Nanoseconds(st.st_mtim);
    stamp.changed = Nanoseconds(st.st_ctim);
    return stamp;
}

}  // namespace

bool StampOf(int fd, FileStamp* pStamp)
{
    struct stat st;
    if (fstat(fd, &st) != 0)
        return false;
    *pStamp = StampOfStatus(st);
    return true;
}

FileStamp StampAt(const std::string& path)
{
    struct stat st = {};
    lstat(path.c_str(), &st);
    return StampOfStatus(st);
}

bool RemoveFile(const std::string& path)
{
    return unlink(path.c_str()) == 0;
}

std::string DescriptorPath(int fd)
{
    return "/proc/self/fd/" + std::to_string(fd);
}

int ReopenHigh(int fd, int below)
{
    struct rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur < 1)
        return -1;
    rlim_t top = std::min<rlim_t>(limit.rlim_cur, rlim_t(below)) - 1;
    int reopened = open(DescriptorPath(fd).c_str(), O_RDONLY | O_CLOEXEC);
    if (reopened < 0)
        return -1;
    int own = fcntl(reopened, F_DUPFD_CLOEXEC, int(top));
    close(reopened);
    return own;
}

int UsableCores()
{
    cpu_set_t cores;
    if (sched_getaffinity(0, sizeof cores, &cores) == 0)
        return std::max(1, CPU_COUNT(&cores));
    return int(std::max(1U, std::thread::hardware_concurrency()));
}

}  // namespace host
