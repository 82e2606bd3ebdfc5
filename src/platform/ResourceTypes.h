// The platform's types for a program's resources as data: dialog templates (dialog units), icon
// groups and the version block, the way a resource compiler would lay them into the program.
#pragma once

#include "platform/winapi.h"

struct DialogItemTemplate {
    LPCWSTR pszClass;         // "msctls_progress32", "Static", "Button"
    int nId;
    short x, y, cx, cy;
    DWORD dwStyle;
    DWORD dwExStyle;
    LPCWSTR pszText;          // nullptr: none
};

struct DialogTemplate {
    int nId;
    short x, y, cx, cy;
    DWORD dwStyle;
    DWORD dwExStyle;
    LPCWSTR pszCaption;       // nullptr: none
    LPCWSTR pszFont;
    int nPointSize;
    const DialogItemTemplate* pItems;
    int nItems;
};

struct IconImage {
    int nSize;                // pixels square
    int nBitsPerPixel;
};

struct IconGroup {
    int nId;
    const IconImage* pImages;
    int nImages;
};

struct VersionBlock {
    LPCWSTR pszFileVersion;
    LPCWSTR pszProductVersion;
    LPCWSTR pszProductName;
    LPCWSTR pszFileDescription;
    LPCWSTR pszCompanyName;
    LPCWSTR pszLegalCopyright;
};

// Everything one program carries; the emulated loader is handed it at start.
struct ResourceTable {
    const DialogTemplate* const* ppDialogs;
    int nDialogs;
    const IconGroup* const* ppIcons;
    int nIcons;
    const VersionBlock* pVersion;
};
