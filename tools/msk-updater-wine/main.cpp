// msk-updater (Windows build): runs the device program built for Windows under Wine, on the
// device in a host folder, with the emulator's command line, messages and exit statuses.
//
// The device folder's fs/ is a drive of the runner's own Wine prefix, the program's current
// folder its root; its registry.reg is loaded into the Wine registry before the run and the keys
// the run deleted are deleted from it afterwards, as the emulator writes it. The programs in
// Wine journal what Windows sees; the runner adds how the run ended.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "msk/Failure.h"
#include "msk/PackageCheck.h"
#include "platform/emulator/device/Device.h"
#include "platform/emulator/device/DeviceJournal.h"
#include "platform/emulator/device/TextCodec.h"
#include "platform/emulator/registry/RegFile.h"
#include "res/UpdaterResources.h"

namespace {

const char PROGRAM[] = "msk-updater";

// Exit statuses.
const int EXIT_RESTARTED = 0;
const int EXIT_NO_RESTART = 1;
const int EXIT_USAGE = 2;
const int EXIT_TIMED_OUT = 3;
const int EXIT_UPDATE_FAILED = 4;

const double MAX_TIMEOUT_SECONDS = 1e9;

const char LOCK_FILE[] = ".msk-updater.lock";

// What the device shows and where it looks, as the updater has it.
const char MESSAGE_OK[] = "Update Application OK. Please remove the sdcard !";
const char STATUS_FINDING_CARD[] = "Finding the SD card ...";
const char STATUS_FINDING_PACKAGE[] = "Finding the application  packet ...";
const char STATUS_UPDATING[] = "Application Updating ...";
const char16_t SD_MEMORY_KEY[] = u"System\\StorageManager\\Profiles\\SDMemory";
const char16_t SD_FOLDER_VALUE[] = u"Folder";
const char DEFAULT_SD_FOLDER[] = "\\SDMMC";
const char PACKAGE_NAME[] = "QAVApp.msk";
const char APP_FOLDER[] = "\\ResidentFlash2\\APP";
const char DESTINATION_ROOT[] = "\\ResidentFlash2\\";

enum class OptionId { Device, Window, Press, Timeout, Journal, Help, Version };

struct OptionSpec {
    OptionId id;
    const char* name;
    const char* shortName;    // nullptr: none
    const char* valueName;    // nullptr: the option takes no value
    bool bRequired;
    bool bRepeatable;
    const char* help;
};

// Every option, once: the parser and the help are made from this table.
const OptionSpec OPTIONS[] = {
    {OptionId::Device, "--device", nullptr, "DIR", true, false,
     "the device folder: its fs/ (created when missing) and registry.reg"},
    {OptionId::Window, "--window", nullptr, "TITLE", false, true,
     "a companion application's window for the updater to close; repeatable"},
    {OptionId::Press, "--press", nullptr, "ok|cancel", false, false,
     "answer the result dialog as soon as it is shown (its button, or Escape);\n"
     "needed when standard input is no terminal"},
    {OptionId::Timeout, "--timeout", nullptr, "SECONDS", false, false,
     "give up after SECONDS, wherever the run is (exit status 3); the updater\n"
     "waits for ever without it"},
    {OptionId::Journal, "--journal", nullptr, "FILE", false, false,
     "append the device's events to FILE (a regular file, or /dev/stdout,\n"
     "/dev/stderr, /dev/fd/N) as JSON Lines"},
    {OptionId::Help, "--help", "-h", nullptr, false, false, "show this help and exit"},
    {OptionId::Version, "--version", nullptr, nullptr, false, false, "show the version and exit"},
};

struct PressAnswer {
    const char* name;
    int vk;
};

const PressAnswer PRESS_ANSWERS[] = {{"ok", VK_RETURN}, {"cancel", VK_ESCAPE}};

struct Settings {
    std::string device;
    std::vector<std::string> windows;
    int pressKey = 0;
    uint64_t timeoutMs = 0;
    std::string timeoutText;       // as given, for the message when it fires
    std::string journal;
    bool bHelp = false;
    bool bVersion = false;
};

// What the handlers at the end of the run need to know of it.
struct RunState {
    std::string timeoutText;
    std::string sdFolder;          // device path of the card folder the updater looks in
};

RunState g_run;
std::string g_log;             // where Wine's own messages went

std::string OptionLabel(const OptionSpec& option)
{
    std::string label = option.shortName ? std::string(option.shortName) + ", " + option.name : option.name;
    if (option.valueName)
        label += std::string(" ") + option.valueName;
    return label;
}

std::string UsageLine()
{
    std::string line = std::string("Usage: ") + PROGRAM;
    for (const OptionSpec& option : OPTIONS) {
        if (!option.valueName)
            continue;
        std::string label = OptionLabel(option);
        line += " " + (option.bRequired ? label : "[" + label + "]");
        if (option.bRepeatable)
            line += "...";
    }
    return line;
}

void PrintHelp()
{
    size_t width = 0;
    for (const OptionSpec& option : OPTIONS)
        width = std::max(width, OptionLabel(option).size());

    printf("%s\n\nRuns the device updater under Wine on the device in DIR.\n\nOptions:\n",
           UsageLine().c_str());
    for (const OptionSpec& option : OPTIONS) {
        std::string help = option.help;
        for (size_t at = help.find('\n'); at != std::string::npos; at = help.find('\n', at + 1))
            help.insert(at + 1, width + 4, ' ');
        printf("  %-*s  %s\n", (int)width, OptionLabel(option).c_str(), help.c_str());
    }
    printf("\nExit status: %d the update succeeded and the restart was requested; %d it failed and\n"
           "the restart was requested (the reason on standard error); %d the updater ended without\n"
           "a restart; %d usage error, unusable device folder, or the device is in use; %d timed out;\n"
           "130 and 143 interrupted by SIGINT or SIGTERM.\n",
           EXIT_RESTARTED, EXIT_UPDATE_FAILED, EXIT_NO_RESTART, EXIT_USAGE, EXIT_TIMED_OUT);
}

void PrintVersion()
{
    printf("%s %s\n", PROGRAM, emu::Utf8(g_updaterResources.pVersion->pszFileVersion).c_str());
}

int UsageError(const std::string& message)
{
    fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", PROGRAM, message.c_str(),
            PROGRAM);
    return EXIT_USAGE;
}

