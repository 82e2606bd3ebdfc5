// What the two runners of the device updater share: the emulator's own and the one that runs the
// Windows build under Wine take the same command line, hold the device folder the same way and
// explain a failed update alike, so that every script written for one runs against the other.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/emulator/device/DeviceFaults.h"

namespace runner {

const char PROGRAM[] = "msk-updater";

// Exit statuses.
const int EXIT_RESTARTED = 0;
const int EXIT_NO_RESTART = 1;
const int EXIT_USAGE = 2;
const int EXIT_TIMED_OUT = 3;
const int EXIT_UPDATE_FAILED = 4;
// A fault of the host lost what the device did or would have done: the registry file or the
// journal could not be written, or the host ran out of memory or open files.
const int EXIT_HOST_FAULT = 5;
// As a program that SIGPIPE ends: 128 + the signal.
const int EXIT_READER_GONE = 141;

// How the command line set up the run.
struct Settings {
    std::string device;
    std::vector<std::string> windows;
    int pressKey = 0;
    uint64_t timeoutMs = 0;
    std::string timeoutText;       // as given, for the message when it fires
    std::string journal;
    std::vector<emu::DeviceFault> faults;
    uint64_t nFlashSize = 0;       // 0: unbounded
    uint64_t nCardSize = 0;
    bool bHelp = false;
    bool bVersion = false;
};

// What the handlers at the end of the run need to know of it.
struct RunState {
    std::string timeoutText;
    std::string sdFolder;          // device path of the card folder the updater looks in
    // The package's host file as its installation began, once that was seen.
    bool bPackageNoted = false;
    struct stat packageAtInstall = {};
};

extern RunState g_run;

// Reads the command line into settings. False, with the exit status in *pnExit, when the program
// is to end at once: a usage error said, or the help (with a line that says what the runner
// does) or the version shown.
bool ReadCommandLine(int argc, char** argv, const char* pszWhat, Settings* pSettings, int* pnExit);

int UsageError(const std::string& message);

// What a runner that does not emulate the device cannot do: fail its calls, bound its storage.
// An error message when the settings ask for it.
std::string RefuseEmulatorOnly(const Settings& settings);

// Opens the device folder as the emulator does (a malformed registry file refused with its line)
// and holds it for the run (LockDevice), removing what killed runs left; an error message when it
// cannot be used, or when the journal would be written into the device. g_run is set.
std::string HoldDevice(const Settings& settings);

// The run's exit status once the host's faults are counted: each is told on standard error, and
// any of them makes it EXIT_HOST_FAULT, whatever the device did.
int StatusWithHostFaults(int nStatus);

// SIGINT, SIGTERM and SIGHUP (the terminal closed) go to the handler; SIGPIPE is ignored, so
// that a write to a pipe nobody reads any more fails and the run can end as it must.
void HandleInterrupts(void (*pfnHandler)(int));
// The name of one of those signals, as the journal gives it; safe in a signal handler.
const char* InterruptName(int nSignal);

// One updater at a time on a device: the descriptor stays open, so the lock lasts as long as the
// process, whichever way it ends, and the file names the holder for the next one. The file is
// left in place: removing it would let a waiting run lock a file nobody else sees.
std::string LockDevice(const std::string& dir);

// The card folder the updater looks in, and its package, as the device settles them.
std::string SdFolder();
std::string PackagePath();

// Notes the card's package as its installation begins, with no device call, so that a failed
// update can tell a package changed meanwhile from one damaged all along.
void NotePackageInstalled();

// Why the update failed: first whether the package changed while it was installed; then as
// msk's checker sees the card's package, or else as the device's tree shows it. Messages name
// the package by its device path.
std::string WhyTheUpdateFailed();

}  // namespace runner
