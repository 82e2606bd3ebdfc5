// The device registry in Wine: loaded before the run from the device's registry file, and the
// keys the run deleted there deleted from the file afterwards, as the emulator writes it.
#pragma once

#include <string>

#include "msk-updater-wine/Wine.h"
#include "platform/emulator/registry/RegistryTree.h"

namespace wine {

// The device registry as its file holds it; the device has already refused a malformed one.
void ReadDeviceRegistry(emu::RegistryTree* pTree);

// Loads the tree into the run's Wine registry before the deadline.
Prepared ImportRegistry(const Wine& wine, emu::RegistryTree& tree, uint64_t deadline);

// Every key of the device that Wine no longer holds is deleted from the device registry, which
// writes its file as the emulator does (format, encoding, line ends and order kept).
void WriteBackDeletions(const Wine& wine, emu::RegistryTree& tree);

}  // namespace wine