const OptionSpec* FindOption(const std::string& name)
{
    for (const OptionSpec& option : OPTIONS) {
        if (name == option.name || (option.shortName && name == option.shortName))
            return &option;
    }
    return nullptr;
}

bool ParsePress(const std::string& value, int* pKey)
{
    for (const PressAnswer& answer : PRESS_ANSWERS) {
        if (value == answer.name) {
            *pKey = answer.vk;
            return true;
        }
    }
    return false;
}

bool ParseTimeout(const std::string& value, uint64_t* pMs)
{
    char* end = nullptr;
    double seconds = strtod(value.c_str(), &end);
    if (value.empty() || *end != '\0' || !std::isfinite(seconds) || seconds <= 0 ||
        seconds > MAX_TIMEOUT_SECONDS)
        return false;
    *pMs = (uint64_t)std::ceil(seconds * 1000);
    return true;
}

// Takes one option and its value into settings; an error message when it is not usable.
std::string Apply(const OptionSpec& option, const std::string& value, Settings* pSettings)
{
    switch (option.id) {
    case OptionId::Device:
        pSettings->device = value;
        break;
    case OptionId::Window:
        pSettings->windows.push_back(value);
        break;
    case OptionId::Press:
        if (!ParsePress(value, &pSettings->pressKey))
            return "--press must be ok or cancel, not '" + value + "'";
        break;
    case OptionId::Timeout:
        if (!ParseTimeout(value, &pSettings->timeoutMs))
            return "--timeout must be a positive number of seconds, not '" + value + "'";
        pSettings->timeoutText = value;
        break;
    case OptionId::Journal:
        pSettings->journal = value;
        break;
    case OptionId::Help:
        pSettings->bHelp = true;
        break;
    case OptionId::Version:
        pSettings->bVersion = true;
        break;
    }
    return {};
}

