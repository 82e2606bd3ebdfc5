// Which entry paths may be joined behind a destination root. The package comes from a removable
// card, so a path that could leave the root, or that the root's buffers cannot hold, is refused.
#pragma once

#include "package/PackageFormat.h"

// Non-zero when the path, read within its PATH_UNITS code units, is zero-terminated there and is
// a plain relative path: not empty, no leading backslash, no colon, no slash, no code unit below
// 0x20, and no component that is empty or made only of dots (".", "..", "..."). What follows the
// last backslash may be empty (a folder entry's path ends with one).
BOOL IsSafeEntryPath(const WCHAR* pszPath);
