// Windows' paths and errors as the POSIX half has them: UTF-8 paths made UTF-16 for the wide
// calls, and a failed call's GetLastError told through errno.
#pragma once

#include <windows.h>

#include <string>

namespace host {

// The UTF-16 path of a UTF-8 one, with forward slashes as backslashes; an absolute path beyond
// MAX_PATH gets the \\?\ prefix that lifts the limit.
std::wstring WidePath(const std::string& path);

// Sets errno from the last Windows error and returns result, for "return Failed(-1);".
template <typename T>
T Failed(T result);
int ErrnoOf(DWORD dwError);

template <typename T>
T Failed(T result)
{
    errno = ErrnoOf(GetLastError());
    return result;
}

}  // namespace host
