/*
 * Checks how the update dialog derives the card folder from the Folder value in the registry.
 * Small helpers build the text of a registry file, and the fixtures hand it to the device by
 * overriding RegistryText. The parameterised test compares the folder before and after the dialog
 * has run; a second fixture calls ReadSdFolderName directly to pin down its buffer rules.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "app/UpdaterTest.h"

namespace {

const char REGISTRY_HEADER[] = "Windows Registry Editor Version 5.00\r\n\r\n";
const char SD_MEMORY_SECTION[] =
    "[HKEY_LOCAL_MACHINE\\System\\StorageManager\\Profiles\\SDMemory]\r\n";

// The data is placed after the equals sign unchanged, so the caller supplies the quotes or the
// type prefix, as in hex: or dword:.
std::string FolderValue(const std::string& data)
{
    return std::string(REGISTRY_HEADER) + SD_MEMORY_SECTION + "\"Folder\"=" + data + "\r\n";
}

// Nothing is escaped here. A backslash in the value has to be doubled in the file, and so written
// four times in a C++ literal, as KeptAsItIs does.
std::string TextValue(const std::string& text)
{
    return FolderValue("\"" + text + "\"");
}

// A binary value of exactly these bytes: no terminator unless the bytes hold one.
std::string BinaryValue(const std::string& bytes)
{
    std::string hex = "hex:";
    for (size_t i = 0; i < bytes.size(); ++i) {
        // Room for a comma, two hex digits and the terminator. The cast below keeps a byte of 0x80
        // or more from being sign-extended to eight digits. The bytes 'S' and 0 come out as
        // hex:53,00.
        char pair[4];
        snprintf(pair, sizeof pair, "%s%02x", i ? "," : "", (unsigned char)bytes[i]);
        hex += pair;
    }
    return FolderValue(hex);
}

// UTF-16LE bytes of n times 'x', without a terminator.
std::string UnterminatedUnits(size_t n)
{
    std::string bytes;
    // The length is given explicitly because a string built from the bare literal would stop at
    // the zero byte and lose half of each unit.
    for (size_t i = 0; i < n; ++i)
        bytes += std::string("x\0", 2);
    return bytes;
}

struct FolderCase {
    const char* name;
    std::string registry;       // registry.reg; empty: none
    std::u16string expected;
};

class SdFolderTest : public UpdaterTest, public testing::WithParamInterface<FolderCase> {
protected:
    std::string RegistryText() const override { return GetParam().registry; }
};

TEST_P(SdFolderTest, SettlesTheCardFolderFromTheRegistry)
{
    CUpdateDlg dlg;
    // The default is in place from construction on, and it is what remains when the value is
    // absent or refused.
    EXPECT_EQ(Text(dlg.m_strSdFolder), u"\\SDMMC") << "before the dialog is shown";

    RunUntil(dlg, 100);

    EXPECT_EQ(Text(dlg.m_strSdFolder), GetParam().expected);
}

// The length cases meet at one limit: data below 1024 bytes is accepted. 510 units and a
// terminator make 1022 bytes and pass, and 511 units with a stray byte make 1023 and pass; 511
// units with a terminator, or 512 without one, make 1024 and fall back to the default. The dword
// 0x41 is stored as the bytes 41 00 00 00, which read as the text "A".
INSTANTIATE_TEST_SUITE_P(
    Values, SdFolderTest,
    testing::Values(
        FolderCase{"NoRegistry", "", u"\\SDMMC"},
        FolderCase{"NoValue", std::string(REGISTRY_HEADER) + SD_MEMORY_SECTION, u"\\SDMMC"},
        FolderCase{"StorageCard", TextValue("Storage Card"), u"\\Storage Card"},
        FolderCase{"KeptAsItIs", TextValue(" SD\\\\Card\\\\ "), u"\\ SD\\Card\\ "},
        FolderCase{"Empty", TextValue(""), u"\\"},
        FolderCase{"LongestAccepted", TextValue(std::string(510, 'x')), u"\\" + std::u16string(510, u'x')},
        FolderCase{"TooLong", TextValue(std::string(511, 'x')), u"\\SDMMC"},
        FolderCase{"NoTerminator", BinaryValue(std::string("S\0D\0", 4)), u"\\SD"},
        FolderCase{"HalfUnitAtTheEnd", BinaryValue(std::string("S\0D\0X", 5)), u"\\SD"},
        FolderCase{"UpToTheFirstZero", BinaryValue(std::string("S\0\0\0X\0\0\0", 8)), u"\\S"},
        FolderCase{"UnterminatedJustShortOfTheBuffer", BinaryValue(UnterminatedUnits(511) + "x"),
                   u"\\" + std::u16string(511, u'x')},
        FolderCase{"UnterminatedFillingTheBuffer", BinaryValue(UnterminatedUnits(512)), u"\\SDMMC"},
        FolderCase{"TypeIsNotChecked", FolderValue("dword:00000041"), u"\\A"}),
    [](const testing::TestParamInfo<FolderCase>& info) { return info.param.name; });

class ReadSdFolderNameTest : public UpdaterTest {
protected:
    std::string RegistryText() const override { return TextValue("ab"); }
};

TEST_F(ReadSdFolderNameTest, RefusesABufferThatCannotHoldTheName)
{
    CUpdateDlg dlg;
    // The fill character makes every write visible, including one past the end of the name.
    WCHAR sz[8] = {u'?', u'?', u'?', u'?', u'?', u'?', u'?', u'?'};

    EXPECT_FALSE(dlg.ReadSdFolderName(nullptr, sizeof sz));
    EXPECT_FALSE(dlg.ReadSdFolderName(sz, 0));
    EXPECT_FALSE(dlg.ReadSdFolderName(sz, 6)) << "\"ab\" and its terminator need 6 bytes";
    // The size counts bytes, and it must exceed the stored data: "ab" with its terminator takes 6
    // bytes, so 6 is refused and 7 is enough.
    EXPECT_TRUE(dlg.ReadSdFolderName(sz, 7));
    EXPECT_EQ(std::u16string(sz), u"ab");
    EXPECT_EQ(sz[3], u'?') << "nothing is written past the name";
}

}  // namespace
