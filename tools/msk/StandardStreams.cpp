#include "msk/StandardStreams.h"

#include <unistd.h>

#include <vector>

#include "host/HostFile.h"
#include "msk/Failure.h"
#include "msk/RecordEncoding.h"

namespace msk {

namespace {

const size_t COPY_BUFFER_SIZE = 1 << 20;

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
            problem = "its copy in " + host::TemporaryFolder() + ": " + SystemReason();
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
        bool bRegular = false;
        if (!host::IsRegular(STDIN_FILENO, &bRegular))
            throw Failure(EXIT_USAGE, std::string(STANDARD_STREAM) + ": cannot open: " + SystemReason());
        if (host::IsTerminal(STDIN_FILENO))
            throw Failure(EXIT_USAGE, std::string(STANDARD_STREAM) +
                                          ": cannot open: standard input is a terminal, not a package");
        s_fdCopy = bRegular ? host::Duplicate(STDIN_FILENO) : CopyOfStandardInput();
    }
    int fd = host::Duplicate(s_fdCopy);
    if (fd < 0)
        throw Failure(EXIT_USAGE, std::string(STANDARD_STREAM) + ": cannot open: " + SystemReason());
    return fd;
}

int OpenTemporaryFile(const std::string& what)
{
    std::string folder = host::TemporaryFolder();
    int fd = host::OpenTemporaryFile(folder);
    if (fd < 0)
        throw Failure(EXIT_USAGE, folder + ": cannot create " + what + ": " + SystemReason());
    return fd;
}

void RefuseTerminalOutput()
{
    if (host::IsTerminal(STDOUT_FILENO))
        throw Failure(EXIT_USAGE, std::string(STANDARD_STREAM) +
                                      ": cannot write: standard output is a terminal; redirect it or give -o PKG");
}

void CopyToStandardOutput(int fd)
{
    std::vector<char> buffer(COPY_BUFFER_SIZE);
    for (uint64_t offset = 0;;) {
        long long got = host::ReadAt(fd, buffer.data(), buffer.size(), offset);
        if (got == 0)
            return;
        if (got < 0 || !WriteAll(STDOUT_FILENO, buffer.data(), size_t(got)))
            throw Failure(EXIT_USAGE, std::string(STANDARD_STREAM) + ": cannot write: " + SystemReason());
        offset += got;
    }
}

}  // namespace msk
