// Wine as the runner uses it: where it and the Windows programs are, the runner's own prefix,
// and the Windows programs started in it.
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

namespace wine {

// Where the Windows build and the runner's Wine prefix are.
struct Wine {
    std::string bin;         // build-win32/bin: the programs
    std::string wine64;
    std::string wineserver;
    std::string prefix;      // build-win32/runner-prefix
    std::string log;         // what Wine says, for when it fails
};

using Environment = std::vector<std::pair<std::string, std::string>>;

// An error message when Wine or the Windows programs are missing.
std::string FindWine(Wine* pWine);

// The Windows path of a host path, through Wine's drive of the host root.
std::string WindowsPath(const std::string& hostPath);

// Starts a Wine program in its own process group, its output in the log; -1 when it cannot.
pid_t StartWine(const Wine& wine, const std::vector<std::string>& args, const std::string& folder,
                const Environment& environment);
// Runs one to its end; its exit status, -1 when it did not end by itself.
int RunWine(const Wine& wine, const std::vector<std::string>& args);
// The exit status of a finished program; -1 when it did not end by itself.
int Finished(int status);

// Ends every Windows process of the prefix and its server.
void StopWine(const Wine& wine);

// One run at a time in the prefix: its registry and its drive are the run's.
std::string LockPrefix(const Wine& wine);
// Made once: Windows without a display, and the registry as it was then.
std::string MakePrefix(const Wine& wine);
// Each run starts from the registry the prefix was made with, with the device as its drive.
std::string PreparePrefix(const Wine& wine, const std::string& fsRoot);
// Forgets the device's drive.
void ReleaseDrive(const Wine& wine);
// With an X display the dialogs are drawn there; without one they are real windows drawn nowhere.
std::string UseDisplay(const Wine& wine);

}  // namespace wine
