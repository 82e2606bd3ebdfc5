// Window timers on the device clock. A timer has at most one tick pending: a tick that falls due
// while the thread is busy waits for the loop, and further ticks missed meanwhile are dropped.
#pragma once

#include <cstdint>

#include "platform/winapi.h"

namespace emu {

struct DueTick {
    HWND m_hWnd;
    UINT_PTR m_nId;
    TIMERPROC m_pfnProc;
};

class TimerTable {
public:
    // The earliest timer due at nNowMs, rescheduled one period from nNowMs, as its tick is
    // taken. False when none is due.
    static bool TakeDue(uint64_t nNowMs, DueTick* pTick);
    // When the next timer falls due; false when no timer runs.
    static bool NextDue(uint64_t* pnDueMs);

    static void KillAllOf(HWND hWnd);
    static void Clear();
};

}  // namespace emu
