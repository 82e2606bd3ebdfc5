#include "package/EntryPath.h"

namespace {

const WCHAR FIRST_PRINTABLE = 0x20;

}  // namespace

BOOL IsSafeEntryPath(const WCHAR* pszPath)
{
    if (pszPath == nullptr)
        return FALSE;
    if (pszPath[0] == '\\')
        return FALSE;
    // Windows drops a name's trailing dots and resolves "." and "..", so a component of dots
    // alone would alias its parent or a sibling. An empty component names nothing and stays put.
    DWORD cchComponent = 0;
    BOOL bOnlyDots = TRUE;
    for (DWORD i = 0; i < PATH_UNITS; ++i) {
        WCHAR ch = pszPath[i];
        if (ch == 0 || ch == '\\') {
            if (cchComponent > 0 && bOnlyDots)
                return FALSE;
            if (ch == 0)
                return TRUE;
            cchComponent = 0;
            bOnlyDots = TRUE;
            continue;
        }
        if (ch < FIRST_PRINTABLE || ch == ':' || ch == '/')
            return FALSE;
        ++cchComponent;
        bOnlyDots = bOnlyDots && ch == '.';
    }
    return FALSE;   // no terminating zero within the path's units
}
