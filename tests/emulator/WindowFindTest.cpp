#include "WindowTestSupport.h"

namespace {

class WindowFindTest : public WindowSystemTest {};

struct LookupCase {
    const char16_t* pszTitle;
    int nExpected;       // index into the companions, -1: none
};

class WindowLookupTest : public WindowSystemTest, public testing::WithParamInterface<LookupCase> {};

TEST_P(WindowLookupTest, FindsATopLevelWindowByItsTitleWithoutRegardToCase)
{
    HWND ahCompanions[] = {emu::AddCompanionWindow(u"MUSIC_TEZ"), emu::AddCompanionWindow(u"BT_TEZ")};
    HWND hDlg = emu::CreateDialogWindow(TestTemplate(CONFIRM_TEMPLATE), nullptr, ScriptedDialogProc, 0);

    HWND hFound = FindWindowW(nullptr, GetParam().pszTitle);
    EXPECT_EQ(hFound, GetParam().nExpected < 0 ? nullptr : ahCompanions[GetParam().nExpected]);
    emu::DestroyDialogWindow(hDlg);
}

INSTANTIATE_TEST_SUITE_P(Titles, WindowLookupTest, testing::Values(
    LookupCase{u"MUSIC_TEZ", 0},
    LookupCase{u"bt_tez", 1},
    LookupCase{u"BT_TEZ ", -1},
    LookupCase{u"OKB_PHONELINK", -1},
    LookupCase{u"Proceed?", -1}));      // a control's text: child windows are not searched

TEST_F(WindowFindTest, FindsDialogsByCaptionAndByClass)
{
    HWND hDlg = emu::CreateDialogWindow(TestTemplate(CONFIRM_TEMPLATE), nullptr, ScriptedDialogProc, 0);
    EXPECT_EQ(FindWindowW(nullptr, u"confirm"), hDlg);
    EXPECT_EQ(FindWindowW(u"#32770", u"Confirm"), hDlg);
    EXPECT_EQ(FindWindowW(u"Static", u"Confirm"), nullptr);
    emu::DestroyDialogWindow(hDlg);
    EXPECT_EQ(FindWindowW(nullptr, u"Confirm"), nullptr);
}

TEST_F(WindowFindTest, ACloseRequestPostedToACompanionIsJournaledAndClosesIt)
{
    HWND hMusic = emu::AddCompanionWindow(u"MUSIC_TEZ");
    emu::AddCompanionWindow(u"BT_TEZ");

    EXPECT_TRUE(PostMessageW(hMusic, WM_CLOSE, 0, 0));

    EXPECT_EQ(Events("close-request"),
              (std::vector<std::string>{"{\"event\":\"close-request\",\"t\":0.000,\"title\":\"MUSIC_TEZ\"}"}));
    EXPECT_EQ(FindWindowW(nullptr, u"MUSIC_TEZ"), nullptr);
    EXPECT_NE(FindWindowW(nullptr, u"BT_TEZ"), nullptr);
    EXPECT_FALSE(PostMessageW(hMusic, WM_CLOSE, 0, 0));
    EXPECT_EQ(Events("close-request").size(), 1u);
}

TEST_F(WindowFindTest, OfTwoCompanionsWithOneTitleOnlyTheOneFoundIsClosed)
{
    HWND hOlder = emu::AddCompanionWindow(u"SHELLEX_TEZ");
    HWND hNewer = emu::AddCompanionWindow(u"SHELLEX_TEZ");

    HWND hFound = FindWindowW(nullptr, u"SHELLEX_TEZ");
    EXPECT_EQ(hFound, hNewer);    // the newest window lies on top
    PostMessageW(hFound, WM_CLOSE, 0, 0);

    EXPECT_EQ(FindWindowW(nullptr, u"SHELLEX_TEZ"), hOlder);
    EXPECT_EQ(Events("close-request").size(), 1u);
}

TEST_F(WindowFindTest, OtherMessagesToACompanionAreNotCloseRequests)
{
    HWND hPhone = emu::AddCompanionWindow(u"OKB_PHONELINK");
    EXPECT_TRUE(PostMessageW(hPhone, WM_USER, 0, 0));
    EXPECT_EQ(WindowText(hPhone), "OKB_PHONELINK");
    EXPECT_TRUE(Events("close-request").empty());
    EXPECT_EQ(FindWindowW(nullptr, u"OKB_PHONELINK"), hPhone);
}

}  // namespace
