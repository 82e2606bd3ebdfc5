// Wine as the runner uses it: where it and the Windows programs are, a prefix of the run's own
// made from the runner's one base prefix, and the Windows programs started in it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace wine {

// Where the Windows build and the run's Wine prefix are.
struct Wine {
    std::string bin;         // build-win32/bin: the programs
    std::string wine64;
    std::string wineserver;
    std::string base;        // build-win32/runner-prefix: made once, never run in
    std::string prefix;      // the run's own: build-win32/runner-runs/PID
    std::string log;         // what Wine says, for when it fails
};

using Environment = std::vector<std::pair<std::string, std::string>>;

// What the preparation of a prefix came to.
struct Prepared {
    std::string error;       // empty: ready
    bool bTimedOut = false;  // the deadline came first
};

// An error message when Wine or the Windows programs are missing.
std::string FindWine(Wine* pWine);

// The Windows path of a host path, through Wine's drive of the host root.
std::string WindowsPath(const std::string& hostPath);

// Starts a Wine program in the run's prefix, in its own process group, its output in the log;
// -1 when it cannot. As root it runs without root's right to override the permission bits, so
// that a read-only file refuses to be written as it does on the device.
pid_t StartWine(const Wine& wine, const std::vector<std::string>& args, const std::string& folder,
                const Environment& environment);
// The exit status of a finished program; -1 when it did not end by itself.
int Finished(int status);
// Ends every Windows process of the run's prefix and its server.
void StopWine(const Wine& wine);

// Makes the base prefix once (Windows without a display, its registry kept as it was then),
// waiting while another run makes it; runs hold it shared until they end, so that it is never
// made again under them. deadline: a moment as NowAsFileTime counts, 0 for none.
Prepared HoldBasePrefix(const Wine& wine, uint64_t deadline);
// The run's own prefix: the base's registry copied, the rest linked, the device's fs/ its
// drive D:.
Prepared MakeRunPrefix(const Wine& wine, const std::string& fsRoot);
// The run's folder inside its prefix for what passes between the runner and Wine.
std::string RunFiles(const Wine& wine);
// Removes the run's prefix (its links only, never what they name).
void RemoveRunPrefix(const Wine& wine);
// With an X display the dialogs are drawn there; without one they are real windows drawn nowhere.
Prepared UseDisplay(const Wine& wine, uint64_t deadline);
// Runs a Wine program to its end before the deadline; its exit status, -1 when it did not end
// by itself, and the prefix's programs are stopped when the deadline comes first.
int RunWine(const Wine& wine, const std::vector<std::string>& args, uint64_t deadline = 0, bool* pbTimedOut = nullptr);

// Now and then Wine cannot start a program at all: the new process finds the address of its
// shared user data taken already, in a layout that changes from one start to the next. A program
// that did not start did nothing, so it is started again, this many times at most.
const int START_ATTEMPTS = 3;

// As RunWine, for a program that does the same however often it runs (an import, an export),
// run again when it fails: regedit itself always ends with status 0, so a failure is Wine's.
int RunRepeatable(const Wine& wine, const std::vector<std::string>& args, uint64_t deadline = 0,
                  bool* pbTimedOut = nullptr);

// Now, as Windows' file times count: 100 ns since 1601.
uint64_t NowAsFileTime();

// What ends the run's Windows programs and removes its prefix however the runner ends, killed
// included: a process of its own that waits for the runner's end.
class Guard {
public:
    // False when it cannot be started.
    bool Start(const Wine& wine);
    // The runner cleaned up itself: the guard ends without doing anything.
    void Dismiss();

private:
    pid_t m_pid = -1;
    int m_fd = -1;
};

}  // namespace wine
