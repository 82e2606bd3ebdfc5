// msk extract and mount points: it never writes into another file system mounted below the
// target (the device's flash has none), --keep works into a target that is itself a mount point,
// and what a killed --keep left in the target goes with the next extraction.
#include <gtest/gtest.h>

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
const int EXIT_INVALID = 1;

class MskExtractMountTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_folder.Path().empty());
        m_root = m_folder.Path();
        Write(m_root / "tree/APP/main.exe", "new main");
        Write(m_root / "tree/APP/data/map.bin", "new map");
        m_package = (m_root / "p.msk").string();
        ProgramOutcome packed = RunProgram({kMsk, "create", "-o", m_package, (m_root / "tree").string()});
        ASSERT_EQ(packed.nStatus, 0) << packed.err;
        m_target = m_root / "target";
        fs::create_directories(m_target);
    }

    static void Write(const fs::path& path, const std::string& bytes)
    {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }

    ProgramOutcome Extract(const std::string& option) const
    {
        std::vector<std::string> argv = {kMsk, "extract", "-C", m_target.string()};
        if (!option.empty())
            argv.push_back(option);
        argv.push_back(m_package);
        return RunProgram(argv);
    }

    std::vector<std::string> Names(const fs::path& folder) const
    {
        std::vector<std::string> names;
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder))
            names.push_back(entry.path().lexically_relative(folder).string());
        std::sort(names.begin(), names.end());
        return names;
    }

    TempFolder m_folder{"msk-extract-mount"};
    fs::path m_root;
    fs::path m_target;
    std::string m_package;
};

class MskExtractIntoMountTest : public MskExtractMountTest, public testing::WithParamInterface<const char*> {};

TEST_P(MskExtractIntoMountTest, RefusesAFileSystemMountedInsideTheTarget)
{
    SKIP_WITHOUT_MOUNT_NAMESPACE();
    Write(m_target / "APP/main.exe", "old main");
    fs::create_directories(m_target / "APP/data");
    std::string why;
    ASSERT_TRUE(MountTmpfs((m_target / "APP/data").string(), 64, &why)) << why;
    Write(m_target / "APP/data/map.bin", "the card's own map");

    ProgramOutcome outcome = Extract(GetParam());

    EXPECT_EQ(outcome.nStatus, EXIT_INVALID) << outcome.err;
    EXPECT_NE(outcome.err.find("APP\\data is where another file system is mounted"), std::string::npos)
        << outcome.err;
    EXPECT_EQ(ReadTextFile(m_target / "APP/data/map.bin"), "the card's own map");
    EXPECT_EQ(ReadTextFile(m_target / "APP/main.exe"), "old main") << "nothing written";
    EXPECT_TRUE(Unmount((m_target / "APP/data").string()));
}

INSTANTIATE_TEST_SUITE_P(Ways, MskExtractIntoMountTest, testing::Values("", "--overwrite", "--keep"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             return name.empty() ? std::string("Plain") : name == "--keep" ? "Keep" : "Overwrite";
                         });

// The target itself a mount point: the extraction's own folder is made inside it, so what the
// target lacks moves in by renaming.
TEST_F(MskExtractMountTest, KeepsIntoATargetThatIsItselfAMountPoint)
{
    SKIP_WITHOUT_MOUNT_NAMESPACE();
    std::string why;
    ASSERT_TRUE(MountTmpfs(m_target.string(), 256, &why)) << why;
    Write(m_target / "APP/main.exe", "old main");

    ProgramOutcome outcome = Extract("--keep");

    EXPECT_EQ(outcome.nStatus, 0) << outcome.err;
    EXPECT_EQ(ReadTextFile(m_target / "APP/main.exe"), "old main");
    EXPECT_EQ(ReadTextFile(m_target / "APP/data/map.bin"), "new map");
    EXPECT_EQ(Names(m_target), (std::vector<std::string>{"APP", "APP/data", "APP/data/map.bin", "APP/main.exe"}));
    EXPECT_TRUE(Unmount(m_target.string()));
}

// A --keep killed before its end leaves its folder in the target; the next extraction into the
// target, which it holds alone, removes it. Nothing else of the target's goes.
TEST_F(MskExtractMountTest, TheNextExtractionRemovesWhatAKilledOneLeft)
{
    Write(m_target / ".msk-extract.k1LLed/APP/main.exe", "half written");
    fs::permissions(m_target / ".msk-extract.k1LLed/APP", fs::perms::owner_read | fs::perms::owner_exec);
    Write(m_target / ".msk-extract.mine/keep.txt", "not msk's");

    ProgramOutcome outcome = Extract("--keep");

    EXPECT_EQ(outcome.nStatus, 0) << outcome.err;
    EXPECT_FALSE(fs::exists(m_target / ".msk-extract.k1LLed"));
    EXPECT_EQ(ReadTextFile(m_target / ".msk-extract.mine/keep.txt"), "not msk's");
    EXPECT_EQ(ReadTextFile(m_target / "APP/main.exe"), "new main");
}

}  // namespace
