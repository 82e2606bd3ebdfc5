// The program's resources as the emulated loader holds them.
#pragma once

#include "platform/ResourceTypes.h"

namespace emu {

class ResourceLoader {
public:
    // The dialog template named by an integer resource name; nullptr when there is none.
    static const DialogTemplate* FindDialog(LPCWSTR lpName);
};

}  // namespace emu
