// msk extract: the device's own extraction, run on the emulated device with the destination
// folder as its file system, with a small dialog of its own holding the progress bar.
#include <iostream>

#include "msk/Commands.h"
#include "msk/Failure.h"
#include "msk/PackageCheck.h"
#include "msk/ProgressBar.h"
#include "platform/emulator/device/Device.h"
#include "platform/emulator/device/TextCodec.h"
#include "platform/emulator/windows/WindowSystem.h"

namespace msk {

namespace {

const WCHAR DEVICE_ROOT[] = u"\\";
// The device's root buffer holds the root and the path in 127 code units.
const size_t MAX_EXTRACT_PATH_UNITS = PATH_UNITS - 1 - (sizeof DEVICE_ROOT / sizeof DEVICE_ROOT[0] - 1);

const DialogItemTemplate PROGRESS_ITEMS[] = {
    {u"msctls_progress32", IDC_PROGRESS_BAR, 4, 4, 200, 10, WS_CHILD | WS_DISABLED, 0, nullptr},
};
const DialogTemplate PROGRESS_DIALOG = {
    0, 0, 0, 208, 18, WS_POPUP | WS_BORDER, 0, nullptr, u"Tahoma", 8, PROGRESS_ITEMS, 1,
};

INT_PTR CALLBACK ProgressDialogProc(HWND, UINT, WPARAM, LPARAM)
{
    return FALSE;
}

// The device, the dialog and the message spy, set up for one extraction and taken down on every
// way out.
class ExtractionDevice {
public:
    explicit ExtractionDevice(const std::string& dir)
    {
        std::string error;
        if (!emu::Device::OpenFolder(dir, &error))
            throw Failure(EXIT_USAGE, dir + ": cannot open: " + error);
        emu::SetDisplayOutput(nullptr);
        m_hDlg = emu::CreateDialogWindow(&PROGRESS_DIALOG, nullptr, ProgressDialogProc, 0);
        m_dialog.Attach(m_hDlg);
    }
    ~ExtractionDevice()
    {
        emu::SetMessageSpy(nullptr);
        m_dialog.Detach();
        emu::DestroyDialogWindow(m_hDlg);
        emu::Device::Close();
    }

    CDialog& Dialog() { return m_dialog; }

    // The device enables the bar just before it creates the first entry; until then it has only
    // walked the links.
    bool CreationBegan() const
    {
        return IsWindowEnabled(GetDlgItem(m_hDlg, IDC_PROGRESS_BAR)) != FALSE;
    }

    // Mirrors the dialog's bar on the terminal.
    void WatchProgress(ProgressBar& progress)
    {
        HWND hBar = GetDlgItem(m_hDlg, IDC_PROGRESS_BAR);
        emu::SetMessageSpy([this, hBar, &progress](HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
            if (hWnd != hBar)
                return;
            if (message == PBM_SETRANGE32)
                progress.SetTotal(uint64_t(lParam));
            else if (message == PBM_STEPIT)
                progress.Show(++m_position);
            else if (message == PBM_SETPOS)
                progress.Show(m_position = wParam);
        });
    }

private:
    HWND m_hDlg = nullptr;
    CDialog m_dialog{0};
    uint64_t m_position = 0;        // of the dialog's bar
};

std::string ErrorText(DWORD dwError)
{
    switch (dwError) {
    case ERROR_ACCESS_DENIED: return "access denied";
    case ERROR_PATH_NOT_FOUND: return "a folder of its path is missing";
    case ERROR_DISK_FULL: return "the disk is full";
    case ERROR_SHARING_VIOLATION: return "the file is in use";
    case ERROR_ALREADY_EXISTS: return "something of that name is in the way";
    case ERROR_INVALID_NAME: return "the destination cannot hold that name";
    default: return "error " + std::to_string(dwError);
    }
}

// The package is sound up to the failed entry, so the destination refused it.
std::string DestinationReason(const CPackageReader& reader, DWORD dwError)
{
    std::u16string target = std::u16string(DEVICE_ROOT) + reader.m_entry.wszPath;
    if (reader.m_entry.dwFlags & ENTRY_FOLDER)
        return "cannot create the folder: " + ErrorText(dwError);
    DWORD dwAttributes = GetFileAttributesW(target.c_str());
    if (dwAttributes != INVALID_FILE_ATTRIBUTES && (dwAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return "a folder of that name is in the way";
    if (dwAttributes != INVALID_FILE_ATTRIBUTES && (dwAttributes & FILE_ATTRIBUTE_READONLY))
        return "a read-only file of that name is in the way";
    return "cannot create or write the file: " + ErrorText(dwError);
}

// Names the entry the extraction stopped at and why. Before creating anything the device only
// prepares the root and walks the links, so a failure there is the chain's when the links show
// one. Later the checks up to the failed entry tell the package's fault from the destination's.
[[noreturn]] void ExplainFailure(const std::string& path, const CPackageReader& failed, bool bCreating,
                                 DWORD dwError)
{
    PackageFile package(path, nullptr);
    CheckRules rules;
    rules.maxPathUnits = MAX_EXTRACT_PATH_UNITS;
    rules.countAppFiles = false;
    rules.linksOnly = !bCreating;
    // Where the failed entry was read; its lSelf need not say so.
    if (bCreating)
        rules.lLastEntry = LONG(failed.m_dwFirstBlock - ENTRY_RECORD_SIZE);
    CheckPackage(package, rules, [](uint64_t) {});
    if (!bCreating)
        throw Failure(EXIT_INVALID, path + ": header: the destination folder cannot be prepared: " +
                                        ErrorText(dwError));
    throw Failure(EXIT_INVALID, path + ": " + package.Where() + ": " + DestinationReason(failed, dwError));
}

}  // namespace

int RunExtract(const Arguments& arguments)
{
    ExtractionDevice device(arguments.Get("directory", "."));
    PackageFile package(arguments.operand, &device.Dialog());
    ProgressBar progress("extracting", 0);
    device.WatchProgress(progress);
    int nResult = package.Reader().ExtractAll(DEVICE_ROOT);
    DWORD dwError = GetLastError();
    progress.Clear();
    if (!nResult)
        ExplainFailure(package.Path(), package.Reader(), device.CreationBegan(), dwError);
    return 0;
}

}  // namespace msk
