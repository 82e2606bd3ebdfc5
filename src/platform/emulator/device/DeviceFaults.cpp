#include "platform/emulator/device/DeviceFaults.h"

#include <signal.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/emulator/display/DisplayTerminal.h"
#include "platform/emulator/windows/WindowSystem.h"

namespace emu {

namespace {

const char POWER_OFF_NAME[] = "power-off";

struct NamedError {
    DWORD dwError;
    const char* name;
};

const NamedError ERROR_NAMES[] = {
    {ERROR_FILE_NOT_FOUND, "ERROR_FILE_NOT_FOUND"},
    {ERROR_PATH_NOT_FOUND, "ERROR_PATH_NOT_FOUND"},
    {ERROR_TOO_MANY_OPEN_FILES, "ERROR_TOO_MANY_OPEN_FILES"},
    {ERROR_ACCESS_DENIED, "ERROR_ACCESS_DENIED"},
    {ERROR_INVALID_HANDLE, "ERROR_INVALID_HANDLE"},
    {ERROR_NOT_ENOUGH_MEMORY, "ERROR_NOT_ENOUGH_MEMORY"},
    {ERROR_NO_MORE_FILES, "ERROR_NO_MORE_FILES"},
    {ERROR_WRITE_PROTECT, "ERROR_WRITE_PROTECT"},
    {ERROR_WRITE_FAULT, "ERROR_WRITE_FAULT"},
    {ERROR_READ_FAULT, "ERROR_READ_FAULT"},
    {ERROR_SHARING_VIOLATION, "ERROR_SHARING_VIOLATION"},
    {ERROR_HANDLE_EOF, "ERROR_HANDLE_EOF"},
    {ERROR_NOT_SUPPORTED, "ERROR_NOT_SUPPORTED"},
    {ERROR_FILE_EXISTS, "ERROR_FILE_EXISTS"},
    {ERROR_INVALID_PARAMETER, "ERROR_INVALID_PARAMETER"},
    {ERROR_DISK_FULL, "ERROR_DISK_FULL"},
    {ERROR_MOD_NOT_FOUND, "ERROR_MOD_NOT_FOUND"},
    {ERROR_PROC_NOT_FOUND, "ERROR_PROC_NOT_FOUND"},
    {ERROR_NEGATIVE_SEEK, "ERROR_NEGATIVE_SEEK"},
    {ERROR_DIR_NOT_EMPTY, "ERROR_DIR_NOT_EMPTY"},
    {ERROR_ALREADY_EXISTS, "ERROR_ALREADY_EXISTS"},
    {ERROR_MORE_DATA, "ERROR_MORE_DATA"},
    {ERROR_CANTWRITE, "ERROR_CANTWRITE"},
};

// In the order of DeviceCall, which indexes it.
const std::vector<DeviceCallInfo> CALLS = {
    {DeviceCall::CreateFile, "CreateFileW",
     {ERROR_ACCESS_DENIED, ERROR_SHARING_VIOLATION, ERROR_DISK_FULL, ERROR_PATH_NOT_FOUND, ERROR_TOO_MANY_OPEN_FILES,
      ERROR_WRITE_PROTECT}},
    {DeviceCall::ReadFile, "ReadFile", {ERROR_READ_FAULT, ERROR_ACCESS_DENIED}},
    {DeviceCall::WriteFile, "WriteFile", {ERROR_DISK_FULL, ERROR_WRITE_FAULT, ERROR_ACCESS_DENIED, ERROR_WRITE_PROTECT}},
    {DeviceCall::SetFilePointer, "SetFilePointer", {ERROR_INVALID_PARAMETER, ERROR_NEGATIVE_SEEK}},
    {DeviceCall::SetFileTime, "SetFileTime", {ERROR_INVALID_PARAMETER, ERROR_ACCESS_DENIED}},
    {DeviceCall::CloseHandle, "CloseHandle", {ERROR_INVALID_HANDLE}},
    {DeviceCall::GetFileAttributes, "GetFileAttributesW",
     {ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, ERROR_ACCESS_DENIED}},
    {DeviceCall::SetFileAttributes, "SetFileAttributesW", {ERROR_ACCESS_DENIED, ERROR_FILE_NOT_FOUND}},
    {DeviceCall::CreateDirectory, "CreateDirectoryW",
     {ERROR_ACCESS_DENIED, ERROR_DISK_FULL, ERROR_ALREADY_EXISTS, ERROR_PATH_NOT_FOUND, ERROR_WRITE_PROTECT}},
    {DeviceCall::CopyFile, "CopyFileW",
     {ERROR_ACCESS_DENIED, ERROR_DISK_FULL, ERROR_SHARING_VIOLATION, ERROR_FILE_NOT_FOUND}},
    {DeviceCall::FindFirstFile, "FindFirstFileW",
     {ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, ERROR_NOT_ENOUGH_MEMORY}},
    {DeviceCall::FindNextFile, "FindNextFileW", {ERROR_NO_MORE_FILES, ERROR_NOT_ENOUGH_MEMORY}},
    {DeviceCall::FindClose, "FindClose", {ERROR_INVALID_HANDLE}},
    {DeviceCall::ShellFileOperation, "SHFileOperationW",
     {ERROR_ACCESS_DENIED, ERROR_SHARING_VIOLATION, ERROR_DIR_NOT_EMPTY}},
    {DeviceCall::RegOpenKey, "RegOpenKeyExW", {ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED}},
    {DeviceCall::RegQueryValue, "RegQueryValueExW", {ERROR_FILE_NOT_FOUND, ERROR_MORE_DATA}},
    {DeviceCall::RegDeleteKey, "RegDeleteKeyW", {ERROR_ACCESS_DENIED, ERROR_CANTWRITE, ERROR_FILE_NOT_FOUND}},
    {DeviceCall::RegCloseKey, "RegCloseKey", {ERROR_INVALID_HANDLE}},
    {DeviceCall::LoadLibrary, "LoadLibraryW", {ERROR_MOD_NOT_FOUND, ERROR_NOT_ENOUGH_MEMORY}},
    {DeviceCall::GetProcAddress, "GetProcAddressW", {ERROR_PROC_NOT_FOUND}},
    {DeviceCall::FreeLibrary, "FreeLibrary", {ERROR_INVALID_HANDLE}},
};

std::vector<DeviceFault> g_faults;
std::vector<uint64_t> g_counts(CALLS.size());
std::function<void(DeviceCall, uint64_t, LPCWSTR)> g_spy;

bool ParseCount(const std::string& text, uint64_t* pn)
{
    if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    *pn = std::strtoull(text.c_str(), nullptr, 10);
    return *pn > 0;
}

bool ParseError(const std::string& text, DWORD* pdwError)
{
    if (text == POWER_OFF_NAME) {
        *pdwError = POWER_OFF;
        return true;
    }
    for (const NamedError& error : ERROR_NAMES) {
        if (text == error.name) {
            *pdwError = error.dwError;
            return true;
        }
    }
    uint64_t n = 0;
    if (!ParseCount(text, &n) || n >= POWER_OFF)
        return false;
    *pdwError = static_cast<DWORD>(n);
    return true;
}

bool ParseCall(const std::string& text, DeviceCall* pCall)
{
    for (const DeviceCallInfo& info : CALLS) {
        if (text == info.name) {
            *pCall = info.call;
            return true;
        }
    }
    return false;
}

std::string CallNames()
{
    std::string names;
    for (const DeviceCallInfo& info : CALLS)
        names += (names.empty() ? "" : ", ") + std::string(info.name);
    return names;
}

// The power goes before the call acts: nothing after this point reaches the device. The terminal
// is the host's, and is given back as the user had it.
[[noreturn]] void PowerOff()
{
    DisplayTerminal::CloseFromSignal();
    kill(getpid(), SIGKILL);
    _exit(EXIT_FAILURE);
}

}  // namespace

const std::vector<DeviceCallInfo>& DeviceFaults::Calls()
{
    return CALLS;
}

const DeviceCallInfo& DeviceFaults::Info(DeviceCall call)
{
    return CALLS[static_cast<size_t>(call)];
}

bool DeviceFaults::Parse(const std::string& text, DeviceFault* pFault, std::string* pReason)
{
    size_t nEquals = text.find('=');
    if (nEquals == std::string::npos) {
        *pReason = "'" + text + "' is not CALL=ERROR or CALL:N=ERROR";
        return false;
    }
    std::string call = text.substr(0, nEquals);
    std::string error = text.substr(nEquals + 1);
    DeviceFault fault;
    size_t nColon = call.find(':');
    if (nColon != std::string::npos) {
        if (!ParseCount(call.substr(nColon + 1), &fault.nNth)) {
            *pReason = "'" + call.substr(nColon + 1) + "' is not a call number from 1";
            return false;
        }
        call.resize(nColon);
    }
    if (!ParseCall(call, &fault.call)) {
        *pReason = "'" + call + "' is none of the calls that can fail: " + CallNames();
        return false;
    }
    if (!ParseError(error, &fault.dwError)) {
        *pReason = "'" + error + "' is no Windows error: give a name (" + ErrorNames() + "), a number or " +
                   POWER_OFF_NAME;
        return false;
    }
    *pFault = fault;
    return true;
}

std::string DeviceFaults::ErrorName(DWORD dwError)
{
    if (dwError == POWER_OFF)
        return POWER_OFF_NAME;
    for (const NamedError& error : ERROR_NAMES) {
        if (error.dwError == dwError)
            return error.name;
    }
    return std::to_string(dwError);
}

std::string DeviceFaults::ErrorNames()
{
    std::string names;
    for (const NamedError& error : ERROR_NAMES)
        names += (names.empty() ? "" : ", ") + std::string(error.name);
    return names;
}

void DeviceFaults::Add(const DeviceFault& fault)
{
    g_faults.push_back(fault);
}

void DeviceFaults::Reset()
{
    g_faults.clear();
    ResetCounts();
}

void DeviceFaults::ResetCounts()
{
    g_counts.assign(CALLS.size(), 0);
}

uint64_t DeviceFaults::Count(DeviceCall call)
{
    return g_counts[static_cast<size_t>(call)];
}

void DeviceFaults::SetCallSpy(std::function<void(DeviceCall, uint64_t, LPCWSTR)> spy)
{
    g_spy = std::move(spy);
}

DWORD DeviceFaults::Enter(DeviceCall call, LPCWSTR pszPath)
{
    DeadlineReached();
    uint64_t nNth = ++g_counts[static_cast<size_t>(call)];
    if (g_spy)
        g_spy(call, nNth, pszPath);
    for (const DeviceFault& fault : g_faults) {
        if (fault.call != call || (fault.nNth != 0 && fault.nNth != nNth))
            continue;
        if (fault.dwError == POWER_OFF)
            PowerOff();
        return fault.dwError;
    }
    return ERROR_SUCCESS;
}

}  // namespace emu
