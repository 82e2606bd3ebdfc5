// A temporary device with a fresh window system and the test dialogs below as the program's
// resources.
#pragma once

#include "platform/emulator/windows/WindowSystem.h"
#include "support/DeviceTest.h"

// Dialog 500: a progress bar, a status line and an OK button.
const int IDD_PROBE = 500;
const int IDC_PROBE_PROGRESS = 1025;
const int IDC_PROBE_STATUS = 1035;
const int IDD_MISSING = 501;

inline const ResourceTable* ProbeResources()
{
    static const DialogItemTemplate items[] = {
        {PROGRESS_CLASSW, IDC_PROBE_PROGRESS, 1, 16, 100, 10, WS_CHILD | WS_VISIBLE, 0, nullptr},
        {u"Static", IDC_PROBE_STATUS, 1, 2, 100, 10, WS_CHILD | WS_VISIBLE, 0, u"initial"},
        {u"Button", IDOK, 40, 30, 40, 14, WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, u"OK"},
    };
    static const DialogTemplate dialog = {
        IDD_PROBE, 0, 0, 120, 48, WS_POPUP | WS_VISIBLE | WS_CAPTION | DS_SETFONT, 0,
        u"Probe", u"Tahoma", 8, items, sizeof items / sizeof items[0]};
    static const DialogTemplate* const dialogs[] = {&dialog};
    static const ResourceTable table = {dialogs, 1, nullptr, 0, nullptr};
    return &table;
}

class WindowTest : public DeviceTest {
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        emu::ResetWindowSystem();
        emu::SetDisplayOutput(nullptr);
        emu::UseResources(ProbeResources());
    }

    void TearDown() override
    {
        emu::ResetWindowSystem();
        DeviceTest::TearDown();
    }
};
