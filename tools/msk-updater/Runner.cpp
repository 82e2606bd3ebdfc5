#include "msk-updater/Runner.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/SdFolder.h"
#include "install/FileCount.h"
#include "msk/Failure.h"
#include "msk/PackageCheck.h"
#include "platform/emulator/device/Device.h"
#include "platform/emulator/device/HostFaults.h"
#include "platform/emulator/device/TextCodec.h"
#include "platform/emulator/files/HostPath.h"
#include "platform/emulator/files/StorageSpace.h"
#include "platform/emulator/registry/Registry.h"
#include "platform/winapi.h"
#include "res/UpdaterResources.h"

namespace runner {

RunState g_run;

namespace {

const double MAX_TIMEOUT_SECONDS = 1e9;

const char LOCK_FILE[] = ".msk-updater.lock";

enum class OptionId { Device, Window, Press, Timeout, Journal, Fail, FlashSize, CardSize, Help, Version };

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
     "needed when standard input is no terminal. The update is over by then:\n"
     "cancel, too, exits 0 after a good update and 4 after a failed one"},
    {OptionId::Timeout, "--timeout", nullptr, "SECONDS", false, false,
     "give up after SECONDS, wherever the run is (exit status 3); the updater\n"
     "waits for ever without it"},
    {OptionId::Journal, "--journal", nullptr, "FILE", false, false,
     "append the device's events to FILE (a regular file, or /dev/stdout,\n"
     "/dev/stderr, /dev/fd/N) as JSON Lines"},
    {OptionId::Fail, "--fail", nullptr, "CALL[:N]=ERROR", false, true,
     "make the device's Nth call of CALL (every one without :N) fail with ERROR,\n"
     "a Windows error such as ERROR_DISK_FULL or its number, or lose the power\n"
     "there: power-off; repeatable. CALL: CreateFileW, ReadFile, WriteFile,\n"
     "SetFilePointer, SetFileTime, CloseHandle, GetFileAttributesW,\n"
     "SetFileAttributesW, CreateDirectoryW, CopyFileW, FindFirstFileW,\n"
     "FindNextFileW, FindClose, SHFileOperationW, RegOpenKeyExW,\n"
     "RegQueryValueExW, RegDeleteKeyW, RegCloseKey, LoadLibraryW,\n"
     "GetProcAddressW, FreeLibrary"},
    {OptionId::FlashSize, "--flash-size", nullptr, "SIZE", false, false,
     "the resident flash holds SIZE bytes of files (K, M, G: KiB, MiB, GiB),\n"
     "those on it now included; a write beyond fails with ERROR_DISK_FULL"},
    {OptionId::CardSize, "--card-size", nullptr, "SIZE", false, false,
     "the same for the SD card"},
    {OptionId::Help, "--help", "-h", nullptr, false, false, "show this help and exit"},
    {OptionId::Version, "--version", nullptr, nullptr, false, false, "show the version and exit"},
};

struct PressAnswer {
    const char* name;
    int vk;
};

const PressAnswer PRESS_ANSWERS[] = {{"ok", VK_RETURN}, {"cancel", VK_ESCAPE}};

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
    // The device clock counts milliseconds: less than one would be no time at all.
    if (value.empty() || *end != '\0' || !std::isfinite(seconds) || seconds < 0.001 ||
        seconds > MAX_TIMEOUT_SECONDS)
        return false;
    *pMs = (uint64_t)std::ceil(seconds * 1000);
    return true;
}

