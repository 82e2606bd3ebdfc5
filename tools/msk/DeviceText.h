// The device's text as msk holds it: WCHAR is char16_t on Linux and wchar_t on Windows, UTF-16
// code units on both.
#pragma once

#include <string>

#include "platform/winapi.h"

namespace msk {

static_assert(sizeof(WCHAR) == sizeof(char16_t), "the device's text is UTF-16");

inline std::u16string UnitsOf(const WCHAR* pszText, size_t length)
{
    return std::u16string(reinterpret_cast<const char16_t*>(pszText), length);
}

inline std::u16string UnitsOf(const WCHAR* pszText)
{
    return reinterpret_cast<const char16_t*>(pszText);
}

inline const WCHAR* DeviceText(const std::u16string& text)
{
    return reinterpret_cast<const WCHAR*>(text.c_str());
}

}  // namespace msk
