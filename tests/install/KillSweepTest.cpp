// The device loses its power at each call of the whole road in turn, and the registry's
// write-back is killed part-way: the registry file is always whole (the old one or the new one),
// and the next run on the same device, once it holds it, leaves nothing of the killed one: it
// installs the whole package and writes the registry back as a run that was never cut short.
//
// Each road runs in a child process, which the power loss ends by SIGKILL (the emulator's
// power-off) or the write-back's file size limit by SIGXFSZ.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "RoadSweep.h"
#include "platform/emulator/registry/Registry.h"

namespace {

using emu::DeviceCall;
using emu::DeviceFault;
using emu::DeviceFaults;

// The kinds of call that change the device, where a power loss leaves the most behind; make soak
// takes every kind.
const DeviceCall CHANGING_CALLS[] = {
    DeviceCall::CreateFile,       DeviceCall::WriteFile,    DeviceCall::SetFileTime,
    DeviceCall::CloseHandle,      DeviceCall::SetFileAttributes, DeviceCall::CreateDirectory,
    DeviceCall::ShellFileOperation, DeviceCall::CopyFile,   DeviceCall::RegDeleteKey,
    DeviceCall::LoadLibrary,
};

class KillSweepTest : public RoadSweepTest {
protected:
    // Runs the road in a child, armed by arm; the signal that ended it, 0 when it ended itself.
    int RunKilled(const std::function<void()>& arm)
    {
        LayDevice(false);
        pid_t pid = fork();
        if (pid == 0) {
            OpenDevice();
            arm();
            CUpdateDlg dialog;
            dialog.DoModal();
            _exit(0);
        }
        int nStatus = 0;
        waitpid(pid, &nStatus, 0);
        return WIFSIGNALED(nStatus) ? WTERMSIG(nStatus) : 0;
    }

    // What the killed road left, and the next run's outcome on it: opened, what killed runs left
    // removed once the device is held (as msk-updater does), the road run.
    void CheckLeftAndNextRun(const RoadOutcome& clean)
    {
        std::string registry = RegistryFileText();
        EXPECT_TRUE(registry == RegistryText() || registry == clean.registry) << registry;
        OpenDevice();
        emu::Registry::RemoveLeftTemporaries();
        RoadOutcome next = RunRoad({});
        EXPECT_TRUE(next.bOk);
        EXPECT_EQ(next.app, clean.app);
        EXPECT_EQ(next.registry, clean.registry);
        EXPECT_EQ(next.deviceNames, clean.deviceNames);
    }
};

TEST_F(KillSweepTest, APowerLossAtEachCallLeavesWhatTheNextRunMends)
{
    LayDevice();
    RoadOutcome clean = RunRoad({});
    ASSERT_TRUE(clean.bOk);
    std::map<DeviceCall, std::vector<CallPlace>> places = CountCalls();
    std::vector<DeviceCall> calls(std::begin(CHANGING_CALLS), std::end(CHANGING_CALLS));
    if (getenv("MSK_SOAK")) {
        calls.clear();
        for (const emu::DeviceCallInfo& info : DeviceFaults::Calls())
            calls.push_back(info.call);
    }

    for (DeviceCall call : calls) {
        for (uint64_t n = 1; n <= places[call].size(); ++n) {
            SCOPED_TRACE(std::string("power lost at ") + DeviceFaults::Info(call).name + " call " + std::to_string(n));
            int nSignal = RunKilled([call, n] { DeviceFaults::Add(DeviceFault{call, n, emu::POWER_OFF}); });
            ASSERT_EQ(nSignal, SIGKILL);
            CheckLeftAndNextRun(clean);
        }
    }
}

// The write-back is cut at a byte of the registry's temporary file: the file keeps its old
// registry, and the temporary, which no run would rename, goes with the next run.
TEST_F(KillSweepTest, AWriteBackKilledPartWayLeavesTheOldRegistry)
{
    LayDevice();
    RoadOutcome clean = RunRoad({});
    ASSERT_TRUE(clean.bOk);
    for (rlim_t nBytes : {rlim_t(1), rlim_t(clean.registry.size() / 2), rlim_t(clean.registry.size() - 1)}) {
        SCOPED_TRACE("write-back killed at byte " + std::to_string(nBytes));
        int nSignal = RunKilled([nBytes] {
            DeviceFaults::SetCallSpy([nBytes](DeviceCall call, uint64_t, LPCWSTR) {
                struct rlimit limit = {nBytes, nBytes};
                if (call == DeviceCall::RegDeleteKey)
                    setrlimit(RLIMIT_FSIZE, &limit);
            });
        });
        ASSERT_EQ(nSignal, SIGXFSZ);
        EXPECT_EQ(RegistryFileText(), RegistryText());
        EXPECT_EQ(Outcome().deviceNames.size(), clean.deviceNames.size() + 1) << "the temporary is left";
        CheckLeftAndNextRun(clean);
    }
}

}  // namespace
