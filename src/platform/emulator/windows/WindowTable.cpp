#include "platform/emulator/windows/WindowTable.h"

#include <map>
#include <memory>

#include "platform/emulator/display/DisplayTerminal.h"
#include "platform/emulator/windows/TimerTable.h"

namespace emu {

namespace {

// Handles start well above NULL and small integers, and step on, so a handle is never reused.
constexpr uintptr_t FIRST_HANDLE = 0x10010;
constexpr uintptr_t HANDLE_STEP = 4;

uintptr_t g_nNextHandle = FIRST_HANDLE;
std::map<uintptr_t, std::unique_ptr<Window>> g_windows;   // ordered by handle: creation order

uintptr_t Key(HWND hWnd)
{
    return reinterpret_cast<uintptr_t>(hWnd);
}

}  // namespace

HWND WindowTable::Add(Window window)
{
    HWND hWnd = reinterpret_cast<HWND>(g_nNextHandle);
    g_nNextHandle += HANDLE_STEP;
    window.m_hWnd = hWnd;
    g_windows[Key(hWnd)] = std::make_unique<Window>(std::move(window));
    return hWnd;
}

Window* WindowTable::Find(HWND hWnd)
{
    auto it = g_windows.find(Key(hWnd));
    return it == g_windows.end() ? nullptr : it->second.get();
}

void WindowTable::Remove(HWND hWnd)
{
    g_windows.erase(Key(hWnd));
}

void WindowTable::Clear()
{
    g_windows.clear();
}

std::vector<HWND> WindowTable::All()
{
    std::vector<HWND> handles;
    for (const auto& entry : g_windows)
        handles.push_back(entry.second->m_hWnd);
    return handles;
}

std::vector<HWND> WindowTable::ChildrenOf(HWND hParent)
{
    std::vector<HWND> handles;
    for (const auto& entry : g_windows) {
        if (entry.second->m_hParent == hParent && entry.second->IsChild())
            handles.push_back(entry.second->m_hWnd);
    }
    return handles;
}

std::vector<HWND> WindowTable::OwnedBy(HWND hOwner)
{
    std::vector<HWND> handles;
    for (const auto& entry : g_windows) {
        if (entry.second->m_hParent == hOwner && !entry.second->IsChild())
            handles.push_back(entry.second->m_hWnd);
    }
    return handles;
}

Window* FindOrFail(HWND hWnd)
{
    Window* pWindow = WindowTable::Find(hWnd);
    if (!pWindow)
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return pWindow;
}

namespace {

// WM_DESTROY reaches a window before its children, while they all still exist.
void SendDestroyMessages(HWND hWnd)
{
    SendMessageW(hWnd, WM_DESTROY, 0, 0);
    for (HWND hChild : WindowTable::ChildrenOf(hWnd))
        SendDestroyMessages(hChild);
}

void RemoveTree(HWND hWnd)
{
    for (HWND hChild : WindowTable::ChildrenOf(hWnd))
        RemoveTree(hChild);
    TimerTable::KillAllOf(hWnd);
    WindowTable::Remove(hWnd);
}

}  // namespace

void DestroyWindowTree(HWND hWnd)
{
    Window* pWindow = WindowTable::Find(hWnd);
    if (!pWindow || pWindow->m_bDestroying)
        return;
    pWindow->m_bDestroying = true;
    SetStyleBit(*pWindow, WS_VISIBLE, false);

    for (HWND hOwned : WindowTable::OwnedBy(hWnd))
        DestroyWindowTree(hOwned);
    SendDestroyMessages(hWnd);
    RemoveTree(hWnd);
    DisplayTerminal::Refresh();
}

void SetStyleBit(Window& window, DWORD dwBit, bool bSet)
{
    if (bSet)
        window.m_dwStyle |= dwBit;
    else
        window.m_dwStyle &= ~dwBit;
}

}  // namespace emu
