// The calling thread's last error, as GetLastError reports it.
#pragma once

#include "platform/winapi.h"

namespace emu {

// Sets the last error and returns FALSE, the failure result of most calls.
BOOL Fail(DWORD dwError);

}  // namespace emu

namespace emu {

// The error code the device gives for a failed host call's errno.
DWORD ErrorFromErrno(int nErrno);

}  // namespace emu
