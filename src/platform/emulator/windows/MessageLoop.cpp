#include "platform/emulator/windows/MessageLoop.h"

#include <climits>
#include <functional>
#include <utility>

#include "platform/emulator/device/DeviceClock.h"
#include "platform/emulator/display/DisplayTerminal.h"
#include "platform/emulator/display/KeyboardInput.h"
#include "platform/emulator/windows/MessageQueue.h"
#include "platform/emulator/windows/TimerTable.h"
#include "platform/emulator/windows/WindowSystem.h"
#include "platform/emulator/windows/WindowTable.h"

namespace emu {

namespace {

const uint64_t ROUGH_CLOCK_MARGIN_MS = 1000;   // far more than a clock tick

uint64_t g_nDeadlineMs = 0;        // 0: none
bool g_bDeadlineReached = false;
bool g_bStalled = false;
std::function<void()> g_deadlineHandler;

bool LoopsEnd()
{
    if (g_nDeadlineMs && !g_bDeadlineReached && DeviceClock::NowMs() >= g_nDeadlineMs) {
        g_bDeadlineReached = true;
        if (g_deadlineHandler)
            g_deadlineHandler();
    }
    return g_bDeadlineReached || g_bStalled;
}

bool DialogRuns(HWND hDlg)
{
    const Window* pDialog = WindowTable::Find(hDlg);
    return pDialog && !pDialog->m_bEnded && !LoopsEnd();
}

// The moment something can next happen without input: a timer or the deadline.
bool NextWake(uint64_t* pnWakeMs)
{
    bool bHasWake = TimerTable::NextDue(pnWakeMs);
    if (g_nDeadlineMs && (!bHasWake || g_nDeadlineMs < *pnWakeMs)) {
        *pnWakeMs = g_nDeadlineMs;
        bHasWake = true;
    }
    return bHasWake;
}

// The virtual clock jumps to that moment; the real one waits for it, or for a key.
void WaitForWork()
{
    uint64_t nNowMs = DeviceClock::NowMs();
    uint64_t nWakeMs = 0;
    bool bHasWake = NextWake(&nWakeMs);
    if (DeviceClock::IsVirtual()) {
        if (!bHasWake)
            g_bStalled = true;
        else if (nWakeMs > nNowMs)
            DeviceClock::Wait(nWakeMs - nNowMs);
        return;
    }
    int nTimeoutMs = -1;
    if (bHasWake) {
        uint64_t nDelayMs = nWakeMs > nNowMs ? nWakeMs - nNowMs : 0;
        nTimeoutMs = nDelayMs > INT_MAX ? INT_MAX : static_cast<int>(nDelayMs);
    }
    KeyboardInput::WaitForKeys(nTimeoutMs);
}

bool TakeKeyFromStandardInput()
{
    if (!KeyboardInput::ReadsStandardInput())
        return false;
    KeyboardInput::WaitForKeys(0);
    return KeyboardInput::DeliverNext();
}

void HandleOne()
{
    PostedMessage message;
    if (MessageQueue::Take(&message)) {
        MessageQueue::Dispatch(message);
        return;
    }
    if (KeyboardInput::DeliverNext() || TakeKeyFromStandardInput())
        return;
    DueTick tick;
    if (TimerTable::TakeDue(DeviceClock::NowMs(), &tick)) {
        MessageQueue::Dispatch(PostedMessage{tick.m_hWnd, WM_TIMER, tick.m_nId,
                                             reinterpret_cast<LPARAM>(tick.m_pfnProc)});
        return;
    }
    DisplayTerminal::Refresh();      // the loop is idle: what changed since is painted now
    WaitForWork();
}

}  // namespace

void MessageLoop::RunModal(HWND hDlg)
{
    bool bReadsKeys = KeyboardInput::ReadsStandardInput();
    if (bReadsKeys)
        DisplayTerminal::BeginKeyMode();
    while (DialogRuns(hDlg))
        HandleOne();
    if (bReadsKeys)
        DisplayTerminal::EndKeyMode();
}

// A deadline that falls within the wait is met on time, so that a program that gives up there
// does not sleep past it.
void MessageLoop::Wait(uint64_t nMs)
{
    uint64_t nWakeMs = DeviceClock::NowMs() + nMs;
    if (g_nDeadlineMs && !g_bDeadlineReached && g_nDeadlineMs < nWakeMs) {
        uint64_t nNowMs = DeviceClock::NowMs();
        if (g_nDeadlineMs > nNowMs)
            DeviceClock::Wait(g_nDeadlineMs - nNowMs);
        LoopsEnd();
    }
    uint64_t nNowMs = DeviceClock::NowMs();
    if (nWakeMs > nNowMs)
        DeviceClock::Wait(nWakeMs - nNowMs);
}

void MessageLoop::Clear()
{
    g_nDeadlineMs = 0;
    g_bDeadlineReached = false;
    g_bStalled = false;
    g_deadlineHandler = nullptr;
}

void SetDeadline(uint64_t dMs)
{
    g_nDeadlineMs = dMs;
    g_bDeadlineReached = false;
}

void SetDeadlineHandler(std::function<void()> handler)
{
    g_deadlineHandler = std::move(handler);
}

// Asked at every operating-system call: while the deadline is more than a second away by the
// rough clock, it is not reached by the exact one either.
bool DeadlineReached()
{
    if (g_nDeadlineMs && !g_bDeadlineReached && DeviceClock::RoughNowMs() + ROUGH_CLOCK_MARGIN_MS < g_nDeadlineMs)
        return false;
    LoopsEnd();
    return g_bDeadlineReached;
}

bool LoopStalled()
{
    return g_bStalled;
}

}  // namespace emu
