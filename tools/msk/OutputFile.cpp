#include "msk/OutputFile.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "msk/Failure.h"

namespace msk {

namespace {

const mode_t NEW_FILE_MODE = 0666;
const int INTERRUPTS[] = {SIGINT, SIGTERM, SIGHUP};

// The temporary file an interrupt must remove; a signal handler can only reach a fixed buffer.
char g_szPending[4096];

void RemovePending(int signal)
{
    if (g_szPending[0] != '\0')
        unlink(g_szPending);
    ::signal(signal, SIG_DFL);
    raise(signal);
}

std::string FolderOf(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

void OutputFile::CheckReplaceable(const std::string& path)
{
    // The rename would replace a link or a device itself, not write through it.
    struct stat status;
    if (lstat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode))
        throw Failure(EXIT_USAGE, path + ": cannot create: exists and is not a regular file");
}

OutputFile::OutputFile(const std::string& path) : m_path(path)
{
    CheckReplaceable(path);
    m_temporaryPath = FolderOf(path) + "/." + NameOf(path) + ".XXXXXX";
    if (m_temporaryPath.size() >= sizeof g_szPending)
        throw Failure(EXIT_USAGE, path + ": cannot create: path too long");
    m_fd = mkstemp(&m_temporaryPath[0]);
    if (m_fd < 0)
        throw Failure(EXIT_USAGE, path + ": cannot create: " + SystemReason());
    std::strcpy(g_szPending, m_temporaryPath.c_str());
    for (int interrupt : INTERRUPTS)
        signal(interrupt, RemovePending);
    // mkstemp makes the file private; a package gets the mode of any new file.
    mode_t mask = umask(0);
    umask(mask);
    fchmod(m_fd, NEW_FILE_MODE & ~mask);
}

OutputFile::~OutputFile()
{
    Discard();
}

void OutputFile::Commit()
{
    int fd = m_fd;
    m_fd = -1;
    if (close(fd) != 0 || rename(m_temporaryPath.c_str(), m_path.c_str()) != 0) {
        std::string reason = SystemReason();
        Discard();
        throw Failure(EXIT_USAGE, m_path + ": cannot write: " + reason);
    }
    m_temporaryPath.clear();
    g_szPending[0] = '\0';
}

void OutputFile::Discard()
{
    if (m_fd >= 0)
        close(m_fd);
    m_fd = -1;
    if (!m_temporaryPath.empty())
        unlink(m_temporaryPath.c_str());
    m_temporaryPath.clear();
    g_szPending[0] = '\0';
}

}  // namespace msk
