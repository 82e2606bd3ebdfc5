#include "msk-updater-wine/Wine.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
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

const char DEVICE_DRIVE[] = "d:";
const char* const REGISTRY_HIVES[] = {"system.reg", "user.reg", "userdef.reg"};
const char PRISTINE_FOLDER[] = ".msk-pristine";
const char READY_MARK[] = ".msk-ready";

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

}  // namespace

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
    pWine->prefix = build + "/runner-prefix";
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

int RunWine(const Wine& wine, const std::vector<std::string>& args)
{
    pid_t pid = StartWine(wine, args, {}, {});
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid)
        return -1;
    return Finished(status);
}

void StopWine(const Wine& wine)
{
    RunWine(wine, {wine.wineserver, "-k"});
    RunWine(wine, {wine.wineserver, "-w"});
}

std::string LockPrefix(const Wine& wine)
{
    std::string path = wine.prefix + ".lock";
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0 || flock(fd, LOCK_EX) != 0)
        return path + ": " + strerror(errno);
    return {};
}

std::string MakePrefix(const Wine& wine)
{
    if (access((wine.prefix + "/" + READY_MARK).c_str(), F_OK) == 0)
        return {};
    std::string failed = "cannot make the Wine prefix " + wine.prefix + " (see " + wine.log + ")";
    RunWine(wine, {"/bin/rm", "-rf", wine.prefix});
    if (RunWine(wine, {wine.wine64, "wineboot", "-i"}) != 0)
        return failed;
    if (RunWine(wine, {wine.wine64, "reg", "add", "HKCU\\Software\\Wine\\Drivers", "/v", "Graphics", "/d",
                       "null", "/f"}) != 0)
        return failed;
    RunWine(wine, {wine.wineserver, "-w"});
    std::string pristine = wine.prefix + "/" + PRISTINE_FOLDER;
    mkdir(pristine.c_str(), 0755);
    for (const char* hive : REGISTRY_HIVES) {
        if (!CopyFile(wine.prefix + "/" + hive, pristine + "/" + hive))
            return failed;
    }
    std::ofstream(wine.prefix + "/" + READY_MARK).close();
    return {};
}

std::string UseDisplay(const Wine& wine)
{
    if (!getenv("DISPLAY"))
        return {};
    if (RunWine(wine, {wine.wine64, "reg", "add", "HKCU\\Software\\Wine\\Drivers", "/v", "Graphics", "/d",
                       "x11", "/f"}) != 0)
        return "cannot draw on the display " + std::string(getenv("DISPLAY")) + " (see " + wine.log + ")";
    // The session's desktop took its driver when it started: it starts again with this one.
    RunWine(wine, {wine.wine64, "wineboot", "-s"});
    RunWine(wine, {wine.wineserver, "-w"});
    return {};
}

std::string PreparePrefix(const Wine& wine, const std::string& fsRoot)
{
    StopWine(wine);
    for (const char* hive : REGISTRY_HIVES) {
        if (!CopyFile(wine.prefix + "/" + PRISTINE_FOLDER + "/" + hive, wine.prefix + "/" + hive))
            return "the Wine prefix " + wine.prefix + " is broken: " + hive + " cannot be restored; remove the prefix";
    }
    std::string drive = wine.prefix + "/dosdevices/" + DEVICE_DRIVE;
    unlink(drive.c_str());
    if (symlink(fsRoot.c_str(), drive.c_str()) != 0)
        return drive + ": " + strerror(errno);
    return {};
}

void ReleaseDrive(const Wine& wine)
{
    unlink((wine.prefix + "/dosdevices/" + DEVICE_DRIVE).c_str());
}

}  // namespace wine
