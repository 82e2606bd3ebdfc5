// The operating-system operations as the system calls them on Windows: the real headers, with
// the calls whose semantics differ on the device routed to this layer under their own names.
#pragma once

#include "platform/win32/DeviceCalls.h"

#define CreateFileW DeviceCreateFileW
#define GetFileAttributesW DeviceGetFileAttributesW
#define SetFileAttributesW DeviceSetFileAttributesW
#define CreateDirectoryW DeviceCreateDirectoryW
#define CopyFileW DeviceCopyFileW
#define FindFirstFileW DeviceFindFirstFileW
#define FindNextFileW DeviceFindNextFileW
#define RegDeleteKeyW DeviceRegDeleteKeyW
#define PostMessageW DevicePostMessageW
