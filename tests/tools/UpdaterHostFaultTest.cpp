// Faults of the host, not of the device: a full disk under the registry file or the journal, too
// few open files. The run says what was lost and ends with its own status, whatever the device
// did; the registry file stays whole.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/MountNamespace.h"
#include "support/ProgramRun.h"
#include "support/TempFolder.h"

namespace fs = std::filesystem;

namespace {

const std::string kBin = MSK_BIN_DIR;
const std::string kExamples = std::string(MSK_SOURCE_DIR) + "/examples";
const int EXIT_HOST_FAULT = 5;
const char kDeletionLost[] = "the deletion of HKEY_CURRENT_USER\\OEM\\ShellEx is lost";

// Fills a file system to the last page: its free room is then a page, which the lock file's pid
// takes, so that nothing larger fits.
void FillUp(const fs::path& folder)
{
    std::string fill = (folder / "fill").string();
    int fd = open(fill.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    std::string page(4096, 'f');
    while (write(fd, page.data(), page.size()) > 0) {
    }
    off_t size = lseek(fd, 0, SEEK_END);
    ASSERT_EQ(ftruncate(fd, size > 4096 ? size - 4096 : 0), 0);
    close(fd);
}

class UpdaterHostFaultTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_folder.Path().empty());
        m_root = m_folder.Path();
        m_device = m_root / "device";
        fs::copy(kExamples + "/device", m_device, fs::copy_options::recursive);
        // Long enough that a write-back needs more than the page a full disk has left.
        std::ofstream(m_device / "registry.reg", std::ios::app)
            << "\r\n[HKEY_CURRENT_USER\\OEM\\Backlight]\r\n\"Table\"=\"" << std::string(9000, 'b') << "\"\r\n";
        m_registry = ReadTextFile(m_device / "registry.reg");
        ProgramOutcome packed = RunProgram({kBin + "/msk", "create", "-o",
                                            (m_device / "fs/SDMMC/QAVApp.msk").string(), kExamples + "/package"});
        ASSERT_EQ(packed.nStatus, 0) << packed.err;
    }

    ProgramOutcome RunUpdater(const std::vector<std::string>& more = {}, const std::string& timeout = "30") const
    {
        std::vector<std::string> argv = {kBin + "/msk-updater", "--device", m_device.string(), "--press", "ok",
                                         "--timeout", timeout};
        argv.insert(argv.end(), more.begin(), more.end());
        return RunProgram(argv);
    }

    // A small file system of its own at folder, filled up.
    void MountFullDisk(const fs::path& folder) const
    {
        fs::create_directories(folder);
        std::string why;
        ASSERT_TRUE(MountTmpfs(folder.string(), 256, &why)) << why;
    }

    TempFolder m_folder{"msk-host-fault"};
    fs::path m_root;
    fs::path m_device;
    std::string m_registry;
};

// The device folder on a full disk, the device's file system bound in from one with room: the
// update succeeds on the device, and its registry change is lost to the host.
TEST_F(UpdaterHostFaultTest, ARegistryOnAFullDiskLosesTheDeletionAndSaysSo)
{
    SKIP_WITHOUT_MOUNT_NAMESPACE();
    fs::path roomy = m_root / "roomy";
    fs::rename(m_device / "fs", roomy);
    fs::path registry = m_root / "registry.reg";
    fs::rename(m_device / "registry.reg", registry);
    ASSERT_NO_FATAL_FAILURE(MountFullDisk(m_device));
    fs::create_directories(m_device / "fs");
    std::string why;
    ASSERT_TRUE(BindFolder(roomy.string(), (m_device / "fs").string(), &why)) << why;
    fs::copy_file(registry, m_device / "registry.reg");
    ASSERT_NO_FATAL_FAILURE(FillUp(m_device));

    ProgramOutcome outcome = RunUpdater();

    EXPECT_EQ(outcome.nStatus, EXIT_HOST_FAULT) << outcome.err;
    EXPECT_NE(outcome.err.find("msk-updater: host fault: " + (m_device / "registry.reg").string() +
                               ": cannot write back the registry: No space left on device; " + kDeletionLost),
              std::string::npos)
        << outcome.err;
    EXPECT_EQ(ReadTextFile(m_device / "registry.reg"), m_registry);
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(m_device))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".msk-updater.lock", "fill", "fs", "registry.reg"}));
    Unmount((m_device / "fs").string());
    Unmount(m_device.string());
}

