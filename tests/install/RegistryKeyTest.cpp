// The registry key wrapper: one open key, deleted sub keys through it, closed with it.
#include "UpdateDeviceTest.h"
#include "install/RegistryKey.h"
#include "platform/emulator/device/Device.h"

namespace {

class RegistryKeyTest : public UpdateDeviceTest {};

TEST_F(RegistryKeyTest, AnEmptySubKeyOpensTheRootItself)
{
    CRegistryKey currentUser(HKEY_CURRENT_USER, u"");

    ASSERT_NE(currentUser.m_hKey, nullptr);
    EXPECT_TRUE(currentUser.DeleteSubKey(u"OEM\\ShellEx"));
    EXPECT_FALSE(currentUser.DeleteSubKey(u"OEM\\ShellEx"));
    EXPECT_EQ(JournalTexts("registry-delete", "deleted"),
              (std::vector<std::string>{"true", "false"}));
    EXPECT_EQ(JournalTexts("registry-delete", "key"),
              (std::vector<std::string>{"HKEY_CURRENT_USER\\OEM\\ShellEx",
                                        "HKEY_CURRENT_USER\\OEM\\ShellEx"}));
    EXPECT_TRUE(emu::Device::RegistryKeyExists(HKEY_CURRENT_USER, u"OEM\\Backlight"));
}

TEST_F(RegistryKeyTest, AKeyThatDidNotOpenDeletesNothingAndAsksNothing)
{
    CRegistryKey missing(HKEY_CURRENT_USER, u"No\\Such\\Key");

    EXPECT_EQ(missing.m_hKey, nullptr);
    EXPECT_FALSE(missing.DeleteSubKey(u"OEM\\ShellEx"));
    EXPECT_TRUE(JournalEvents("registry-delete").empty());
    EXPECT_TRUE(emu::Device::RegistryKeyExists(HKEY_CURRENT_USER, u"OEM\\ShellEx"));
}

TEST_F(RegistryKeyTest, TheKeyIsClosedWithTheWrapper)
{
    HKEY hKey = NULL;
    {
        CRegistryKey oem(HKEY_CURRENT_USER, u"OEM");
        hKey = oem.m_hKey;
        ASSERT_NE(hKey, nullptr);
    }
    EXPECT_NE(RegCloseKey(hKey), ERROR_SUCCESS);
}

}  // namespace
