#include "platform/emulator/windows/TimerTable.h"

#include <vector>

#include "platform/emulator/device/DeviceClock.h"
#include "platform/emulator/windows/WindowTable.h"

namespace emu {

namespace {

// Shorter periods are raised to this, as Windows does, so a timer can never spin the loop.
constexpr UINT USER_TIMER_MINIMUM = 10;

struct Timer {
    HWND m_hWnd;
    UINT_PTR m_nId;
    uint64_t m_nPeriodMs;
    uint64_t m_nDueMs;
    TIMERPROC m_pfnProc;
};

std::vector<Timer> g_timers;   // in the order they were set

Timer* FindTimer(HWND hWnd, UINT_PTR nId)
{
    for (Timer& timer : g_timers) {
        if (timer.m_hWnd == hWnd && timer.m_nId == nId)
            return &timer;
    }
    return nullptr;
}

}  // namespace

bool TimerTable::TakeDue(uint64_t nNowMs, DueTick* pTick)
{
    Timer* pEarliest = nullptr;
    for (Timer& timer : g_timers) {
        if (timer.m_nDueMs <= nNowMs && (!pEarliest || timer.m_nDueMs < pEarliest->m_nDueMs))
            pEarliest = &timer;
    }
    if (!pEarliest)
        return false;
    pEarliest->m_nDueMs = nNowMs + pEarliest->m_nPeriodMs;
    *pTick = DueTick{pEarliest->m_hWnd, pEarliest->m_nId, pEarliest->m_pfnProc};
    return true;
}

bool TimerTable::NextDue(uint64_t* pnDueMs)
{
    if (g_timers.empty())
        return false;
    uint64_t nDue = g_timers.front().m_nDueMs;
    for (const Timer& timer : g_timers)
        nDue = timer.m_nDueMs < nDue ? timer.m_nDueMs : nDue;
    *pnDueMs = nDue;
    return true;
}

void TimerTable::KillAllOf(HWND hWnd)
{
    std::vector<Timer> kept;
    for (const Timer& timer : g_timers) {
        if (timer.m_hWnd != hWnd)
            kept.push_back(timer);
    }
    g_timers.swap(kept);
}

void TimerTable::Clear()
{
    g_timers.clear();
}

}  // namespace emu

using emu::FindOrFail;

// Only window timers exist here: a timer without a window has no thread queue to go to.
UINT_PTR WINAPI SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapse, TIMERPROC lpTimerFunc)
{
    if (!FindOrFail(hWnd))
        return 0;
    uint64_t nPeriod = uElapse < emu::USER_TIMER_MINIMUM ? emu::USER_TIMER_MINIMUM : uElapse;
    uint64_t nDue = emu::DeviceClock::NowMs() + nPeriod;
    emu::Timer* pTimer = emu::FindTimer(hWnd, nIDEvent);
    if (pTimer)
        *pTimer = emu::Timer{hWnd, nIDEvent, nPeriod, nDue, lpTimerFunc};
    else
        emu::g_timers.push_back(emu::Timer{hWnd, nIDEvent, nPeriod, nDue, lpTimerFunc});
    return nIDEvent;
}

BOOL WINAPI KillTimer(HWND hWnd, UINT_PTR uIDEvent)
{
    for (auto it = emu::g_timers.begin(); it != emu::g_timers.end(); ++it) {
        if (it->m_hWnd == hWnd && it->m_nId == uIDEvent) {
            emu::g_timers.erase(it);
            return TRUE;
        }
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}
