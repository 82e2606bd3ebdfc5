// What Windows makes of one name of a path, for the emulated device and for the host tools that
// must judge a name as the device would: the characters it forbids, the trailing dots and spaces
// it drops, and the names it takes for a device rather than a file. The device's own
// documentation names the forbidden characters and says nothing of the other two; there the
// device is taken to read a name as desktop Windows does.
#pragma once

#include <cstddef>
#include <string>

namespace devicenames {

const char16_t FIRST_PRINTABLE = 0x20;

// A code unit that no file or folder name may hold: a control character or one of <>:"/\|?*.
inline bool IsForbiddenInName(char16_t ch)
{
    switch (ch) {
    case u'<':
    case u'>':
    case u':':
    case u'"':
    case u'/':
    case u'\\':
    case u'|':
    case u'?':
    case u'*':
        return true;
    default:
        return ch < FIRST_PRINTABLE;
    }
}

inline bool IsDroppedAtEnd(char16_t ch)
{
    return ch == u'.' || ch == u' ';
}

// The length of the name that Windows keeps: trailing dots and spaces are dropped.
inline size_t KeptLength(const char16_t* pName, size_t cchName)
{
    while (cchName > 0 && IsDroppedAtEnd(pName[cchName - 1]))
        --cchName;
    return cchName;
}

// The device a name stands for (CON, PRN, AUX, NUL, COM0 to COM9, LPT0 to LPT9, the last two
// with a superscript 1, 2 or 3 too), in any case and with any extension or trailing spaces, as
// "NUL.txt" and "nul " are NUL; an empty string for the name of a file.
inline std::u16string DeviceOf(const char16_t* pName, size_t cchName)
{
    size_t cchBase = 0;
    while (cchBase < cchName && pName[cchBase] != u'.')
        ++cchBase;
    while (cchBase > 0 && pName[cchBase - 1] == u' ')
        --cchBase;
    if (cchBase != 3 && cchBase != 4)
        return std::u16string();
    std::u16string base(pName, cchBase);
    for (char16_t& ch : base) {
        if (ch >= u'a' && ch <= u'z')
            ch = char16_t(ch - u'a' + u'A');
    }
    if (base == u"CON" || base == u"PRN" || base == u"AUX" || base == u"NUL")
        return base;
    bool bPort = base.size() == 4 && (base.compare(0, 3, u"COM") == 0 || base.compare(0, 3, u"LPT") == 0);
    char16_t number = bPort ? base[3] : 0;
    bool bNumbered = (number >= u'0' && number <= u'9') || number == 0x00B9 || number == 0x00B2 || number == 0x00B3;
    return bPort && bNumbered ? base : std::u16string();
}

inline std::u16string DeviceOf(const std::u16string& name)
{
    return DeviceOf(name.data(), name.size());
}

}  // namespace devicenames
