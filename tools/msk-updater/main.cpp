// msk-updater: runs the device updater on an emulated device in a host folder.
//
// The options set up the device around the updater (its folder, the companion applications,
// how the result dialog is answered, how long to wait, where the journal goes); then the
// framework runs the application object as it would on the device.

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "msk-updater/RunEnding.h"
#include "msk-updater/Runner.h"
#include "msk/DecodeAhead.h"
#include "platform/emulator/device/Device.h"
#include "platform/emulator/device/DeviceClock.h"
#include "platform/emulator/device/DeviceFaults.h"
#include "platform/emulator/device/DeviceJournal.h"
#include "platform/emulator/device/HostFaults.h"
#include "platform/emulator/device/TextCodec.h"
#include "platform/emulator/display/DisplayTerminal.h"
#include "platform/emulator/files/StorageSpace.h"
#include "platform/emulator/windows/WindowSystem.h"
#include "platform/framework/afxwin.h"
#include "res/UpdaterResources.h"
#include "res/resource.h"

namespace {

using namespace runner;

const char16_t FLASH_FOLDER[] = u"ResidentFlash2";

// ---- How the run ends ---------------------------------------------------------------------

RunWatch g_watch;

[[noreturn]] void End(const RunEnding& ending)
{
    emu::DeviceJournal::Write(ending.Event());
    bool bDrawn = emu::DisplayTerminal::DrawsOnTerminal();
    emu::DisplayTerminal::Close();
    TellEnding(ending, bDrawn);
    std::exit(StatusWithHostFaults(ending.ExitStatus()));
}

[[noreturn]] void EndTimedOut()
{
    End(RunEnding::CutShort(EndKind::TimedOut, g_watch));
}

// The restart was requested after the result dialog: the outcome is journaled and told.
[[noreturn]] void EndRestarted()
{
    // The run is over; the look at the package is no part of it.
    emu::SetDeadline(0);
    emu::DeviceFaults::Reset();
    End(RunEnding::Finished(g_watch));
}

// Journaled and undone with async-signal-safe calls only; then the signal ends the program
// itself, so that the shell sees 128 + the signal (129, 130, 143) and a calling script stops too.
void OnInterrupt(int nSignal)
{
    emu::DeviceJournal::WriteFromSignal("interrupted", "signal", InterruptName(nSignal));
    emu::DisplayTerminal::CloseFromSignal();
    signal(nSignal, SIG_DFL);
    raise(nSignal);
}

// ---- Start -------------------------------------------------------------------------------------

// The flash and the card hold what the options say. The card is the folder the updater looks in.
void BoundStorage(const Settings& settings)
{
    if (settings.nFlashSize)
        emu::StorageSpace::Bound(FLASH_FOLDER, settings.nFlashSize);
    if (settings.nCardSize)
        emu::StorageSpace::Bound(emu::Utf16(g_run.sdFolder.substr(1)), settings.nCardSize);
}

// The faults count the device program's own calls: those of the set-up before are not its.
void ArmFaults(const Settings& settings)
{
    emu::DeviceFaults::Reset();
    for (const emu::DeviceFault& fault : settings.faults)
        emu::DeviceFaults::Add(fault);
}

// Sets the device up as the options say. An error message when it cannot be used; the device
// folder is left untouched then, but for the lock file when another updater holds it.
std::string SetUpDevice(const Settings& settings)
{
    std::string error = HoldDevice(settings);
    if (!error.empty())
        return error;
    if (!settings.journal.empty() && !emu::DeviceJournal::Open(settings.journal, &error))
        return error;

    emu::UseResources(&g_updaterResources);
    emu::WatchDialogs(g_updaterDialogs);
    emu::DeviceJournal::SetWatcher([](const observe::DeviceEvent& event) { g_watch.See(event); });
    for (const std::string& title : settings.windows)
        emu::AddCompanionWindow(emu::Utf16(title));
    if (settings.pressKey)
        emu::SetAutoAnswer(IDD_INFORMATION, settings.pressKey);

    // A restart ends the program, and so does giving up: ended there, the updater asks nothing
    // more of the device, so a run cut short never reaches the restart.
    emu::Device::SetRestartHandler(EndRestarted);
    emu::SetDeadlineHandler(EndTimedOut);
    HandleInterrupts(OnInterrupt);
    emu::DeviceJournal::SetReaderGoneHandler([] { End(RunEnding::CutShort(EndKind::ReaderGone, g_watch)); });
    emu::HostFaults::SetShortageHandler([] { End(RunEnding::CutShort(EndKind::HostShort, g_watch)); });

    emu::DeviceClock::UseReal();
    if (settings.timeoutMs)
        emu::SetDeadline(settings.timeoutMs);
    BoundStorage(settings);
    return {};
}

}  // namespace

int main(int argc, char** argv)
{
    Settings settings;
    int nExit = EXIT_SUCCESS;
    if (!ReadCommandLine(argc, argv, "Runs the device updater on the emulated device in DIR.", &settings, &nExit))
        return nExit;

    std::string error = SetUpDevice(settings);
    if (!error.empty()) {
        fprintf(stderr, "%s: %s\n", PROGRAM, error.c_str());
        return EXIT_USAGE;
    }

    ArmFaults(settings);
    // The package is decoded ahead of the installation as msk extract decodes it.
    msk::DecodeAheadWhenOpened ahead(emu::Utf16(PackagePath()), msk::DefaultDecoders());
    // The update dialog was closed before any update: nothing was changed and nothing restarts.
    AfxWinMain();
    End(RunEnding::Finished(g_watch));
}
