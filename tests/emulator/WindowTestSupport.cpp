#include "WindowTestSupport.h"

#include <cstdlib>
#include <sstream>

#include "platform/emulator/device/DeviceClock.h"
#include "platform/emulator/device/DeviceJournal.h"
#include "platform/emulator/device/TextCodec.h"
#include "platform/emulator/windows/WindowSystem.h"

namespace {

const DialogItemTemplate UPDATE_ITEMS[] = {
    {PROGRESS_CLASSW, PROGRESS_ID, 1, 16, 211, 14, 0x58000001, 0, nullptr},
    {u"Static", STATUS_ID, 32, 2, 138, 11, 0x50020001, 0, u"Finding the SD card ..."},
};
const DialogTemplate UPDATE_DIALOG = {UPDATE_TEMPLATE, 0, 0, 214, 31, 0x90800040, 0x80040000,
                                      nullptr, u"Tahoma", 8, UPDATE_ITEMS, 2};

const DialogItemTemplate RESULT_ITEMS[] = {
    {u"Static", MESSAGE_ID, 13, 12, 196, 8, 0x50020200, 0,
     u"Update Application OK. Please remove the sdcard !"},
    {u"Button", IDOK, 57, 32, 87, 19, 0x50010000, 0, u"OK"},
};
const DialogTemplate RESULT_DIALOG = {RESULT_TEMPLATE, 0, 0, 211, 57, 0x80C80048, 0,
                                      u"Update Application OK", u"MS Shell Dlg", 8, RESULT_ITEMS, 2};

const DialogItemTemplate CONFIRM_ITEMS[] = {
    {u"STATIC", 10, 4, 4, 100, 8, WS_VISIBLE, 0, u"Proceed?"},
    {u"BUTTON", IDOK, 4, 20, 40, 14, WS_VISIBLE | WS_TABSTOP, 0, u"OK"},
    {u"BUTTON", IDCANCEL, 52, 20, 40, 14, WS_VISIBLE | WS_TABSTOP, 0, u"Cancel"},
    {u"Static", 11, 4, 36, 40, 8, WS_DISABLED, 0, u"hidden"},
};
const DialogTemplate CONFIRM_DIALOG = {CONFIRM_TEMPLATE, 0, 0, 120, 48,
                                       WS_POPUP | WS_CAPTION | WS_SYSMENU, 0, u"Confirm",
                                       u"Tahoma", 8, CONFIRM_ITEMS, 4};

const DialogItemTemplate RETRY_ITEMS[] = {
    {u"Button", RETRY_ID, 4, 4, 40, 14, WS_VISIBLE | BS_DEFPUSHBUTTON, 0, u"Retry"},
};
const DialogTemplate RETRY_DIALOG = {RETRY_TEMPLATE, 0, 0, 60, 24, WS_POPUP | WS_VISIBLE, 0,
                                     nullptr, u"Tahoma", 8, RETRY_ITEMS, 1};

const DialogItemTemplate BROKEN_ITEMS[] = {
    {u"Static", 10, 4, 4, 40, 8, WS_VISIBLE, 0, u"fine"},
    {u"Edit", 11, 4, 16, 40, 8, WS_VISIBLE, 0, u"no such class"},
};
const DialogTemplate BROKEN_DIALOG = {BROKEN_TEMPLATE, 0, 0, 60, 30, WS_POPUP | WS_VISIBLE, 0,
                                      u"Broken", u"Tahoma", 8, BROKEN_ITEMS, 2};

const DialogTemplate* const DIALOGS[] = {&UPDATE_DIALOG, &RESULT_DIALOG, &CONFIRM_DIALOG,
                                         &RETRY_DIALOG, &BROKEN_DIALOG};
const IconImage ICON_IMAGES[] = {{32, 8}, {16, 8}};
const IconGroup ICON = {ICON_ID, ICON_IMAGES, 2};
const IconGroup* const ICONS[] = {&ICON};
const ResourceTable RESOURCES = {DIALOGS, 5, ICONS, 1, nullptr};

DialogScript* ScriptOf(HWND hDlg)
{
    return reinterpret_cast<DialogScript*>(GetWindowLongPtrW(hDlg, DWLP_USER));
}

}  // namespace

