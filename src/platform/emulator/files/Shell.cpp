// The shell's file operation, for deleting files and folder trees. It asks no questions and
// shows nothing: read-only, hidden and system files go like any other.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include "platform/emulator/files/FolderNames.h"
#include "platform/emulator/files/HandleTable.h"
#include "platform/emulator/files/HostPath.h"
#include "platform/emulator/files/StorageSpace.h"
#include "platform/emulator/device/DeviceFaults.h"
#include "platform/emulator/device/LastError.h"

using namespace emu;

namespace {

const int FOLDER_FLAGS = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// A file still open cannot be deleted, as on the device, whichever process holds it. A file
// deleted gives its room back to the volume.
DWORD DeleteFileAt(int folderFd, const std::string& hostName, const struct stat& st, StorageVolume* pVolume)
{
    if (HandleTable::IsOpen(st.st_dev, st.st_ino))
        return ERROR_SHARING_VIOLATION;
    if (S_ISREG(st.st_mode)) {
        UniqueFd fd = OpenNodeAt(folderFd, hostName, st, O_RDONLY);
        if (fd.IsOpen() && !HandleTable::LockAcrossProcesses(fd.Get(), st.st_dev, st.st_ino, true))
            return ERROR_SHARING_VIOLATION;
    }
    if (unlinkat(folderFd, hostName.c_str(), 0) != 0)
        return ErrorFromErrno(errno);
    if (S_ISREG(st.st_mode))
        StorageSpace::Give(pVolume, static_cast<uint64_t>(st.st_size));
    return ERROR_SUCCESS;
}

// A folder being emptied: its descriptor, its name in the folder above, its names still to go.
struct FolderFrame {
    UniqueFd m_fd;
    std::string m_strHostName;
    std::vector<std::string> m_names;
    size_t m_nNext = 0;
};

// A folder where another file system is mounted is no part of the device's flash: the deletion
// never enters it, and stops there as at a node that cannot go.
DWORD OpenFrame(int parentFd, const std::string& hostName, std::vector<FolderFrame>* pStack)
{
    FolderFrame frame;
    frame.m_fd.Reset(openat(parentFd, hostName.c_str(), FOLDER_FLAGS));
    if (!frame.m_fd.IsOpen())
        return ErrorFromErrno(errno);
    if (IsMountBelow(parentFd, frame.m_fd.Get()))
        return ERROR_ACCESS_DENIED;
    FolderNames::Forget(frame.m_fd.Get());
    frame.m_strHostName = hostName;
    frame.m_names = ListHostNames(frame.m_fd.Get());
    pStack->push_back(std::move(frame));
    return ERROR_SUCCESS;
}

// Deletes a tree depth first, each node relative to its folder's descriptor, so that a folder
// swapped for a link meanwhile stops the deletion instead of leading it outside. The stack is
// kept in memory, not in calls, since a host tree can be deeper than any device path. The
// deletion stops at the first node that cannot go, leaving the rest in place.
DWORD DeleteNode(int folderFd, const std::string& hostName, const struct stat& st, StorageVolume* pVolume)
{
    FolderNames::Forget(folderFd);
    if (!S_ISDIR(st.st_mode))
        return DeleteFileAt(folderFd, hostName, st, pVolume);
    std::vector<FolderFrame> stack;
    DWORD dwError = OpenFrame(folderFd, hostName, &stack);
    if (dwError != ERROR_SUCCESS)
        return dwError;
    while (!stack.empty()) {
        FolderFrame& top = stack.back();
        if (top.m_nNext == top.m_names.size()) {
            std::string name = top.m_strHostName;
            stack.pop_back();
            int parentFd = stack.empty() ? folderFd : stack.back().m_fd.Get();
            if (unlinkat(parentFd, name.c_str(), AT_REMOVEDIR) != 0)
                return ErrorFromErrno(errno);
            continue;
        }
        std::string child = top.m_names[top.m_nNext++];
        struct stat stChild;
        if (fstatat(top.m_fd.Get(), child.c_str(), &stChild, AT_SYMLINK_NOFOLLOW) != 0)
            return ErrorFromErrno(errno);
        if (S_ISDIR(stChild.st_mode)) {
            dwError = OpenFrame(top.m_fd.Get(), child, &stack);
            if (dwError != ERROR_SUCCESS)
                return dwError;
            continue;
        }
        dwError = DeleteFileAt(top.m_fd.Get(), child, stChild, pVolume);
        if (dwError != ERROR_SUCCESS)
            return dwError;
    }
    return ERROR_SUCCESS;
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
    return DeleteNode(path.Folder(), path.m_strHostName, path.m_stat, StorageSpace::VolumeOf(path));
}

}  // namespace

// Returns 0 when every path of the list was deleted, else the error code of the first failure.
int WINAPI SHFileOperationW(LPSHFILEOPSTRUCTW lpFileOp)
{
    if (DWORD dwFault = DeviceFaults::Enter(DeviceCall::ShellFileOperation, lpFileOp ? lpFileOp->pFrom : nullptr))
        return static_cast<int>(dwFault);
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
