// The modal loop of a dialog: posted messages first, then input, then timer ticks, and when
// nothing is ready a wait until the next timer falls due.
#pragma once

#include <cstdint>

#include "platform/winapi.h"

namespace emu {

class MessageLoop {
public:
    // Runs until the dialog has ended (EndDialog), its window is gone, or every loop ends
    // (the deadline, or a virtual clock with nothing left to wait for).
    static void RunModal(HWND hDlg);
    // Waits nMs on the device clock, as Sleep does; the deadline is noticed when it falls due.
    static void Wait(uint64_t nMs);
    static void Clear();
};

}  // namespace emu