const DialogTemplate* TestTemplate(int nId)
{
    for (const DialogTemplate* pTemplate : DIALOGS) {
        if (pTemplate->nId == nId)
            return pTemplate;
    }
    return nullptr;
}

INT_PTR CALLBACK ScriptedDialogProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    if (uMsg == WM_INITDIALOG)
        SetWindowLongPtrW(hDlg, DWLP_USER, lParam);
    DialogScript* pScript = ScriptOf(hDlg);
    if (!pScript)
        return FALSE;
    switch (uMsg) {
    case WM_INITDIALOG:
        if (pScript->onInit)
            pScript->onInit(hDlg);
        return TRUE;
    case WM_TIMER:
        pScript->log.push_back("timer " + std::to_string(wParam) + " at " +
                               std::to_string(emu::DeviceClock::NowMs()));
        if (pScript->onTimer)
            pScript->onTimer(hDlg, wParam);
        return TRUE;
    case WM_COMMAND:
        pScript->log.push_back("command " + std::to_string(LOWORD(wParam)));
        pScript->commands.push_back(LOWORD(wParam));
        pScript->commandControls.push_back(lParam);
        if (pScript->bEndOnCommand)
            EndDialog(hDlg, LOWORD(wParam));
        return TRUE;
    case WM_DESTROY:
        pScript->bDestroyed = true;
        pScript->bDestroyedWithChildren = GetDlgItem(hDlg, IDOK) || GetDlgItem(hDlg, STATUS_ID);
        return TRUE;
    default:
        if (uMsg >= WM_USER)
            pScript->log.push_back("user " + std::to_string(uMsg - WM_USER));
        return FALSE;
    }
}

INT_PTR RunDialog(int nTemplate, DialogScript& script, HWND hParent)
{
    return DialogBoxParamW(nullptr, MAKEINTRESOURCEW(nTemplate), hParent, ScriptedDialogProc,
                           reinterpret_cast<LPARAM>(&script));
}

void WindowSystemTest::SetUp()
{
    emu::DeviceClock::UseVirtual();
    emu::DeviceJournal::Clear();
    emu::ResetWindowSystem();
    emu::UseResources(&RESOURCES);
    emu::WatchDialogs({UPDATE_TEMPLATE, STATUS_ID, PROGRESS_ID, RESULT_TEMPLATE, MESSAGE_ID, IDOK});
    m_pOutput = open_memstream(&m_pOutputText, &m_nOutputSize);
    emu::SetDisplayOutput(m_pOutput);
}

void WindowSystemTest::TearDown()
{
    emu::ResetWindowSystem();
    emu::UseResources(nullptr);
    emu::WatchDialogs({});
    emu::SetDisplayOutput(nullptr);
    fclose(m_pOutput);
    free(m_pOutputText);
}

std::vector<std::string> WindowSystemTest::Events(const std::string& event) const
{
    std::vector<std::string> lines;
    for (const std::string& line : emu::DeviceJournal::Lines()) {
        if (line.rfind("{\"event\":\"" + event + "\"", 0) == 0)
            lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> WindowSystemTest::PlainLines()
{
    fflush(m_pOutput);
    std::vector<std::string> lines;
    std::istringstream text(std::string(m_pOutputText, m_nOutputSize));
    for (std::string line; std::getline(text, line);)
        lines.push_back(line);
    return lines;
}

std::string U8Text(LPCWSTR psz)
{
    return emu::Utf8(psz ? std::u16string(psz) : std::u16string());
}

std::string WindowText(HWND hWnd)
{
    WCHAR szText[256];
    GetWindowTextW(hWnd, szText, 256);
    return U8Text(szText);
}
