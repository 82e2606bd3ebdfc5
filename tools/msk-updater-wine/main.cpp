// msk-updater (Windows build): runs the device program built for Windows under Wine, on the
// device in a host folder, with the emulator's command line, messages and exit statuses.
//
// The device folder's fs/ is a drive of the runner's own Wine prefix, the program's current
// folder its root; its registry.reg is loaded into the Wine registry before the run and the keys
// the run deleted are deleted from it afterwards, as the emulator writes it. The programs in
// Wine record what Windows sees; the runner journals it as it comes and adds how the run ended.

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "msk-updater-wine/DeviceRecords.h"
#include "msk-updater-wine/Wine.h"
#include "msk-updater-wine/WineRegistry.h"
#include "msk-updater/RunEnding.h"
#include "msk-updater/Runner.h"
#include "platform/emulator/device/Device.h"
#include "platform/emulator/device/DeviceJournal.h"
#include "platform/observe/DialogIds.h"
#include "platform/observe/EventRecord.h"
#include "res/UpdaterResources.h"

namespace {

using namespace runner;

const int POLL_MS = 20;
const uint64_t TICKS_PER_MS = 10000;

volatile sig_atomic_t g_nSignal = 0;

void OnInterrupt(int nSignal)
{
    g_nSignal = nSignal;
}

// What the device did, journaled and followed as the records come.
class DeviceWatch {
public:
    explicit DeviceWatch(const std::string& recordsPath) : m_records(recordsPath) {}

    const wine::DeviceRecords& Records() const { return m_records; }
    const RunWatch& Watch() const { return m_watch; }

    void Read()
    {
        m_records.Read([this](const observe::DeviceEvent& event, uint64_t ms) { Pass(event, ms); });
    }

    // The runner's closing event, timed from the program's start as the device's are.
    void End(const RunEnding& ending, uint64_t at) { Pass(ending.Event(), m_records.MsSinceStart(at)); }

private:
    void Pass(const observe::DeviceEvent& event, uint64_t ms)
    {
        emu::DeviceJournal::WriteAt(event, ms);
        m_watch.See(event);
    }

    wine::DeviceRecords m_records;
    RunWatch m_watch;
};

enum class Stop { Finished, TimedOut, Interrupted };

std::vector<std::string> DeviceArguments(const wine::Wine& wine, const Settings& settings)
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
    return args;
}

// Runs the device program until it ends, the deadline passes or a signal comes; then nothing of
// it is left running. *pAt: when it stopped, as a file time.
Stop RunDevice(const wine::Wine& wine, const Settings& settings, DeviceWatch* pWatch, int* pnStatus, uint64_t* pAt)
{
    wine::Environment environment = {
        {observe::EVENT_RECORDS_VARIABLE, wine::WindowsPath(pWatch->Records().Path())},
        {observe::DIALOG_IDS_VARIABLE, observe::DialogIdsText(g_updaterDialogs)},
    };
    uint64_t launched = wine::NowAsFileTime();
    pid_t pid = wine::StartWine(wine, DeviceArguments(wine, settings), emu::Device::FsRoot(), environment);
    if (pid < 0)
        return Stop::Finished;

    Stop stop = Stop::Finished;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        pWatch->Read();
        // The deadline counts from the program's start, as on the emulator.
        uint64_t start = pWatch->Records().Started() ? pWatch->Records().Start() : launched;
        if (settings.timeoutMs && wine::NowAsFileTime() >= start + settings.timeoutMs * TICKS_PER_MS) {
            stop = Stop::TimedOut;
            break;
        }
        if (g_nSignal) {
            stop = Stop::Interrupted;
            break;
        }
        usleep(POLL_MS * 1000);
    }
    *pAt = wine::NowAsFileTime();
    if (stop != Stop::Finished) {
        wine::StopWine(wine);
        waitpid(pid, &status, 0);
    }
    *pnStatus = wine::Finished(status);
    pWatch->Read();
    return stop;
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
        for (const char* name : {"import.reg", "export.reg", "records"})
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
    if (!settings.journal.empty() && !emu::DeviceJournal::Open(settings.journal, &error))
        return error;
    return {};
}

int Fail(const std::string& error)
{
    fprintf(stderr, "%s: %s\n", PROGRAM, error.c_str());
    return EXIT_USAGE;
}

int Run(const Settings& settings)
{
    std::string error = SetUpDevice(settings);
    if (!error.empty())
        return Fail(error);
    wine::Wine wine;
    error = wine::FindWine(&wine);
    if (error.empty())
        error = wine::LockPrefix(wine);
    if (error.empty())
        error = wine::MakePrefix(wine);
    if (error.empty())
        error = wine::PreparePrefix(wine, emu::Device::FsRoot());
    TempFolder temp;
    if (error.empty() && temp.Path().empty())
        error = std::string("cannot make a temporary folder: ") + strerror(errno);
    emu::RegistryTree tree;
    wine::ReadDeviceRegistry(&tree);
    if (error.empty())
        error = wine::ImportRegistry(wine, tree, temp.Path());
    if (error.empty())
        error = wine::UseDisplay(wine);
    if (!error.empty())
        return Fail(error);

    HandleInterrupts(OnInterrupt);
    DeviceWatch watch(temp.Path() + "/records");
    int nStatus = 0;
    uint64_t stoppedAt = 0;
    Stop stop = RunDevice(wine, settings, &watch, &nStatus, &stoppedAt);
    int nExit = EXIT_USAGE;
    if (stop == Stop::Finished && !watch.Watch().Restarted() && nStatus != 0) {
        fprintf(stderr, "%s: the device program failed under Wine (exit status %d); see %s\n", PROGRAM, nStatus,
                wine.log.c_str());
    } else {
        RunEnding ending = stop == Stop::TimedOut      ? RunEnding::TimedOut(watch.Watch())
                           : stop == Stop::Interrupted ? RunEnding::Interrupted(watch.Watch(), g_nSignal)
                                                       : RunEnding::Finished(watch.Watch());
        watch.End(ending, stoppedAt);
        TellEnding(ending, isatty(STDOUT_FILENO));
        nExit = ending.ExitStatus();
    }
    // The registry's write-back is the runner's, no part of what the device did.
    emu::DeviceJournal::Close();

    wine::WriteBackDeletions(wine, tree, temp.Path());
    wine::StopWine(wine);
    wine::ReleaseDrive(wine);
    if (stop == Stop::Interrupted) {
        signal(g_nSignal, SIG_DFL);
        raise(g_nSignal);
    }
    return nExit;
}

}  // namespace

int main(int argc, char** argv)
{
    Settings settings;
    int nExit = EXIT_SUCCESS;
    if (!ReadCommandLine(argc, argv, "Runs the device updater under Wine on the device in DIR.", &settings, &nExit))
        return nExit;
    // Keys typed on the terminal do not reach Windows' dialogs: without a display to click on,
    // nobody could answer the result dialog.
    if (!settings.pressKey && !getenv("DISPLAY"))
        return UsageError("no display to answer the result dialog on: give --press ok or --press cancel");
    return Run(settings);
}
