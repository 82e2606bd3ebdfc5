#include "platform/emulator/windows/WindowControls.h"

#include "platform/emulator/display/DisplayTerminal.h"
#include "host/Text.h"

namespace emu {

namespace {

const std::u16string STATIC_CLASS = u"Static";
const std::u16string BUTTON_CLASS = u"Button";
const std::u16string PROGRESS_CLASS = PROGRESS_CLASSW;

// PBM_GETRANGE fills this when lParam points to one.
struct ProgressRange {
    int iLow;
    int iHigh;
};

DWORD PackLowWords(int nLow, int nHigh)
{
    return static_cast<DWORD>(LOWORD(nLow)) | (static_cast<DWORD>(LOWORD(nHigh)) << 16);
}

int Clamp(int64_t nValue, const ProgressState& state)
{
    if (nValue > state.m_nUpper)
        nValue = state.m_nUpper;
    if (nValue < state.m_nLower)
        nValue = state.m_nLower;
    return static_cast<int>(nValue);
}

// A step past either end starts the bar over from the other end, keeping what overshot.
int Wrap(int64_t nValue, const ProgressState& state)
{
    int64_t nSpan = static_cast<int64_t>(state.m_nUpper) - state.m_nLower;
    if (nValue >= state.m_nLower && nValue <= state.m_nUpper)
        return static_cast<int>(nValue);
    if (nSpan <= 0)
        return state.m_nLower;
    int64_t nOffset = (nValue - state.m_nLower) % nSpan;
    if (nOffset < 0)
        nOffset += nSpan;
    return static_cast<int>(state.m_nLower + nOffset);
}

// The position always lies inside the range, also after the range moves.
void SetRange(ProgressState& state, int nLower, int nUpper)
{
    state.m_nLower = nLower;
    state.m_nUpper = nUpper;
    state.m_nPos = Clamp(state.m_nPos, state);
}

LRESULT CALLBACK ProgressProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    Window* pWindow = WindowTable::Find(hWnd);
    LRESULT lResult = 0;
    if (!pWindow || !ApplyProgressMessage(pWindow->m_progress, uMsg, wParam, lParam, &lResult))
        return DefWindowProcW(hWnd, uMsg, wParam, lParam);
    // Drawn at once: the bar moves while the thread is busy extracting and no loop runs.
    DisplayTerminal::Refresh();
    return lResult;
}

}  // namespace

bool ApplyProgressMessage(ProgressState& state, UINT nMsg, WPARAM wParam, LPARAM lParam,
                          LRESULT* plResult)
{
    int nPrevious = state.m_nPos;
    switch (nMsg) {
    case PBM_SETRANGE:
        *plResult = PackLowWords(state.m_nLower, state.m_nUpper);
        SetRange(state, LOWORD(lParam), HIWORD(lParam));
        return true;
    case PBM_SETRANGE32:
        *plResult = PackLowWords(state.m_nLower, state.m_nUpper);
        SetRange(state, static_cast<int>(wParam), static_cast<int>(lParam));
        return true;
    case PBM_GETRANGE:
        if (lParam) {
            auto* pRange = reinterpret_cast<ProgressRange*>(lParam);
            pRange->iLow = state.m_nLower;
            pRange->iHigh = state.m_nUpper;
        }
        *plResult = wParam ? state.m_nLower : state.m_nUpper;
        return true;
    case PBM_SETPOS:
        state.m_nPos = Clamp(static_cast<int>(wParam), state);
        *plResult = nPrevious;
        return true;
    case PBM_DELTAPOS:
        state.m_nPos = Clamp(static_cast<int64_t>(state.m_nPos) + static_cast<int>(wParam), state);
        *plResult = nPrevious;
        return true;
    case PBM_SETSTEP:
        *plResult = state.m_nStep;
        state.m_nStep = static_cast<int>(wParam);
        return true;
    case PBM_STEPIT:
        state.m_nPos = Wrap(static_cast<int64_t>(state.m_nPos) + state.m_nStep, state);
        *plResult = nPrevious;
        return true;
    case PBM_GETPOS:
        *plResult = state.m_nPos;
        return true;
    default:
        return false;
    }
}

WNDPROC ControlProcedure(const std::u16string& strClass)
{
    if (host::EqualNoCase(strClass, STATIC_CLASS) || host::EqualNoCase(strClass, BUTTON_CLASS))
        return DefWindowProcW;
    if (host::EqualNoCase(strClass, PROGRESS_CLASS))
        return ProgressProc;
    return nullptr;
}

bool IsButton(const Window& window)
{
    return host::EqualNoCase(window.m_strClass, BUTTON_CLASS);
}

bool IsProgressBar(const Window& window)
{
    return host::EqualNoCase(window.m_strClass, PROGRESS_CLASS);
}

}  // namespace emu
