// Every device call of the whole road failed in turn, with each error the device gives for it:
// the outcome is the one the system's own handling of that call leads to, the registry file is
// whole, nothing beside fs/ changes, and every run ends.
//
// A clean run first counts the calls of each kind and notes, for each, where the road was; then
// the Nth call of a kind is failed for every N. Where the system checks a call's result, its
// failure fails the update; where it does not (the device settings, file times and attributes,
// closing a handle), or where it tries again (the card and package polls, the file count), the
// update still succeeds.
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "RoadSweep.h"

namespace {

using emu::DeviceCall;
using emu::DeviceFault;
using emu::DeviceFaults;

enum class Expect { Ok, Failed, Either };

// The outcome a failed call leads to, by the system's handling of it.
Expect Expected(DeviceCall call, const CallPlace& place)
{
    switch (call) {
    case DeviceCall::CreateFile:          // the package's open, or an installed file's creation
    case DeviceCall::ReadFile:
    case DeviceCall::WriteFile:
    case DeviceCall::CreateDirectory:
        return Expect::Failed;
    case DeviceCall::ShellFileOperation:  // the old tree stays, and its extra file fails the count
        return Expect::Failed;
    case DeviceCall::SetFilePointer:
        // A seek fails the walk; the position learnt after an entry's record is used only by a
        // file entry's creation, and after a block only as the next block's offset.
        return Expect::Either;
    case DeviceCall::GetFileAttributes:
        // Before the run a poll that misses is made again; in the run a path taken for absent
        // is not deleted, or is created again, which fails.
        return place.bInstalling && place.bPathExists ? Expect::Failed : Expect::Ok;
    default:
        return Expect::Ok;                // unchecked, or the count made again
    }
}

using CallFaultSweepTest = RoadSweepTest;

TEST_F(CallFaultSweepTest, EachCallOfTheRoadFailedWithEachOfItsErrors)
{
    LayDevice();
    RoadOutcome clean = RunRoad({});
    ASSERT_TRUE(clean.bOk);
    std::string oldRegistry = RegistryText();
    ASSERT_NE(clean.registry, oldRegistry);
    std::map<DeviceCall, std::vector<CallPlace>> places = CountCalls();
    ASSERT_FALSE(places[DeviceCall::WriteFile].empty());

    // call, error: the runs that ended OK and those that failed, for the table printed below.
    std::map<std::pair<std::string, std::string>, std::pair<int, int>> table;
    for (const emu::DeviceCallInfo& info : DeviceFaults::Calls()) {
        const std::vector<CallPlace>& calls = places[info.call];
        for (size_t n = 0; n < calls.size(); ++n) {
            for (DWORD dwError : info.errors) {
                SCOPED_TRACE(std::string(info.name) + " call " + std::to_string(n + 1) + " fails with " +
                             DeviceFaults::ErrorName(dwError));
                LayDevice();
                RoadOutcome outcome = RunRoad({DeviceFault{info.call, n + 1, dwError}});
                auto& row = table[{info.name, DeviceFaults::ErrorName(dwError)}];
                (outcome.bOk ? row.first : row.second)++;
                Expect expect = Expected(info.call, calls[n]);
                ASSERT_TRUE(outcome.bEnded);
                if (expect != Expect::Either) {
                    EXPECT_EQ(outcome.bOk, expect == Expect::Ok);
                }
                if (outcome.bOk) {
                    // Whatever failed, an update that says OK installed the whole package.
                    std::map<std::string, std::string> app = outcome.app;
                    std::map<std::string, std::string> expected = clean.app;
                    if (info.call == DeviceCall::CopyFile)
                        expected.erase("config/FactoryConfig.xml");
                    EXPECT_EQ(app, expected);
                }
                EXPECT_EQ(outcome.deviceNames, clean.deviceNames);
                EXPECT_TRUE(outcome.registry == oldRegistry || outcome.registry == clean.registry);
                if (!outcome.bOk) {
                    // A failed update applies no setting: the key stays.
                    EXPECT_FALSE(outcome.bSettingsApplied);
                    EXPECT_EQ(outcome.registry, oldRegistry);
                }
                // A package that cannot be opened changes nothing.
                if (!calls[n].bInstalling && !outcome.bOk) {
                    EXPECT_TRUE(outcome.bOldAppKept);
                }
            }
        }
    }
    printf("| call | error | calls | OK | failed |\n|---|---|---|---|---|\n");
    for (const emu::DeviceCallInfo& info : DeviceFaults::Calls()) {
        for (DWORD dwError : info.errors) {
            auto row = table[{info.name, DeviceFaults::ErrorName(dwError)}];
            printf("| %s | %s | %d | %d | %d |\n", info.name, DeviceFaults::ErrorName(dwError).c_str(),
                   row.first + row.second, row.first, row.second);
        }
    }
}

}  // namespace
