// The device's operating system as a host tool runs it, so that the tool runs the device's own
// code on host files: a bare host folder as the whole device file system, host files handed to
// the device as file handles, and a dialog of the tool's own whose messages the tool watches.
// The emulator provides it on Linux.
#pragma once

#include <functional>
#include <string>

#include "platform/winapi.h"
#include "platform/ResourceTypes.h"

class HostedDevice {
public:
    // Opens the host folder fsRoot as the whole device file system (the device root \ is
    // fsRoot), with an empty registry kept nowhere and no display. False, with the reason in
    // error, when the folder cannot be used.
    static bool OpenFolder(const std::string& fsRoot, std::string* error);
    // Closes every handle still open and forgets the device.
    static void Close();

    // A device file handle for reading the host file that the C library descriptor fd holds,
    // outside the device file system. INVALID_HANDLE_VALUE, with the reason in error, when it
    // cannot be had.
    static HANDLE AdoptHostFile(int fd, std::string* error);

    // Told of each file the device's code opens with CreateFileW, as the open succeeds: the path
    // it named and the host descriptor behind the new handle, for a host tool that reads the file
    // beside the device. An empty function tells nothing. Only the emulator tells: msk.exe reads
    // its packages through descriptors of its own.
    static void SetOpenSpy(std::function<void(const std::u16string& path, int hostFd)> spy);

    // A modeless dialog of the tool's own from its template, shown nowhere; NULL when the
    // template names a control class the device does not have.
    static HWND CreateToolDialog(const DialogTemplate* tmpl, DLGPROC proc);
    static void DestroyToolDialog(HWND hDlg);

    // Called with every message that SendMessageW delivers, before the window procedure gets it.
    // nullptr removes the spy.
    static void SetMessageSpy(std::function<void(HWND, UINT, WPARAM, LPARAM)> spy);
};
