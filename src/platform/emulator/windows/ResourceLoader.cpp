#include "platform/emulator/windows/ResourceLoader.h"

#include "platform/emulator/windows/WindowSystem.h"

namespace emu {

namespace {

const ResourceTable* g_pTable = nullptr;

// An icon handle stands for its group: the group's identifier above this base.
constexpr uintptr_t ICON_HANDLE_BASE = 0x1C000000;

}  // namespace

void UseResources(const ResourceTable* pTable)
{
    g_pTable = pTable;
}

const DialogTemplate* ResourceLoader::FindDialog(LPCWSTR lpName)
{
    if (!g_pTable || !IS_INTRESOURCE(lpName))
        return nullptr;
    int nId = static_cast<int>(reinterpret_cast<uintptr_t>(lpName));
    for (int i = 0; i < g_pTable->nDialogs; ++i) {
        if (g_pTable->ppDialogs[i]->nId == nId)
            return g_pTable->ppDialogs[i];
    }
    return nullptr;
}

}  // namespace emu

// The emulated device runs one program, so its resources are found whatever module is named.
HICON WINAPI LoadIconW(HINSTANCE, LPCWSTR lpIconName)
{
    const ResourceTable* pTable = emu::g_pTable;
    if (pTable && IS_INTRESOURCE(lpIconName)) {
        int nId = static_cast<int>(reinterpret_cast<uintptr_t>(lpIconName));
        for (int i = 0; i < pTable->nIcons; ++i) {
            if (pTable->ppIcons[i]->nId == nId)
                return reinterpret_cast<HICON>(emu::ICON_HANDLE_BASE + static_cast<uintptr_t>(nId));
        }
    }
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
}