// Reads the command line into settings; an error message when it is not usable.
std::string Parse(int argc, char** argv, Settings* pSettings)
{
    std::vector<const OptionSpec*> given;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::string name = arg;
        std::string value;
        bool bInlineValue = false;
        size_t equals = arg.find('=');
        if (arg.compare(0, 2, "--") == 0 && equals != std::string::npos) {
            name = arg.substr(0, equals);
            value = arg.substr(equals + 1);
            bInlineValue = true;
        }

        const OptionSpec* pOption = FindOption(name);
        if (!pOption)
            return arg.compare(0, 1, "-") == 0 ? "unknown option '" + name + "'"
                                               : "unexpected argument '" + arg + "'";
        if (!pOption->valueName && bInlineValue)
            return std::string(pOption->name) + " takes no value";
        if (pOption->valueName && !bInlineValue) {
            if (i + 1 >= argc)
                return std::string(pOption->name) + " needs a value: " + OptionLabel(*pOption);
            value = argv[++i];
        }
        if (!pOption->bRepeatable && std::count(given.begin(), given.end(), pOption))
            return std::string(pOption->name) + " given twice";
        given.push_back(pOption);
        std::string error = Apply(*pOption, value, pSettings);
        if (!error.empty())
            return error;
    }
    if (pSettings->bHelp || pSettings->bVersion)
        return {};
    for (const OptionSpec& option : OPTIONS) {
        if (option.bRequired && !std::count(given.begin(), given.end(), &option))
            return std::string(option.name) + " is required";
    }
    // Nobody could answer the result dialog, so the run would wait there for ever.
    if (!pSettings->pressKey && !isatty(STDIN_FILENO))
        return "standard input is no terminal to answer the result dialog: give --press ok or --press cancel";
    return {};
}

// ---- The device folder is held for the run --------------------------------------------------

// The pid the lock file names, or "unknown".
std::string LockHolder(int fd)
{
    char text[32] = {};
    ssize_t nRead = pread(fd, text, sizeof text - 1, 0);
    long pid = nRead > 0 ? strtol(text, nullptr, 10) : 0;
    return pid > 0 ? std::to_string(pid) : "unknown";
}

// One updater at a time on a device: the descriptor stays open, so the lock lasts as long as the
// process, whichever way it ends, and the file names the holder for the next one. The file is
// left in place: removing it would let a waiting run lock a file nobody else sees.
std::string LockDevice(const std::string& dir)
{
    std::string path = dir + "/" + LOCK_FILE;
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
    if (fd < 0)
        return path + ": " + strerror(errno);
    struct stat status;
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(fd);
        return path + ": not a regular file";
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        std::string error = errno == EWOULDBLOCK
                                ? dir + ": in use by another msk-updater (pid " + LockHolder(fd) + ")"
                                : path + ": " + strerror(errno);
        close(fd);
        return error;
    }
    std::string pid = std::to_string(getpid()) + "\n";
    if (ftruncate(fd, 0) != 0 || pwrite(fd, pid.data(), pid.size(), 0) != (ssize_t)pid.size())
        fprintf(stderr, "%s: %s: cannot write the pid: %s\n", PROGRAM, path.c_str(), strerror(errno));
    return {};
}

// ---- What the device holds, read as the updater reads it ---------------------------------------

// The card folder the updater looks in: \ and the registry's Folder value, \SDMMC without one.
std::string SdFolder()
{
    HKEY hKey = NULL;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, SD_MEMORY_KEY, 0, KEY_READ, &hKey) != ERROR_SUCCESS)
        return DEFAULT_SD_FOLDER;
    WCHAR szName[512] = {};
    DWORD cbName = sizeof szName - sizeof(WCHAR);
    LONG lResult = RegQueryValueExW(hKey, SD_FOLDER_VALUE, nullptr, nullptr, (LPBYTE)szName, &cbName);
    RegCloseKey(hKey);
    if (lResult != ERROR_SUCCESS)
        return DEFAULT_SD_FOLDER;
    return "\\" + emu::Utf8(std::u16string(szName));
}

std::string PackagePath()
{
    return g_run.sdFolder + "\\" + PACKAGE_NAME;
}

// The host path of a device file, each part spelled as the host has it; empty when missing.
std::string HostPath(const std::string& devicePath)
{
    std::string host = emu::Device::FsRoot();
    std::string device;
    size_t nStart = 0;
    while (nStart < devicePath.size()) {
        size_t nEnd = devicePath.find('\\', nStart);
        if (nEnd == std::string::npos)
            nEnd = devicePath.size();
        if (nEnd > nStart) {
            device += "\\" + devicePath.substr(nStart, nEnd - nStart);
            WIN32_FIND_DATAW found;
            HANDLE hFind = FindFirstFileW(emu::Utf16(device).c_str(), &found);
            if (hFind == INVALID_HANDLE_VALUE)
                return {};
            FindClose(hFind);
            host += "/" + emu::Utf8(found.cFileName);
        }
        nStart = nEnd + 1;
    }
    return host;
}

