// The whole road through the built programs: msk packs the example application, msk-updater
// installs it on a copy of the example device and asks for the restart. Real clock: each run
// takes a few seconds (three ticks of 500 ms and the pause before the result).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/ProgramRun.h"
#include "support/TempFolder.h"

namespace fs = std::filesystem;

namespace {

// Every test works on its own temporary copy of the example device: SetUp copies the tree and lets
// msk write the package into the copy's card folder, and RunUpdater then runs msk-updater and
// keeps the outcome in m_updater. The run is judged from outside, by the exit status, the journal
// file, and the files and registry text left in the device folder. What a test changes in the
// package or the old application has to be changed before RunUpdater, and Events, Fields and
// Output tell something only after it.
const std::string kBin = MSK_BIN_DIR;
const std::string kExamples = std::string(MSK_SOURCE_DIR) + "/examples";

class UpdaterRoadTest : public testing::Test {
protected:
    void SetUp() override
    {
        // With an empty path, m_dir / "device" would be the relative path "device" and the copy
        // would land in the current folder. A fatal failure in SetUp also keeps the test body from
        // running.
        ASSERT_FALSE(m_folder.Path().empty());
        m_dir = m_folder.Path();
        m_device = m_dir / "device";
        fs::copy(kExamples + "/device", m_device, fs::copy_options::recursive);
        // Packing comes after the copy because the package is written into the copied card folder,
        // which does not exist before.
        std::vector<std::string> create = {kBin + "/msk", "create", "-o", Package().string(),
                                           kExamples + "/package"};
        ProgramOutcome packed = RunProgram(create);
        ASSERT_EQ(packed.nStatus, 0) << packed.out << packed.err;
    }

    fs::path Package() const { return m_device / "fs/SDMMC/QAVApp.msk"; }
    fs::path App() const { return m_device / "fs/ResidentFlash2/APP"; }

    // The updater's exit status; Output() gives what it wrote.
    int RunUpdater(const std::string& press)
    {
        // The journal lies beside the device copy, not in it, so it is no part of the tree being
        // updated. The two window titles come back in the journal as close requests, in the order
        // given here.
        m_updater = RunProgram({kBin + "/msk-updater", "--device", m_device.string(), "--window",
                                "MUSIC_TEZ", "--window", "BT_TEZ", "--press", press, "--timeout",
                                "30", "--journal", (m_dir / "journal.jsonl").string()});
        return m_updater.nStatus;
    }

    std::vector<JournalLine> Journal() const
    {
        return ParseJournal(ReadTextFile(m_dir / "journal.jsonl"));
    }

    std::vector<std::string> Events() const
    {
        // Repeated events are kept in journal order, so comparing the whole list checks both the
        // order and the number of events.
        std::vector<std::string> names;
        for (const JournalLine& event : Journal())
            names.push_back(event.event);
        return names;
    }

    std::vector<std::string> Fields(const std::string& event, const std::string& name) const
    {
        // One value for each event of that name, in journal order. A comparison with a one-element
        // list therefore also proves that the event happened exactly once; an event that never
        // happened gives an empty list.
        std::vector<std::string> values;
        for (const JournalLine& entry : Journal()) {
            if (entry.event == event)
                values.push_back(entry.Field(name));
        }
        return values;
    }

    std::string Output() const { return m_updater.out + m_updater.err; }

