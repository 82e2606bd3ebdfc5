#include "platform/emulator/device/LastError.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/emulator/device/HostFaults.h"

namespace {

thread_local DWORD t_dwLastError = ERROR_SUCCESS;

}  // namespace

DWORD WINAPI GetLastError()
{
    return t_dwLastError;
}

void WINAPI SetLastError(DWORD dwErrCode)
{
    t_dwLastError = dwErrCode;
}

namespace emu {

BOOL Fail(DWORD dwError)
{
    SetLastError(dwError);
    return FALSE;
}

}  // namespace emu

namespace emu {

// The host's own shortages are no answer the device would give: the call fails as the device
// would fail it for want of them, and the run is told that the host ran short.
void NoteHostShortage(int nErrno)
{
    if (nErrno == EMFILE || nErrno == ENFILE)
        HostFaults::NoteShortage(std::string("the host ran out of open files (") + strerror(nErrno) +
                         "): a device call failed with ERROR_TOO_MANY_OPEN_FILES");
    else if (nErrno == ENOMEM)
        HostFaults::NoteShortage("the host ran out of memory: a device call failed with ERROR_NOT_ENOUGH_MEMORY");
}

DWORD ErrorFromErrno(int nErrno)
{
    NoteHostShortage(nErrno);
    switch (nErrno) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EEXIST: return ERROR_FILE_EXISTS;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case ENOSPC:
    case EDQUOT: return ERROR_DISK_FULL;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EIO: return ERROR_WRITE_FAULT;
    case EROFS: return ERROR_WRITE_PROTECT;
    default: return ERROR_ACCESS_DENIED;    // EACCES, EPERM, EISDIR, ELOOP and the rest
    }
}

}  // namespace emu
