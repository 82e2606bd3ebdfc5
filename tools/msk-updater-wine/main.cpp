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

#include "msk-updater/Runner.h"
#include "msk/Failure.h"
#include "msk/PackageCheck.h"
#include "platform/emulator/device/Device.h"
#include "platform/emulator/device/DeviceJournal.h"
#include "platform/emulator/device/TextCodec.h"
#include "platform/emulator/registry/RegFile.h"
#include "res/UpdaterResources.h"

namespace {

using namespace runner;

std::string g_log;             // where Wine's own messages went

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
    std::string error = HoldDevice(settings);
    if (!error.empty())
        return error;
    // Checked now as the emulator checks it; written when the run is over.
    if (!settings.journal.empty()) {
        if (!emu::DeviceJournal::Open(settings.journal, &error))
            return error;
        emu::DeviceJournal::Close();
    }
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

    HandleInterrupts(OnInterrupt);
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
    return StatusWithHostFaults(nExit);
}

}  // namespace

int main(int argc, char** argv)
{
    Settings settings;
    int nExit = EXIT_SUCCESS;
    if (!ReadCommandLine(argc, argv, "Runs the device updater under Wine on the device in DIR.", &settings, &nExit))
        return nExit;
    std::string emulatorOnly = RefuseEmulatorOnly(settings);
    if (!emulatorOnly.empty())
        return UsageError(emulatorOnly);
    // Keys typed on the terminal do not reach Windows' dialogs: without a display to click on,
    // nobody could answer the result dialog.
    if (!settings.pressKey && !getenv("DISPLAY"))
        return UsageError("no display to answer the result dialog on: give --press ok or --press cancel");
    return Run(settings);
}
