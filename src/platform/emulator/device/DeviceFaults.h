// Device calls made to fail on purpose, for tests and for dry runs: the Nth call of a kind, or
// every call of it, fails with a chosen Windows error, or the device loses its power there.
//
// A failed call does nothing: it sets the last error (or returns it, as the registry calls do)
// and gives the call's own failure result, exactly as when the device refuses it. A call that
// loses the power ends the program at once with SIGKILL, before the call acts, as a device whose
// power fails leaves what it had written and nothing more.
//
// Every call below is counted from the device's opening (or the last Reset), whether or not a
// fault is set, so that a test can learn how many calls of each kind a run makes and then fail
// each in turn. Faults set before a device opens hold for it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/winapi.h"

namespace emu {

enum class DeviceCall {
    CreateFile,
    ReadFile,
    WriteFile,
    SetFilePointer,
    SetFileTime,
    CloseHandle,
    GetFileAttributes,
    SetFileAttributes,
    CreateDirectory,
    CopyFile,
    FindFirstFile,
    FindNextFile,
    FindClose,
    ShellFileOperation,
    RegOpenKey,
    RegQueryValue,
    RegDeleteKey,
    RegCloseKey,
    LoadLibrary,
    GetProcAddress,
    FreeLibrary,
};

// The error a fault gives for a power loss instead of a Windows error.
const DWORD POWER_OFF = 0xFFFFFFFF;

struct DeviceCallInfo {
    DeviceCall call;
    const char* name;                   // its Windows name: "WriteFile"
    std::vector<DWORD> errors;          // the errors the device gives for it, the likeliest first
};

struct DeviceFault {
    DeviceCall call = DeviceCall::CreateFile;
    uint64_t nNth = 0;                  // 1 for the first call of the kind; 0: every call
    DWORD dwError = ERROR_ACCESS_DENIED;   // or POWER_OFF
};

class DeviceFaults {
public:
    // Every kind of call that can be failed, in the order above.
    static const std::vector<DeviceCallInfo>& Calls();
    static const DeviceCallInfo& Info(DeviceCall call);

    // Reads "CALL=ERROR" or "CALL:N=ERROR": CALL a name of Calls(), N from 1, ERROR a name such
    // as ERROR_DISK_FULL, a number, or power-off. False with the reason when it is none.
    static bool Parse(const std::string& text, DeviceFault* pFault, std::string* pReason);
    // The name of an error as Parse reads it: "ERROR_DISK_FULL", "power-off", or its number.
    static std::string ErrorName(DWORD dwError);
    // The errors Parse knows by name, for the help.
    static std::string ErrorNames();

    static void Add(const DeviceFault& fault);
    // No fault any more, and every count from 0.
    static void Reset();
    static void ResetCounts();
    // The calls of the kind made since the last Reset.
    static uint64_t Count(DeviceCall call);

    // Told of every call as it starts, after it was counted, with the path it names (null for a
    // call on a handle); for tests that watch what the device does. nullptr: none.
    static void SetCallSpy(std::function<void(DeviceCall, uint64_t nNth, LPCWSTR pszPath)> spy);

    // Where each call starts: meets the deadline (DeadlineReached), counts the call and returns
    // the error it is to fail with, ERROR_SUCCESS when none. A power loss never returns.
    static DWORD Enter(DeviceCall call, LPCWSTR pszPath = nullptr);
};

}  // namespace emu
