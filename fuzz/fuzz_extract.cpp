// Arbitrary bytes as a package file, extracted below \out\ of a temporary device with a progress
// bar to drive. Whatever the package holds, nothing may appear outside \out\ (the package's
// own folder \card\ aside), on the device or beside it on the host.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "FuzzDevice.h"
#include "package/PackageReader.h"
#include "platform/emulator/windows/WindowSystem.h"
#include "platform/ResourceTypes.h"
#include "res/resource.h"

namespace {

const DialogItemTemplate BAR[] = {
    {PROGRESS_CLASSW, IDC_PROGRESS, 7, 12, 200, 10, WS_CHILD, 0, nullptr},
};
const DialogTemplate DIALOG = {900, 0, 0, 214, 31, WS_POPUP | WS_VISIBLE, 0, nullptr, u"Tahoma", 8,
                               BAR, 1};

INT_PTR CALLBACK DialogProc(HWND, UINT message, WPARAM, LPARAM)
{
    return message == WM_INITDIALOG;
}

CDialog* ProgressDialog()
{
    static CDialog dialog(DIALOG.nId);
    if (dialog.m_hWnd == nullptr)
        dialog.Attach(emu::CreateDialogWindow(&DIALOG, nullptr, DialogProc, 0));
    return &dialog;
}

void Expect(const std::string& listing, const std::string& expected, const char* where)
{
    if (listing == expected)
        return;
    fprintf(stderr, "fuzz_extract: %s holds %s, expected %s\n", where, listing.c_str(),
            expected.c_str());
    abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const fuzz::FuzzDevice& device = fuzz::FuzzDevice::Get();
    device.WritePackage(data, size);
    CPackageReader reader(ProgressDialog());
    if (reader.Open(fuzz::PACKAGE_PATH))
        reader.ExtractAll(u"\\out");
    reader.Close();

    Expect(fuzz::FuzzDevice::Listing(device.Dir()), "fs/", "the device folder");
    std::string listing = fuzz::FuzzDevice::Listing(device.Fs());
    if (listing != "card/")
        Expect(listing, "card/out/", "the device root");
    Expect(fuzz::FuzzDevice::Listing(device.Fs() + "/card"), "p.msk/", "the card folder");
    fuzz::FuzzDevice::RemoveTree(device.Fs() + "/out");
    return 0;
}
