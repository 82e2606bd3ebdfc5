// The emulated device as the host sets it up: a host folder whose fs/ is the device file system
// and whose registry.reg is the device registry, plus the hooks tests use to stand in for the
// device's restart and its core library.
#pragma once

#include <functional>
#include <string>

#include "platform/winapi.h"

namespace emu {

class Device {
public:
    // Opens the device in dir: dir must be a folder; dir/fs is created when missing and
    // dir/registry.reg is loaded (a missing file is an empty registry). False, with the reason
    // in error ("DIR/registry.reg:LINE: reason" for a malformed file), when the device cannot
    // be used; nothing in dir is changed then.
    static bool Open(const std::string& dir, std::string* error);

    // Opens a bare host folder as the whole device file system (the device root \ is
    // fsRoot), with an empty registry that is never written anywhere.
    static bool OpenFolder(const std::string& fsRoot, std::string* error);

    // Closes every handle still open and forgets the device.
    static void Close();
    static bool IsOpen();

    // Host path of the device root, absolute; empty when no device is open.
    static const std::string& FsRoot();
    // The device root, held open while the device is: every path is resolved beneath it, so
    // the root stays the one opened even if its host path is changed meanwhile. -1 when none.
    static int RootFd();
    // Host path of the registry file; empty for a device opened with OpenFolder.
    static const std::string& RegistryPath();

    // Opens a host file outside the device file system for reading and returns a device file
    // handle on it (ReadFile, SetFilePointer, CloseHandle). INVALID_HANDLE_VALUE, with the
    // reason in error, when it cannot be opened.
    static HANDLE AdoptHostFile(const std::string& hostPath, std::string* error);

    // What KernelIoControl(IOCTL_HAL_REBOOT) does after it has journaled the restart. An empty
    // function restores the default: the program ends with exit status 0, as a restart would.
    static void SetRestartHandler(std::function<void()> handler);

    // Told of each file the device program opens with CreateFileW, as the open succeeds: the
    // path it named and the host descriptor behind the new handle, for a host tool that reads
    // the file beside the device without changing what the device is told. An empty function
    // tells nothing.
    static void SetOpenSpy(std::function<void(const std::u16string& path, int hostFd)> spy);

    // Replaces an export of an emulated module, adding the module when it is not there; a null
    // function removes the export, so that GetProcAddressW does not find it.
    static void SetModuleExport(const std::u16string& module, const std::string& name, FARPROC fn);
    // Removes an emulated module, so that LoadLibraryW fails for it.
    static void RemoveModule(const std::u16string& module);
    // Restores the emulated modules as the device has them: coredll.dll with TouchCalibrate.
    static void ResetModules();

    // Sets a string value in the registry, creating the key as needed, and writes the registry
    // file back; a null value removes the value. False when no device is open or the file
    // cannot be written.
    static bool SetRegistryString(HKEY root, const char16_t* key, const char16_t* name,
                                  const char16_t* value);
    static bool SetRegistryDword(HKEY root, const char16_t* key, const char16_t* name, DWORD value);
    // Whether a key exists (names compared without regard to case).
    static bool RegistryKeyExists(HKEY root, const char16_t* key);
};

}  // namespace emu
