// msk meets the host's own faults and says them as themselves: threads that cannot be started
// leave it with fewer (the same output, a line that says so), memory that runs out in any thread
// ends a command with a message, a read-only file system is named as one.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/MountNamespace.h"
#include "support/ProgramRun.h"
#include "support/TempFolder.h"
#include "tools/TestedMsk.h"

namespace fs = std::filesystem;

namespace {

const std::string kMsk = TestedMsk();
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
    EXPECT_EQ(ReadTextFile(again + ".sha256").substr(0, 64), ReadTextFile(m_package + ".sha256").substr(0, 64));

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

// Under each of many bounds of the address space, create either makes the package it makes
// without one or says that memory ran out and writes none: never an abort, in whichever of its
// threads an allocation is refused.
TEST_F(MskHostFaultTest, MemoryThatRunsOutEndsCreateWithAMessage)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "skipped under the sanitizers: their shadow memory needs more address space than any bound leaves";
#endif
    fs::path tree = m_root / "tree";
    fs::copy(kExamples + "/package", tree, fs::copy_options::recursive);
    for (int i = 0; i < 150; ++i) {
        std::ofstream file(tree / "APP" / ("f" + std::to_string(i) + ".txt"));
        for (int line = 0; line < 600; ++line)
            file << "file " << i << " line " << line * 7919 % 1000 << "\n";
    }
    std::string expected = (m_root / "expected.msk").string();
    ASSERT_EQ(RunProgram({kMsk, "create", "-q", "-o", expected, tree.string()}).nStatus, 0);

    std::string package = (m_root / "bounded.msk").string();
    int nMade = 0, nRefused = 0;
    for (int nKiB = 20000; nKiB <= 160000; nKiB += 5000) {
        fs::remove(package);
        std::string bound = "ulimit -v " + std::to_string(nKiB) + " && exec \"$@\"";
        ProgramOutcome create = RunProgram({"/bin/sh", "-c", bound, "sh", kMsk, "create", "-q", "-j", "4", "-o",
                                            package, tree.string()});
        SCOPED_TRACE(std::to_string(nKiB) + " KiB: " + create.err);
        ASSERT_TRUE(create.nStatus == 0 || create.nStatus == 2) << create.nStatus;
        if (create.nStatus == 0) {
            EXPECT_EQ(ReadTextFile(package), ReadTextFile(expected));
            ++nMade;
            continue;
        }
        EXPECT_NE(create.err.find("msk: "), std::string::npos);
        EXPECT_FALSE(fs::exists(package));
        ++nRefused;
    }
    EXPECT_GT(nMade, 0);
    EXPECT_GT(nRefused, 0);
}

}  // namespace