// Bytes, or with a suffix K, M or G (KiB, MiB, GiB); at least one byte.
bool ParseSize(const std::string& value, uint64_t* pnBytes)
{
    struct Unit {
        const char* suffix;
        int nShift;
    };
    static const Unit UNITS[] = {{"", 0}, {"K", 10}, {"KiB", 10}, {"M", 20}, {"MiB", 20}, {"G", 30}, {"GiB", 30}};
    size_t nDigits = value.find_first_not_of("0123456789");
    std::string digits = value.substr(0, nDigits);
    std::string suffix = nDigits == std::string::npos ? "" : value.substr(nDigits);
    if (digits.empty() || digits.size() > 12)
        return false;
    for (const Unit& unit : UNITS) {
        if (suffix == unit.suffix) {
            *pnBytes = std::strtoull(digits.c_str(), nullptr, 10) << unit.nShift;
            return *pnBytes > 0;
        }
    }
    return false;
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
            return "--timeout must be a number of seconds from 0.001, not '" + value + "'";
        pSettings->timeoutText = value;
        break;
    case OptionId::Journal:
        pSettings->journal = value;
        break;
    case OptionId::Fail: {
        emu::DeviceFault fault;
        std::string reason;
        if (!emu::DeviceFaults::Parse(value, &fault, &reason))
            return "--fail: " + reason;
        pSettings->faults.push_back(fault);
        break;
    }
    case OptionId::FlashSize:
    case OptionId::CardSize:
        if (!ParseSize(value, option.id == OptionId::FlashSize ? &pSettings->nFlashSize : &pSettings->nCardSize))
            return std::string(option.name) + " must be a size in bytes, or with K, M or G, not '" + value + "'";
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

// ---- The device folder is held for the run --------------------------------------------------

// The pid the lock file names, or "unknown".
std::string LockHolder(int fd)
{
    char text[32] = {};
    ssize_t nRead = pread(fd, text, sizeof text - 1, 0);
    long pid = nRead > 0 ? strtol(text, nullptr, 10) : 0;
    return pid > 0 ? std::to_string(pid) : "unknown";
}


// The absolute path a journal path names, its folder's links followed: the file a descriptor
// name (/dev/stdout) stands for, or the file to be created.
std::string ResolvedFile(const std::string& path)
{
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved))
        return resolved;
    size_t nSlash = path.rfind('/');
    std::string folder = nSlash == std::string::npos ? "." : nSlash == 0 ? "/" : path.substr(0, nSlash);
    if (!realpath(folder.c_str(), resolved))
        return path;
    return std::string(resolved) + (std::string(resolved) == "/" ? "" : "/") + path.substr(nSlash + 1);
}

// The journal written into the device would change what the device holds: inside fs/ the
// device would see it, over the registry file the next run could not read its registry. Told
// before the device is opened, which would make fs/.
std::string RefuseJournalInDevice(const std::string& device, const std::string& journal)
{
    char resolved[PATH_MAX];
    if (!realpath(device.c_str(), resolved))
        return {};
    std::string fsRoot = std::string(resolved) + "/fs";
    std::string file = ResolvedFile(journal);
    if (file == fsRoot || file.compare(0, fsRoot.size() + 1, fsRoot + "/") == 0)
        return journal + ": the journal cannot be written inside the device's file system " + device + "/fs";
    if (file == ResolvedFile(std::string(resolved) + "/registry.reg"))
        return journal + ": the journal cannot be the device's registry file";
    return {};
}

// ---- What the device holds, read as the updater reads it ---------------------------------------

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
        std::string path = emu::Utf8(DESTINATION_ROOT) + entry;
        DWORD dwSize = 0;
        DWORD dwExpected = package.Reader().m_entry.dwSize;
        if (!DeviceFileSize(path, &dwSize))
            return path + " was not written";
        if (dwSize != dwExpected)
            return path + " holds " + std::to_string(dwSize) + " of its " + std::to_string(dwExpected) + " bytes";
    }
    return {};
}

}  // namespace

void PrintHelp(const char* pszWhat)
{
    size_t width = 0;
    for (const OptionSpec& option : OPTIONS)
        width = std::max(width, OptionLabel(option).size());

    printf("%s\n\n%s\n\nOptions:\n", UsageLine().c_str(), pszWhat);
    for (const OptionSpec& option : OPTIONS) {
        std::string help = option.help;
        for (size_t at = help.find('\n'); at != std::string::npos; at = help.find('\n', at + 1))
            help.insert(at + 1, width + 4, ' ');
        printf("  %-*s  %s\n", (int)width, OptionLabel(option).c_str(), help.c_str());
    }
    printf("\nExit status: %d the update succeeded and the restart was requested; %d it failed and\n"
           "the restart was requested (the reason on standard error); %d the updater ended without\n"
           "a restart; %d usage error, unusable device folder, or the device is in use; %d timed out;\n"
           "%d a fault of the host lost what the device did (the registry file or the journal could\n"
           "not be written, the host ran out of memory or open files: said on standard error);\n"
           "129, 130 and 143 interrupted by SIGHUP, SIGINT or SIGTERM; %d the journal's reader went away.\n",
           EXIT_RESTARTED, EXIT_UPDATE_FAILED, EXIT_NO_RESTART, EXIT_USAGE, EXIT_TIMED_OUT, EXIT_HOST_FAULT,
           EXIT_READER_GONE);
}

void PrintVersion()
{
    printf("%s %s\n", PROGRAM, emu::Utf8(g_updaterResources.pVersion->pszFileVersion).c_str());
}

std::string RefuseEmulatorOnly(const Settings& settings)
{
    if (!settings.faults.empty())
        return "--fail needs the emulated device: under Wine the device calls are Windows' own";
    if (settings.nFlashSize || settings.nCardSize)
        return "--flash-size and --card-size need the emulated device: under Wine the storage is the host's";
    return {};
}

