#include "msk-updater-wine/Wine.h"

#include <fcntl.h>
#include <limits.h>
#include <linux/capability.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace wine {

namespace {

const char* const REGISTRY_HIVES[] = {"system.reg", "user.reg", "userdef.reg"};
// What Wine compares with its own files to tell whether a prefix needs updating.
const char UPDATE_STAMP[] = ".update-timestamp";
const char PRISTINE_FOLDER[] = ".msk-pristine";
const char READY_MARK[] = ".msk-ready";
const int POLL_MS = 20;
const uint64_t UNIX_EPOCH_AS_FILETIME = 116444736000000000ULL;
// Root's rights that would let it write what the permission bits forbid.
const int OVERRIDES[] = {CAP_DAC_OVERRIDE, CAP_FOWNER};

bool IsExecutable(const std::string& path)
{
    return access(path.c_str(), X_OK) == 0;
}

std::string FindWine64()
{
    const char* path = getenv("PATH");
    std::stringstream folders(path ? path : "");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        if (!folder.empty() && IsExecutable(folder + "/wine64"))
            return folder + "/wine64";
    }
    return IsExecutable("/usr/lib/wine/wine64") ? "/usr/lib/wine/wine64" : "";
}

std::string ProgramFolder()
{
    char path[PATH_MAX] = {};
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    std::string self = n > 0 ? std::string(path, n) : std::string(".");
    return self.substr(0, self.find_last_of('/'));
}

bool CopyFile(const std::string& from, const std::string& to)
{
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    out << in.rdbuf();
    return in.good() && out.good();
}

// The rights go from the bounding set, which an exec cannot give back, and from the inherited
// and ambient ones, which it could. False when they cannot be dropped; nothing to drop when
// not root.
bool KeepToPermissionBits()
{
    if (geteuid() != 0)
        return true;
    __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (syscall(SYS_capget, &header, data) != 0)
        return false;
    for (int nCap : OVERRIDES) {
        if (prctl(PR_CAPBSET_DROP, nCap, 0, 0, 0) != 0)
            return false;
        unsigned nBit = 1u << (nCap % 32);
        data[nCap / 32].effective &= ~nBit;
        data[nCap / 32].permitted &= ~nBit;
        data[nCap / 32].inheritable &= ~nBit;
    }
    prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
    return syscall(SYS_capset, &header, data) == 0;
}

std::string RunFolder(const Wine& wine)
{
    return wine.prefix.substr(0, wine.prefix.find_last_of('/'));
}

bool Link(const std::string& target, const std::string& path)
{
    return symlink(target.c_str(), path.c_str()) == 0;
}

// Takes the lock as asked, waiting until the deadline at most.
bool LockBefore(int fd, int nHow, uint64_t deadline)
{
    while (flock(fd, nHow | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR)
            return false;
        if (deadline && NowAsFileTime() >= deadline)
            return false;
        usleep(POLL_MS * 1000);
    }
    return true;
}

bool IsReady(const Wine& wine)
{
    return access((wine.base + "/" + READY_MARK).c_str(), F_OK) == 0;
}

// The base prefix, made in place: a prefix of its own while it is being made.
Prepared MakeBase(const Wine& wine, uint64_t deadline)
{
    Wine maker = wine;
    maker.prefix = wine.base;
    Prepared prepared;
    prepared.error = "cannot make the Wine prefix " + wine.base + " (see " + wine.log + ")";
    RunWine(maker, {"/bin/rm", "-rf", wine.base});
    if (RunWine(maker, {wine.wine64, "wineboot", "-i"}, deadline, &prepared.bTimedOut) != 0 ||
        RunWine(maker, {wine.wine64, "reg", "add", "HKCU\\Software\\Wine\\Drivers", "/v", "Graphics", "/d", "null",
                        "/f"}, deadline, &prepared.bTimedOut) != 0)
        return prepared;
    RunWine(maker, {wine.wineserver, "-w"});
    std::string pristine = wine.base + "/" + PRISTINE_FOLDER;
    mkdir(pristine.c_str(), 0755);
    for (const char* hive : REGISTRY_HIVES) {
        if (!CopyFile(wine.base + "/" + hive, pristine + "/" + hive))
            return prepared;
    }
    std::ofstream(wine.base + "/" + READY_MARK).close();
    return {};
}

}  // namespace

