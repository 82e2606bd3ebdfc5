#include "host/Terminal.h"

#include <cstdlib>
#include <cstring>

#include "host/HostFile.h"

namespace host {

bool CanDraw(int fd)
{
    const char* pszType = getenv("TERM");
    return IsTerminal(fd) && pszType != nullptr && *pszType != '\0' && strcmp(pszType, "dumb") != 0;
}

}  // namespace host
