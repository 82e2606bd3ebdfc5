// Which entry paths may be joined behind a destination root. The package comes from a removable
// card, so a path that could leave the root, or that the root's buffers cannot hold, is refused.
#pragma once

#include "package/PackageFormat.h"

// Non-zero when the path, read within its PATH_UNITS code units, is zero-terminated there and
// cannot leave the root: no leading backslash, no colon, no slash, no code unit below 0x20, and
// no component made only of dots (".", "..", "..."). The path may be empty, and a component may
// be empty ("APP\\x.ini"): neither names anything outside the root. A folder entry's path ends
// with a backslash.
BOOL IsSafeEntryPath(const WCHAR* pszPath);
