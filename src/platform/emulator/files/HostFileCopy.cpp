#include "platform/emulator/files/HostFileCopy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "host/posix/FileMetadata.h"

namespace emu {

namespace {

const size_t COPY_CHUNK = 64 * 1024;
const mode_t TEMP_MODE = 0600;
const mode_t PERMISSION_BITS = 07777;
const int TEMP_ATTEMPTS = 100;

// Names differ between processes and between calls; a name taken is tried again.
std::string TempName()
{
    static unsigned long s_nNext = static_cast<unsigned long>(getpid()) * 2654435761UL ^
                                   static_cast<unsigned long>(time(nullptr));
    char name[32];
    snprintf(name, sizeof name, ".copy-%06lx", s_nNext++ & 0xFFFFFF);
    return name;
}

}  // namespace

host::UniqueFd CreateTempFile(int folderFd, std::string* pName)
{
    for (int i = 0; i < TEMP_ATTEMPTS; ++i) {
        *pName = TempName();
        host::UniqueFd fd(openat(folderFd, pName->c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, TEMP_MODE));
        if (fd.IsOpen() || errno != EEXIST)
            return fd;
    }
    return host::UniqueFd();
}

bool CopyBytes(int fdFrom, int fdTo)
{
    char buffer[COPY_CHUNK];
    for (;;) {
        ssize_t n = read(fdFrom, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n == 0;
        for (ssize_t nDone = 0; nDone < n;) {
            ssize_t nWritten = write(fdTo, buffer + nDone, static_cast<size_t>(n - nDone));
            if (nWritten < 0 && errno == EINTR)
                continue;
            if (nWritten <= 0)
                return false;
            nDone += nWritten;
        }
    }
}

host::UniqueFd Unshare(const ResolvedPath& path, int fdOld, bool bEmpty)
{
    int folderFd = path.Folder();
    struct stat st;
    if (fstat(fdOld, &st) != 0)
        return host::UniqueFd();
    std::string temp;
    host::UniqueFd fdNew = CreateTempFile(folderFd, &temp);
    if (!fdNew.IsOpen())
        return fdNew;
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    bool bDone = (bEmpty || CopyBytes(fdOld, fdNew.Get())) && host::CopyStoredMetadata(fdOld, fdNew.Get()) &&
                 fchmod(fdNew.Get(), st.st_mode & PERMISSION_BITS) == 0 &&
                 (bEmpty || futimens(fdNew.Get(), times) == 0) &&
                 renameat(folderFd, temp.c_str(), folderFd, path.m_strHostName.c_str()) == 0;
    if (!bDone) {
        int nErrno = errno;
        unlinkat(folderFd, temp.c_str(), 0);
        errno = nErrno;
        return host::UniqueFd();
    }
    return fdNew;
}

}  // namespace emu
