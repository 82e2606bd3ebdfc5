// msk-device: starts the updater as the device does, among the device's other programs.
//
//   msk-device [--window TITLE]... [--press ok|cancel]
//
// Each --window is a companion application's top-level window, which closes on the WM_CLOSE it
// receives (the updater's side journals the request). The updater beside this program is then started with no command line;
// with --press its result dialog is answered, once shown, through window messages: its button
// pressed, or Escape. The exit status is the updater's.
#include <string>
#include <vector>

#include "platform/win32/DeviceJournal.h"

namespace {

const WCHAR COMPANION_CLASS[] = L"MskCompanion";
const WCHAR UPDATER[] = L"msk-updater.exe";
const DWORD POLL_MS = 20;
const int EXIT_CANNOT_START = 125;

struct Options {
    std::vector<std::wstring> windows;
    std::wstring press;   // empty, "ok" or "cancel"
};

LRESULT CALLBACK CompanionProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_CLOSE) {
        DestroyWindow(hWnd);
        return 0;
    }
    return DefWindowProcW(hWnd, message, wParam, lParam);
}

bool ShowCompanions(const std::vector<std::wstring>& titles)
{
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = CompanionProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = COMPANION_CLASS;
    if (!RegisterClassW(&windowClass))
        return false;
    for (const std::wstring& title : titles) {
        HWND hWnd = CreateWindowExW(0, COMPANION_CLASS, title.c_str(), WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                                    CW_USEDEFAULT, CW_USEDEFAULT, 320, 200, NULL, NULL,
                                    windowClass.hInstance, nullptr);
        if (!hWnd)
            return false;
    }
    return true;
}

std::wstring UpdaterPath()
{
    WCHAR szPath[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, szPath, MAX_PATH);
    std::wstring path = szPath;
    return path.substr(0, path.find_last_of(L'\\') + 1) + UPDATER;
}

struct Search {
    DWORD dwProcessId;
    int nMessage;      // the result dialog's message control
    HWND hFound;
};

BOOL CALLBACK FindResultDialog(HWND hWnd, LPARAM lParam)
{
    Search* pSearch = (Search*)lParam;
    DWORD dwProcessId = 0;
    GetWindowThreadProcessId(hWnd, &dwProcessId);
    if (dwProcessId == pSearch->dwProcessId && IsWindowVisible(hWnd) && GetDlgItem(hWnd, pSearch->nMessage)) {
        pSearch->hFound = hWnd;
        return FALSE;
    }
    return TRUE;
}

// True once the result dialog was shown and answered.
bool Answer(DWORD dwProcessId, const std::wstring& press)
{
    observe::DialogIds ids;
    if (!win32::WatchedDialogs(&ids))
        return false;
    Search search = {dwProcessId, ids.nMessage, NULL};
    EnumWindows(FindResultDialog, (LPARAM)&search);
    if (!search.hFound)
        return false;
    if (press == L"ok") {
        PostMessageW(GetDlgItem(search.hFound, ids.nButton), BM_CLICK, 0, 0);
    } else {
        PostMessageW(search.hFound, WM_KEYDOWN, VK_ESCAPE, 0);
        PostMessageW(search.hFound, WM_KEYUP, VK_ESCAPE, 0);
    }
    return true;
}

void PumpMessages()
{
    MSG message;
    while (PeekMessageW(&message, NULL, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

// Keeps the companions' windows answering until the updater ends; its exit status.
DWORD RunUpdater(const Options& options)
{
    std::wstring path = UpdaterPath();
    std::wstring commandLine = L"\"" + path + L"\"";
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(path.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process))
        return EXIT_CANNOT_START;
    CloseHandle(process.hThread);

    bool bAnswered = options.press.empty();
    while (MsgWaitForMultipleObjects(1, &process.hProcess, FALSE, POLL_MS, QS_ALLINPUT) != WAIT_OBJECT_0) {
        PumpMessages();
        if (!bAnswered)
            bAnswered = Answer(process.dwProcessId, options.press);
    }
    DWORD dwExitCode = EXIT_CANNOT_START;
    GetExitCodeProcess(process.hProcess, &dwExitCode);
    CloseHandle(process.hProcess);
    return dwExitCode;
}

bool ParseOptions(int argc, wchar_t** argv, Options* pOptions)
{
    for (int i = 1; i + 1 < argc; i += 2) {
        std::wstring name = argv[i];
        if (name == L"--window")
            pOptions->windows.push_back(argv[i + 1]);
        else if (name == L"--press")
            pOptions->press = argv[i + 1];
        else
            return false;
    }
    return argc % 2 == 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    Options options;
    if (!ParseOptions(argc, argv, &options) || !ShowCompanions(options.windows))
        return EXIT_CANNOT_START;
    return (int)RunUpdater(options);
}
