#include "support/ProgressDialogFixture.h"

#include "platform/emulator/windows/WindowSystem.h"
#include "platform/ResourceTypes.h"
#include "res/resource.h"

namespace {

const int FIXTURE_TEMPLATE_ID = 900;

const DialogItemTemplate BAR_ITEMS[] = {
    {PROGRESS_CLASSW, IDC_PROGRESS, 7, 12, 200, 10, WS_CHILD | WS_DISABLED, 0, nullptr},
};

DialogTemplate MakeTemplate(bool bWithBar)
{
    return DialogTemplate{FIXTURE_TEMPLATE_ID, 0, 0, 214, 31, WS_POPUP | WS_VISIBLE, 0, nullptr,
                          u"Tahoma", 8, bWithBar ? BAR_ITEMS : nullptr, bWithBar ? 1 : 0};
}

INT_PTR CALLBACK FixtureProc(HWND, UINT message, WPARAM, LPARAM)
{
    return message == WM_INITDIALOG;
}

std::string Describe(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case PBM_SETRANGE32:
        return "SETRANGE32 " + std::to_string(wParam) + " " + std::to_string(lParam);
    case PBM_SETSTEP:
        return "SETSTEP " + std::to_string(wParam);
    case PBM_STEPIT:
        return "STEPIT";
    case PBM_GETPOS:
        return "GETPOS";
    case PBM_SETPOS:
        return "SETPOS " + std::to_string(wParam);
    default:
        return "PBM " + std::to_string(message) + " " + std::to_string(wParam) + " " +
               std::to_string(lParam);
    }
}

}  // namespace

ProgressDialogFixture::ProgressDialogFixture(bool bWithBar) : m_dialog(FIXTURE_TEMPLATE_ID)
{
    static const DialogTemplate withBar = MakeTemplate(true);
    static const DialogTemplate withoutBar = MakeTemplate(false);
    HWND hDlg = emu::CreateDialogWindow(bWithBar ? &withBar : &withoutBar, nullptr, FixtureProc, 0);
    m_dialog.Attach(hDlg);
    m_hBar = ::GetDlgItem(hDlg, IDC_PROGRESS);
    emu::SetMessageSpy([this](HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
        Record(hWnd, message, wParam, lParam);
    });
}

ProgressDialogFixture::~ProgressDialogFixture()
{
    emu::SetMessageSpy(nullptr);
    emu::DestroyDialogWindow(m_dialog.Detach());
}

void ProgressDialogFixture::Record(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (hWnd == nullptr || hWnd != m_hBar || message < PBM_SETRANGE || message > PBM_GETPOS)
        return;
    if (!m_bShown && IsWindowEnabled(m_hBar) && IsWindowVisible(m_hBar)) {
        m_bShown = true;
        m_messages.push_back("shown");
    }
    m_messages.push_back(Describe(message, wParam, lParam));
}
