#include "host/Terminal.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace host {

bool CanDraw(int fd)
{
    const char* pszType = getenv("TERM");
    return isatty(fd) && pszType != nullptr && *pszType != '\0' && strcmp(pszType, "dumb") != 0;
}

}  // namespace host
