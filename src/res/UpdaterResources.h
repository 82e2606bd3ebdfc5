// The resources the updater carries: dialogs 102 and 133, icon 128 and the version block.
#pragma once

#include "platform/ResourceTypes.h"
#include "platform/observe/DialogIds.h"

extern const ResourceTable g_updaterResources;

// The dialogs as the platforms report them: the update dialog's status line over its progress
// bar, the result dialog's message and button.
extern const observe::DialogIds g_updaterDialogs;
