// The Windows headers, and what the device has that desktop Windows lacks or does otherwise:
// its own calls, its own constants, and the calls whose device semantics this layer supplies.
#pragma once

#ifndef UNICODE
#define UNICODE
#endif
#ifndef _UNICODE
#define _UNICODE
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif

#include <windows.h>
#include <shellapi.h>
#include <commctrl.h>
#include <tchar.h>

// ---- The device's own calls and constants ------------------------------------------------

// The caption's OK button of a device dialog; desktop windows have no such button and ignore it.
#define WS_EX_CAPTIONOKBTN 0x80000000UL

#define IOCTL_HAL_REBOOT 0x0101003CUL

// Declared as the device's core library exports them: C names, its calling convention (WINAPI),
// so that the system links against that library's own import library unchanged.
extern "C" {

// IOCTL_HAL_REBOOT ends the program as the device's restart would (exit status 0); any other
// code fails with ERROR_NOT_SUPPORTED.
BOOL WINAPI KernelIoControl(DWORD dwIoControlCode, LPVOID lpInBuf, DWORD nInBufSize,
                            LPVOID lpOutBuf, DWORD nOutBufSize, LPDWORD lpBytesReturned);
// An export by its UTF-16 name (or ordinal), as the device looks it up.
FARPROC WINAPI GetProcAddressW(HMODULE hModule, LPCWSTR lpProcName);

}  // extern "C"

// The device is 32-bit and has only the LONG-wide window data calls, SetWindowLongW and
// GetWindowLongW with DWL_USER; the pointer-wide names the system uses are those on a 32-bit
// build, and the desktop's own calls on a 64-bit one.
#ifndef _WIN64
#undef SetWindowLongPtrW
#undef GetWindowLongPtrW
#undef DWLP_USER
#define SetWindowLongPtrW SetWindowLongW
#define GetWindowLongPtrW GetWindowLongW
#define DWLP_USER DWL_USER
#endif

// ---- Calls with the device's semantics ---------------------------------------------------

// A path without a leading backslash is taken from the root, as the device has no current
// folder; a path naming a drive is left as it is.
HANDLE WINAPI DeviceCreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                                LPSECURITY_ATTRIBUTES lpSecurityAttributes,
                                DWORD dwCreationDisposition, DWORD dwFlagsAndAttributes,
                                HANDLE hTemplateFile);
DWORD WINAPI DeviceGetFileAttributesW(LPCWSTR lpFileName);
BOOL WINAPI DeviceSetFileAttributesW(LPCWSTR lpFileName, DWORD dwFileAttributes);
BOOL WINAPI DeviceCreateDirectoryW(LPCWSTR lpPathName, LPSECURITY_ATTRIBUTES lpSecurityAttributes);
BOOL WINAPI DeviceCopyFileW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, BOOL bFailIfExists);

// Folder enumeration never yields "." or "..": a folder with nothing else in it fails the first
// call with ERROR_FILE_NOT_FOUND, and the last entry is followed by ERROR_NO_MORE_FILES.
HANDLE WINAPI DeviceFindFirstFileW(LPCWSTR lpFileName, LPWIN32_FIND_DATAW lpFindFileData);
BOOL WINAPI DeviceFindNextFileW(HANDLE hFindFile, LPWIN32_FIND_DATAW lpFindFileData);

// Journals a WM_CLOSE posted to another application's window, then posts it.
BOOL WINAPI DevicePostMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);

// Deletes the key together with every key below it (desktop Windows refuses a key that has
// sub keys, with ERROR_ACCESS_DENIED).
LONG WINAPI DeviceRegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey);
