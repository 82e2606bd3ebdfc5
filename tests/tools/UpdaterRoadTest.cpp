// The whole road through the built programs: msk packs the example application, msk-updater
// installs it on a copy of the example device and asks for the restart. Real clock: each run
// takes a few seconds (three ticks of 500 ms and the pause before the result).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

const std::string kBin = MSK_BIN_DIR;
const std::string kExamples = std::string(MSK_SOURCE_DIR) + "/examples";

std::string ReadText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs a program with standard input empty and its output in outputPath; its exit status,
// or -1 when it did not exit normally.
int RunProgram(const std::vector<std::string>& args, const std::string& outputPath)
{
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outputPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    int error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
        return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// One journal line: its event and its fields as the text between the quotes (or true/false).
struct JournalEvent {
    std::string event;
    std::string Field(const std::string& name) const
    {
        std::smatch match;
        std::regex value("\"" + name + "\":(\"((?:[^\"\\\\]|\\\\.)*)\"|true|false)");
        if (!std::regex_search(line, match, value))
            return "<none>";
        return match[2].matched ? match[2].str() : match[1].str();
    }
    std::string line;
};

class UpdaterRoadTest : public testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "msk-road-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
        m_device = m_dir / "device";
        fs::copy(kExamples + "/device", m_device, fs::copy_options::recursive);
        std::vector<std::string> create = {kBin + "/msk", "create", "-o", Package().string(),
                                           kExamples + "/package"};
        ASSERT_EQ(RunProgram(create, (m_dir / "msk.out").string()), 0)
            << ReadText(m_dir / "msk.out");
    }

    void TearDown() override
    {
        std::error_code ignored;
        // Read-only folders left by a test must not stop the clean-up.
        for (auto it = fs::recursive_directory_iterator(m_dir, ignored);
             it != fs::recursive_directory_iterator(); it.increment(ignored))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(m_dir, ignored);
    }

    fs::path Package() const { return m_device / "fs/SDMMC/QAVApp.msk"; }
    fs::path App() const { return m_device / "fs/ResidentFlash2/APP"; }

    int RunUpdater(const std::string& press)
    {
        return RunProgram({kBin + "/msk-updater", "--device", m_device.string(), "--window",
                           "MUSIC_TEZ", "--window", "BT_TEZ", "--press", press, "--timeout", "30",
                           "--journal", (m_dir / "journal.jsonl").string()},
                          (m_dir / "updater.out").string());
    }

    std::vector<JournalEvent> Journal() const
    {
        std::vector<JournalEvent> events;
        std::istringstream lines(ReadText(m_dir / "journal.jsonl"));
        std::regex name("^\\{\"event\":\"([^\"]+)\"");
        for (std::string line; std::getline(lines, line);) {
            std::smatch match;
            if (std::regex_search(line, match, name))
                events.push_back({match[1], line});
        }
        return events;
    }

    std::vector<std::string> Events() const
    {
        std::vector<std::string> names;
        for (const JournalEvent& event : Journal())
            names.push_back(event.event);
        return names;
    }

    std::vector<std::string> Fields(const std::string& event, const std::string& name) const
    {
        std::vector<std::string> values;
        for (const JournalEvent& entry : Journal()) {
            if (entry.event == event)
                values.push_back(entry.Field(name));
        }
        return values;
    }

    std::string Output() const { return ReadText(m_dir / "updater.out"); }

    fs::path m_dir;
    fs::path m_device;
};