    TempFolder m_folder{"msk-road"};
    fs::path m_dir;
    fs::path m_device;
    ProgramOutcome m_updater;
};

TEST_F(UpdaterRoadTest, ExampleDeviceIsUpdatedAndRestarted)
{
    ASSERT_EQ(RunUpdater("ok"), 0) << Output();

    // The order matters: the settings (registry, copy, calibration) follow the last status, and
    // the outcome is written after the restart request, which makes it the final entry.
    EXPECT_EQ(Events(), (std::vector<std::string>{"close-request", "close-request", "status",
                                                  "status", "status", "registry-delete", "copy",
                                                  "calibrate", "result", "restart", "outcome"}));
    EXPECT_EQ(Fields("close-request", "title"), (std::vector<std::string>{"MUSIC_TEZ", "BT_TEZ"}));
    EXPECT_EQ(Fields("status", "text"),
              (std::vector<std::string>{"Finding the SD card ...",
                                        "Finding the application  packet ...",
                                        "Application Updating ..."}));
    // The four backslashes of the literal are two in the string, because the journal's value is
    // compared in its escaped form.
    EXPECT_EQ(Fields("registry-delete", "key"),
              std::vector<std::string>{"HKEY_CURRENT_USER\\\\OEM\\\\ShellEx"});
    EXPECT_EQ(Fields("registry-delete", "deleted"), std::vector<std::string>{"true"});
    EXPECT_EQ(Fields("copy", "copied"), std::vector<std::string>{"true"});
    EXPECT_EQ(Fields("result", "message"),
              std::vector<std::string>{"Update Application OK. Please remove the sdcard !"});
    EXPECT_EQ(Fields("result", "button"), std::vector<std::string>{"OK"});

    // The package has no stale.log, so its absence shows that the old folder was cleared and not
    // just written over.
    EXPECT_FALSE(fs::exists(App() / "stale.log"));
    EXPECT_EQ(ReadTextFile(App() / "readme.txt"),
              ReadTextFile(kExamples + "/package/APP/readme.txt"));
    EXPECT_EQ(ReadTextFile(App() / "bin/logo.bin"),
              ReadTextFile(kExamples + "/package/APP/bin/logo.bin"));
    EXPECT_EQ(ReadTextFile(App() / "config/settings.ini"),
              ReadTextFile(kExamples + "/package/APP/config/settings.ini"));
    // This file is compared with the one on the card, not with the package: it is what the copy
    // event stands for.
    EXPECT_EQ(ReadTextFile(App() / "config/FactoryConfig.xml"),
              ReadTextFile(kExamples + "/device/fs/SDMMC/FactoryConfig.xml"));

    std::string registry = ReadTextFile(m_device / "registry.reg");
    // The closing bracket ties the search to this key's own header line. The searches after it
    // check that the neighbouring keys and values survived the deletion.
    EXPECT_EQ(registry.find("[HKEY_CURRENT_USER\\OEM\\ShellEx]"), std::string::npos) << registry;
    EXPECT_NE(registry.find("[HKEY_CURRENT_USER\\OEM\\Backlight]"), std::string::npos) << registry;
    EXPECT_NE(registry.find("\"Level\"=dword:00000005"), std::string::npos) << registry;
    EXPECT_NE(registry.find("[HKEY_LOCAL_MACHINE\\System\\StorageManager\\Profiles\\SDMemory]"),
              std::string::npos) << registry;
    EXPECT_NE(registry.find("\"Folder\"=\"SDMMC\""), std::string::npos) << registry;
}

TEST_F(UpdaterRoadTest, DamagedPackageIsReportedAndTheDeviceStillRestarts)
{
    std::string image = ReadTextFile(Package());
    // XOR with a non-zero value changes the byte whatever it was. The length and everything before
    // the last byte stay as packed, so the update starts normally and fails late.
    image.back() ^= 0x5A;    // inside the last block's zlib stream
    // The temporary stream is closed at the end of this statement, so the whole image is on disk
    // before the updater starts.
    std::ofstream(Package(), std::ios::binary | std::ios::trunc) << image;

    ASSERT_EQ(RunUpdater("cancel"), 4) << Output();

    EXPECT_EQ(Fields("result", "message"),
              std::vector<std::string>{"Update Application Error. Please Update Again !"});
    EXPECT_EQ(Fields("result", "button"), std::vector<std::string>{"EXIT"});
    std::vector<std::string> events = Events();
    // The size is unsigned: with fewer than two events, size() - 2 would wrap round to a huge
    // index.
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[events.size() - 2], "restart");
    EXPECT_EQ(Fields("outcome", "result"), std::vector<std::string>{"failed"});
    // A failed update leaves the device settings alone, so there is no calibration and the ShellEx
    // key is still there, although the old application has already been cleared.
    EXPECT_EQ(std::count(events.begin(), events.end(), "calibrate"), 0);
    EXPECT_FALSE(fs::exists(App() / "stale.log"));
    std::string registry = ReadTextFile(m_device / "registry.reg");
    EXPECT_NE(registry.find("[HKEY_CURRENT_USER\\OEM\\ShellEx]"), std::string::npos) << registry;
}

TEST_F(UpdaterRoadTest, ReadOnlyOldApplicationIsReplaced)
{
    for (const char* file : {"readme.txt", "stale.log", "config/settings.ini"})
        fs::permissions(App() / file, fs::perms::owner_read);
    // On POSIX, deleting a file needs write permission on its folder, not on the file. For an
    // ordinary user settings.ini therefore cannot go until this folder is made writable again; the
    // exec bit stays so that the folder can still be entered.
    fs::permissions(App() / "config", fs::perms::owner_read | fs::perms::owner_exec);

    ASSERT_EQ(RunUpdater("ok"), 0) << Output();

    EXPECT_EQ(Fields("result", "message"),
              std::vector<std::string>{"Update Application OK. Please remove the sdcard !"});
    EXPECT_FALSE(fs::exists(App() / "stale.log"));
    EXPECT_EQ(ReadTextFile(App() / "config/settings.ini"),
              ReadTextFile(kExamples + "/package/APP/config/settings.ini"));
}

}  // namespace
