// msk meets the host's own faults and says them as themselves: threads that cannot be started
// leave it with fewer (the same output, a line that says so), a read-only file system is named
// as one.
#include <gtest/gtest.h>

#include <sys/mount.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/MountNamespace.h"
#include "support/ProgramRun.h"
#include "support/TempFolder.h"

namespace fs = std::filesystem;

namespace {

const std::string kMsk = std::string(MSK_BIN_DIR) + "/msk";
const std::string kExamples = std::string(MSK_SOURCE_DIR) + "/examples";
// A stack limit of a tebibyte: every thread's stack is that large, and the host refuses to map
// it, so no thread but the first can start.
const char kNoThreads[] = "ulimit -s 1073741824 && exec \"$@\"";

class MskHostFaultTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_folder.Path().empty());
        m_root = m_folder.Path();
        m_package = (m_root / "p.msk").string();
        ProgramOutcome packed = RunProgram({kMsk, "create", "-o", m_package, kExamples + "/package"});
        ASSERT_EQ(packed.nStatus, 0) << packed.err;
    }

    static ProgramOutcome RunWithoutThreads(std::vector<std::string> args)
    {
        std::vector<std::string> argv = {"/bin/sh", "-c", kNoThreads, "sh", kMsk};
        argv.insert(argv.end(), args.begin(), args.end());
        return RunProgram(argv);
    }

    TempFolder m_folder{"msk-host"};
    fs::path m_root;
    std::string m_package;
};

TEST_F(MskHostFaultTest, ThreadsThatCannotStartLeaveTheSameResult)
{
    std::string again = (m_root / "again.msk").string();
    ProgramOutcome create = RunWithoutThreads({"create", "-j", "4", "-o", again, kExamples + "/package"});
    EXPECT_EQ(create.nStatus, 0) << create.err;
    EXPECT_NE(create.err.find("msk: 4 of 4 threads could not be started ("), std::string::npos) << create.err;
    EXPECT_EQ(ReadTextFile(again), ReadTextFile(m_package));

    ProgramOutcome test = RunWithoutThreads({"test", "-j", "4", m_package});
    EXPECT_EQ(test.nStatus, 0) << test.err;
    EXPECT_NE(test.out.find(": OK: "), std::string::npos) << test.out;

    fs::create_directories(m_root / "out");
    ProgramOutcome extract = RunWithoutThreads({"extract", "-j", "4", "-C", (m_root / "out").string(), m_package});
    EXPECT_EQ(extract.nStatus, 0) << extract.err;
    EXPECT_EQ(ReadTextFile(m_root / "out/APP/readme.txt"), ReadTextFile(kExamples + "/package/APP/readme.txt"));
}

TEST_F(MskHostFaultTest, AReadOnlyFileSystemIsNamedAsOne)
{
    SKIP_WITHOUT_MOUNT_NAMESPACE();
    fs::path target = m_root / "ro";
    fs::create_directories(target);
    std::string why;
    ASSERT_TRUE(MountTmpfs(target.string(), 64, &why)) << why;
    ASSERT_EQ(mount(nullptr, target.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);

    ProgramOutcome extract = RunProgram({kMsk, "extract", "-C", target.string(), m_package});

    EXPECT_EQ(extract.nStatus, 1) << extract.err;
    EXPECT_NE(extract.err.find("the file system is read-only"), std::string::npos) << extract.err;
    EXPECT_EQ(extract.err.find("access denied"), std::string::npos) << extract.err;
    Unmount(target.string());
}

}  // namespace
