#include "msk/StandardStreams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "msk/Failure.h"
#include "msk/RecordEncoding.h"

namespace msk {

namespace {

const size_t COPY_BUFFER_SIZE = 1 << 20;

std::string TemporaryFolder()
{
    const char* pszFolder = std::getenv("TMPDIR");
    return pszFolder != nullptr && *pszFolder != '\0' ? pszFolder : "/tmp";
}

// Writes it all; false with errno when the file refuses.
bool WriteAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        ssize_t written = write(fd, data, size);
        if (written < 0)
            return false;
        data += written;
        size -= size_t(written);
    }
    return true;
}

// All of standard input, as far as a package can reach, in a temporary file.
int CopyOfStandardInput()
{
    int fd = OpenTemporaryFile("standard input's copy");
    std::vector<char> buffer(COPY_BUFFER_SIZE);
    uint64_t total = 0;
    for (;;) {
        ssize_t got = read(STDIN_FILENO, buffer.data(), buffer.size());
        if (got == 0)
            return fd;
        std::string problem;
        if (got < 0)
            problem = SystemReason();
        else if ((total += uint64_t(got)) >= PACKAGE_SIZE_LIMIT)
            problem = "2 GiB or more, which no package holds";
        else if (!WriteAll(fd, buffer.data(), size_t(got)))
            problem = "its copy in " + TemporaryFolder() + ": " + SystemReason();
        if (!problem.empty()) {
            close(fd);
            throw Failure(EXIT_USAGE, std::string(STANDARD_STREAM) + ": cannot read: " + problem);
        }
    }
}

}  // namespace

int OpenStandardInput()
{
    static int s_fdCopy = -1;
    if (s_fdCopy < 0) {
        struct stat status;
        if (fstat(STDIN_FILENO, &status) != 0)
            throw Failure(EXIT_USAGE, std::string(STANDARD_STREAM) + ": cannot open: " + SystemReason());
        if (isatty(STDIN_FILENO))
            throw Failure(EXIT_USAGE, std::string(STANDARD_STREAM) +
                                          ": cannot open: standard input is a terminal, not a package");
        s_fdCopy = S_ISREG(status.st_mode) ? dup(STDIN_FILENO) : CopyOfStandardInput();
    }
    int fd = fcntl(s_fdCopy, F_DUPFD_CLOEXEC, 0);
    if (fd < 0)
        throw Failure(EXIT_USAGE, std::string(STANDARD_STREAM) + ": cannot open: " + SystemReason());
    return fd;
}

int OpenTemporaryFile(const std::string& what)
{
    std::string folder = TemporaryFolder();
    int fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0)
        return fd;
    // Where the file system has no files without a name: a named one, removed at once.
    std::string path = folder + "/msk.XXXXXX";
    fd = mkstemp(&path[0]);
    if (fd < 0)
        throw Failure(EXIT_USAGE, folder + ": cannot create " + what + ": " + SystemReason());
    unlink(path.c_str());
    return fd;
}

void RefuseTerminalOutput()
{
    if (isatty(STDOUT_FILENO))
        throw Failure(EXIT_USAGE, std::string(STANDARD_STREAM) +
                                      ": cannot write: standard output is a terminal; redirect it or give -o PKG");
}

void CopyToStandardOutput(int fd)
{
    std::vector<char> buffer(COPY_BUFFER_SIZE);
    for (off_t offset = 0;;) {
        ssize_t got = pread(fd, buffer.data(), buffer.size(), offset);
        if (got == 0)
            return;
        if (got < 0 || !WriteAll(STDOUT_FILENO, buffer.data(), size_t(got)))
            throw Failure(EXIT_USAGE, std::string(STANDARD_STREAM) + ": cannot write: " + SystemReason());
        offset += got;
    }
}

}  // namespace msk
