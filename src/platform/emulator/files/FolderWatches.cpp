#include "platform/emulator/files/FolderWatches.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/epoll.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <unordered_map>

#include "platform/emulator/files/FolderNames.h"
#include "platform/emulator/files/OpenFolders.h"

namespace emu {

namespace {

const uint32_t WATCHED_EVENTS = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB |
                                IN_DELETE_SELF | IN_ONLYDIR;
const size_t EVENT_BUFFER = 16 * 1024;
const size_t LARGEST_EVENT = sizeof(inotify_event) + NAME_MAX + 1;

const char MOUNT_TABLE[] = "/proc/self/mountinfo";
// Where the host cannot close a range of descriptors, a process that lets the queue go closes
// those below this one by one.
const rlim_t MOST_DESCRIPTORS_CLOSED = 65536;

int g_nInotify = -1;
// The host's table of mounts, which tells by poll when a mount or an unmount changed it: no
// folder watch sees a file system mounted onto a folder it watches.
int g_nMounts = -1;
// An epoll set of both: the host marks it the moment either has something to tell, so a look at
// it before each lookup sees every change made before, in one call that costs less than a poll
// of the two (which asks each of them again).
int g_nReady = -1;
bool g_bInotifyTried = false;
bool g_bWatched = false;                   // a watch was given since the queue opened
bool g_bUse = true;
std::unordered_map<int, int> g_users;      // watch -> how many hold it

void Dispatch(const inotify_event& event)
{
    if (event.mask & IN_IGNORED)
        g_users.erase(event.wd);           // the host has removed the watch itself
    FolderNames::Take(event);
    OpenFolders::Take(event);
}

// Nothing kept is trusted after a change the watches cannot tell apart: a lost queue, or a read
// of it that failed, which may have left changes untold; a mount or unmount anywhere, which may
// have put another folder where a kept one was.
void LetEverythingGo()
{
    inotify_event overflow = {};
    overflow.wd = -1;
    overflow.mask = IN_Q_OVERFLOW;
    Dispatch(overflow);
}

bool AddToReady(int fd, uint32_t nEvents)
{
    struct epoll_event event = {};
    event.events = nEvents;
    event.data.fd = fd;
    return epoll_ctl(g_nReady, EPOLL_CTL_ADD, fd, &event) == 0;
}

// Closes every descriptor but fd in a process about to end; only calls a forked child may make.
void CloseAllBut(int fd, int nLimit)
{
    if (fd > 0 && syscall(SYS_close_range, 0u, static_cast<unsigned>(fd - 1), 0u) == 0 &&
        syscall(SYS_close_range, static_cast<unsigned>(fd + 1), ~0u, 0u) == 0)
        return;
    for (int other = 0; other < nLimit; ++other) {
        if (other != fd)
            close(other);
    }
}

// Letting a queue that held watches go makes the host wait for a grace period (10 to 30 ms here)
// before the close returns, or before the process that holds the queue last can end. A process
// of its own holds it last instead: a grandchild, so that nothing is left to reap, which closes
// everything else at once and ends behind the close. Where no process can be started the queue
// is closed here.
void LetWatchedQueueGo(int fd)
{
    struct rlimit limit = {};
    int nLimit = getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < MOST_DESCRIPTORS_CLOSED
                     ? static_cast<int>(limit.rlim_cur)
                     : static_cast<int>(MOST_DESCRIPTORS_CLOSED);
    pid_t child = fork();
    if (child == 0) {
        if (fork() == 0) {
            CloseAllBut(fd, nLimit);
            close(fd);
        }
        _exit(0);
    }
    close(fd);
    if (child > 0)
        waitpid(child, nullptr, 0);
}

void CloseInstance(bool bWatched)
{
    if (g_nInotify >= 0 && bWatched)
        LetWatchedQueueGo(g_nInotify);
    else if (g_nInotify >= 0)
        close(g_nInotify);
    g_nInotify = -1;
    for (int* pFd : {&g_nMounts, &g_nReady}) {
        if (*pFd >= 0)
            close(*pFd);
        *pFd = -1;
    }
}

// The queue, the mount table and the set that tells of both. Without the set no folder is
// watched, as without the queue; without the table only the queue tells.
void OpenInstance()
{
    g_nInotify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    g_nMounts = open(MOUNT_TABLE, O_RDONLY | O_CLOEXEC);
    g_nReady = epoll_create1(EPOLL_CLOEXEC);
    if (g_nInotify < 0 || g_nReady < 0 || !AddToReady(g_nInotify, EPOLLIN)) {
        CloseInstance(false);
        return;
    }
    if (g_nMounts >= 0 && !AddToReady(g_nMounts, EPOLLPRI)) {
        close(g_nMounts);
        g_nMounts = -1;
    }
}

// Whether the watches have anything to tell: one look at the set for both the queue and the
// mount table.
bool HasEvents()
{
    struct epoll_event events[2];
    int nReady = epoll_wait(g_nReady, events, 2, 0);
    if (nReady < 0)
        return true;
    bool bQueued = false;
    for (int i = 0; i < nReady; ++i) {
        if (events[i].data.fd == g_nMounts && (events[i].events & (EPOLLPRI | EPOLLERR)))
            LetEverythingGo();
        if (events[i].data.fd == g_nInotify)
            bQueued = true;
    }
    return bQueued;
}

}  // namespace

int FolderWatches::Watch(int fd)
{
    if (!g_bUse)
        return -1;
    if (!g_bInotifyTried) {
        g_bInotifyTried = true;
        OpenInstance();
    }
    if (g_nInotify < 0)
        return -1;
    std::string path = "/proc/self/fd/" + std::to_string(fd);
    int nWatch = inotify_add_watch(g_nInotify, path.c_str(), WATCHED_EVENTS);
    if (nWatch >= 0)
        ++g_users[nWatch];
    g_bWatched = g_bWatched || nWatch >= 0;
    return nWatch;
}

void FolderWatches::Unwatch(int nWatch)
{
    auto it = g_users.find(nWatch);
    if (nWatch < 0 || it == g_users.end())
        return;
    if (--it->second > 0)
        return;
    g_users.erase(it);
    inotify_rm_watch(g_nInotify, nWatch);
}

// A read that leaves room for another event has emptied the queue as it stood, so a second one
// is only made after a full buffer.
void FolderWatches::TakeEvents()
{
    if (g_nInotify < 0 || !HasEvents())
        return;
    alignas(inotify_event) char buffer[EVENT_BUFFER];
    for (;;) {
        ssize_t n = read(g_nInotify, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN)
            LetEverythingGo();
        if (n <= 0)
            return;
        for (ssize_t nAt = 0; nAt < n;) {
            const auto* pEvent = reinterpret_cast<const inotify_event*>(buffer + nAt);
            Dispatch(*pEvent);
            nAt += static_cast<ssize_t>(sizeof(inotify_event) + pEvent->len);
        }
        if (static_cast<size_t>(n) + LARGEST_EVENT <= sizeof buffer)
            return;
    }
}

void FolderWatches::ForgetAll()
{
    CloseInstance(g_bWatched);
    g_bWatched = false;
    g_users.clear();
    g_bInotifyTried = false;
}

void UseFolderWatches(bool bUse)
{
    FolderNames::ForgetAll();
    g_bUse = bUse;
}

}  // namespace emu