int StatusWithHostFaults(int nStatus)
{
    for (const std::string& fault : emu::HostFaults::All())
        fprintf(stderr, "%s: host fault: %s\n", PROGRAM, fault.c_str());
    return emu::HostFaults::All().empty() ? nStatus : EXIT_HOST_FAULT;
}

int UsageError(const std::string& message)
{
    fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", PROGRAM, message.c_str(),
            PROGRAM);
    return EXIT_USAGE;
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

std::string SdFolder()
{
    return emu::Utf8(std::u16string((LPCWSTR)SettledSdFolder()));
}

std::string PackagePath()
{
    return emu::Utf8(std::u16string((LPCWSTR)PackageCandidate(CString(emu::Utf16(g_run.sdFolder).c_str()))));
}

// The card's package as the host sees it now, looked up without a device call: false when it
// is not a file there.
bool StatPackage(struct stat* pStat)
{
    emu::ResolvedPath resolved;
    if (emu::ResolvePath(emu::Utf16(PackagePath()).c_str(), &resolved) != ERROR_SUCCESS ||
        resolved.m_kind != emu::NodeKind::File)
        return false;
    *pStat = resolved.m_stat;
    return true;
}

bool SameTime(const struct timespec& a, const struct timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// How the package changed since its installation began; empty when it did not, or when the
// installation was never seen to begin.
std::string PackageChange()
{
    if (!g_run.bPackageNoted)
        return {};
    const struct stat& then = g_run.packageAtInstall;
    struct stat now;
    if (!StatPackage(&now))
        return "the package was removed while it was installed";
    if (now.st_dev == then.st_dev && now.st_ino == then.st_ino && now.st_size == then.st_size &&
        SameTime(now.st_mtim, then.st_mtim) && SameTime(now.st_ctim, then.st_ctim))
        return {};
    return "the package changed while it was installed (" + std::to_string(then.st_size) +
           " bytes as it began, " + std::to_string(now.st_size) + " now): what the device read of it is not known";
}

void NotePackageInstalled()
{
    g_run.bPackageNoted = StatPackage(&g_run.packageAtInstall);
}

// Why the update failed, as msk's checker sees the card's package, or else as the device's
// tree shows it. Messages name the package by its device path.
std::string WhyTheUpdateFailed()
{
    std::string devicePath = PackagePath();
    std::string change = PackageChange();
    if (!change.empty())
        return devicePath + ": " + change;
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
        int nFound = CountFilesBelow(APP_FOLDER);
        std::string reason = devicePath + ": the package is sound; the count or the file system failed: " +
                             std::to_string(dwExpected) + " files expected below " + emu::Utf8(APP_FOLDER) + ", " +
                             std::to_string(nFound) + " found";
        std::string missing = FirstFileNotInstalled(package);
        if (!missing.empty())
            reason += "; " + missing;
        std::string full = emu::StorageSpace::FullNote();
        return full.empty() ? reason : reason + "; " + full;
    } catch (const msk::Failure& failure) {
        std::string message = failure.what();
        if (message.compare(0, hostPath.size(), hostPath) == 0)
            message.replace(0, hostPath.size(), devicePath);
        return message;
    }
}

bool ReadCommandLine(int argc, char** argv, const char* pszWhat, Settings* pSettings, int* pnExit)
{
    std::string error = Parse(argc, argv, pSettings);
    if (!error.empty()) {
        *pnExit = UsageError(error);
        return false;
    }
    if (pSettings->bHelp)
        PrintHelp(pszWhat);
    else if (pSettings->bVersion)
        PrintVersion();
    *pnExit = EXIT_SUCCESS;
    return !pSettings->bHelp && !pSettings->bVersion;
}

std::string HoldDevice(const Settings& settings)
{
    std::string error;
    if (!settings.journal.empty())
        error = RefuseJournalInDevice(settings.device, settings.journal);
    if (!error.empty())
        return error;
    if (!emu::Device::Open(settings.device, &error))
        return error;
    error = LockDevice(settings.device);
    if (!error.empty())
        return error;
    // Held, the device has no write-back under way: whatever one left is a killed run's.
    emu::Registry::RemoveLeftTemporaries();
    g_run.timeoutText = settings.timeoutText;
    g_run.sdFolder = SdFolder();
    return {};
}

void HandleInterrupts(void (*pfnHandler)(int))
{
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = pfnHandler;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);
}

const char* InterruptName(int nSignal)
{
    if (nSignal == SIGINT)
        return "SIGINT";
    return nSignal == SIGHUP ? "SIGHUP" : "SIGTERM";
}

}  // namespace runner
