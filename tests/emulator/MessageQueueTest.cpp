/*
 * Checks the order in which a dialog's messages are handled and what becomes of messages for
 * windows that are gone. A script's log grows as the dialog procedure runs, so its order is the
 * order of handling. Sent messages reach the procedure inside the call, while posted ones, keys
 * and ticks wait for the loop that starts after onInit.
 */
#include "WindowTestSupport.h"

namespace {

constexpr UINT_PTR TICK_TIMER = 102;

class MessageQueueTest : public WindowSystemTest {};

TEST_F(MessageQueueTest, SentMessagesAreHandledAtOnceAndTheLoopTakesPostedThenKeysThenTicks)
{
    DialogScript script;
    // Otherwise the command from Escape would end the dialog before the tick is seen.
    script.bEndOnCommand = false;
    script.onInit = [&script](HWND hDlg) {
        // Timer and key are set up ahead of the posted messages, so the expected order can't come
        // from the order of these calls.
        SetTimer(hDlg, TICK_TIMER, 10, nullptr);
        emu::PushKey(VK_ESCAPE);
        PostMessageW(hDlg, WM_USER + 1, 0, 0);
        SendMessageW(hDlg, WM_USER + 2, 0, 0);
        PostMessageW(hDlg, WM_USER + 3, 0, 0);
        script.log.push_back("init done");
    };
    script.onTimer = [](HWND hDlg, UINT_PTR) { EndDialog(hDlg, IDOK); };

    RunDialog(RETRY_TEMPLATE, script);
    EXPECT_EQ(script.log, (std::vector<std::string>{"user 2", "init done", "user 1", "user 3",
                                                    "command 2", "timer 102 at 10"}));
}

TEST_F(MessageQueueTest, TheSpySeesEverySentMessageBeforeItsWindowDoesAndNoPostedOne)
{
    std::vector<std::string> order;
    DialogScript script;
    script.onInit = [&](HWND hDlg) {
        emu::SetMessageSpy([&order, hDlg](HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM) {
            // Keeps out other windows and the system's own messages, which are sent as well.
            if (hWnd == hDlg && uMsg >= WM_USER)
                order.push_back("spy " + std::to_string(uMsg - WM_USER) + " " + std::to_string(wParam));
        });
        PostMessageW(hDlg, WM_USER + 1, 0, 0);
        SendMessageW(hDlg, WM_USER + 2, 7, 0);
        emu::PushKey(VK_RETURN);
    };

    RunDialog(RETRY_TEMPLATE, script);
    // The spy holds a reference to the local order, so it must go before the test returns.
    emu::SetMessageSpy(nullptr);
    order.insert(order.end(), script.log.begin(), script.log.end());
    // Posted message 1 has no spy entry. The 7 after "spy 2" is the wParam; the one after
    // "command" is the id of the default button.
    EXPECT_EQ(order, (std::vector<std::string>{"spy 2 7", "user 2", "user 1", "command 7"}));
}

TEST_F(MessageQueueTest, AHandleIsNeverReusedSoAStaleOneIsRefused)
{
    HWND hFirst = emu::CreateDialogWindow(TestTemplate(RETRY_TEMPLATE), nullptr, ScriptedDialogProc, 0);
    emu::DestroyDialogWindow(hFirst);
    HWND hSecond = emu::CreateDialogWindow(TestTemplate(RETRY_TEMPLATE), nullptr, ScriptedDialogProc, 0);

    EXPECT_NE(hSecond, hFirst);
    EXPECT_FALSE(PostMessageW(hFirst, WM_USER, 0, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    // Cleared so that the error left by PostMessageW can't satisfy the next check. A result of 0
    // alone proves little, as an empty title also has length 0.
    SetLastError(0);
    EXPECT_EQ(SendMessageW(hFirst, WM_GETTEXTLENGTH, 0, 0), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    EXPECT_TRUE(PostMessageW(hSecond, WM_USER, 0, 0));
    emu::DestroyDialogWindow(hSecond);
}

TEST_F(MessageQueueTest, AMessagePostedToAWindowDestroyedSinceIsDropped)
{
    DialogScript inner;
    HWND hModeless = emu::CreateDialogWindow(TestTemplate(RETRY_TEMPLATE), nullptr,
                                             ScriptedDialogProc, reinterpret_cast<LPARAM>(&inner));
    DialogScript script;
    script.onInit = [&](HWND hDlg) {
        PostMessageW(hModeless, WM_USER + 1, 0, 0);
        emu::DestroyDialogWindow(hModeless);
        PostMessageW(hDlg, WM_USER + 2, 0, 0);
        emu::PushKey(VK_RETURN);
    };

    RunDialog(RETRY_TEMPLATE, script);
    EXPECT_TRUE(inner.log.empty());
    // Shows that the script was attached to the window, so its empty log means the message was
    // dropped.
    EXPECT_TRUE(inner.bDestroyed);
    EXPECT_EQ(script.log, (std::vector<std::string>{"user 2", "command 7"}));
}

}  // namespace