// The files below a device folder, counted as the updater counts them.
int CountFiles(const std::string& folder)
{
    int nCount = 0;
    std::vector<std::string> pending = {folder};
    while (!pending.empty()) {
        std::string current = pending.back();
        pending.pop_back();
        WIN32_FIND_DATAW entry;
        HANDLE hFind = FindFirstFileW(emu::Utf16(current + "\\*.*").c_str(), &entry);
        if (hFind == INVALID_HANDLE_VALUE)
            continue;
        do {
            if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                pending.push_back(current + "\\" + emu::Utf8(entry.cFileName));
            else
                ++nCount;
        } while (FindNextFileW(hFind, &entry));
        FindClose(hFind);
    }
    return nCount;
}

// The size of a device file; false when it cannot be opened.
bool DeviceFileSize(const std::string& path, DWORD* pdwSize)
{
    HANDLE hFile = CreateFileW(emu::Utf16(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (hFile == INVALID_HANDLE_VALUE)
        return false;
    *pdwSize = SetFilePointer(hFile, 0, nullptr, FILE_END);
    CloseHandle(hFile);
    return *pdwSize != INVALID_SET_FILE_POINTER;
}

// The first file of the package that the device does not hold whole; empty when none.
std::string FirstFileNotInstalled(msk::PackageFile& package)
{
    while (package.NextEntry()) {
        std::string entry = emu::Utf8(package.EntryPath());
        if (entry.empty() || entry.back() == '\\')
            continue;
        std::string path = DESTINATION_ROOT + entry;
        DWORD dwSize = 0;
        DWORD dwExpected = package.Reader().m_entry.dwSize;
        if (!DeviceFileSize(path, &dwSize))
            return path + " was not written";
        if (dwSize != dwExpected)
            return path + " holds " + std::to_string(dwSize) + " of its " + std::to_string(dwExpected) + " bytes";
    }
    return {};
}

// Why the update failed, as msk's checker sees the card's package, or else as the device's
// tree shows it. Messages name the package by its device path.
std::string WhyTheUpdateFailed()
{
    std::string devicePath = PackagePath();
    std::string hostPath = HostPath(devicePath);
    if (hostPath.empty())
        return devicePath + ": the package is gone";
    try {
        {
            msk::PackageFile package(hostPath, nullptr);
            msk::CheckPackage(package, msk::CheckRules(), [](uint64_t) {});
        }
        msk::PackageFile package(hostPath, nullptr);
        DWORD dwExpected = package.Reader().m_header.dwFileCount;
        int nFound = CountFiles(APP_FOLDER);
        std::string reason = devicePath + ": the package is sound; the count or the file system failed: " +
                             std::to_string(dwExpected) + " files expected below " + APP_FOLDER + ", " +
                             std::to_string(nFound) + " found";
        std::string missing = FirstFileNotInstalled(package);
        return missing.empty() ? reason : reason + "; " + missing;
    } catch (const msk::Failure& failure) {
        std::string message = failure.what();
        if (message.compare(0, hostPath.size(), hostPath) == 0)
            message.replace(0, hostPath.size(), devicePath);
        return message;
    }
}

// ---- Wine ----------------------------------------------------------------------------------

const char DEVICE_DRIVE[] = "d:";
const char* const REGISTRY_HIVES[] = {"system.reg", "user.reg", "userdef.reg"};
const char PRISTINE_FOLDER[] = ".msk-pristine";
const char READY_MARK[] = ".msk-ready";
const int POLL_MS = 20;

// Where the Windows build and the runner's Wine prefix are.
struct Wine {
    std::string bin;         // build-win32/bin: the programs
    std::string wine64;
    std::string wineserver;
    std::string prefix;      // build-win32/runner-prefix
    std::string log;         // what Wine says, for when it fails
};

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

// An error message when Wine or the Windows programs are missing.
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

// The Windows path of a host path, through Wine's drive of the host root.
std::string WindowsPath(const std::string& hostPath)
{
    std::string path = "Z:" + hostPath;
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

// Starts a Wine program in its own process group, its output in the log; -1 when it cannot.
pid_t StartWine(const Wine& wine, const std::vector<std::string>& args, const std::string& folder,
                const std::vector<std::pair<std::string, std::string>>& environment)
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

// The exit status of a finished program; -1 when it did not end by itself.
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

// Ends every Windows process of the prefix and its server: the prefix serves one run at a time.
void StopWine(const Wine& wine)
{
    RunWine(wine, {wine.wineserver, "-k"});
    RunWine(wine, {wine.wineserver, "-w"});
}

bool CopyFile(const std::string& from, const std::string& to)
{
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    out << in.rdbuf();
    return in.good() && out.good();
}

// Made once: Windows without a display (the dialogs are real windows, drawn nowhere), and the
// registry as it was then, for each run to start from.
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

// With an X display the dialogs are drawn there; without one they are real windows drawn nowhere.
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

// Each run starts from the registry the prefix was made with, with the device as its drive.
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

// ---- The registry in Wine ------------------------------------------------------------------

bool ReadHostFile(const std::string& path, std::string* pBytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::stringstream bytes;
    bytes << in.rdbuf();
    *pBytes = bytes.str();
    return true;
}

// The device registry as its file holds it; the device has already refused a malformed one.
void ReadDeviceRegistry(emu::RegistryTree* pTree)
{
    std::string bytes;
    if (!ReadHostFile(emu::Device::RegistryPath(), &bytes))
        return;
    emu::RegFileFormat format;
    int nLine = 0;
    std::string reason;
    ParseRegFile(bytes, pTree, &format, &nLine, &reason);
}

const HKEY ROOT_KEYS[] = {HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKEY_USERS};

// The keys the file gives a section of their own with none above them: what the run may delete.
void TopKeys(emu::RegistryKey* pKey, std::vector<emu::RegistryKey*>* pTop)
{
    std::vector<emu::RegistryKey*> pending = {pKey};
    while (!pending.empty()) {
        emu::RegistryKey* pCurrent = pending.back();
        pending.pop_back();
        if (pCurrent->m_bListed && pCurrent->m_pParent) {
            pTop->push_back(pCurrent);
            continue;
        }
        for (auto it = pCurrent->m_subKeys.rbegin(); it != pCurrent->m_subKeys.rend(); ++it)
            pending.push_back(it->get());
    }
}

std::string ImportRegistry(const Wine& wine, emu::RegistryTree& tree, const std::string& temp)
{
    emu::RegFileFormat format;
    format.m_encoding = emu::RegFileEncoding::Utf16;
    std::string path = temp + "/import.reg";
    std::ofstream(path, std::ios::binary) << FormatRegFile(tree, format);
    if (RunWine(wine, {wine.wine64, "regedit", "/S", WindowsPath(path)}) != 0)
        return "cannot load " + emu::Device::RegistryPath() + " into Wine (see " + wine.log + ")";
    return {};
}

// The key's path below its root, e.g. OEM\ShellEx.
std::u16string PathBelowRoot(const emu::RegistryKey* pKey)
{
    std::u16string full = pKey->FullPath();
    size_t at = full.find(u'\\');
    return at == std::u16string::npos ? std::u16string() : full.substr(at + 1);
}

// Every key of the device that Wine no longer holds is deleted from the device registry, which
// writes its file as the emulator does (format, encoding, line ends and order kept).
void WriteBackDeletions(const Wine& wine, emu::RegistryTree& tree, const std::string& temp)
{
    for (HKEY hRoot : ROOT_KEYS) {
        std::vector<emu::RegistryKey*> top;
        TopKeys(tree.Root(hRoot), &top);
        for (emu::RegistryKey* pTop : top) {
            std::string path = temp + "/export.reg";
            unlink(path.c_str());
            RunWine(wine, {wine.wine64, "regedit", "/E", WindowsPath(path), emu::Utf8(pTop->FullPath())});
            emu::RegistryTree exported;
            std::string bytes;
            emu::RegFileFormat format;
            int nLine = 0;
            std::string reason;
            if (ReadHostFile(path, &bytes))
                ParseRegFile(bytes, &exported, &format, &nLine, &reason);

            std::vector<emu::RegistryKey*> pending = {pTop};
            while (!pending.empty()) {
                emu::RegistryKey* pKey = pending.back();
                pending.pop_back();
                std::u16string below = PathBelowRoot(pKey);
                if (!emu::RegistryTree::Find(exported.Root(hRoot), below)) {
                    if (emu::Device::RegistryKeyExists(hRoot, below.c_str()))
                        ::RegDeleteKeyW(hRoot, below.c_str());
                    continue;
                }
                for (auto& pSubKey : pKey->m_subKeys)
                    pending.push_back(pSubKey.get());
            }
        }
    }
}

// ---- The journal ---------------------------------------------------------------------------

// The text of a field of a journal line; empty when it has none.
std::string FieldText(const std::string& line, const std::string& name)
{
    std::string key = "\"" + name + "\":\"";
    size_t at = line.find(key);
    if (at == std::string::npos)
        return {};
    std::string text;
    for (size_t i = at + key.size(); i < line.size() && line[i] != '"'; ++i) {
        if (line[i] == '\\' && i + 1 < line.size()) {
            ++i;
            if (line[i] == 'u' && i + 4 < line.size()) {
                text += (char)strtol(line.substr(i + 1, 4).c_str(), nullptr, 16);
                i += 4;
                continue;
            }
        }
        text += line[i];
    }
    return text;
}

bool IsEvent(const std::string& line, const char* event)
{
    std::string start = std::string("{\"event\":\"") + event + "\"";
    return line.compare(0, start.size(), start) == 0;
}

std::string LastText(const std::vector<std::string>& lines, const char* event, const char* name)
{
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        if (IsEvent(*it, event))
            return FieldText(*it, name);
    }
    return {};
}

std::string JsonString(const std::string& text)
{
    std::string json = "\"";
    for (unsigned char ch : text) {
        if (ch == '"' || ch == '\\')
            json += '\\';
        if (ch < 0x20) {
            char escaped[8];
            snprintf(escaped, sizeof escaped, "\\u%04x", ch);
            json += escaped;
        } else {
            json += (char)ch;
        }
    }
    return json + "\"";
}

const uint64_t UNIX_EPOCH_AS_FILETIME = 116444736000000000ULL;

uint64_t NowAsFileTime()
{
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return UNIX_EPOCH_AS_FILETIME + (uint64_t)now.tv_sec * 10000000 + now.tv_nsec / 100;
}

// What the programs in Wine journaled, and the runner's own events, on the program's clock:
// each line passed on to the user's journal as soon as it is whole, as the emulator's journal
// writes it.
class Journal {
public:
    ~Journal()
    {
        if (m_bOwnDescriptor)
            close(m_fd);
    }

    // The user's journal, already checked as the emulator checks it; an empty path: none.
    void Open(const std::string& path, const std::string& winePath)
    {
        m_winePath = winePath;
        if (path.empty())
            return;
        if (path == "/dev/stdout")
            m_fd = STDOUT_FILENO;
        else if (path == "/dev/stderr")
            m_fd = STDERR_FILENO;
        else if (path.compare(0, 8, "/dev/fd/") == 0)
            m_fd = atoi(path.c_str() + 8);
        else {
            m_fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0644);
            m_bOwnDescriptor = m_fd >= 0;
        }
    }

    const std::string& WinePath() const { return m_winePath; }
    const std::vector<std::string>& Lines() const { return m_lines; }
    uint64_t Start() const { return m_start; }
    void CutShort() { m_cutAt = NowAsFileTime(); }

    // The start the launcher left beside the journal, once there.
    bool ReadStart()
    {
        std::string text;
        if (!m_start && ReadHostFile(m_winePath + ".start", &text))
            m_start = strtoull(text.c_str(), nullptr, 10);
        return m_start != 0;
    }

    // Takes the whole lines written since the last look.
    void ReadLines()
    {
        std::ifstream in(m_winePath, std::ios::binary);
        in.seekg((std::streamoff)m_nRead);
        std::string line;
        while (std::getline(in, line) && !in.eof()) {
            m_nRead += line.size() + 1;
            Pass(line);
        }
    }

    void Add(const char* event, const std::vector<std::pair<const char*, std::string>>& fields)
    {
        uint64_t now = m_cutAt ? m_cutAt : NowAsFileTime();
        char seconds[32];
        snprintf(seconds, sizeof seconds, "%.3f", m_start && now > m_start ? (now - m_start) / 10000 / 1000.0 : 0.0);
        std::string line = std::string("{\"event\":") + JsonString(event) + ",\"t\":" + seconds;
        for (const auto& field : fields)
            line += "," + JsonString(field.first) + ":" + JsonString(field.second);
        Pass(line + "}");
    }

private:
    void Pass(const std::string& line)
    {
        m_lines.push_back(line);
        std::string text = line + "\n";
        if (m_fd >= 0 && write(m_fd, text.data(), text.size()) != (ssize_t)text.size())
            m_fd = -1;
    }

    std::string m_winePath;   // where the programs in Wine write
    int m_fd = -1;
    bool m_bOwnDescriptor = false;
    uint64_t m_start = 0;     // the program's start as a FILETIME; 0 until known
    uint64_t m_cutAt = 0;     // when the runner cut the run short; 0 when it was not
    size_t m_nRead = 0;
    std::vector<std::string> m_lines;
};

// ---- The run -------------------------------------------------------------------------------

volatile sig_atomic_t g_nSignal = 0;

void OnInterrupt(int nSignal)
{
    g_nSignal = nSignal;
}

void HandleInterrupts()
{
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

// Where the run stands, as the update dialog's status and the result dialog tell.
std::string WhereTheRunIs(const std::vector<std::string>& lines)
{
    if (!LastText(lines, "result", "message").empty())
        return "at the result dialog";
    std::string status = LastText(lines, "status", "text");
    if (status == STATUS_FINDING_CARD)
        return "waiting for the SD card folder " + g_run.sdFolder;
    if (status == STATUS_FINDING_PACKAGE)
        return "waiting for the package " + PackagePath();
    if (status == STATUS_UPDATING)
        return "installing the package";
    return "starting";
}

enum class Ending { Finished, TimedOut, Interrupted };

// Runs the device program until it ends, the deadline passes or a signal comes; then nothing of
// it is left running.
Ending RunDevice(const Wine& wine, const Settings& settings, Journal* pJournal, int* pnStatus)
{
    std::vector<std::string> args = {wine.wine64, wine.bin + "/msk-device.exe"};
    for (const std::string& title : settings.windows) {
        args.push_back("--window");
        args.push_back(title);
    }
    if (settings.pressKey) {
        args.push_back("--press");
        args.push_back(settings.pressKey == VK_RETURN ? "ok" : "cancel");
    }
    uint64_t launched = NowAsFileTime();
    pid_t pid = StartWine(wine, args, emu::Device::FsRoot(), {{"MSK_JOURNAL", WindowsPath(pJournal->WinePath())}});
    if (pid < 0)
        return Ending::Finished;

    Ending ending = Ending::Finished;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        pJournal->ReadLines();
        uint64_t start = pJournal->ReadStart() ? pJournal->Start() : launched;
        if (settings.timeoutMs && NowAsFileTime() >= start + settings.timeoutMs * 10000) {
            ending = Ending::TimedOut;
            break;
        }
        if (g_nSignal) {
            ending = Ending::Interrupted;
            break;
        }
        usleep(POLL_MS * 1000);
    }
    if (ending != Ending::Finished) {
        pJournal->CutShort();
        StopWine(wine);
        waitpid(pid, &status, 0);
    }
    *pnStatus = Finished(status);
    pJournal->ReadStart();
    pJournal->ReadLines();
    return ending;
}

// The device program ended by itself: restarted after the result dialog, closed, or failed.
int Outcome(Journal* pJournal, int nStatus)
{
    const std::vector<std::string>& lines = pJournal->Lines();
    bool bRestarted = std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return IsEvent(line, "restart");
    });
    if (!bRestarted && nStatus == 0) {
        const char REASON[] = "the update dialog was closed; no update, no restart";
        pJournal->Add("outcome", {{"result", "closed"}, {"reason", REASON}});
        if (isatty(STDOUT_FILENO))
            printf("%s: %s\n", PROGRAM, REASON);
        return EXIT_NO_RESTART;
    }
    if (!bRestarted) {
        fprintf(stderr, "%s: the device program failed under Wine (exit status %d); see %s\n", PROGRAM, nStatus,
                g_log.c_str());
        return EXIT_USAGE;
    }
    std::string message = LastText(lines, "result", "message");
    bool bOk = message == MESSAGE_OK;
    std::string reason = bOk ? std::string() : WhyTheUpdateFailed();
    pJournal->Add("outcome", {{"result", bOk ? "ok" : "failed"}, {"reason", reason}});
    if (isatty(STDOUT_FILENO))
        printf("%s: %s\n", PROGRAM, message.c_str());
    fflush(stdout);
    if (!bOk)
        fprintf(stderr, "%s: update failed: %s\n", PROGRAM, reason.c_str());
    return bOk ? EXIT_RESTARTED : EXIT_UPDATE_FAILED;
}