uint64_t NowAsFileTime()
{
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return UNIX_EPOCH_AS_FILETIME + (uint64_t)now.tv_sec * 10000000 + now.tv_nsec / 100;
}

std::string FindWine(Wine* pWine)
{
    pWine->bin = ProgramFolder();
    for (const char* name : {"msk-updater.exe", "coredll.dll", "msk-device.exe"}) {
        if (access((pWine->bin + "/" + name).c_str(), R_OK) != 0)
            return pWine->bin + "/" + name + ": missing; build it with make win32";
    }
    pWine->wine64 = FindWine64();
    if (pWine->wine64.empty())
        return "wine64 not found: install Wine (scripts/install-deps.sh --win32)";
    std::string wineFolder = pWine->wine64.substr(0, pWine->wine64.find_last_of('/'));
    pWine->wineserver = IsExecutable(wineFolder + "/wineserver") ? wineFolder + "/wineserver" : "wineserver";
    std::string build = pWine->bin.substr(0, pWine->bin.find_last_of('/'));
    pWine->base = build + "/runner-prefix";
    pWine->prefix = build + "/runner-runs/" + std::to_string(getpid());
    pWine->log = build + "/runner-wine.log";
    return {};
}

std::string WindowsPath(const std::string& hostPath)
{
    std::string path = "Z:" + hostPath;
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

pid_t StartWine(const Wine& wine, const std::vector<std::string>& args, const std::string& folder,
                const Environment& environment)
{
    pid_t pid = fork();
    if (pid != 0)
        return pid;
    setpgid(0, 0);
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    signal(SIGPIPE, SIG_DFL);
    setenv("WINEPREFIX", wine.prefix.c_str(), 1);
    setenv("WINEDEBUG", "-all", 1);
    setenv("WINEDLLOVERRIDES", "mscoree,mshtml=", 1);
    unsetenv("WAYLAND_DISPLAY");
    for (const auto& variable : environment)
        setenv(variable.first.c_str(), variable.second.c_str(), 1);
    int log = open(wine.log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    int none = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (log >= 0) {
        dup2(log, STDOUT_FILENO);
        dup2(log, STDERR_FILENO);
    }
    if (none >= 0)
        dup2(none, STDIN_FILENO);
    if (!KeepToPermissionBits()) {
        const char MESSAGE[] = "msk-updater: cannot give up root's override of the permission bits\n";
        ssize_t nIgnored = write(STDERR_FILENO, MESSAGE, sizeof MESSAGE - 1);
        (void)nIgnored;
        _exit(125);
    }
    if (!folder.empty() && chdir(folder.c_str()) != 0)
        _exit(126);
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
}

int Finished(int status)
{
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int RunWine(const Wine& wine, const std::vector<std::string>& args, uint64_t deadline, bool* pbTimedOut)
{
    pid_t pid = StartWine(wine, args, {}, {});
    if (pid < 0)
        return -1;
    int status = 0;
    for (;;) {
        pid_t done = waitpid(pid, &status, deadline ? WNOHANG : 0);
        if (done == pid)
            return Finished(status);
        // An interrupt's handler ran: the program goes on to its end all the same.
        if (done < 0 && errno != EINTR)
            return -1;
        if (done == 0 && NowAsFileTime() >= deadline) {
            StopWine(wine);
            kill(-pid, SIGKILL);
            waitpid(pid, &status, 0);
            if (pbTimedOut)
                *pbTimedOut = true;
            return -1;
        }
        if (done == 0)
            usleep(POLL_MS * 1000);
    }
}

int RunRepeatable(const Wine& wine, const std::vector<std::string>& args, uint64_t deadline, bool* pbTimedOut)
{
    int nStatus = -1;
    for (int nAttempt = 0; nAttempt < START_ATTEMPTS; ++nAttempt) {
        bool bTimedOut = false;
        nStatus = RunWine(wine, args, deadline, &bTimedOut);
        if (bTimedOut && pbTimedOut)
            *pbTimedOut = true;
        if (nStatus == 0 || bTimedOut)
            break;
    }
    return nStatus;
}

void StopWine(const Wine& wine)
{
    RunWine(wine, {wine.wineserver, "-k"});
    RunWine(wine, {wine.wineserver, "-w"});
}

Prepared HoldBasePrefix(const Wine& wine, uint64_t deadline)
{
    std::string path = wine.base + ".lock";
    // Held until the runner ends, by it and by its guard.
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return {path + ": " + strerror(errno)};
    Prepared waited;
    waited.error = "the Wine prefix " + wine.base + " is being made by another run";
    waited.bTimedOut = true;
    if (!LockBefore(fd, LOCK_SH, deadline))
        return waited;
    if (IsReady(wine))
        return {};
    if (!LockBefore(fd, LOCK_EX, deadline))
        return waited;
    Prepared made = IsReady(wine) ? Prepared() : MakeBase(wine, deadline);
    if (!made.error.empty())
        return made;
    return LockBefore(fd, LOCK_SH, deadline) ? Prepared() : waited;
}

std::string RunFiles(const Wine& wine)
{
    return wine.prefix + "/msk-run";
}

Prepared MakeRunPrefix(const Wine& wine, const std::string& fsRoot)
{
    mkdir(RunFolder(wine).c_str(), 0755);
    // A prefix of the same pid was left by a run that could not clean up.
    RemoveRunPrefix(wine);
    std::string dosdevices = wine.prefix + "/dosdevices";
    Prepared failed;
    failed.error = "cannot make the Wine prefix " + wine.prefix + ": ";
    if (mkdir(wine.prefix.c_str(), 0755) != 0 || mkdir(dosdevices.c_str(), 0755) != 0 ||
        mkdir(RunFiles(wine).c_str(), 0700) != 0)
        return {failed.error + strerror(errno)};
    for (const char* hive : REGISTRY_HIVES) {
        if (!CopyFile(wine.base + "/" + PRISTINE_FOLDER + "/" + hive, wine.prefix + "/" + hive))
            return {"the Wine prefix " + wine.base + " is broken: " + hive + " cannot be copied; remove the prefix"};
    }
    if (!CopyFile(wine.base + "/" + UPDATE_STAMP, wine.prefix + "/" + UPDATE_STAMP) ||
        !Link(wine.base + "/drive_c", wine.prefix + "/drive_c") || !Link("../drive_c", dosdevices + "/c:") ||
        !Link("/", dosdevices + "/z:") || !Link(fsRoot, dosdevices + "/d:"))
        return {failed.error + strerror(errno)};
    return {};
}

void RemoveRunPrefix(const Wine& wine)
{
    RunWine(wine, {"/bin/rm", "-rf", wine.prefix});
}

Prepared UseDisplay(const Wine& wine, uint64_t deadline)
{
    if (!getenv("DISPLAY"))
        return {};
    Prepared prepared;
    if (RunWine(wine, {wine.wine64, "reg", "add", "HKCU\\Software\\Wine\\Drivers", "/v", "Graphics", "/d", "x11", "/f"},
                deadline, &prepared.bTimedOut) != 0) {
        prepared.error = "cannot draw on the display " + std::string(getenv("DISPLAY")) + " (see " + wine.log + ")";
        return prepared;
    }
    // The session's desktop took its driver when it started: it starts again with this one.
    RunWine(wine, {wine.wine64, "wineboot", "-s"}, deadline, &prepared.bTimedOut);
    RunWine(wine, {wine.wineserver, "-w"}, deadline, &prepared.bTimedOut);
    if (prepared.bTimedOut)
        prepared.error = "the display took too long";
    return prepared;
}

bool Guard::Start(const Wine& wine)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return false;
    m_pid = fork();
    if (m_pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    if (m_pid == 0) {
        // Neither the terminal's signals nor those of the runner's group reach it.
        setsid();
        for (int nSignal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE})
            signal(nSignal, SIG_IGN);
        close(fds[1]);
        char command = 0;
        ssize_t nRead = 0;
        while ((nRead = read(fds[0], &command, 1)) < 0 && errno == EINTR) {
        }
        if (nRead <= 0) {
            StopWine(wine);
            RemoveRunPrefix(wine);
        }
        _exit(0);
    }
    close(fds[0]);
    m_fd = fds[1];
    return true;
}

void Guard::Dismiss()
{
    if (m_pid < 0)
        return;
    const char DISMISSED = 'q';
    ssize_t nIgnored = write(m_fd, &DISMISSED, 1);
    (void)nIgnored;
    close(m_fd);
    waitpid(m_pid, nullptr, 0);
    m_pid = -1;
}

}  // namespace wine
