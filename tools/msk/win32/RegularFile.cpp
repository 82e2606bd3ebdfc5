#include "msk/RegularFile.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>

#include "host/win32/WindowsError.h"
#include "host/win32/HostWindows.h"

namespace msk {

namespace {

const DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

std::string KindOf(HANDLE hFile)
{
    switch (GetFileType(hFile)) {
    case FILE_TYPE_PIPE:
        return "a FIFO";
    case FILE_TYPE_CHAR:
        return "a character device";
    default:
        return "a special file";
    }
}

int Closed(HANDLE hFile, int error)
{
    CloseHandle(hFile);
    errno = error;
    return -1;
}

}  // namespace

// A folder opens with backup semantics, so that it is told as one; a link refused opens as the
// link itself, and is told by its reparse tag.
int OpenRegularFile(const std::string& path, Links links, std::string& notRegular)
{
    notRegular.clear();
    DWORD dwFlags = FILE_FLAG_BACKUP_SEMANTICS | (links == Links::Refuse ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
    HANDLE hFile = CreateFileW(host::WidePath(path).c_str(), GENERIC_READ, SHARE_ALL, nullptr, OPEN_EXISTING,
                               dwFlags, nullptr);
    if (hFile == INVALID_HANDLE_VALUE)
        return host::Failed(-1);
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileType(hFile) != FILE_TYPE_DISK) {
        notRegular = KindOf(hFile);
        return Closed(hFile, 0);
    }
    if (!GetFileInformationByHandle(hFile, &info))
        return Closed(hFile, host::ErrnoOf(GetLastError()));
    if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return Closed(hFile, ELOOP);
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        notRegular = "a folder";
        return Closed(hFile, 0);
    }
    int fd = _open_osfhandle(intptr_t(hFile), _O_RDONLY | _O_BINARY);
    if (fd < 0)
        return Closed(hFile, EMFILE);
    return fd;
}

}  // namespace msk
