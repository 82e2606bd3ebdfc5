// The emulated modules the device's programs load at run time.
#pragma once

#include <string>

#include "platform/winapi.h"

namespace emu {

class ModuleTable {
public:
    static void SetExport(const std::u16string& module, const std::string& name, FARPROC fn);
    static void Remove(const std::u16string& module);
    // coredll.dll with TouchCalibrate, nothing loaded.
    static void Reset();
    // Forgets what is loaded; every module handle becomes invalid.
    static void UnloadAll();
};

}  // namespace emu