// A folder of the run's own for what passes between the runner and Wine, removed at the end.
class TempFolder {
public:
    TempFolder()
    {
        char path[] = "/tmp/msk-updater-wine.XXXXXX";
        if (mkdtemp(path))
            m_path = path;
    }
    ~TempFolder()
    {
        if (m_path.empty())
            return;
        for (const char* name : {"import.reg", "export.reg", "journal", "journal.start"})
            unlink((m_path + "/" + name).c_str());
        rmdir(m_path.c_str());
    }
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

// The device is set up as the options say; an error message when it cannot be used.
std::string SetUpDevice(const Settings& settings)
{
    std::string error;
    if (!emu::Device::Open(settings.device, &error))
        return error;
    error = LockDevice(settings.device);
    if (!error.empty())
        return error;
    // Checked now as the emulator checks it; written when the run is over.
    if (!settings.journal.empty()) {
        if (!emu::DeviceJournal::Open(settings.journal, &error))
            return error;
        emu::DeviceJournal::Close();
    }
    g_run.timeoutText = settings.timeoutText;
    g_run.sdFolder = SdFolder();
    return {};
}

int Fail(const std::string& error)
{
    fprintf(stderr, "%s: %s\n", PROGRAM, error.c_str());
    return EXIT_USAGE;
}

// One run at a time in the prefix: its registry and its drive are the run's.
std::string LockPrefix(const Wine& wine)
{
    std::string path = wine.prefix + ".lock";
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0 || flock(fd, LOCK_EX) != 0)
        return path + ": " + strerror(errno);
    return {};
}

