#include "package/EntryPath.h"

namespace {

const WCHAR FIRST_PRINTABLE = 0x20;

}  // namespace

BOOL IsSafeEntryPath(const WCHAR* pszPath)
{
    if (pszPath == nullptr || pszPath[0] == 0)
        return FALSE;
    // A leading backslash leaves an empty first component, so it is refused with those.
    BOOL bOnlyDots = TRUE;    // also true while the component is still empty
    for (DWORD i = 0; i < PATH_UNITS; ++i) {
        WCHAR ch = pszPath[i];
        if (ch == 0)
            return pszPath[i - 1] == '\\' || !bOnlyDots;
        if (ch < FIRST_PRINTABLE || ch == ':' || ch == '/')
            return FALSE;
        if (ch == '\\') {
            if (bOnlyDots)
                return FALSE;
            bOnlyDots = TRUE;
            continue;
        }
        bOnlyDots = bOnlyDots && ch == '.';
    }
    return FALSE;   // no terminating zero within the path's units
}
