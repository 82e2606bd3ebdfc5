/*
 * Checks the text class through its public operations: copies share one buffer until a change, the
 * stored length counts and not the first zero, a text can be built from its own buffer, and a
 * buffer written from outside gets its length back through ReleaseBuffer. Comparing the converted
 * pointers shows whether two texts share memory; comparing through the Text helper shows whether
 * they hold the same units.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/framework/afxwin.h"

namespace {

// The whole text, zero code units included.
std::u16string Text(const CString& str)
{
    // The length is passed along because a construction from the pointer alone would stop at the
    // first zero.
    return std::u16string((LPCWSTR)str, str.GetLength());
}

// ---- Copies share their text until one of them changes ----------------------------------------

struct ChangeCase {
    const char* name;
    // The lambdas in the table capture nothing, so they convert to this plain function pointer.
    void (*change)(CString& str);
    std::u16string expected;
};

class CStringCopyTest : public testing::TestWithParam<ChangeCase> {};

TEST_P(CStringCopyTest, ChangingACopyLeavesTheOriginal)
{
    CString original(u"\\SDMMC");
    CString copy(original);
    // The casts make this a comparison of addresses. It comes before the change, because with
    // separate buffers from the start the test would prove nothing about separating them.
    ASSERT_EQ((LPCWSTR)copy, (LPCWSTR)original) << "a copy shares the buffer";

    GetParam().change(copy);

    EXPECT_EQ(Text(copy), GetParam().expected);
    EXPECT_EQ(Text(original), u"\\SDMMC");
}

INSTANTIATE_TEST_SUITE_P(
    Changes, CStringCopyTest,
    testing::Values(
        ChangeCase{"AppendText", [](CString& s) { s += u"\\QAVApp.msk"; }, u"\\SDMMC\\QAVApp.msk"},
        ChangeCase{"AppendUnit", [](CString& s) { s += u'\\'; }, u"\\SDMMC\\"},
        ChangeCase{"AppendString", [](CString& s) { s += CString(u"X"); }, u"\\SDMMCX"},
        ChangeCase{"AppendLength", [](CString& s) { s.Append(u"XYZ", 2); }, u"\\SDMMCXY"},
        ChangeCase{"AssignText", [](CString& s) { s = u"\\Storage Card"; }, u"\\Storage Card"},
        ChangeCase{"Empty", [](CString& s) { s.Empty(); }, u""},
        ChangeCase{"WriteBuffer",
                   [](CString& s) {
                       // Asking for no extra room must still give the copy a buffer of its own,
                       // since the write through the pointer goes past the string's methods. Unit
                       // 1 of the text is the S, hence "\\sDMMC".
                       s.GetBuffer(0)[1] = u's';
                       s.ReleaseBuffer();
                   },
                   u"\\sDMMC"}),
    [](const testing::TestParamInfo<ChangeCase>& info) { return info.param.name; });

TEST(CStringTest, AssignedCopiesShareAndOutliveTheOriginal)
{
    CString copy;
    {
        // The end of this block destroys the original, which may give up only its own share of the
        // buffer while copy still uses it.
        CString original(u"package");
        copy = original;
        EXPECT_EQ((LPCWSTR)copy, (LPCWSTR)original);
    }
    EXPECT_EQ(Text(copy), u"package");
}

// ---- Lengths are kept, not searched for ------------------------------------------------------

struct AppendCase {
    const char* name;
    std::u16string start;
    std::u16string source;     // the units Append is pointed at
    // May be shorter than the source, zero or negative; the last two leave the text as it was.
    int nLength;
    std::u16string expected;
};

class CStringAppendTest : public testing::TestWithParam<AppendCase> {};

TEST_P(CStringAppendTest, TakesExactlyTheLengthGiven)
{
    CString str(GetParam().start.data(), (int)GetParam().start.size());

    str.Append(GetParam().source.data(), GetParam().nLength);

    EXPECT_EQ(Text(str), GetParam().expected);
    // In the "Prefix" row the unit after the 5 copied ones is a backslash, so the zero can't come
    // from the source and Append has to write it.
    EXPECT_EQ(((LPCWSTR)str)[str.GetLength()], u'\0') << "the text stays zero-terminated";
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, CStringAppendTest,
    testing::Values(
        AppendCase{"Prefix", u"\\", u"SDMMC\\more", 5, u"\\SDMMC"},
        AppendCase{"EmbeddedZero", u"a", std::u16string(u"b\0c", 3), 3, std::u16string(u"ab\0c", 4)},
        AppendCase{"Zero", u"abc", u"xyz", 0, u"abc"},
        AppendCase{"Negative", u"abc", u"xyz", -4, u"abc"},
        AppendCase{"ToEmpty", u"", u"xyz", 3, u"xyz"},
        AppendCase{"Long", u"", std::u16string(5000, u'x'), 5000, std::u16string(5000, u'x')}),
    [](const testing::TestParamInfo<AppendCase>& info) { return info.param.name; });

TEST(CStringTest, EmbeddedZeroCountsInLengthAndComparison)
{
    CString str(u"ab\0cd", 5);

    EXPECT_EQ(str.GetLength(), 5);
    EXPECT_EQ(str.GetAt(2), u'\0');
    EXPECT_EQ(str.GetAt(3), u'c');
    // A comparison that stopped at the first zero would see "ab" on both sides and call them
    // equal.
    EXPECT_FALSE(str == u"ab") << "a text is equal only to a text of its whole length";
    EXPECT_TRUE(CString(u"ab") == u"ab");
}

TEST(CStringTest, EmptyAndNullGiveTheEmptyText)
{
    CString fromNull(nullptr);
    CString empty;

    // The length is 0 for both, so even index 0 lies beyond the text, and GetAt must answer with a
    // zero unit.
    for (const CString* pStr : {&fromNull, &empty}) {
        EXPECT_TRUE(pStr->IsEmpty());
        EXPECT_EQ(pStr->GetLength(), 0);
        ASSERT_NE((LPCWSTR)*pStr, nullptr) << "the empty text is still a zero-terminated text";
        EXPECT_EQ(((LPCWSTR)*pStr)[0], u'\0');
        EXPECT_TRUE(*pStr == u"");
        EXPECT_EQ(pStr->GetAt(0), u'\0') << "out of range";
    }
}

// ---- A text built from itself ----------------------------------------------------------------

TEST(CStringTest, AppendsAndAssignsFromItsOwnBuffer)
{
    CString str(u"ab");
    // Source and target are the same object. If the buffer has to grow, the old units must stay
    // readable until they are copied.
    str += str;
    EXPECT_EQ(Text(str), u"abab");

    // Takes the first 3 units of "abab", so "aba" is added and 7 units result.
    str.Append(str, 3);
    EXPECT_EQ(Text(str), u"abababa");

    // The source points into the text being replaced: from unit 4 of "abababa" that is "aba".
    // Releasing or overwriting the old buffer too early would spoil it.
    str = (LPCWSTR)str + 4;
    EXPECT_EQ(Text(str), u"aba");
}

TEST(CStringTest, ConcatenationLeavesItsOperands)
{
    CString folder(u"\\SDMMC");
    CString path = folder + u"\\" + CString(u"QAVApp.msk");

    EXPECT_EQ(Text(path), u"\\SDMMC\\QAVApp.msk");
    EXPECT_EQ(Text(folder), u"\\SDMMC");
}

TEST(CStringTest, ReleaseBufferTakesTheLengthWritten)
{
    CString str(u"status");
    // The text written next has 19 units, so it fits the 20 asked for.
    LPWSTR pch = str.GetBuffer(20);
    lstrcpyW(pch, u"Finding the SD card");
    // Without an argument the length is found by searching for the zero, which gives 19 here.
    str.ReleaseBuffer();
    EXPECT_EQ(Text(str), u"Finding the SD card");

    str.GetBuffer(0);
    // An explicit length cuts the text there: 7 units leave "Finding".
    str.ReleaseBuffer(7);
    EXPECT_EQ(Text(str), u"Finding");
}

}  // namespace
