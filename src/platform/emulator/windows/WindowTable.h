// The emulator's windows: one record per live window, found by its handle. Handles are never
// reused during a run, so a stale handle is simply not found.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/winapi.h"
#include "platform/ResourceTypes.h"

namespace emu {

// What a progress bar control holds; a new bar runs from 0 to 100 in steps of 10.
struct ProgressState {
    int m_nLower = 0;
    int m_nUpper = 100;
    int m_nPos = 0;
    int m_nStep = 10;
};

// The extra data of a dialog window: DWLP_MSGRESULT, DWLP_DLGPROC and DWLP_USER, in that order.
constexpr int DIALOG_EXTRA_SLOTS = 3;

struct Window {
    HWND m_hWnd = nullptr;
    HWND m_hParent = nullptr;            // the parent of a child window, the owner of a popup
    std::u16string m_strClass;
    std::u16string m_strText;
    DWORD m_dwStyle = 0;
    DWORD m_dwExStyle = 0;
    int m_nId = 0;                       // a control's identifier in its dialog
    short m_x = 0, m_y = 0, m_cx = 0, m_cy = 0;   // dialog units, in the parent's client area
    WNDPROC m_pfnWndProc = nullptr;
    HICON m_hIconBig = nullptr;
    HICON m_hIconSmall = nullptr;

    // Dialogs only.
    const DialogTemplate* m_pTemplate = nullptr;
    LONG_PTR m_alExtra[DIALOG_EXTRA_SLOTS] = {};
    bool m_bEnded = false;               // EndDialog was called
    INT_PTR m_nResult = 0;
    bool m_bShownOnce = false;
    uint64_t m_nShownOrder = 0;          // larger: shown more recently

    // The other application's window that stands for a companion application.
    bool m_bCompanion = false;

    ProgressState m_progress;
    bool m_bDestroying = false;

    bool IsChild() const { return (m_dwStyle & WS_CHILD) != 0; }
    bool IsDialog() const { return m_pTemplate != nullptr; }
};

class WindowTable {
public:
    // Adds the window and returns its new handle.
    static HWND Add(Window window);
    // The live window (also while it is being destroyed), or nullptr for NULL or a stale handle.
    static Window* Find(HWND hWnd);
    static void Remove(HWND hWnd);
    static void Clear();

    // Handles in creation order.
    static std::vector<HWND> All();
    static std::vector<HWND> ChildrenOf(HWND hParent);
    static std::vector<HWND> OwnedBy(HWND hOwner);
};

// Looks a window up for a Win32 call: nullptr, with ERROR_INVALID_WINDOW_HANDLE, when it is not
// a live window.
Window* FindOrFail(HWND hWnd);

// DestroyWindow: owned popups first, then WM_DESTROY to the window and, after it, to each of its
// children, then every record goes. Its timers are stopped.
void DestroyWindowTree(HWND hWnd);

// The window's style bit set or cleared.
void SetStyleBit(Window& window, DWORD dwBit, bool bSet);

}  // namespace emu
