#include "platform/framework/HandleMap.h"

namespace {

struct HandleEntry {
    HWND hWnd;
    HWND hParent;        // the window that held hWnd when it was mapped, so that a dialog's
                         // controls can be found when it goes, whatever order they are torn down
    CWnd* pWnd;
    BOOL bTemporary;
    HandleEntry* pNext;
};

// A handful of windows at a time: a list is all the map needs.
HandleEntry* g_pFirst = nullptr;

HandleEntry* Find(HWND hWnd, BOOL bTemporary)
{
    for (HandleEntry* pEntry = g_pFirst; pEntry; pEntry = pEntry->pNext) {
        if (pEntry->hWnd == hWnd && pEntry->bTemporary == bTemporary)
            return pEntry;
    }
    return nullptr;
}

void Add(HWND hWnd, CWnd* pWnd, BOOL bTemporary)
{
    g_pFirst = new HandleEntry{hWnd, ::GetParent(hWnd), pWnd, bTemporary, g_pFirst};
}

// Takes the entry out of the map; a temporary object goes with it, an attached one is detached.
void Drop(HandleEntry** ppEntry)
{
    HandleEntry* pEntry = *ppEntry;
    *ppEntry = pEntry->pNext;
    pEntry->pWnd->m_hWnd = NULL;
    if (pEntry->bTemporary)
        delete pEntry->pWnd;
    delete pEntry;
}

template <typename Predicate>
void DropWhere(Predicate predicate)
{
    HandleEntry** ppEntry = &g_pFirst;
    while (*ppEntry) {
        if (predicate(**ppEntry))
            Drop(ppEntry);
        else
            ppEntry = &(*ppEntry)->pNext;
    }
}

}  // namespace

CWnd* CHandleMap::Lookup(HWND hWnd)
{
    HandleEntry* pEntry = Find(hWnd, FALSE);
    if (!pEntry)
        pEntry = Find(hWnd, TRUE);
    return pEntry ? pEntry->pWnd : nullptr;
}

CWnd* CHandleMap::LookupPermanent(HWND hWnd)
{
    HandleEntry* pEntry = Find(hWnd, FALSE);
    return pEntry ? pEntry->pWnd : nullptr;
}

void CHandleMap::AddPermanent(HWND hWnd, CWnd* pWnd)
{
    Add(hWnd, pWnd, FALSE);
}

void CHandleMap::RemovePermanent(HWND hWnd)
{
    DropWhere([hWnd](const HandleEntry& entry) { return entry.hWnd == hWnd && !entry.bTemporary; });
}

CWnd* CHandleMap::AddTemporary(HWND hWnd)
{
    CWnd* pWnd = new CWnd;
    pWnd->m_hWnd = hWnd;
    Add(hWnd, pWnd, TRUE);
    return pWnd;
}

void CHandleMap::ReleaseDialog(HWND hDlg)
{
    DropWhere([hDlg](const HandleEntry& entry) { return entry.hWnd == hDlg || entry.hParent == hDlg; });
}

void CHandleMap::DeleteTemporaries()
{
    DropWhere([](const HandleEntry& entry) { return entry.bTemporary; });
}
