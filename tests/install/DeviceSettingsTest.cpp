// The device settings applied after a good installation, each of them failing on its own.
#include <string>
#include <vector>

#include "UpdateDeviceTest.h"
#include "platform/emulator/device/Device.h"

namespace {

const char kCardConfig[] = "<FactoryConfig><Region>EU</Region></FactoryConfig>\n";
const char16_t kShellEx[] = u"OEM\\ShellEx";
const char kCard[] = "SDMMC\\FactoryConfig.xml";
const char kConfig[] = "ResidentFlash2\\APP\\config";
const char kInstalled[] = "ResidentFlash2\\APP\\config\\FactoryConfig.xml";

// WithCalibration leaves the emulated library as the fixture set it up; the test acts only on the
// other two values.
enum class CoreLibrary { WithCalibration, WithoutExport, Missing };

struct SettingsCase {
    const char* name;
    bool bShellExKey;
    const char* cardConfig;         // where the factory configuration lies; nullptr: nowhere
    const char* configFolder;       // the installed configuration folder; nullptr: none
    bool bOldCopy;                  // a FactoryConfig.xml from before is in that folder
    CoreLibrary core;
    // Kept apart from cardConfig because a source alone is not enough: without the configuration
    // folder no copy is expected.
    const char* installedCopy;      // where the copy is expected; nullptr: no copy
    // Lists attempts, not successes: "registry-delete" and "copy" are expected even in rows where
    // they fail.
    std::vector<std::string> actions;
};

void PrintTo(const SettingsCase& row, std::ostream* os) { *os << row.name; }

class DeviceSettingsTest : public UpdateDeviceTest,
                           public testing::WithParamInterface<SettingsCase> {
protected:
    // Takes the ShellEx section out of the registry text for rows that want the key missing.
    std::string RegistryText() const override
    {
        std::string text = UpdateDeviceTest::RegistryText();
        if (!GetParam().bShellExKey) {
            size_t start = text.find("[HKEY_CURRENT_USER\\OEM\\ShellEx]");
            // Cuts from one section header up to the next one named here, so anything between the
            // two goes as well. Both headers must be in the text in this order; if the first is
            // missing, erase throws.
            text.erase(start, text.find("[HKEY_CURRENT_USER\\OEM\\Backlight]") - start);
        }
        return text;
    }
};

TEST_P(DeviceSettingsTest, EachSettingIsAppliedOrSkippedOnItsOwn)
{
    const SettingsCase& row = GetParam();
    // Creates the application folder but not its configuration folder, so "NoConfigFolder" lacks
    // only the latter.
    WriteHostFile("ResidentFlash2\\APP\\main.exe", "new");
    if (row.cardConfig)
        WriteHostFile(row.cardConfig, kCardConfig);
    if (row.configFolder) {
        MakeHostFolder(row.configFolder);
        if (row.bOldCopy)
            WriteHostFile(std::string(row.configFolder) + "\\FactoryConfig.xml", "old");
    }
    // These are two different failures: here the library is still there but lacks the function,
    // below the library itself is gone. Both must leave out the calibration and keep the other two
    // steps.
    if (row.core == CoreLibrary::WithoutExport)
        emu::Device::SetModuleExport(u"coredll.dll", "TouchCalibrate", nullptr);
    if (row.core == CoreLibrary::Missing)
        emu::Device::RemoveModule(u"coredll.dll");

    CUpdateDlg dialog;
    dialog.ApplyDeviceSettings();

    // The order counts too: registry, then copy, then calibration.
    EXPECT_EQ(JournalActions(), row.actions);
    // A missing key gives "false" here while the later actions are still expected, so a failed
    // step must not end the sequence.
    EXPECT_EQ(JournalTexts("registry-delete", "deleted"),
              std::vector<std::string>{row.bShellExKey ? "true" : "false"});
    EXPECT_EQ(JournalTexts("copy", "copied"),
              std::vector<std::string>{row.installedCopy ? "true" : "false"});
    // The key has to be gone in every row, while its neighbour under the same parent and a key in
    // the other root stay.
    EXPECT_FALSE(emu::Device::RegistryKeyExists(HKEY_CURRENT_USER, kShellEx));
    EXPECT_TRUE(emu::Device::RegistryKeyExists(HKEY_CURRENT_USER, u"OEM\\Backlight"));
    EXPECT_TRUE(emu::Device::RegistryKeyExists(HKEY_LOCAL_MACHINE,
                                               u"System\\StorageManager\\Profiles\\SDMemory"));
    if (row.installedCopy) {
        // The whole content is compared, so an "old" file left in place fails the
        // "OldCopyReplaced" row.
        EXPECT_EQ(ReadHostFile(row.installedCopy), kCardConfig);
    } else if (row.configFolder) {
        EXPECT_EQ(HostExists(std::string(row.configFolder) + "\\FactoryConfig.xml"), row.bOldCopy);
    } else {
        // A copy without a target must not create the configuration folder.
        EXPECT_FALSE(HostExists(kConfig));
    }
    // Applying the settings must not mark the update as successful.
    EXPECT_EQ(dialog.m_bUpdateOk, FALSE);
}

// These two lists stand before the table because its rows copy them during static initialization,
// which runs in the order of definition.
const std::vector<std::string> kAll = {"registry-delete", "copy", "calibrate"};
const std::vector<std::string> kNoCalibration = {"registry-delete", "copy"};

// Each row after the first changes one condition of "AllThree". A file under another card name is
// not picked up, while a configuration folder spelled "Config" is found and keeps its spelling.
INSTANTIATE_TEST_SUITE_P(Devices, DeviceSettingsTest, testing::Values(
    SettingsCase{"AllThree", true, kCard, kConfig, false, CoreLibrary::WithCalibration,
                 kInstalled, kAll},
    SettingsCase{"NoShellExKey", false, kCard, kConfig, false, CoreLibrary::WithCalibration,
                 kInstalled, kAll},
    SettingsCase{"NoFactoryConfigOnTheCard", true, nullptr, kConfig, false,
                 CoreLibrary::WithCalibration, nullptr, kAll},
    SettingsCase{"FactoryConfigOnlyUnderAnotherCardName", true, "Storage Card\\FactoryConfig.xml",
                 kConfig, false, CoreLibrary::WithCalibration, nullptr, kAll},
    SettingsCase{"NoConfigFolder", true, kCard, nullptr, false, CoreLibrary::WithCalibration,
                 nullptr, kAll},
    SettingsCase{"ConfigFolderSpelledOtherwise", true, kCard, "ResidentFlash2\\APP\\Config", false,
                 CoreLibrary::WithCalibration, "ResidentFlash2\\APP\\Config\\FactoryConfig.xml",
                 kAll},
    SettingsCase{"OldCopyReplaced", true, kCard, kConfig, true, CoreLibrary::WithCalibration,
                 kInstalled, kAll},
    SettingsCase{"CoreLibraryWithoutCalibration", true, kCard, kConfig, false,
                 CoreLibrary::WithoutExport, kInstalled, kNoCalibration},
    SettingsCase{"NoCoreLibrary", true, kCard, kConfig, false, CoreLibrary::Missing, kInstalled,
                 kNoCalibration}),
    [](const testing::TestParamInfo<SettingsCase>& info) { return std::string(info.param.name); });

// Key handles are handed out in rising order. The handles between one opened just before the
// settings and one opened during the calibration are the settings' own: whether one of them
// still reaches HKEY_CURRENT_USER tells whether the settings' key is open.
class SettingsKeyTest : public UpdateDeviceTest {
protected:
    // Returns an open handle, which the caller has to close.
    static HKEY OpenCurrentUser()
    {
        HKEY hKey = NULL;
        EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"", 0, KEY_READ, &hKey), ERROR_SUCCESS);
        return hKey;
    }

    // Whether a handle strictly between the two opens a key below HKEY_CURRENT_USER.
    static bool AnyReachesCurrentUser(HKEY hLow, HKEY hHigh)
    {
        bool bReaches = false;
        // Both ends are left out: between handles 5 and 8 only 6 and 7 are tried.
        for (uintptr_t n = (uintptr_t)hLow + 1; n < (uintptr_t)hHigh; ++n) {
            HKEY hKey = NULL;
            // A closed handle makes this fail, and so does an open one that has no such key below
            // it. The handles opened by this call are numbered above hHigh, which was opened
            // earlier, so the search can't meet its own.
            if (RegOpenKeyExW((HKEY)n, u"OEM\\Backlight", 0, KEY_READ, &hKey) == ERROR_SUCCESS) {
                RegCloseKey(hKey);
                bReaches = true;
            }
        }
        return bReaches;
    }

    static INT_PTR ProbeDuringCalibration()
    {
        // Has to be opened before the search, because it is the upper end of the range. It stays
        // open for the test to close.
        s_hDuring = OpenCurrentUser();
        s_bOpenDuring = AnyReachesCurrentUser(s_hBefore, s_hDuring);
        return TRUE;
    }

    // Static because the calibration is installed as a plain function pointer, which carries no
    // object.
    static HKEY s_hBefore;
    static HKEY s_hDuring;
    static bool s_bOpenDuring;
};

