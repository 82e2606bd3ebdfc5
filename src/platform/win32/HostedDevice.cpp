// The device's operating system as msk.exe runs it: Windows itself, with the device's root at the
// target folder, and a hidden window of the tool's own whose controls' messages it watches.
#include "platform/HostedDevice.h"

#include <fcntl.h>
#include <io.h>

#include <map>

#include "host/win32/WindowsError.h"

namespace {

std::function<void(HWND, UINT, WPARAM, LPARAM)> g_spy;
std::map<HWND, WNDPROC> g_procedures;       // of the windows watched

LRESULT CALLBACK WatchedProcedure(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (g_spy)
        g_spy(hWnd, message, wParam, lParam);
    return CallWindowProcW(g_procedures[hWnd], hWnd, message, wParam, lParam);
}

void Watch(HWND hWnd)
{
    g_procedures[hWnd] = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(WatchedProcedure)));
}

// The absolute form, with the \\?\ prefix that lifts MAX_PATH from every path below it.
std::wstring RootPath(const std::string& fsRoot)
{
    std::wstring path = host::WidePath(fsRoot);
    DWORD length = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (length == 0)
        return std::wstring();
    std::wstring full(length, L'\0');
    full.resize(GetFullPathNameW(path.c_str(), length, &full[0], nullptr));
    while (full.size() > 3 && full.back() == L'\\')
        full.pop_back();
    if (full.rfind(L"\\\\?\\", 0) == 0)
        return full;
    return full.rfind(L"\\\\", 0) == 0 ? L"\\\\?\\UNC\\" + full.substr(2) : L"\\\\?\\" + full;
}

}  // namespace

bool HostedDevice::OpenFolder(const std::string& fsRoot, std::string* error)
{
    std::wstring root = RootPath(fsRoot);
    DWORD dwAttributes = root.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(root.c_str());
    if (dwAttributes == INVALID_FILE_ATTRIBUTES || !(dwAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        *error = fsRoot + ": no such folder";
        return false;
    }
    SetDeviceRoot(root.c_str());
    return true;
}

void HostedDevice::Close()
{
    SetDeviceRoot(nullptr);
}

// A handle of its own on the file, not a duplicate: a duplicate shares the file's position, which
// the decoders' reads at an offset move under the device's reader.
HANDLE HostedDevice::AdoptHostFile(int fd, std::string* error)
{
    HANDLE hFile = ReOpenFile(reinterpret_cast<HANDLE>(_get_osfhandle(fd)), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0);
    if (hFile == INVALID_HANDLE_VALUE)
        *error = "cannot share the file with the device";
    return hFile;
}

void HostedDevice::SetOpenSpy(std::function<void(const std::u16string&, int)>)
{
}

// The dialog's units stand for pixels: the window is never shown.
HWND HostedDevice::CreateToolDialog(const DialogTemplate* tmpl, DLGPROC)
{
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
    HWND hDlg = CreateWindowExW(tmpl->dwExStyle, L"#32770", tmpl->pszCaption ? tmpl->pszCaption : L"",
                                tmpl->dwStyle & ~WS_VISIBLE, tmpl->x, tmpl->y, tmpl->cx, tmpl->cy, nullptr,
                                nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!hDlg)
        return nullptr;
    for (int i = 0; i < tmpl->nItems; ++i) {
        const DialogItemTemplate& item = tmpl->pItems[i];
        HWND hItem = CreateWindowExW(item.dwExStyle, item.pszClass, item.pszText ? item.pszText : L"",
                                     item.dwStyle | WS_CHILD, item.x, item.y, item.cx, item.cy, hDlg,
                                     reinterpret_cast<HMENU>(INT_PTR(item.nId)), GetModuleHandleW(nullptr), nullptr);
        if (!hItem) {
            DestroyWindow(hDlg);
            return nullptr;
        }
        Watch(hItem);
    }
    return hDlg;
}

void HostedDevice::DestroyToolDialog(HWND hDlg)
{
    DestroyWindow(hDlg);
    g_procedures.clear();
}

void HostedDevice::SetMessageSpy(std::function<void(HWND, UINT, WPARAM, LPARAM)> spy)
{
    g_spy = std::move(spy);
}
