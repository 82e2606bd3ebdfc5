// A small modeless dialog holding the progress bar 1025, attached to a CDialog as the update
// dialog would be, that records every progress-bar message sent to the bar, in order.
#pragma once

#include <string>
#include <vector>

#include "platform/framework/afxwin.h"

class ProgressDialogFixture {
public:
    // bWithBar false: the same dialog without its progress bar. The bar starts hidden and
    // disabled at position 0.
    explicit ProgressDialogFixture(bool bWithBar = true);
    ~ProgressDialogFixture();
    ProgressDialogFixture(const ProgressDialogFixture&) = delete;
    ProgressDialogFixture& operator=(const ProgressDialogFixture&) = delete;

    CDialog* Dialog() { return &m_dialog; }
    HWND Bar() const { return m_hBar; }

    // The progress messages as "SETRANGE32 0 3", "SETSTEP 1", "STEPIT", "GETPOS", "SETPOS 2",
    // with "shown" before the first one that finds the bar enabled and visible.
    const std::vector<std::string>& Messages() const { return m_messages; }

private:
    CDialog m_dialog;
    HWND m_hBar = nullptr;
    bool m_bShown = false;
    std::vector<std::string> m_messages;

    void Record(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
};
