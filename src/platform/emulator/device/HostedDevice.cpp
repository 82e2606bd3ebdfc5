#include "platform/HostedDevice.h"

#include "platform/emulator/device/Device.h"
#include "platform/emulator/windows/WindowSystem.h"

bool HostedDevice::OpenFolder(const std::string& fsRoot, std::string* error)
{
    if (!emu::Device::OpenFolder(fsRoot, error))
        return false;
    emu::SetDisplayOutput(nullptr);
    return true;
}

void HostedDevice::Close()
{
    emu::Device::Close();
}

HANDLE HostedDevice::AdoptHostFile(int fd, std::string* error)
{
    return emu::Device::AdoptHostFile("/proc/self/fd/" + std::to_string(fd), error);
}

void HostedDevice::SetOpenSpy(std::function<void(const std::u16string& path, int hostFd)> spy)
{
    emu::Device::SetOpenSpy(std::move(spy));
}

HWND HostedDevice::CreateToolDialog(const DialogTemplate* tmpl, DLGPROC proc)
{
    return emu::CreateDialogWindow(tmpl, nullptr, proc, 0);
}

void HostedDevice::DestroyToolDialog(HWND hDlg)
{
    emu::DestroyDialogWindow(hDlg);
}

void HostedDevice::SetMessageSpy(std::function<void(HWND, UINT, WPARAM, LPARAM)> spy)
{
    emu::SetMessageSpy(std::move(spy));
}
