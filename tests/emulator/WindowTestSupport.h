// A fresh window system on the virtual clock for each test, a small resource table of its own,
// and a dialog procedure driven by a script of callbacks.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "platform/winapi.h"
#include "platform/emulator/windows/WindowSystem.h"
#include "platform/ResourceTypes.h"

// Templates of the test table.
constexpr int UPDATE_TEMPLATE = 102;     // the device's update dialog, as the device has it
constexpr int RESULT_TEMPLATE = 133;     // the device's result dialog
constexpr int CONFIRM_TEMPLATE = 200;    // caption, system menu, OK and Cancel buttons
constexpr int RETRY_TEMPLATE = 201;      // no caption; a default button 7, no OK button
constexpr int BROKEN_TEMPLATE = 300;     // names a control class the device does not have
constexpr int MISSING_TEMPLATE = 999;

constexpr int STATUS_ID = 1035;
constexpr int PROGRESS_ID = 1025;
constexpr int MESSAGE_ID = 1040;
constexpr int RETRY_ID = 7;
constexpr int ICON_ID = 128;

const DialogTemplate* TestTemplate(int nId);

// What a scripted dialog does; the dialog procedure finds it through DWLP_USER.
struct DialogScript {
    std::function<void(HWND)> onInit;
    std::function<void(HWND, UINT_PTR)> onTimer;
    // Ends the dialog with the command's identifier when true.
    bool bEndOnCommand = true;

    // What the dialog saw.
    std::vector<std::string> log;
    std::vector<int> commands;
    std::vector<LPARAM> commandControls;
    bool bDestroyed = false;
    bool bDestroyedWithChildren = false;     // its controls still there at WM_DESTROY
};

INT_PTR CALLBACK ScriptedDialogProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam);

// Runs a dialog of the test table modally with a script.
INT_PTR RunDialog(int nTemplate, DialogScript& script, HWND hParent = nullptr);

class WindowSystemTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The journal's lines of one event.
    std::vector<std::string> Events(const std::string& event) const;
    // What the plain display printed.
    std::vector<std::string> PlainLines();

private:
    FILE* m_pOutput = nullptr;
    char* m_pOutputText = nullptr;
    size_t m_nOutputSize = 0;
};

std::string U8Text(LPCWSTR psz);
std::string WindowText(HWND hWnd);