TEST_F(UpdaterRoadTest, ExampleDeviceIsUpdatedAndRestarted)
{
    ASSERT_EQ(RunUpdater("ok"), 0) << Output();

    EXPECT_EQ(Events(), (std::vector<std::string>{"close-request", "close-request", "status",
                                                  "status", "status", "registry-delete", "copy",
                                                  "calibrate", "result", "restart"}));
    EXPECT_EQ(Fields("close-request", "title"), (std::vector<std::string>{"MUSIC_TEZ", "BT_TEZ"}));
    EXPECT_EQ(Fields("status", "text"),
              (std::vector<std::string>{"Finding the SD card ...",
                                        "Finding the application  packet ...",
                                        "Application Updating ..."}));
    EXPECT_EQ(Fields("registry-delete", "key"),
              std::vector<std::string>{"HKEY_CURRENT_USER\\\\OEM\\\\ShellEx"});
    EXPECT_EQ(Fields("registry-delete", "deleted"), std::vector<std::string>{"true"});
    EXPECT_EQ(Fields("copy", "copied"), std::vector<std::string>{"true"});
    EXPECT_EQ(Fields("result", "message"),
              std::vector<std::string>{"Update Application OK. Please remove the sdcard !"});
    EXPECT_EQ(Fields("result", "button"), std::vector<std::string>{"OK"});

    EXPECT_FALSE(fs::exists(App() / "stale.log"));
    EXPECT_EQ(ReadText(App() / "readme.txt"), ReadText(kExamples + "/package/APP/readme.txt"));
    EXPECT_EQ(ReadText(App() / "bin/logo.bin"), ReadText(kExamples + "/package/APP/bin/logo.bin"));
    EXPECT_EQ(ReadText(App() / "config/settings.ini"),
              ReadText(kExamples + "/package/APP/config/settings.ini"));
    EXPECT_EQ(ReadText(App() / "config/FactoryConfig.xml"),
              ReadText(kExamples + "/device/fs/SDMMC/FactoryConfig.xml"));

    std::string registry = ReadText(m_device / "registry.reg");
    EXPECT_EQ(registry.find("[HKEY_CURRENT_USER\\OEM\\ShellEx]"), std::string::npos) << registry;
    EXPECT_NE(registry.find("[HKEY_CURRENT_USER\\OEM\\Backlight]"), std::string::npos) << registry;
    EXPECT_NE(registry.find("\"Level\"=dword:00000005"), std::string::npos) << registry;
    EXPECT_NE(registry.find("[HKEY_LOCAL_MACHINE\\System\\StorageManager\\Profiles\\SDMemory]"),
              std::string::npos) << registry;
    EXPECT_NE(registry.find("\"Folder\"=\"SDMMC\""), std::string::npos) << registry;
}

TEST_F(UpdaterRoadTest, DamagedPackageIsReportedAndTheDeviceStillRestarts)
{
    std::string image = ReadText(Package());
    image.back() ^= 0x5A;    // inside the last block's zlib stream
    std::ofstream(Package(), std::ios::binary | std::ios::trunc) << image;

    ASSERT_EQ(RunUpdater("cancel"), 0) << Output();

    EXPECT_EQ(Fields("result", "message"),
              std::vector<std::string>{"Update Application Error. Please Update Again !"});
    EXPECT_EQ(Fields("result", "button"), std::vector<std::string>{"EXIT"});
    EXPECT_EQ(Events().back(), "restart");
    std::vector<std::string> events = Events();
    EXPECT_EQ(std::count(events.begin(), events.end(), "calibrate"), 0);
    EXPECT_FALSE(fs::exists(App() / "stale.log"));
    std::string registry = ReadText(m_device / "registry.reg");
    EXPECT_NE(registry.find("[HKEY_CURRENT_USER\\OEM\\ShellEx]"), std::string::npos) << registry;
}

TEST_F(UpdaterRoadTest, ReadOnlyOldApplicationIsReplaced)
{
    for (const char* file : {"readme.txt", "stale.log", "config/settings.ini"})
        fs::permissions(App() / file, fs::perms::owner_read);
    fs::permissions(App() / "config", fs::perms::owner_read | fs::perms::owner_exec);

    ASSERT_EQ(RunUpdater("ok"), 0) << Output();

    EXPECT_EQ(Fields("result", "message"),
              std::vector<std::string>{"Update Application OK. Please remove the sdcard !"});
    EXPECT_FALSE(fs::exists(App() / "stale.log"));
    EXPECT_EQ(ReadText(App() / "config/settings.ini"),
              ReadText(kExamples + "/package/APP/config/settings.ini"));
}

}  // namespace
