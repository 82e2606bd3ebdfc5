// Windows error codes in words, for messages: a user reads "the file exists", not "error 80".
#pragma once

#include <string>

#include "platform/winapi.h"

namespace msk {

std::string WindowsErrorText(DWORD dwError);

}  // namespace msk