// registry.reg a link to a file on a full disk: the link stays, its target is the old registry.
TEST_F(UpdaterHostFaultTest, ARegistryLinkedToAFullDiskKeepsItsLinkAndItsTarget)
{
    SKIP_WITHOUT_MOUNT_NAMESPACE();
    fs::path full = m_root / "full";
    ASSERT_NO_FATAL_FAILURE(MountFullDisk(full));
    fs::copy_file(m_device / "registry.reg", full / "device.reg");
    fs::remove(m_device / "registry.reg");
    fs::create_symlink(full / "device.reg", m_device / "registry.reg");
    ASSERT_NO_FATAL_FAILURE(FillUp(full));

    ProgramOutcome outcome = RunUpdater();

    EXPECT_EQ(outcome.nStatus, EXIT_HOST_FAULT) << outcome.err;
    EXPECT_NE(outcome.err.find(kDeletionLost), std::string::npos) << outcome.err;
    EXPECT_TRUE(fs::is_symlink(m_device / "registry.reg"));
    EXPECT_EQ(ReadTextFile(full / "device.reg"), m_registry);
    Unmount(full.string());
}

TEST_F(UpdaterHostFaultTest, AJournalOnAFullDiskFailsTheRun)
{
    SKIP_WITHOUT_MOUNT_NAMESPACE();
    fs::path full = m_root / "full";
    ASSERT_NO_FATAL_FAILURE(MountFullDisk(full));
    ASSERT_NO_FATAL_FAILURE(FillUp(full));
    std::ofstream(full / "fill", std::ios::app) << std::string(4096, 'f');   // not even a page left

    ProgramOutcome outcome = RunUpdater({"--journal", (full / "journal.jsonl").string()});

    EXPECT_EQ(outcome.nStatus, EXIT_HOST_FAULT) << outcome.err;
    EXPECT_NE(outcome.err.find("msk-updater: host fault: " + (full / "journal.jsonl").string() +
                               ": cannot write the journal: No space left on device"),
              std::string::npos)
        << outcome.err;
    Unmount(full.string());
}

// With too few open files the device's lookups fail; the host's shortage is told as itself, not
// as a package the device did not find, and ends the run where it met it, with no --timeout too.
TEST_F(UpdaterHostFaultTest, TooFewOpenFilesAreToldAsTheHosts)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "skipped under the sanitizers: their own checks need open files the limit leaves none of";
#endif
    std::string journal = (fs::path(m_folder.Path()) / "journal.jsonl").string();
    std::vector<std::string> argv = {"/bin/sh", "-c", "ulimit -n 10 && exec \"$@\"", "sh", kBin + "/msk-updater",
                                     "--device", m_device.string(), "--press", "ok", "--journal", journal};
    ProgramOutcome outcome = RunProgram(argv);

    EXPECT_EQ(outcome.nStatus, EXIT_HOST_FAULT) << outcome.err;
    EXPECT_NE(outcome.err.find("msk-updater: the host ran short of what the device needed: stopped "),
              std::string::npos)
        << outcome.err;
    EXPECT_NE(outcome.err.find("msk-updater: host fault: the host ran out of open files"), std::string::npos)
        << outcome.err;
    EXPECT_EQ(outcome.err.find("timed out"), std::string::npos) << outcome.err;
    EXPECT_NE(ReadTextFile(journal).find("{\"event\":\"outcome\""), std::string::npos);
}

// A temporary of the write-back that a killed run left, however new, is gone once a run holds
// the device.
TEST_F(UpdaterHostFaultTest, ARunRemovesTheWriteBackAKilledRunLeft)
{
    std::ofstream(m_device / "registry.reg.k1LLed", std::ios::binary) << m_registry.substr(0, 100);
    fs::remove(m_device / "fs/SDMMC/QAVApp.msk");

    ProgramOutcome outcome = RunUpdater({}, "1");

    EXPECT_EQ(outcome.nStatus, 3) << outcome.err;
    EXPECT_FALSE(fs::exists(m_device / "registry.reg.k1LLed"));
    EXPECT_EQ(ReadTextFile(m_device / "registry.reg"), m_registry);
}

}  // namespace
