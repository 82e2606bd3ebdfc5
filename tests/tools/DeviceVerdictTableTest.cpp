// One verdict for each package the device cannot install, or installs otherwise than its listing
// shows: msk test fails it naming the entry, its offset and the reason, msk extract refuses it
// and writes nothing, and msk-updater on a copy of the example device fails the update or
// installs another tree. Real clock: each updater run takes a few seconds.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "support/DeviceVerdictRows.h"
#include "support/ProgramRun.h"
#include "support/TempFolder.h"
#include "tools/TestedMsk.h"

namespace fs = std::filesystem;

namespace {

const std::string kBin = MSK_BIN_DIR;
// Copied by the update from the card into APP\config\, beside what the package installs.
const char kCopiedConfig[] = "APP\\config\\FactoryConfig.xml";

// The host tree below a folder, as ListedTree gives a listing's, without the copied
// FactoryConfig.xml.
std::set<std::string> HostTree(const fs::path& root)
{
    std::set<std::string> tree;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
        std::string path = fs::relative(entry.path(), root).string();
        std::replace(path.begin(), path.end(), '/', '\\');
        if (entry.is_directory())
            tree.insert(path + "\\");
        else if (path != kCopiedConfig)
            tree.insert(path + ": " + std::to_string(entry.file_size()));
    }
    return tree;
}

class DeviceVerdictTableTest : public testing::TestWithParam<DeviceVerdictRow> {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_folder.Path().empty());
        m_dir = m_folder.Path();
        WriteSmallTree((m_dir / "tree").string());
        // By this build's msk, in whose blocks the rows count their offsets.
        ProgramOutcome made = Run({kBin + "/msk", "create", "-o", "made.msk", "tree"});
        ASSERT_EQ(made.nStatus, 0) << made.err;
        std::string image = ReadTextFile(m_dir / "made.msk");
        GetParam().patch(image);
        // Beside no digest file, so that only the rules speak.
        std::ofstream(m_dir / "p.msk", std::ios::binary) << image;
    }

    // A program run in the test's folder; one that hangs is killed and exits 124.
    ProgramOutcome Run(const std::vector<std::string>& words) const
    {
        std::vector<std::string> argv = {"/usr/bin/timeout", "-k", "5", "40"};
        argv.insert(argv.end(), words.begin(), words.end());
        return RunProgram(argv, m_dir.string());
    }

    bool Refused() const { return *GetParam().failure != '\0'; }

    TempFolder m_folder{"msk-verdict-table"};
    fs::path m_dir;
};

TEST_P(DeviceVerdictTableTest, TestNamesTheEntryItsOffsetAndTheReason)
{
    ProgramOutcome tested = Run({TestedMsk(), "test", "p.msk"});

    if (!Refused()) {
        EXPECT_EQ(tested.nStatus, 0) << tested.err;
        return;
    }
    EXPECT_EQ(tested.nStatus, 1) << tested.out;
    EXPECT_EQ(tested.err.rfind(std::string("msk: p.msk: "), 0), 0u) << tested.err;
    EXPECT_NE(tested.err.find(GetParam().failure), std::string::npos) << tested.err;
}

TEST_P(DeviceVerdictTableTest, ExtractRefusesAndWritesNothing)
{
    fs::create_directories(m_dir / "dest");
    ProgramOutcome extracted = Run({TestedMsk(), "extract", "-C", "dest", "p.msk"});

    if (!Refused()) {
        EXPECT_EQ(extracted.nStatus, 0) << extracted.err;
        EXPECT_EQ(HostTree(m_dir / "dest"), ListedTree(Run({TestedMsk(), "list", "--json", "p.msk"}).out));
        return;
    }
    EXPECT_EQ(extracted.nStatus, 1);
    EXPECT_NE(extracted.err.find(std::string(GetParam().failure) + "; nothing written"), std::string::npos)
        << extracted.err;
    EXPECT_TRUE(fs::is_empty(m_dir / "dest"));
}

TEST_P(DeviceVerdictTableTest, UpdaterFailsOrInstallsWhatTheTableSays)
{
    fs::path device = m_dir / "device";
    fs::copy(std::string(MSK_SOURCE_DIR) + "/examples/device", device, fs::copy_options::recursive);
    fs::copy_file(m_dir / "p.msk", device / "fs/SDMMC/QAVApp.msk");
    std::set<std::string> listed = ListedTree(Run({TestedMsk(), "list", "--json", "p.msk"}).out);
    ASSERT_FALSE(listed.empty());

    ProgramOutcome updated = Run({kBin + "/msk-updater", "--device", device.string(), "--press", "ok",
                                  "--timeout", "30"});

    std::set<std::string> installed;
    if (fs::exists(device / "fs/ResidentFlash2/APP"))
        installed = HostTree(device / "fs/ResidentFlash2");
    switch (GetParam().device) {
    case DeviceOutcome::Fails:
        EXPECT_EQ(updated.nStatus, 4) << updated.out << updated.err;
        break;
    case DeviceOutcome::InstallsOtherwise:
        EXPECT_EQ(updated.nStatus, 0) << updated.out << updated.err;
        EXPECT_NE(installed, listed);
        break;
    case DeviceOutcome::InstallsAsListed:
        EXPECT_EQ(updated.nStatus, 0) << updated.out << updated.err;
        EXPECT_EQ(installed, listed);
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(Packages, DeviceVerdictTableTest, testing::ValuesIn(DeviceVerdictRows()),
                         [](const testing::TestParamInfo<DeviceVerdictRow>& info) { return info.param.name; });

}  // namespace
