#include "platform/emulator/device/DeviceJournal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/observe/JournalText.h"
#include "platform/emulator/device/DeviceClock.h"
#include "platform/emulator/device/HostFaults.h"

namespace emu {

namespace {

const char STANDARD_OUTPUT_PATH[] = "/dev/stdout";
const char STANDARD_ERROR_PATH[] = "/dev/stderr";
const char DESCRIPTOR_PREFIX[] = "/dev/fd/";
const char NOT_A_FILE[] =
    "not a regular file (a terminal or a pipe is taken only when already open, as /dev/stdout, "
    "/dev/stderr or /dev/fd/N)";

int g_fd = -1;
std::string g_strPath;
std::vector<std::string> g_lines;
std::function<void(const observe::DeviceEvent&)> g_watcher;
std::function<void()> g_readerGoneHandler;
volatile sig_atomic_t g_bReaderGone = 0;

// One write per line while nothing fails, so that a line from a signal handler never lands
// inside another. False, with errno set, when the line could not be written whole.
bool WriteAll(const char* pText, size_t nLength)
{
    while (nLength > 0) {
        ssize_t nWritten = write(g_fd, pText, nLength);
        if (nWritten < 0 && errno == EINTR)
            continue;
        if (nWritten < 0 && errno == EPIPE)
            g_bReaderGone = 1;
        if (nWritten == 0)
            errno = EIO;
        if (nWritten <= 0)
            return false;
        pText += nWritten;
        nLength -= static_cast<size_t>(nWritten);
    }
    return true;
}

// The descriptor that path names when it names one already open: /dev/stdout, /dev/stderr,
// /dev/fd/N. -1 otherwise.
int NamedDescriptor(const std::string& path)
{
    if (path == STANDARD_OUTPUT_PATH)
        return STDOUT_FILENO;
    if (path == STANDARD_ERROR_PATH)
        return STDERR_FILENO;
    const size_t nPrefix = sizeof DESCRIPTOR_PREFIX - 1;
    // At most nine digits are taken, so the number fits an int: the largest is 999999999.
    // "/dev/fd/12" gives 12, while a bare "/dev/fd/" gives -1 and is then treated as a file name.
    if (path.compare(0, nPrefix, DESCRIPTOR_PREFIX) != 0 || path.size() == nPrefix ||
        path.size() > nPrefix + 9)
        return -1;
    for (size_t i = nPrefix; i < path.size(); ++i) {
        if (path[i] < '0' || path[i] > '9')
            return -1;
    }
    return atoi(path.c_str() + nPrefix);
}

// An open terminal or pipe is used as it is: the caller already holds its other end.
bool AdoptDescriptor(const std::string& path, int fd, std::string* error)
{
    struct stat status;
    // The journal works on its own copy, so Close leaves the caller's descriptor open.
    int nCopy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (nCopy < 0 || fstat(nCopy, &status) != 0) {
        *error = path + ": " + strerror(errno);
        // The message is built first, because close may change errno. The copy exists here only if
        // fstat was what failed.
        if (nCopy >= 0)
            close(nCopy);
        return false;
    }
    if (!S_ISREG(status.st_mode) && !S_ISFIFO(status.st_mode) && !isatty(nCopy)) {
        *error = path + ": neither a regular file, a terminal nor a pipe";
        close(nCopy);
        return false;
    }
    g_fd = nCopy;
    return true;
}

// A file given by its name is checked before it is opened, since opening a device or a FIFO
// can act or wait; the open itself does not block, and the check is made again on what it got.
bool OpenRegularFile(const std::string& path, std::string* error)
{
    struct stat status;
    // A path that does not exist passes, as the open below creates the file.
    if (stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
        *error = path + ": " + NOT_A_FILE;
        return false;
    }
    // O_APPEND keeps earlier content and puts each write at the end. O_NONBLOCK keeps the open
    // from waiting if a FIFO has taken the path since the check, and O_NOCTTY keeps a terminal
    // from becoming the controlling one.
    int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) {
        *error = path + ": " + strerror(errno);
        return false;
    }
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        *error = path + ": " + NOT_A_FILE;
        close(fd);
        return false;
    }
    g_fd = fd;
    return true;
}

}  // namespace

bool DeviceJournal::Open(const std::string& path, std::string* error)
{
    Close();
    std::string reason;
    int fd = NamedDescriptor(path);
    bool bOpened = fd >= 0 ? AdoptDescriptor(path, fd, &reason) : OpenRegularFile(path, &reason);
    if (!bOpened && error)
        *error = reason;
    g_strPath = path;
    return bOpened;
}

void DeviceJournal::Close()
{
    if (g_fd >= 0)
        close(g_fd);
    g_fd = -1;
    g_bReaderGone = 0;
}

void DeviceJournal::Write(const observe::DeviceEvent& event)
{
    WriteAt(event, DeviceClock::NowMs());
}

void DeviceJournal::WriteAt(const observe::DeviceEvent& event, uint64_t ms)
{
    std::string line = observe::JournalLine(event, ms);
    g_lines.push_back(line);
    // The watcher sees the event before the journal's reader can: what it notes as the event
    // comes (the package as its installation begins) is noted before a reader can act on it.
    if (g_watcher)
        g_watcher(event);
    if (g_fd >= 0 && !g_bReaderGone) {
        line += '\n';
        // A line the host cannot take is lost to whoever reads the journal: the run is told. A
        // reader that went away ends the run instead.
        if (!WriteAll(line.data(), line.size()) && !g_bReaderGone)
            HostFaults::Note(g_strPath + ": cannot write the journal: " + strerror(errno) + "; the \"" +
                             observe::EventName(event.m_kind) + "\" event and those after it may be missing");
    }
    if (g_bReaderGone && g_readerGoneHandler) {
        std::function<void()> handler = std::move(g_readerGoneHandler);
        g_readerGoneHandler = nullptr;
        handler();
    }
}

void DeviceJournal::SetReaderGoneHandler(std::function<void()> handler)
{
    g_readerGoneHandler = std::move(handler);
}

bool DeviceJournal::ReaderGone()
{
    return g_bReaderGone != 0;
}

void DeviceJournal::WriteFromSignal(const char* event, const char* name, const char* value)
{
    if (g_fd < 0 || g_bReaderGone)
        return;
    observe::FixedJournalLine line(event, DeviceClock::NowMs(), name, value);
    WriteAll(line.Data(), line.Size());
}

void DeviceJournal::SetWatcher(std::function<void(const observe::DeviceEvent&)> watcher)
{
    g_watcher = std::move(watcher);
}

const std::vector<std::string>& DeviceJournal::Lines()
{
    // This is the live list: a later Write or Clear changes it and can invalidate references to
    // its lines.
    return g_lines;
}

void DeviceJournal::Clear()
{
    g_lines.clear();
}

}  // namespace emu
