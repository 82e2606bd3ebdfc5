// A shared text with room to spare: appending to one of its copies must still leave the others
// alone, although the new units would fit behind the shared text.
#include <gtest/gtest.h>

#include <string>

#include "platform/framework/afxwin.h"

namespace {

std::u16string Whole(const CString& str)
{
    return std::u16string((LPCWSTR)str, str.GetLength());
}

// "\SDMMC" in a buffer with room for 64 units.
CString WithRoom()
{
    CString str;
    std::u16string text = u"\\SDMMC";
    text.copy(str.GetBuffer(64), text.size());
    str.ReleaseBuffer(int(text.size()));
    return str;
}

struct AppendCase {
    const char* name;
    void (*append)(CString& str);
    std::u16string expected;
};

void PrintTo(const AppendCase& c, std::ostream* os)
{
    *os << c.name;
}

class CStringSharedRoomTest : public testing::TestWithParam<AppendCase> {};

TEST_P(CStringSharedRoomTest, AppendingToACopyLeavesTheOthers)
{
    CString original = WithRoom();
    CString copy(original);
    ASSERT_EQ((LPCWSTR)copy, (LPCWSTR)original) << "a copy shares the buffer";

    GetParam().append(copy);

    EXPECT_EQ(Whole(copy), GetParam().expected);
    EXPECT_EQ(Whole(original), u"\\SDMMC");
    EXPECT_EQ(original.GetLength(), 6);
}

INSTANTIATE_TEST_SUITE_P(
    Appends, CStringSharedRoomTest,
    testing::Values(
        AppendCase{"Text", [](CString& s) { s += u"\\QAVApp.msk"; }, u"\\SDMMC\\QAVApp.msk"},
        AppendCase{"Unit", [](CString& s) { s += u'\\'; }, u"\\SDMMC\\"},
        AppendCase{"String", [](CString& s) { s += CString(u"X"); }, u"\\SDMMCX"},
        AppendCase{"Length", [](CString& s) { s.Append(u"XYZ", 2); }, u"\\SDMMCXY"}),
    [](const testing::TestParamInfo<AppendCase>& info) { return info.param.name; });

}  // namespace
