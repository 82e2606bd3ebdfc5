#include "msk/OutputFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cerrno>
#include <cstring>
#include <string>

#include "msk/Failure.h"
#include "msk/StandardStreams.h"
#include "msk/TemporaryName.h"

namespace msk {

namespace {

const mode_t NEW_FILE_MODE = 0666;
const int LINK_ATTEMPTS = 100;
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

// ".NAME.XXXXXX" beside the file, for mkstemp or for random letters.
std::string TemporaryPattern(const std::string& path)
{
    return FolderOf(path) + "/." + NameOf(path) + ".XXXXXX";
}

bool IsTemporaryOf(const std::string& name, const std::string& path)
{
    return IsTemporaryName(name, NameOf(path));
}

// Removes the temporaries of path that killed runs left: regular files beside it, named as this
// writer names them, that no writer holds locked.
void RemoveLeftTemporaries(const std::string& path)
{
    DIR* pFolder = opendir(FolderOf(path).c_str());
    if (!pFolder)
        return;
    while (const dirent* pEntry = readdir(pFolder)) {
        if (!IsTemporaryOf(pEntry->d_name, path))
            continue;
        int fd = openat(dirfd(pFolder), pEntry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        struct stat status;
        if (fd >= 0 && fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0)
            unlinkat(dirfd(pFolder), pEntry->d_name, 0);
        if (fd >= 0)
            close(fd);
    }
    closedir(pFolder);
}

// The file has the mode of any new file, as the umask leaves it.
int OpenUnnamed(const std::string& path)
{
    return open(FolderOf(path).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, NEW_FILE_MODE);
}

int OpenNamed(const std::string& path, std::string& temporaryPath)
{
    temporaryPath = TemporaryPattern(path);
    int fd = mkstemp(&temporaryPath[0]);
    if (fd < 0) {
        temporaryPath.clear();
        throw Failure(EXIT_USAGE, path + ": cannot create: " + SystemReason());
    }
    std::strcpy(g_szPending, temporaryPath.c_str());
    // mkstemp makes the file private; a package gets the mode of any new file.
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, NEW_FILE_MODE & ~mask);
    return fd;
}

// A link cannot replace a file, so the unnamed file gets a temporary name first and is renamed
// over the old package; an interrupt between the two removes it.
std::string LinkUnnamed(int fd, const std::string& path)
{
    std::string self = "/proc/self/fd/" + std::to_string(fd);
    for (int attempt = 0; attempt < LINK_ATTEMPTS; ++attempt) {
        std::string temporary = TemporaryPattern(path);
        temporary.replace(temporary.size() - RANDOM_LETTERS, RANDOM_LETTERS, RandomLetters());
        std::strcpy(g_szPending, temporary.c_str());
        if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temporary.c_str(), AT_SYMLINK_FOLLOW) == 0)
            return temporary;
        g_szPending[0] = '\0';
        if (errno != EEXIST)
            break;
    }
    throw Failure(EXIT_USAGE, path + ": cannot write: " + SystemReason());
}

}  // namespace

void OutputFile::CheckReplaceable(const std::string& path)
{
    if (path == STANDARD_STREAM) {
        RefuseTerminalOutput();
        return;
    }
    // The rename would replace a link or a device itself, not write through it.
    struct stat status;
    if (lstat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode))
        throw Failure(EXIT_USAGE, path + ": cannot create: exists and is not a regular file");
}

OutputFile::OutputFile(const std::string& path) : m_path(path)
{
    CheckReplaceable(path);
    if (path == STANDARD_STREAM) {
        m_fd = OpenTemporaryFile("the package for standard output");
        m_bStandardOutput = true;
        return;
    }
    if (TemporaryPattern(path).size() >= sizeof g_szPending)
        throw Failure(EXIT_USAGE, path + ": cannot create: path too long");
    for (int interrupt : INTERRUPTS)
        signal(interrupt, RemovePending);
    RemoveLeftTemporaries(path);
    m_fd = OpenUnnamed(path);
    if (m_fd < 0)
        m_fd = OpenNamed(path, m_temporaryPath);
    flock(m_fd, LOCK_EX);
}

OutputFile::~OutputFile()
{
    Discard();
}

void OutputFile::Commit()
{
    if (m_bStandardOutput) {
        CopyToStandardOutput(m_fd);
        Discard();
        return;
    }
    if (m_temporaryPath.empty())
        m_temporaryPath = LinkUnnamed(m_fd, m_path);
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
