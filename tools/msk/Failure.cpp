#include "msk/Failure.h"

#include <cerrno>
#include <cstring>

namespace msk {

std::string SystemReason()
{
    return std::strerror(errno);
}

}  // namespace msk
