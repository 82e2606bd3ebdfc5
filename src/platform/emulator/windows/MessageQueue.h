// The thread's posted-message queue, and the delivery of a message to its window procedure.
#pragma once

#include "platform/winapi.h"

namespace emu {

struct PostedMessage {
    HWND m_hWnd;
    UINT m_nMsg;
    WPARAM m_wParam;
    LPARAM m_lParam;
};

class MessageQueue {
public:
    // The oldest posted message; false when none is waiting.
    static bool Take(PostedMessage* pMessage);
    static void Clear();

    // DispatchMessage: a WM_TIMER with a timer procedure goes to that procedure, any other
    // message to the window procedure. A message for a window gone since is dropped.
    static void Dispatch(const PostedMessage& message);
};

// Drops the spy (part of a reset).
void ClearMessageSpy();

}  // namespace emu
