// The core library's string helpers.
#include "platform/emulator/device/TextCodec.h"
#include "platform/winapi.h"

#include <gtest/gtest.h>

#include <string>

namespace {

int Sign(int n)
{
    return (n > 0) - (n < 0);
}

struct CompareCase {
    const char16_t* a;
    const char16_t* b;
    int exact;
    int noCase;
};

class CompareTest : public testing::TestWithParam<CompareCase> {};

TEST_P(CompareTest, OrdersUnitByUnit)
{
    EXPECT_EQ(Sign(lstrcmpW(GetParam().a, GetParam().b)), GetParam().exact);
    EXPECT_EQ(Sign(lstrcmpiW(GetParam().a, GetParam().b)), GetParam().noCase);
    EXPECT_EQ(Sign(lstrcmpW(GetParam().b, GetParam().a)), -GetParam().exact);
    EXPECT_EQ(Sign(lstrcmpiW(GetParam().b, GetParam().a)), -GetParam().noCase);
}

INSTANTIATE_TEST_SUITE_P(Texts, CompareTest, testing::Values(
    CompareCase{u"APP", u"APP", 0, 0},
    CompareCase{u"APP", u"app", -1, 0},
    CompareCase{u"QAVApp.msk", u"qavapp.MSK", -1, 0},
    CompareCase{u"app", u"apps", -1, -1},
    CompareCase{u"", u"a", -1, -1},
    CompareCase{u"Ärger", u"ärger", -1, 0},
    CompareCase{u"ΣΟΦΙΑ", u"σοφια", -1, 0},
    CompareCase{u"ÿ", u"Ÿ", -1, 0},
    CompareCase{u"Ж", u"ж", -1, 0},
    // U+0400-U+04FF: the basic letters 0x30 apart, those of U+0450-U+045F 0x50 apart, the others
    // in pairs; U+04CF, which Unicode gave an upper case later, has none.
    CompareCase{u"\u0450", u"\u0400", 1, 0},
    CompareCase{u"\u045F", u"\u040F", 1, 0},
    CompareCase{u"\u0461", u"\u0460", 1, 0},
    CompareCase{u"\u0481", u"\u0480", 1, 0},
    CompareCase{u"\u048B", u"\u048A", 1, 0},
    CompareCase{u"\u04C2", u"\u04C1", 1, 0},
    CompareCase{u"\u04FF", u"\u04FE", 1, 0},
    CompareCase{u"\u04CF", u"\u04C0", 1, 1},
    CompareCase{u"\u0482", u"\u0483", -1, -1},           // signs, no letters: no case
    CompareCase{u"ß", u"SS", 1, 1},                // one unit never becomes two
    CompareCase{nullptr, u"", -1, -1},
    CompareCase{nullptr, nullptr, 0, 0}));

TEST(TextTest, CopiesAndJoinsWithinTheirBounds)
{
    WCHAR szBuffer[8];
    EXPECT_EQ(lstrlenW(u"\\SDMMC"), 6);
    EXPECT_EQ(lstrlenW(nullptr), 0);
    EXPECT_EQ(lstrcpyW(szBuffer, u"\\SD"), szBuffer);
    EXPECT_EQ(lstrcatW(szBuffer, u"MMC"), szBuffer);
    EXPECT_EQ(std::u16string(szBuffer), u"\\SDMMC");

    for (WCHAR& ch : szBuffer)
        ch = u'#';
    EXPECT_EQ(lstrcpynW(szBuffer, u"ResidentFlash2", 5), szBuffer);
    EXPECT_EQ(std::u16string(szBuffer), u"Resi");
    EXPECT_EQ(szBuffer[5], u'#');
    lstrcpynW(szBuffer, u"abc", 0);
    EXPECT_EQ(std::u16string(szBuffer), u"Resi");
    lstrcpynW(szBuffer, u"abc", 1);
    EXPECT_EQ(std::u16string(szBuffer), u"");
    EXPECT_EQ(lstrcpyW(nullptr, u"x"), nullptr);
    EXPECT_EQ(lstrcatW(szBuffer, nullptr), nullptr);
}

TEST(TextTest, ConvertsBetweenDeviceAndHostText)
{
    std::string utf8;
    EXPECT_TRUE(emu::Utf16ToUtf8(u"Ünï €\U0001F600", &utf8));
    EXPECT_EQ(utf8, "\xC3\x9Cn\xC3\xAF \xE2\x82\xAC\xF0\x9F\x98\x80");
    std::u16string utf16;
    EXPECT_TRUE(emu::Utf8ToUtf16(utf8, &utf16));
    EXPECT_EQ(utf16, u"Ünï €\U0001F600");

    EXPECT_FALSE(emu::Utf16ToUtf8(std::u16string(1, u'\xD800'), &utf8));
    for (const char* bad : {"\xff", "\xC0\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE2\x82"})
        EXPECT_FALSE(emu::Utf8ToUtf16(bad, &utf16)) << bad;
}

}  // namespace
