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
#include "platform/observe/DialogIdsText.h"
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
        // As the emulator's display does without a terminal: nothing is drawn on one here.
        std::string line = observe::PlainLine(event);
        if (!line.empty() && !isatty(STDOUT_FILENO))
            fprintf(stderr, "%s\n", line.c_str());
    }

    wine::DeviceRecords m_records;
    RunWatch m_watch;
};

enum class Stop { Finished, TimedOut, Interrupted, ReaderGone };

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

// Runs the device program once until it ends, the deadline passes or a signal comes; then
// nothing of it is left running. *pAt: when it stopped, as a file time.
Stop RunDeviceOnce(const wine::Wine& wine, const Settings& settings, uint64_t deadline, DeviceWatch* pWatch,
                   int* pnStatus, uint64_t* pAt)
{
    wine::Environment environment = {
        {observe::EVENT_RECORDS_VARIABLE, wine::WindowsPath(pWatch->Records().Path())},
        {observe::DIALOG_IDS_VARIABLE, observe::DialogIdsText(g_updaterDialogs)},
    };
    pid_t pid = wine::StartWine(wine, DeviceArguments(wine, settings), emu::Device::FsRoot(), environment);
    if (pid < 0)
        return Stop::Finished;

    Stop stop = Stop::Finished;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        pWatch->Read();
        // Once the program has started, the deadline counts from its start, as on the emulator.
        if (pWatch->Records().Started() && settings.timeoutMs)
            deadline = pWatch->Records().Start() + settings.timeoutMs * TICKS_PER_MS;
        if (deadline && wine::NowAsFileTime() >= deadline) {
            stop = Stop::TimedOut;
            break;
        }
        if (g_nSignal) {
            stop = Stop::Interrupted;
            break;
        }
        if (emu::DeviceJournal::ReaderGone()) {
            stop = Stop::ReaderGone;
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

// The device program run to its end; started again when it failed before its start was recorded,
// which Wine's failure to start a program is, and after which nothing of the device has run.
Stop RunDevice(const wine::Wine& wine, const Settings& settings, uint64_t deadline, DeviceWatch* pWatch,
               int* pnStatus, uint64_t* pAt)
{
    Stop stop = Stop::Finished;
    for (int nAttempt = 0; nAttempt < wine::START_ATTEMPTS; ++nAttempt) {
        stop = RunDeviceOnce(wine, settings, deadline, pWatch, pnStatus, pAt);
        if (stop != Stop::Finished || *pnStatus == 0 || pWatch->Records().Started())
            break;
    }
    return stop;
}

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

// The run's prefix made and the device's registry loaded into it, before the deadline.
wine::Prepared PrepareRun(const wine::Wine& wine, emu::RegistryTree& tree, uint64_t deadline)
{
    wine::Prepared prepared = wine::MakeRunPrefix(wine, emu::Device::FsRoot());
    if (prepared.error.empty())
        prepared = wine::ImportRegistry(wine, tree, deadline);
    if (prepared.error.empty())
        prepared = wine::UseDisplay(wine, deadline);
    return prepared;
}

// How the run ended, journaled and told; its exit status.
int End(DeviceWatch& watch, const RunEnding& ending, uint64_t at)
{
    watch.End(ending, at);
    TellEnding(ending, isatty(STDOUT_FILENO));
    return ending.ExitStatus();
}

int RunPrepared(const wine::Wine& wine, const Settings& settings, uint64_t deadline, Stop* pStop)
{
    DeviceWatch watch(wine::RunFiles(wine) + "/records");
    int nStatus = 0;
    uint64_t stoppedAt = 0;
    *pStop = RunDevice(wine, settings, deadline, &watch, &nStatus, &stoppedAt);
    if (*pStop == Stop::TimedOut)
        return End(watch, RunEnding::CutShort(EndKind::TimedOut, watch.Watch()), stoppedAt);
    if (*pStop == Stop::Interrupted)
        return End(watch, RunEnding::CutShort(EndKind::Interrupted, watch.Watch(), g_nSignal), stoppedAt);
    if (*pStop == Stop::ReaderGone)
        return End(watch, RunEnding::CutShort(EndKind::ReaderGone, watch.Watch()), stoppedAt);
    if (!watch.Watch().Restarted() && nStatus != 0)
        return Fail("the device program failed under Wine (exit status " + std::to_string(nStatus) + "); see " +
                    wine.log);
    return End(watch, RunEnding::Finished(watch.Watch()), stoppedAt);
}

int Run(const Settings& settings)
{
    // Every wait before the program starts counts against the timeout as well.
    uint64_t deadline = settings.timeoutMs ? wine::NowAsFileTime() + settings.timeoutMs * TICKS_PER_MS : 0;
    std::string error = SetUpDevice(settings);
    if (!error.empty())
        return Fail(error);
    wine::Wine wine;
    error = wine::FindWine(&wine);
    if (!error.empty())
        return Fail(error);
    HandleInterrupts(OnInterrupt);
    wine::Prepared prepared = wine::HoldBasePrefix(wine, deadline);
    wine::Guard guard;
    if (prepared.error.empty() && !guard.Start(wine))
        prepared.error = std::string("cannot watch over the run: ") + strerror(errno);
    emu::RegistryTree tree;
    wine::ReadDeviceRegistry(&tree);
    if (prepared.error.empty())
        prepared = PrepareRun(wine, tree, deadline);

    Stop stop = Stop::Finished;
    int nExit = EXIT_USAGE;
    if (prepared.bTimedOut) {
        DeviceWatch watch(std::string{});
        nExit = End(watch, RunEnding::CutShort(EndKind::TimedOut, watch.Watch()), wine::NowAsFileTime());
    } else if (!prepared.error.empty()) {
        nExit = Fail(prepared.error);
    } else {
        nExit = RunPrepared(wine, settings, deadline, &stop);
    }
    // The registry's write-back is the runner's, no part of what the device did.
    emu::DeviceJournal::Close();
    if (prepared.error.empty())
        wine::WriteBackDeletions(wine, tree);
    wine::StopWine(wine);
    wine::RemoveRunPrefix(wine);
    guard.Dismiss();
    if (stop == Stop::Interrupted) {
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
