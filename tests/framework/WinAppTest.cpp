/*
 * Runs AfxWinMain with an application object that logs its own virtual calls, and checks their
 * order, the exit code and how long the main window pointer stays set. The object registers itself
 * when constructed, so it must exist before AfxWinMain is called.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/WindowTest.h"
#include "platform/framework/afxwin.h"

namespace {

const int EXIT_CODE = 7;

class CProbeApp : public CWinApp {
public:
    explicit CProbeApp(BOOL bInitResult) : m_bInitResult(bInitResult) {}

    std::vector<std::string> m_calls;
    bool m_bMainWndSetWhileRunning = false;
    bool m_bMainWndClearedAfterDestroy = false;

    BOOL InitInstance() override
    {
        m_calls.push_back("InitInstance");
        CDialog dlg(IDD_PROBE);
        // Points to a local object, which is gone when InitInstance returns. Nothing in this
        // method resets the pointer, so destroying the window has to do it.
        m_pMainWnd = &dlg;
        emu::SetAutoAnswer(IDD_PROBE, VK_ESCAPE);
        m_bMainWndSetWhileRunning = AfxGetApp()->m_pMainWnd == &dlg;
        dlg.DoModal();
        m_bMainWndClearedAfterDestroy = m_pMainWnd == nullptr;
        // The result is returned only after the dialog has run, so the window checks hold for both
        // rows.
        return m_bInitResult;
    }

    int Run() override
    {
        m_calls.push_back("Run");
        return CWinApp::Run();
    }

    int ExitInstance() override
    {
        m_calls.push_back("ExitInstance");
        // Both rows expect this value from AfxWinMain, so ExitInstance has to run even when Run is
        // skipped.
        return EXIT_CODE;
    }

private:
    BOOL m_bInitResult;
};

struct MainCase {
    const char* name;
    BOOL bInitResult;
    std::vector<std::string> calls;
};

class WinAppTest : public WindowTest, public testing::WithParamInterface<MainCase> {};

TEST_P(WinAppTest, RunsTheMessageLoopOnlyWhenInitInstanceSucceeds)
{
    CProbeApp app(GetParam().bInitResult);
    ASSERT_EQ(AfxGetApp(), &app);

    EXPECT_EQ(AfxWinMain(), EXIT_CODE);

    EXPECT_EQ(app.m_calls, GetParam().calls);
    EXPECT_TRUE(app.m_bMainWndSetWhileRunning);
    EXPECT_TRUE(app.m_bMainWndClearedAfterDestroy) << "the main window pointer goes with its window";
}

INSTANTIATE_TEST_SUITE_P(
    InitResults, WinAppTest,
    testing::Values(MainCase{"Succeeds", TRUE, {"InitInstance", "Run", "ExitInstance"}},
                    MainCase{"Fails", FALSE, {"InitInstance", "ExitInstance"}}),
    [](const testing::TestParamInfo<MainCase>& info) { return info.param.name; });

TEST(WinAppRegistrationTest, TheApplicationObjectRegistersItselfForItsLifetime)
{
    {
        CProbeApp app(FALSE);
        EXPECT_EQ(AfxGetApp(), &app);
    }
    EXPECT_EQ(AfxGetApp(), nullptr);
}

}  // namespace
