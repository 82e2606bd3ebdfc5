// The dialogs' ids as the Windows runner hands them to the device program, in its environment.
#pragma once

#include <string>

#include "platform/observe/DialogIds.h"

namespace observe {

// The six numbers in the order of DialogIds, separated by commas.
std::string DialogIdsText(const DialogIds& ids);
// False when text is no such list.
bool ReadDialogIds(const std::string& text, DialogIds* pIds);

}  // namespace observe
