// msk extract with each device call of its extraction failed in turn, with each error the device
// gives for it, in each of its ways: the verdict is the device's (a checked call fails the run
// with status 1, naming the entry or the header; an unchecked one leaves the whole tree), --keep
// leaves the target as it was when it fails, and nothing outside the target changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "msk/Commands.h"
#include "msk/Failure.h"
#include "msk/PackageWriter.h"
#include "platform/emulator/device/DeviceFaults.h"
#include "platform/emulator/device/TextCodec.h"
#include "support/ProgramRun.h"
#include "support/TempFolder.h"

namespace fs = std::filesystem;

namespace {

using emu::DeviceCall;
using emu::DeviceFault;
using emu::DeviceFaults;

msk::EntrySource Folder(const char* path)
{
    msk::EntrySource entry;
    entry.path = emu::Utf16(path);
    entry.folder = true;
    entry.attributes = FILE_ATTRIBUTE_DIRECTORY;
    return entry;
}

msk::EntrySource File(const char* path, const std::string& data)
{
    msk::EntrySource entry;
    entry.path = emu::Utf16(path);
    entry.attributes = FILE_ATTRIBUTE_ARCHIVE;
    entry.data = data;
    return entry;
}

std::vector<std::string> Tree(const fs::path& folder)
{
    std::vector<std::string> entries;
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::string name = it->path().lexically_relative(folder).string();
        entries.push_back(it->is_regular_file() ? name + "=" + ReadTextFile(it->path()) : name);
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}

struct Result {
    int nStatus = 0;
    std::string message;
    std::map<DeviceCall, uint64_t> counts;      // the calls made, of each kind
};

class MskExtractSweepTest : public testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_folder.Path().empty());
        m_root = m_folder.Path();
        std::vector<msk::EntrySource> entries = {
            Folder("APP\\"), File("APP\\main.exe", std::string(20000, 'm')), Folder("APP\\config\\"),
            File("APP\\config\\settings.ini", "[A]\n"), File("APP\\readme.txt", "version 2\n")};
        m_package = (m_root / "p.msk").string();
        std::ofstream(m_package, std::ios::binary) << msk::BuildPackage(entries, msk::CountAppFiles(entries));
        std::ofstream(m_root / "outside.txt") << "outside";
    }

    // The target as each way finds it: empty, or holding one of the package's files.
    void LayTarget() const
    {
        fs::remove_all(Target());
        fs::create_directories(Target());
        if (*GetParam()) {
            fs::create_directories(Target() / "APP");
            std::ofstream(Target() / "APP/readme.txt") << "version 1\n";
        }
    }

    Result Extract(const std::vector<DeviceFault>& faults) const
    {
        LayTarget();
        msk::Arguments arguments;
        arguments.options["directory"] = Target().string();
        if (*GetParam())
            arguments.options[GetParam()] = "";
        arguments.operand = m_package;
        arguments.progress = msk::ProgressWhen::Never;
        for (const DeviceFault& fault : faults)
            DeviceFaults::Add(fault);
        Result result;
        try {
            result.nStatus = msk::RunExtract(arguments);
        } catch (const msk::Failure& failure) {
            result.nStatus = failure.Status();
            result.message = failure.what();
        }
        for (const emu::DeviceCallInfo& info : DeviceFaults::Calls())
            result.counts[info.call] = DeviceFaults::Count(info.call);
        DeviceFaults::Reset();
        return result;
    }

    fs::path Target() const { return m_root / "target"; }

    TempFolder m_folder{"msk-extract-sweep"};
    fs::path m_root;
    std::string m_package;
};

// Where the extraction looks at a call's result: these fail it; the attributes, the times and
// closing a handle it does not look at; a position it learns it uses only for a file's blocks.
bool IsChecked(DeviceCall call)
{
    switch (call) {
    case DeviceCall::CreateFile:
    case DeviceCall::ReadFile:
    case DeviceCall::WriteFile:
    case DeviceCall::CreateDirectory:
        return true;
    default:
        return false;
    }
}

TEST_P(MskExtractSweepTest, EachCallFailedGivesTheDevicesVerdict)
{
    Result clean = Extract({});
    ASSERT_EQ(clean.nStatus, 0) << clean.message;
    std::vector<std::string> cleanTree = Tree(Target());
    ASSERT_GT(clean.counts[DeviceCall::WriteFile], 0u);
    std::vector<std::string> before = {ReadTextFile(m_package), ReadTextFile(m_root / "outside.txt")};

    for (const emu::DeviceCallInfo& info : DeviceFaults::Calls()) {
        for (uint64_t n = 1; n <= clean.counts[info.call]; ++n) {
            // The extraction looks at no error code: make test takes each call's likeliest error,
            // make soak every one.
            size_t nErrors = getenv("MSK_SOAK") ? info.errors.size() : 1;
            for (size_t e = 0; e < nErrors; ++e) {
                DWORD dwError = info.errors[e];
                SCOPED_TRACE(std::string(info.name) + " call " + std::to_string(n) + " fails with " +
                             DeviceFaults::ErrorName(dwError));
                Result result = Extract({DeviceFault{info.call, n, dwError}});
                // A path taken for absent is made again, which fails where it is there; a position
                // learnt is used only for a file's blocks: either may end either way.
                bool bEither = info.call == DeviceCall::GetFileAttributes || info.call == DeviceCall::SetFilePointer;
                if (!bEither) {
                    EXPECT_EQ(result.nStatus, IsChecked(info.call) ? 1 : 0) << result.message;
                }
                if (result.nStatus == 0) {
                    EXPECT_EQ(Tree(Target()), cleanTree);
                } else {
                    EXPECT_EQ(result.nStatus, 1);
                    EXPECT_EQ(result.message.rfind(m_package + ": ", 0), 0u) << result.message;
                }
                if (result.nStatus != 0 && std::string(GetParam()) == "keep") {
                    EXPECT_EQ(Tree(Target()), (std::vector<std::string>{"APP", "APP/readme.txt=version 1\n"}));
                }
                EXPECT_EQ((std::vector<std::string>{ReadTextFile(m_package), ReadTextFile(m_root / "outside.txt")}),
                          before);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, MskExtractSweepTest, testing::Values("", "overwrite", "keep"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             return *info.param ? std::string(info.param) : std::string("plain");
                         });

}  // namespace
