// The shell's file operation, for deleting files and folder trees. It asks no questions and
// shows nothing: read-only, hidden and system files go like any other.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/emulator/files/HandleTable.h"
#include "platform/emulator/files/HostPath.h"
#include "platform/emulator/device/LastError.h"

using namespace emu;

namespace {

// A file still open cannot be deleted, as on the device; the deletion stops at the first node
// that cannot go, leaving the rest in place.
DWORD DeleteNode(const std::string& host, const struct stat& st)
{
    if (S_ISDIR(st.st_mode)) {
        for (const std::string& name : ListHostNames(host)) {
            std::string child = host + "/" + name;
            struct stat stChild;
            if (lstat(child.c_str(), &stChild) != 0)
                return ErrorFromErrno(errno);
            DWORD dwError = DeleteNode(child, stChild);
            if (dwError != ERROR_SUCCESS)
                return dwError;
        }
        return rmdir(host.c_str()) == 0 ? ERROR_SUCCESS : ErrorFromErrno(errno);
    }
    if (HandleTable::IsOpen(st.st_dev, st.st_ino))
        return ERROR_SHARING_VIOLATION;
    return unlink(host.c_str()) == 0 ? ERROR_SUCCESS : ErrorFromErrno(errno);
}

DWORD DeletePath(LPCWSTR pszPath)
{
    ResolvedPath path;
    DWORD dwError = ResolvePath(pszPath, &path);
    if (dwError != ERROR_SUCCESS)
        return dwError;
    if (path.m_kind == NodeKind::Missing || path.m_kind == NodeKind::Other)
        return ERROR_FILE_NOT_FOUND;
    if (path.IsRoot())
        return ERROR_ACCESS_DENIED;
    return DeleteNode(path.m_strHost, path.m_stat);
}

}  // namespace

// Returns 0 when every path of the list was deleted, else the error code of the first failure.
int WINAPI SHFileOperationW(LPSHFILEOPSTRUCTW lpFileOp)
{
    if (!lpFileOp || !lpFileOp->pFrom)
        return ERROR_INVALID_PARAMETER;
    lpFileOp->fAnyOperationsAborted = FALSE;
    if (lpFileOp->wFunc != FO_DELETE)
        return ERROR_NOT_SUPPORTED;
    for (LPCWSTR pszPath = lpFileOp->pFrom; *pszPath; pszPath += lstrlenW(pszPath) + 1) {
        DWORD dwError = DeletePath(pszPath);
        if (dwError != ERROR_SUCCESS)
            return static_cast<int>(dwError);
    }
    return 0;
}
