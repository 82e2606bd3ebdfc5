#include "platform/emulator/windows/MessageQueue.h"

#include <deque>
#include <functional>

#include "platform/emulator/device/DeviceClock.h"
#include "platform/emulator/windows/WindowSystem.h"
#include "platform/emulator/windows/WindowTable.h"

namespace emu {

namespace {

std::deque<PostedMessage> g_queue;
std::function<void(HWND, UINT, WPARAM, LPARAM)> g_spy;

}  // namespace

bool MessageQueue::Take(PostedMessage* pMessage)
{
    if (g_queue.empty())
        return false;
    *pMessage = g_queue.front();
    g_queue.pop_front();
    return true;
}

void MessageQueue::Clear()
{
    g_queue.clear();
}

void MessageQueue::Dispatch(const PostedMessage& message)
{
    Window* pWindow = WindowTable::Find(message.m_hWnd);
    if (!pWindow)
        return;
    if (message.m_nMsg == WM_TIMER && message.m_lParam) {
        auto pfnTimer = reinterpret_cast<TIMERPROC>(message.m_lParam);
        pfnTimer(message.m_hWnd, WM_TIMER, message.m_wParam,
                 static_cast<DWORD>(DeviceClock::NowMs()));
        return;
    }
    pWindow->m_pfnWndProc(message.m_hWnd, message.m_nMsg, message.m_wParam, message.m_lParam);
}

void SetMessageSpy(std::function<void(HWND, UINT, WPARAM, LPARAM)> spy)
{
    g_spy = std::move(spy);
}

void ClearMessageSpy()
{
    g_spy = nullptr;
}

}  // namespace emu

// A companion window belongs to another application, which takes its messages at once on its
// own thread; every other window's messages wait in this thread's queue. A message for no window
// is a thread message, which the dialog loops take and drop.
BOOL WINAPI PostMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    if (!hWnd) {
        emu::g_queue.push_back(emu::PostedMessage{hWnd, Msg, wParam, lParam});
        return TRUE;
    }
    emu::Window* pWindow = emu::FindOrFail(hWnd);
    if (!pWindow)
        return FALSE;
    if (pWindow->m_bCompanion) {
        pWindow->m_pfnWndProc(hWnd, Msg, wParam, lParam);
        return TRUE;
    }
    emu::g_queue.push_back(emu::PostedMessage{hWnd, Msg, wParam, lParam});
    return TRUE;
}

// A run that blocks the loop (an installation reporting its progress) still meets the deadline
// here, at its next message.
LRESULT WINAPI SendMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    emu::DeadlineReached();
    emu::Window* pWindow = emu::FindOrFail(hWnd);
    if (!pWindow)
        return 0;
    WNDPROC pfnWndProc = pWindow->m_pfnWndProc;
    if (emu::g_spy) {
        auto spy = emu::g_spy;       // the spy may replace itself
        spy(hWnd, Msg, wParam, lParam);
    }
    return pfnWndProc(hWnd, Msg, wParam, lParam);
}
