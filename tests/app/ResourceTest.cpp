/*
 * Compares the dialog and icon tables of g_updaterResources with literal values written out here.
 * One parameterised test checks single dialog items and another the dialog frames; both look the
 * dialog up by resource id through FindDialog, so the order of the dialogs in the table does not
 * matter. A last test checks the icon group. The tests only read the tables and open no window, so
 * they need no device fixture and can run in any order.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "res/UpdaterResources.h"
#include "res/resource.h"

namespace {

// Returns a pointer into the resource table itself, or nullptr when no dialog has the id; the
// callers assert on that before they read through it.
const DialogTemplate* FindDialog(int nId)
{
    for (int i = 0; i < g_updaterResources.nDialogs; ++i) {
        if (g_updaterResources.ppDialogs[i]->nId == nId)
            return g_updaterResources.ppDialogs[i];
    }
    return nullptr;
}

// Turns a null pointer into a visible word, so that a missing text compares by value like a
// present one. Comparing the raw pointers would compare addresses, and a string cannot be built
// from null.
std::u16string Text(LPCWSTR psz)
{
    return psz ? psz : u"(none)";
}

struct ItemCase {
    const char* name;
    // The id selects the dialog and nIndex the position within its item array, so a change in the
    // order of the items fails the test too.
    int nDialog;
    int nIndex;
    DialogItemTemplate item;
};

class DialogItemTest : public testing::TestWithParam<ItemCase> {};

TEST_P(DialogItemTest, MatchesTheLayoutTheDevicesShow)
{
    const DialogTemplate* pDialog = FindDialog(GetParam().nDialog);
    // These two are assertions, not expectations: the lines below read through the pointer and the
    // index, so the test has to stop here when either is wrong.
    ASSERT_NE(pDialog, nullptr);
    ASSERT_LT(GetParam().nIndex, pDialog->nItems);
    const DialogItemTemplate& actual = pDialog->pItems[GetParam().nIndex];
    const DialogItemTemplate& expected = GetParam().item;

    EXPECT_EQ(Text(actual.pszClass), Text(expected.pszClass));
    EXPECT_EQ(actual.nId, expected.nId);
    EXPECT_EQ(actual.x, expected.x);
    EXPECT_EQ(actual.y, expected.y);
    EXPECT_EQ(actual.cx, expected.cx);
    EXPECT_EQ(actual.cy, expected.cy);
    EXPECT_EQ(actual.dwStyle, expected.dwStyle);
    EXPECT_EQ(actual.dwExStyle, expected.dwExStyle);
    EXPECT_EQ(Text(actual.pszText), Text(expected.pszText));
}

INSTANTIATE_TEST_SUITE_P(
    Items, DialogItemTest,
    testing::Values(
        ItemCase{"ProgressBar", IDD_UPDATE_DIALOG, 0,
                 {u"msctls_progress32", 1025, 1, 16, 211, 14, 0x58000001, 0, nullptr}},
        ItemCase{"StatusLine", IDD_UPDATE_DIALOG, 1,
                 {u"Static", 1035, 32, 2, 138, 11, 0x50020001, 0, u"Finding the SD card ..."}},
        ItemCase{"Message", IDD_INFORMATION, 0,
                 {u"Static", 1040, 13, 12, 196, 8, 0x50020200, 0,
                  u"Update Application OK. Please remove the sdcard !"}},
        ItemCase{"Button", IDD_INFORMATION, 1, {u"Button", IDOK, 57, 32, 87, 19, 0x50010000, 0, u"OK"}}),
    [](const testing::TestParamInfo<ItemCase>& info) { return info.param.name; });

struct DialogCase {
    const char* name;
    DialogTemplate dialog;      // its items are not compared here
};

class DialogTemplateTest : public testing::TestWithParam<DialogCase> {};

TEST_P(DialogTemplateTest, MatchesTheFrameTheDevicesShow)
{
    const DialogTemplate& expected = GetParam().dialog;
    // The expected dialog supplies its own id as the search key, so a changed id shows up as a
    // missing dialog and not as a field that differs.
    const DialogTemplate* pActual = FindDialog(expected.nId);
    ASSERT_NE(pActual, nullptr);

    EXPECT_EQ(pActual->x, expected.x);
    EXPECT_EQ(pActual->y, expected.y);
    EXPECT_EQ(pActual->cx, expected.cx);
    EXPECT_EQ(pActual->cy, expected.cy);
    EXPECT_EQ(pActual->dwStyle, expected.dwStyle);
    EXPECT_EQ(pActual->dwExStyle, expected.dwExStyle);
    EXPECT_EQ(Text(pActual->pszCaption), Text(expected.pszCaption));
    EXPECT_EQ(Text(pActual->pszFont), Text(expected.pszFont));
    EXPECT_EQ(pActual->nPointSize, expected.nPointSize);
    // The cases carry a null item array, so only the count is checked here; DialogItemTest looks
    // at the items.
    EXPECT_EQ(pActual->nItems, expected.nItems);
}

INSTANTIATE_TEST_SUITE_P(
    Dialogs, DialogTemplateTest,
    testing::Values(DialogCase{"Update", {102, 0, 0, 214, 31, 0x90800040, 0x80040000, nullptr,
                                          u"Tahoma", 8, nullptr, 2}},
                    DialogCase{"Information", {133, 0, 0, 211, 57, 0x80C80048, 0,
                                               u"Update Application OK", u"MS Shell Dlg", 8,
                                               nullptr, 2}}),
    [](const testing::TestParamInfo<DialogCase>& info) { return info.param.name; });

TEST(IconResourceTest, MainIconHoldsThreeSizesAtThreeDepths)
{
    ASSERT_EQ(g_updaterResources.nIcons, 1);
    const IconGroup* pGroup = g_updaterResources.ppIcons[0];
    EXPECT_EQ(pGroup->nId, 128);

    // A set makes the order of the images irrelevant but also swallows duplicates. That is why the
    // count is checked as well: ten images with one pair repeated would still give the nine
    // expected pairs.
    std::set<std::pair<int, int>> images;
    for (int i = 0; i < pGroup->nImages; ++i)
        images.insert({pGroup->pImages[i].nSize, pGroup->pImages[i].nBitsPerPixel});
    EXPECT_EQ(pGroup->nImages, 9);
    EXPECT_EQ(images, (std::set<std::pair<int, int>>{{48, 4}, {48, 8}, {48, 24}, {32, 4}, {32, 8},
                                                      {32, 24}, {16, 4}, {16, 8}, {16, 24}}));
}

}  // namespace
