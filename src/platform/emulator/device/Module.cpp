#include "platform/emulator/device/Module.h"

#include <map>
#include <memory>
#include <vector>

#include "platform/emulator/device/DeviceFaults.h"
#include "platform/emulator/device/DeviceJournal.h"
#include "platform/emulator/device/LastError.h"
#include "platform/emulator/device/TextCodec.h"

using namespace emu;

namespace {

// Where module handles start; each module has its own handle, as a loaded image has its base.
const uintptr_t FIRST_MODULE_HANDLE = 0x10000000;
const uintptr_t MODULE_HANDLE_STEP = 0x10000;
// The program's own instance, where its resources are.
const uintptr_t PROGRAM_INSTANCE = 0x00010000;

struct Module {
    std::u16string m_strName;
    std::map<std::string, FARPROC> m_exports;
    uintptr_t m_nHandle = 0;
    int m_nLoads = 0;
};

uintptr_t g_nNextModuleHandle = FIRST_MODULE_HANDLE;

// The device's touch-screen calibration: here it only tells the journal that it ran.
INT_PTR TouchCalibrate()
{
    DeviceJournal::Write(observe::Calibrate());
    return TRUE;
}

std::vector<Module> DefaultModules()
{
    Module coredll;
    coredll.m_strName = u"coredll.dll";
    coredll.m_exports["TouchCalibrate"] = &TouchCalibrate;
    coredll.m_nHandle = FIRST_MODULE_HANDLE;
    return {coredll};
}

std::vector<Module>& Modules()
{
    static std::vector<Module> modules = DefaultModules();
    return modules;
}

Module* Named(const std::u16string& name)
{
    for (Module& module : Modules()) {
        if (EqualNoCase(module.m_strName, name))
            return &module;
    }
    return nullptr;
}

Module* Loaded(HMODULE hModule)
{
    for (Module& module : Modules()) {
        if (module.m_nLoads > 0 && reinterpret_cast<HMODULE>(module.m_nHandle) == hModule)
            return &module;
    }
    return nullptr;
}

}  // namespace

namespace emu {

void ModuleTable::SetExport(const std::u16string& module, const std::string& name, FARPROC fn)
{
    Module* pModule = Named(module);
    if (!pModule) {
        Module added;
        added.m_strName = module;
        g_nNextModuleHandle += MODULE_HANDLE_STEP;
        added.m_nHandle = g_nNextModuleHandle;
        Modules().push_back(added);
        pModule = &Modules().back();
    }
    if (fn)
        pModule->m_exports[name] = fn;
    else
        pModule->m_exports.erase(name);
}

void ModuleTable::Remove(const std::u16string& module)
{
    std::vector<Module>& modules = Modules();
    for (auto it = modules.begin(); it != modules.end(); ++it) {
        if (EqualNoCase(it->m_strName, module)) {
            modules.erase(it);
            return;
        }
    }
}

void ModuleTable::Reset()
{
    Modules() = DefaultModules();
    g_nNextModuleHandle = FIRST_MODULE_HANDLE;
}

void ModuleTable::UnloadAll()
{
    for (Module& module : Modules())
        module.m_nLoads = 0;
}

}  // namespace emu

HMODULE WINAPI LoadLibraryW(LPCWSTR lpLibFileName)
{
    if (DWORD dwFault = DeviceFaults::Enter(DeviceCall::LoadLibrary, lpLibFileName)) {
        SetLastError(dwFault);
        return nullptr;
    }
    if (!lpLibFileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    Module* pModule = Named(lpLibFileName);
    if (!pModule) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    ++pModule->m_nLoads;
    return reinterpret_cast<HMODULE>(pModule->m_nHandle);
}

// Export names are matched exactly, as the device does.
FARPROC WINAPI GetProcAddressW(HMODULE hModule, LPCWSTR lpProcName)
{
    if (DWORD dwFault = DeviceFaults::Enter(DeviceCall::GetProcAddress)) {
        SetLastError(dwFault);
        return nullptr;
    }
    Module* pModule = Loaded(hModule);
    if (!pModule) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (!lpProcName || IS_INTRESOURCE(lpProcName)) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    auto it = pModule->m_exports.find(Utf8(lpProcName));
    if (it == pModule->m_exports.end()) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    return it->second;
}

BOOL WINAPI FreeLibrary(HMODULE hLibModule)
{
    if (DWORD dwFault = DeviceFaults::Enter(DeviceCall::FreeLibrary))
        return Fail(dwFault);
    Module* pModule = Loaded(hLibModule);
    if (!pModule)
        return Fail(ERROR_INVALID_HANDLE);
    --pModule->m_nLoads;
    return TRUE;
}

HMODULE WINAPI GetModuleHandleW(LPCWSTR lpModuleName)
{
    if (!lpModuleName)
        return reinterpret_cast<HMODULE>(PROGRAM_INSTANCE);
    Module* pModule = Named(lpModuleName);
    if (!pModule || pModule->m_nLoads == 0) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<HMODULE>(pModule->m_nHandle);
}
