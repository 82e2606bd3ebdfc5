// msk killed part-way, at a chosen byte of what it writes (a file size limit ends it there by
// SIGXFSZ): create leaves no package half-written under its name and no temporary, extract
// --keep leaves the target as it was, and the next run of the same command, on what the killed
// one left, gives the result of a run never cut short. --overwrite writes as the device does, in
// place: its killed file is left incomplete, as the device's would be, and the next run
// replaces it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "support/ProgramRun.h"
#include "support/TempFolder.h"
#include "tools/TestedMsk.h"

namespace fs = std::filesystem;

namespace {

const std::string kMsk = TestedMsk();
// Where the runs are cut, in the 512-byte blocks of the shell's file size limit.
const int KILL_BLOCKS[] = {1, 8, 40, 120};

std::string Random(size_t n, unsigned seed)
{
    std::mt19937 random(seed);
    std::string bytes(n, '\0');
    for (char& byte : bytes)
        byte = static_cast<char>(random());
    return bytes;
}

std::vector<std::string> Tree(const fs::path& folder)
{
    std::vector<std::string> entries;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
        std::string name = entry.path().lexically_relative(folder).string();
        entries.push_back(entry.is_regular_file() ? name + "=" + ReadTextFile(entry.path()) : name);
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}

class MskKillTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_folder.Path().empty());
        m_root = m_folder.Path();
        // Files of growing sizes, so that each limit cuts the run in another one; incompressible,
        // so that the package is as large as its files.
        Write(m_root / "tree/APP/a.bin", Random(3000, 1));
        Write(m_root / "tree/APP/b.bin", Random(15000, 2));
        Write(m_root / "tree/APP/data/c.bin", Random(50000, 3));
        Write(m_root / "tree/APP/data/d.bin", Random(90000, 4));
        m_package = (m_root / "p.msk").string();
        ProgramOutcome packed = RunProgram({kMsk, "create", "-o", m_package, (m_root / "tree").string()});
        ASSERT_EQ(packed.nStatus, 0) << packed.err;
        m_reference = ReadTextFile(m_package);
        fs::create_directories(m_root / "reference");
        ASSERT_EQ(RunProgram({kMsk, "extract", "-C", (m_root / "reference").string(), m_package}).nStatus, 0);
    }

    static void Write(const fs::path& path, const std::string& bytes)
    {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }

    // msk with a file size limit of nBlocks 512-byte blocks; nBlocks 0: none.
    static ProgramOutcome RunMsk(int nBlocks, std::vector<std::string> args)
    {
        std::string limit = nBlocks ? "ulimit -f " + std::to_string(nBlocks) + " && " : "";
        std::vector<std::string> argv = {"/bin/sh", "-c", limit + "exec \"$@\"", "sh", kMsk};
        argv.insert(argv.end(), args.begin(), args.end());
        return RunProgram(argv);
    }

    TempFolder m_folder{"msk-kill"};
    fs::path m_root;
    std::string m_package;
    std::string m_reference;
};

TEST_F(MskKillTest, CreateKilledLeavesNoHalfPackageAndTheNextRunWritesIt)
{
    fs::path out = m_root / "out";
    fs::create_directories(out);
    std::string old = "an older package, kept whole";
    for (int nBlocks : KILL_BLOCKS) {
        SCOPED_TRACE("killed at block " + std::to_string(nBlocks));
        // An older package made without a digest beside it; the last round's digest goes with
        // the package it named.
        Write(out / "QAVApp.msk", old);
        fs::remove(out / "QAVApp.msk.sha256");
        ProgramOutcome killed = RunMsk(nBlocks, {"create", "-j", "2", "-o", (out / "QAVApp.msk").string(),
                                                 (m_root / "tree").string()});
        EXPECT_EQ(killed.nStatus, -1) << "ended by its signal";
        EXPECT_EQ(Tree(out), std::vector<std::string>{"QAVApp.msk=" + old});

        ProgramOutcome next = RunMsk(0, {"create", "-o", (out / "QAVApp.msk").string(), (m_root / "tree").string()});
        EXPECT_EQ(next.nStatus, 0) << next.err;
        EXPECT_EQ(ReadTextFile(out / "QAVApp.msk"), m_reference);
    }
}

// A temporary a killed create left under a name (where the file system has no unnamed files, or
// between its link and its rename) goes with the next create of the same package, unless a
// running one holds it.
TEST_F(MskKillTest, CreateRemovesTheTemporaryAKilledOneLeft)
{
    fs::path out = m_root / "out";
    Write(out / ".QAVApp.msk.k1LLed", m_reference.substr(0, 1000));
    Write(out / ".QAVApp.msk.not-it", "not msk's: the name is not its");
    Write(out / ".QAVApp.msk.h0ld3r", "another create's, running");
    int fdHeld = open((out / ".QAVApp.msk.h0ld3r").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(flock(fdHeld, LOCK_EX), 0);
    ProgramOutcome next = RunMsk(0, {"create", "-o", (out / "QAVApp.msk").string(), (m_root / "tree").string()});
    close(fdHeld);
    EXPECT_EQ(next.nStatus, 0) << next.err;
    EXPECT_FALSE(fs::exists(out / ".QAVApp.msk.k1LLed"));
    EXPECT_TRUE(fs::exists(out / ".QAVApp.msk.not-it"));
    EXPECT_TRUE(fs::exists(out / ".QAVApp.msk.h0ld3r"));
}

struct ExtractKillCase {
    const char* name;
    const char* option;
    bool bTargetKept;           // the killed run left the target as it was, but for its own folder
};

class MskExtractKillTest : public MskKillTest, public testing::WithParamInterface<ExtractKillCase> {};

TEST_P(MskExtractKillTest, TheNextRunOnWhatAKilledOneLeftGivesTheWholeTree)
{
    fs::path target = m_root / "target";
    for (int nBlocks : KILL_BLOCKS) {
        SCOPED_TRACE("killed at block " + std::to_string(nBlocks));
        fs::remove_all(target);
        Write(target / "APP/kept.txt", "the target's own");
        ProgramOutcome killed = RunMsk(nBlocks, {"extract", "-C", target.string(), GetParam().option, m_package});
        EXPECT_EQ(killed.nStatus, -1) << killed.err;
        std::vector<std::string> left = Tree(target);
        if (GetParam().bTargetKept) {
            left.erase(std::remove_if(left.begin(), left.end(),
                                      [](const std::string& entry) { return entry.rfind(".msk-extract.", 0) == 0; }),
                       left.end());
            EXPECT_EQ(left, (std::vector<std::string>{"APP", "APP/kept.txt=the target's own"}));
        }

        ProgramOutcome next = RunMsk(0, {"extract", "-C", target.string(), GetParam().option, m_package});
        EXPECT_EQ(next.nStatus, 0) << next.err;
        fs::remove(target / "APP/kept.txt");
        EXPECT_EQ(Tree(target), Tree(m_root / "reference"));
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, MskExtractKillTest, testing::Values(
    ExtractKillCase{"Keep", "--keep", true},
    ExtractKillCase{"Overwrite", "--overwrite", false}),
    [](const testing::TestParamInfo<ExtractKillCase>& info) { return std::string(info.param.name); });

}  // namespace