HKEY SettingsKeyTest::s_hBefore;
HKEY SettingsKeyTest::s_hDuring;
bool SettingsKeyTest::s_bOpenDuring;

TEST_F(SettingsKeyTest, TheKeyIsClosedOnlyAfterTheCalibrationHasReturned)
{
    emu::Device::SetModuleExport(u"coredll.dll", "TouchCalibrate", &ProbeDuringCalibration);
    s_hBefore = OpenCurrentUser();
    // Only the number is needed, as the lower end of the range. With rising handles it isn't given
    // out again.
    RegCloseKey(s_hBefore);
    // Null until the calibration has run, which is how the test can tell that it was called at
    // all.
    s_hDuring = NULL;
    s_bOpenDuring = false;

    CUpdateDlg dialog;
    dialog.ApplyDeviceSettings();

    // Stops here when there is no upper handle, since closing it and searching the range would
    // then mean nothing.
    ASSERT_NE(s_hDuring, nullptr) << "the calibration did not run";
    RegCloseKey(s_hDuring);
    EXPECT_TRUE(s_bOpenDuring);
    // Searches the same range as during the calibration. A handle that worked then and fails now
    // was closed in between, after the calibration had returned.
    EXPECT_FALSE(AnyReachesCurrentUser(s_hBefore, s_hDuring));
}

}  // namespace
