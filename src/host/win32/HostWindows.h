// Windows itself, for the host's own calls. The system's code reaches the device's semantics
// through the same names (platform/win32/DeviceApi.h: a path taken from the device's root, no
// "." or ".." from a search); a host file that includes a header of the system's as well gets
// them back here, so that its paths stay the host's. Include it last.
#pragma once

#include <windows.h>

#undef CreateFileW
#undef GetFileAttributesW
#undef SetFileAttributesW
#undef CreateDirectoryW
#undef CopyFileW
#undef FindFirstFileW
#undef FindNextFileW
#undef RegDeleteKeyW
#undef PostMessageW
