// Which window objects stand for which windows: the permanent ones that the program attached,
// and the temporary ones that FromHandle made for windows that nobody attached.
#pragma once

#include "platform/framework/afxwin.h"

class CHandleMap {
public:
    // The attached object, else the temporary one; nullptr when there is neither.
    static CWnd* Lookup(HWND hWnd);
    static CWnd* LookupPermanent(HWND hWnd);

    static void AddPermanent(HWND hWnd, CWnd* pWnd);
    static void RemovePermanent(HWND hWnd);
    // A new temporary object for hWnd, owned by the map.
    static CWnd* AddTemporary(HWND hWnd);

    // The dialog hDlg is being destroyed: the objects attached to it and to its controls are
    // detached, and the temporary ones of them freed.
    static void ReleaseDialog(HWND hDlg);
    static void DeleteTemporaries();
};
