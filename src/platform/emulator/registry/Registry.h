// The device registry as the device holds it: loaded from the registry file when the device
// opens, written back whenever the system changes it.
#pragma once

#include <string>

#include "platform/emulator/registry/RegistryTree.h"

namespace emu {

class Registry {
public:
    // Loads the registry file at path (a missing file is an empty registry); with an empty path
    // the registry is empty and never written. Nothing changes when it fails.
    static bool Load(const std::string& path, std::string* error);
    // Closes every key handle and empties the registry.
    static void Forget();
    // Removes every temporary that a write-back left beside the registry file, however new, for
    // a caller that knows no other write-back can be under way: the one that holds the device.
    // Loading removes only those old enough to be surely left. Beside a symbolic link's target,
    // which other devices may share, only loading's rule holds.
    static void RemoveLeftTemporaries();

    // Sets (or with a null value removes) a value, making the key as needed, and writes the
    // file back.
    static bool SetValue(HKEY hRoot, const char16_t* pszKey, const char16_t* pszName,
                         const RegistryValue* pValue);
    static bool KeyExists(HKEY hRoot, const char16_t* pszKey);
};

}  // namespace emu
