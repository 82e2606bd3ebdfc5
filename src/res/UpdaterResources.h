// The resources the updater carries: dialogs 102 and 133, icon 128 and the version block.
#pragma once

#include "res/ResourceTypes.h"

extern const ResourceTable g_updaterResources;
