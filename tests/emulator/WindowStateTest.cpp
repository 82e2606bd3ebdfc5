#include "WindowTestSupport.h"

namespace {

class WindowStateTest : public WindowSystemTest {
protected:
    void SetUp() override
    {
        WindowSystemTest::SetUp();
        m_hDlg = emu::CreateDialogWindow(TestTemplate(CONFIRM_TEMPLATE), nullptr, ScriptedDialogProc, 0);
        m_hStatic = GetDlgItem(m_hDlg, 10);
    }
    void TearDown() override
    {
        emu::DestroyDialogWindow(m_hDlg);
        WindowSystemTest::TearDown();
    }

    HWND m_hDlg = nullptr;
    HWND m_hStatic = nullptr;
};

TEST_F(WindowStateTest, WindowTextIsCopiedUpToTheBufferLessItsTerminator)
{
    WCHAR szText[6] = u"xxxxx";
    EXPECT_TRUE(SetWindowTextW(m_hStatic, u"Proceed now?"));
    EXPECT_EQ(GetWindowTextLengthW(m_hStatic), 12);
    EXPECT_EQ(GetWindowTextW(m_hStatic, szText, 6), 5);
    EXPECT_EQ(U8Text(szText), "Proce");
    EXPECT_EQ(GetWindowTextW(m_hStatic, szText, 0), 0);
    EXPECT_TRUE(SetWindowTextW(m_hStatic, nullptr));
    EXPECT_EQ(GetWindowTextW(m_hStatic, szText, 6), 0);
    EXPECT_EQ(U8Text(szText), "");
}

TEST_F(WindowStateTest, EnableAndShowReturnTheStateBefore)
{
    EXPECT_FALSE(EnableWindow(m_hStatic, FALSE));     // was enabled
    EXPECT_TRUE(EnableWindow(m_hStatic, FALSE));      // was disabled
    EXPECT_FALSE(IsWindowEnabled(m_hStatic));
    EXPECT_TRUE(EnableWindow(m_hStatic, TRUE));
    EXPECT_TRUE(IsWindowEnabled(m_hStatic));

    EXPECT_TRUE(ShowWindow(m_hStatic, SW_HIDE));      // visible in its template
    EXPECT_FALSE(ShowWindow(m_hStatic, SW_SHOW));
    EXPECT_FALSE(IsWindowVisible(m_hStatic));         // its dialog is still hidden
    EXPECT_FALSE(ShowWindow(m_hDlg, SW_SHOWNORMAL));
    EXPECT_TRUE(IsWindowVisible(m_hStatic));
}

TEST_F(WindowStateTest, ADialogKeepsItsExtraDataAndAControlHasNone)
{
    EXPECT_EQ(GetWindowLongPtrW(m_hDlg, DWLP_USER), 0);
    EXPECT_EQ(SetWindowLongPtrW(m_hDlg, DWLP_USER, 1234), 0);
    EXPECT_EQ(SetWindowLongPtrW(m_hDlg, DWLP_USER, 0), 1234);
    EXPECT_EQ(GetWindowLongPtrW(m_hDlg, DWLP_DLGPROC), reinterpret_cast<LONG_PTR>(ScriptedDialogProc));
    EXPECT_EQ(GetWindowLongPtrW(m_hDlg, DWLP_USER + sizeof(LONG_PTR)), 0);
    EXPECT_EQ(GetLastError(), 1413u);                  // ERROR_INVALID_INDEX
    SetLastError(0);
    EXPECT_EQ(SetWindowLongPtrW(m_hStatic, DWLP_USER, 5), 0);
    EXPECT_EQ(GetLastError(), 1413u);
}

// A result set through DWLP_MSGRESULT is what SendMessageW returns for a handled message.
INT_PTR CALLBACK AnswersThroughMessageResult(HWND hDlg, UINT uMsg, WPARAM, LPARAM)
{
    if (uMsg != WM_USER)
        return FALSE;
    SetWindowLongPtrW(hDlg, DWLP_MSGRESULT, 77);
    return TRUE;
}

TEST_F(WindowStateTest, AHandledMessageAnswersWithTheMessageResult)
{
    SetWindowLongPtrW(m_hDlg, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(AnswersThroughMessageResult));
    EXPECT_EQ(SendMessageW(m_hDlg, WM_USER, 0, 0), 77);
    EXPECT_EQ(SendMessageW(m_hDlg, WM_GETTEXTLENGTH, 0, 0), 7);     // declined: the default
}

TEST_F(WindowStateTest, IconsComeFromTheResourcesAndWmSetIconKeepsThemApart)
{
    HICON hIcon = LoadIconW(nullptr, MAKEINTRESOURCEW(ICON_ID));
    ASSERT_NE(hIcon, nullptr);
    EXPECT_EQ(LoadIconW(nullptr, MAKEINTRESOURCEW(ICON_ID)), hIcon);
    EXPECT_EQ(LoadIconW(nullptr, MAKEINTRESOURCEW(129)), nullptr);

    EXPECT_EQ(SendMessageW(m_hDlg, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(hIcon)), 0);
    EXPECT_EQ(SendMessageW(m_hDlg, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(hIcon)), 0);
    EXPECT_EQ(SendMessageW(m_hDlg, WM_SETICON, ICON_BIG, 0), reinterpret_cast<LRESULT>(hIcon));
}

TEST_F(WindowStateTest, StaleHandlesFailEveryCall)
{
    HWND hGone = emu::CreateDialogWindow(TestTemplate(RETRY_TEMPLATE), nullptr, ScriptedDialogProc, 0);
    emu::DestroyDialogWindow(hGone);
    WCHAR szText[4];
    EXPECT_FALSE(SetWindowTextW(hGone, u"x"));
    EXPECT_EQ(GetWindowTextW(hGone, szText, 4), 0);
    EXPECT_FALSE(ShowWindow(hGone, SW_SHOW));
    EXPECT_FALSE(IsWindowVisible(hGone));
    EXPECT_FALSE(IsWindowEnabled(hGone));
    EXPECT_FALSE(EndDialog(hGone, IDOK));
    EXPECT_EQ(GetDlgItem(hGone, RETRY_ID), nullptr);
    EXPECT_EQ(GetParent(hGone), nullptr);
    EXPECT_FALSE(UpdateWindow(hGone));
    EXPECT_FALSE(InvalidateRect(hGone, nullptr, TRUE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

}  // namespace
