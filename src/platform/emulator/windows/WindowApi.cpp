// The window calls of the Win32 subset: lookup, text, state, extra data and default processing.
#include "platform/emulator/device/DeviceJournal.h"
#include "platform/emulator/windows/DialogBox.h"
#include "platform/emulator/windows/DialogEvents.h"
#include "platform/emulator/display/DisplayTerminal.h"
#include "platform/emulator/display/KeyboardInput.h"
#include "platform/emulator/windows/MessageLoop.h"
#include "platform/emulator/windows/MessageQueue.h"
#include "platform/emulator/device/TextCodec.h"
#include "platform/emulator/windows/TimerTable.h"
#include "platform/emulator/windows/WindowSystem.h"
#include "platform/emulator/windows/WindowTable.h"

namespace emu {

namespace {

const std::u16string COMPANION_CLASS = u"CompanionWindow";
constexpr DWORD ERROR_INDEX_INVALID = 1413;         // ERROR_INVALID_INDEX
constexpr WPARAM SYSCOMMAND_MASK = 0xFFF0;          // the low bits of a system command are the system's

// The other application journals the request as it receives it, then closes its window.
LRESULT CALLBACK CompanionProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    const Window* pWindow = WindowTable::Find(hWnd);
    if (pWindow && uMsg == WM_CLOSE)
        DeviceJournal::Write(observe::CloseRequest(Utf8(pWindow->m_strText)));
    return DefWindowProcW(hWnd, uMsg, wParam, lParam);
}

// The slot of a dialog's extra data at nIndex; null, with the error set, when there is none.
LONG_PTR* ExtraOf(HWND hWnd, int nIndex)
{
    Window* pWindow = FindOrFail(hWnd);
    if (!pWindow)
        return nullptr;
    int nSlot = nIndex / static_cast<int>(sizeof(LONG_PTR));
    if (!pWindow->IsDialog() || nIndex < 0 || nIndex % static_cast<int>(sizeof(LONG_PTR)) != 0 ||
        nSlot >= DIALOG_EXTRA_SLOTS) {
        SetLastError(ERROR_INDEX_INVALID);
        return nullptr;
    }
    return &pWindow->m_alExtra[nSlot];
}

LRESULT CopyText(const Window& window, WPARAM nCapacity, LPWSTR pBuffer)
{
    if (!pBuffer || nCapacity == 0)
        return 0;
    size_t nLength = window.m_strText.size();
    if (nLength > nCapacity - 1)
        nLength = nCapacity - 1;
    window.m_strText.copy(pBuffer, nLength);
    pBuffer[nLength] = 0;
    return static_cast<LRESULT>(nLength);
}

LRESULT SetIcon(Window& window, WPARAM nWhich, HICON hIcon)
{
    HICON* phSlot = nWhich == ICON_BIG ? &window.m_hIconBig : &window.m_hIconSmall;
    HICON hPrevious = *phSlot;
    *phSlot = hIcon;
    return reinterpret_cast<LRESULT>(hPrevious);
}

}  // namespace

HWND AddCompanionWindow(const std::u16string& title)
{
    Window window;
    window.m_strClass = COMPANION_CLASS;
    window.m_strText = title;
    window.m_dwStyle = WS_POPUP | WS_VISIBLE;
    window.m_pfnWndProc = CompanionProc;
    window.m_bCompanion = true;
    return WindowTable::Add(std::move(window));
}

void ResetWindowSystem()
{
    WindowTable::Clear();
    TimerTable::Clear();
    MessageQueue::Clear();
    KeyboardInput::Clear();
    MessageLoop::Clear();
    ClearMessageSpy();
    DisplayTerminal::Refresh();
}

}  // namespace emu

using emu::FindOrFail;
using emu::Window;
using emu::WindowTable;

// Windows lie in creation order, the newest on top, and the title is compared without regard to
// case; hidden windows are found too.
HWND WINAPI FindWindowW(LPCWSTR lpClassName, LPCWSTR lpWindowName)
{
    std::vector<HWND> windows = WindowTable::All();
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
        const Window* pWindow = WindowTable::Find(*it);
        if (pWindow->IsChild() || pWindow->m_bDestroying)
            continue;
        bool bOtherClass = lpClassName &&
            (IS_INTRESOURCE(lpClassName) || !emu::EqualNoCase(pWindow->m_strClass, lpClassName));
        if (bOtherClass)
            continue;
        if (lpWindowName && !emu::EqualNoCase(pWindow->m_strText, lpWindowName))
            continue;
        return *it;
    }
    return nullptr;
}

// The parent of a child window, the owner of a popup.
HWND WINAPI GetParent(HWND hWnd)
{
    const Window* pWindow = FindOrFail(hWnd);
    return pWindow ? pWindow->m_hParent : nullptr;
}

BOOL WINAPI SetWindowTextW(HWND hWnd, LPCWSTR lpString)
{
    if (!FindOrFail(hWnd))
        return FALSE;
    return SendMessageW(hWnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(lpString)) ? TRUE : FALSE;
}