int Run(const Settings& settings)
{
    std::string error = SetUpDevice(settings);
    if (!error.empty())
        return Fail(error);
    Wine wine;
    error = FindWine(&wine);
    if (error.empty())
        error = LockPrefix(wine);
    if (error.empty())
        error = MakePrefix(wine);
    if (error.empty())
        error = PreparePrefix(wine, emu::Device::FsRoot());
    TempFolder temp;
    if (error.empty() && temp.Path().empty())
        error = std::string("cannot make a temporary folder: ") + strerror(errno);
    emu::RegistryTree tree;
    ReadDeviceRegistry(&tree);
    if (error.empty())
        error = ImportRegistry(wine, tree, temp.Path());
    if (error.empty())
        error = UseDisplay(wine);
    if (!error.empty())
        return Fail(error);
    g_log = wine.log;

    HandleInterrupts();
    Journal journal;
    journal.Open(settings.journal, temp.Path() + "/journal");
    int nStatus = 0;
    Ending ending = RunDevice(wine, settings, &journal, &nStatus);
    int nExit = EXIT_USAGE;
    if (ending == Ending::TimedOut) {
        std::string where = WhereTheRunIs(journal.Lines());
        journal.Add("timeout", {{"waiting", where}});
        fprintf(stderr, "%s: timed out after %s s %s\n", PROGRAM, g_run.timeoutText.c_str(), where.c_str());
        nExit = EXIT_TIMED_OUT;
    } else if (ending == Ending::Interrupted) {
        journal.Add("interrupted", {{"signal", g_nSignal == SIGINT ? "SIGINT" : "SIGTERM"}});
    } else {
        nExit = Outcome(&journal, nStatus);
    }

    WriteBackDeletions(wine, tree, temp.Path());
    StopWine(wine);
    unlink((wine.prefix + "/dosdevices/" + DEVICE_DRIVE).c_str());
    if (ending == Ending::Interrupted) {
        signal(g_nSignal, SIG_DFL);
        raise(g_nSignal);
    }
    return nExit;
}

}  // namespace

int main(int argc, char** argv)
{
    Settings settings;
    std::string error = Parse(argc, argv, &settings);
    if (!error.empty())
        return UsageError(error);
    if (settings.bHelp) {
        PrintHelp();
        return EXIT_SUCCESS;
    }
    if (settings.bVersion) {
        PrintVersion();
        return EXIT_SUCCESS;
    }
    // Keys typed on the terminal do not reach Windows' dialogs: without a display to click on,
    // nobody could answer the result dialog.
    if (!settings.pressKey && !getenv("DISPLAY"))
        return UsageError("no display to answer the result dialog on: give --press ok or --press cancel");
    return Run(settings);
}
