// Text as a JSON string: quoted, with quotes, backslashes and control characters escaped.
#pragma once

#include <string>

namespace msk {

std::string JsonString(const std::string& text);

}  // namespace msk