int WINAPI GetWindowTextW(HWND hWnd, LPWSTR lpString, int nMaxCount)
{
    if (lpString && nMaxCount > 0)
        lpString[0] = 0;
    if (!FindOrFail(hWnd) || !lpString || nMaxCount <= 0)
        return 0;
    return static_cast<int>(SendMessageW(hWnd, WM_GETTEXT, static_cast<WPARAM>(nMaxCount),
                                         reinterpret_cast<LPARAM>(lpString)));
}

int WINAPI GetWindowTextLengthW(HWND hWnd)
{
    if (!FindOrFail(hWnd))
        return 0;
    return static_cast<int>(SendMessageW(hWnd, WM_GETTEXTLENGTH, 0, 0));
}

// Returns whether the window was disabled before.
BOOL WINAPI EnableWindow(HWND hWnd, BOOL bEnable)
{
    Window* pWindow = FindOrFail(hWnd);
    if (!pWindow)
        return FALSE;
    bool bWasDisabled = (pWindow->m_dwStyle & WS_DISABLED) != 0;
    if (bWasDisabled == !bEnable)
        return bWasDisabled;
    emu::SetStyleBit(*pWindow, WS_DISABLED, !bEnable);
    SendMessageW(hWnd, WM_ENABLE, bEnable ? TRUE : FALSE, 0);
    return bWasDisabled;
}

BOOL WINAPI IsWindowEnabled(HWND hWnd)
{
    const Window* pWindow = FindOrFail(hWnd);
    return pWindow && !(pWindow->m_dwStyle & WS_DISABLED);
}

// Returns whether the window was visible before.
BOOL WINAPI ShowWindow(HWND hWnd, int nCmdShow)
{
    Window* pWindow = FindOrFail(hWnd);
    if (!pWindow)
        return FALSE;
    bool bWasVisible = (pWindow->m_dwStyle & WS_VISIBLE) != 0;
    bool bShow = nCmdShow != SW_HIDE;
    if (bWasVisible == bShow)
        return bWasVisible;
    emu::SetStyleBit(*pWindow, WS_VISIBLE, bShow);
    SendMessageW(hWnd, WM_SHOWWINDOW, bShow ? TRUE : FALSE, 0);
    if (bShow)
        emu::DialogBecameVisible(hWnd);
    emu::DisplayTerminal::Refresh();
    return bWasVisible;
}

// Visible when the window and each parent above it are.
BOOL WINAPI IsWindowVisible(HWND hWnd)
{
    const Window* pWindow = WindowTable::Find(hWnd);
    while (pWindow && (pWindow->m_dwStyle & WS_VISIBLE)) {
        if (!pWindow->IsChild())
            return TRUE;
        pWindow = WindowTable::Find(pWindow->m_hParent);
    }
    return FALSE;
}

LONG_PTR WINAPI SetWindowLongPtrW(HWND hWnd, int nIndex, LONG_PTR dwNewLong)
{
    LONG_PTR* pSlot = emu::ExtraOf(hWnd, nIndex);
    if (!pSlot)
        return 0;
    LONG_PTR nPrevious = *pSlot;
    *pSlot = dwNewLong;
    return nPrevious;
}

LONG_PTR WINAPI GetWindowLongPtrW(HWND hWnd, int nIndex)
{
    LONG_PTR* pSlot = emu::ExtraOf(hWnd, nIndex);
    return pSlot ? *pSlot : 0;
}

LRESULT WINAPI DefWindowProcW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    Window* pWindow = WindowTable::Find(hWnd);
    if (!pWindow)
        return 0;
    switch (Msg) {
    case WM_SETTEXT: {
        std::u16string strOld = pWindow->m_strText;
        auto pszText = reinterpret_cast<LPCWSTR>(lParam);
        pWindow->m_strText = pszText ? pszText : u"";
        emu::DialogEvents::TextChanged(*pWindow, strOld);
        return TRUE;
    }
    case WM_GETTEXT:
        return emu::CopyText(*pWindow, wParam, reinterpret_cast<LPWSTR>(lParam));
    case WM_GETTEXTLENGTH:
        return static_cast<LRESULT>(pWindow->m_strText.size());
    case WM_SETICON:
        return emu::SetIcon(*pWindow, wParam, reinterpret_cast<HICON>(lParam));
    case WM_CLOSE:
        emu::DestroyWindowTree(hWnd);
        return 0;
    case WM_SYSCOMMAND:
        if ((wParam & emu::SYSCOMMAND_MASK) == SC_CLOSE)
            SendMessageW(hWnd, WM_CLOSE, 0, 0);
        return 0;
    default:
        return 0;
    }
}

// Painting is the display's: it draws what changed when the loop is idle, or at once here.
BOOL WINAPI InvalidateRect(HWND hWnd, const RECT*, BOOL)
{
    return (!hWnd || FindOrFail(hWnd)) ? TRUE : FALSE;
}

BOOL WINAPI UpdateWindow(HWND hWnd)
{
    if (!FindOrFail(hWnd))
        return FALSE;
    emu::DisplayTerminal::Refresh();
    return TRUE;
}
