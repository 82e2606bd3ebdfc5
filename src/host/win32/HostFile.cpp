#include "host/HostFile.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "host/Text.h"
#include "host/win32/WindowsError.h"

namespace host {

const char PATH_SEPARATOR[] = "/";

namespace {

const DWORD TEMPORARY_ATTEMPTS = 100;

HANDLE HandleOf(int fd)
{
    return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

OVERLAPPED At(uint64_t offset)
{
    OVERLAPPED at = {};
    at.Offset = DWORD(offset);
    at.OffsetHigh = DWORD(offset >> 32);
    return at;
}

DWORD Chunk(size_t size)
{
    return DWORD(std::min<size_t>(size, INT_MAX));
}

}  // namespace

// An offset in an OVERLAPPED reads a synchronous handle there, whatever its position.
long long ReadAt(int fd, void* buffer, size_t size, uint64_t offset)
{
    OVERLAPPED at = At(offset);
    DWORD cbRead = 0;
    if (ReadFile(HandleOf(fd), buffer, Chunk(size), &cbRead, &at))
        return cbRead;
    return GetLastError() == ERROR_HANDLE_EOF ? 0 : Failed(-1LL);
}

long long WriteAt(int fd, const void* buffer, size_t size, uint64_t offset)
{
    OVERLAPPED at = At(offset);
    DWORD cbWritten = 0;
    if (WriteFile(HandleOf(fd), buffer, Chunk(size), &cbWritten, &at))
        return cbWritten;
    return Failed(-1LL);
}

bool SizeOf(int fd, uint64_t* pSize)
{
    LARGE_INTEGER size;
    if (!GetFileSizeEx(HandleOf(fd), &size))
        return Failed(false);
    *pSize = uint64_t(size.QuadPart);
    return true;
}

int Duplicate(int fd)
{
    return _dup(fd);
}

namespace {

bool CanOpenAgain(HANDLE hFile)
{
    HANDLE hAgain = ReOpenFile(hFile, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0);
    if (hAgain == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(hAgain);
    return true;
}

}  // namespace

// The device opens the package again, for a file position of its own: a disk file that cannot be
// (what Wine makes of a host file redirected to standard input) is read as a pipe is.
bool IsRegular(int fd, bool* pRegular)
{
    HANDLE hFile = HandleOf(fd);
    if (hFile == INVALID_HANDLE_VALUE) {
        errno = EBADF;
        return false;
    }
    *pRegular = GetFileType(hFile) == FILE_TYPE_DISK && CanOpenAgain(hFile);
    return true;
}

bool IsTerminal(int fd)
{
    DWORD dwMode;
    return GetConsoleMode(HandleOf(fd), &dwMode) != FALSE;
}

std::string TemporaryFolder()
{
    wchar_t szFolder[MAX_PATH + 1];
    DWORD length = GetTempPathW(MAX_PATH + 1, szFolder);
    if (length == 0 || length > MAX_PATH)
        return ".";
    if (length > 1 && szFolder[length - 1] == L'\\')
        --length;
    return Utf8(std::u16string(szFolder, szFolder + length));
}

int OpenTemporaryFile(const std::string& folder)
{
    std::wstring base = WidePath(folder) + L"\\msk.";
    for (DWORD attempt = 0; attempt < TEMPORARY_ATTEMPTS; ++attempt) {
        std::wstring path = base + std::to_wstring(GetCurrentProcessId()) + L"." + std::to_wstring(GetTickCount() + attempt);
        HANDLE hFile = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                   CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (hFile != INVALID_HANDLE_VALUE) {
            int fd = _open_osfhandle(intptr_t(hFile), _O_RDWR | _O_BINARY);
            if (fd < 0)
                CloseHandle(hFile);
            return fd;
        }
        if (GetLastError() != ERROR_FILE_EXISTS)
            break;
    }
    return Failed(-1);
}

PathKind KindAt(const std::string& path)
{
    DWORD dwAttributes = GetFileAttributesW(WidePath(path).c_str());
    if (dwAttributes == INVALID_FILE_ATTRIBUTES)
        return Failed(PathKind::Missing);
    return (dwAttributes & FILE_ATTRIBUTE_DIRECTORY) ? PathKind::Folder : PathKind::File;
}

FileId FileIdAt(const std::string& path)
{
    FileId id;
    HANDLE hFile = CreateFileW(WidePath(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (hFile == INVALID_HANDLE_VALUE)
        return id;
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileInformationByHandle(hFile, &info)) {
        id.volume = info.dwVolumeSerialNumber;
        id.index = (uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    }
    CloseHandle(hFile);
    return id;
}

namespace {

bool StampOfHandle(HANDLE hFile, FileStamp* pStamp)
{
    FILE_BASIC_INFO basic;
    LARGE_INTEGER size;
    if (!GetFileInformationByHandleEx(hFile, FileBasicInfo, &basic, sizeof basic) || !GetFileSizeEx(hFile, &size))
        return Failed(false);
    pStamp->size = uint64_t(size.QuadPart);
    pStamp->modified = basic.LastWriteTime.QuadPart;
    pStamp->changed = basic.ChangeTime.QuadPart;
    return true;
}

}  // namespace

bool StampOf(int fd, FileStamp* pStamp)
{
    return StampOfHandle(HandleOf(fd), pStamp);
}

FileStamp StampAt(const std::string& path)
{
    FileStamp stamp;
    HANDLE hFile = CreateFileW(WidePath(path).c_str(), FILE_READ_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (hFile == INVALID_HANDLE_VALUE)
        return stamp;
    if (!StampOfHandle(hFile, &stamp))
        stamp = FileStamp();
    CloseHandle(hFile);
    return stamp;
}

bool RemoveFile(const std::string& path)
{
    return DeleteFileW(WidePath(path).c_str()) || Failed(false);
}

std::string DescriptorPath(int fd)
{
    wchar_t szPath[32768];
    DWORD length = GetFinalPathNameByHandleW(HandleOf(fd), szPath, ARRAYSIZE(szPath), VOLUME_NAME_DOS);
    if (length == 0 || length >= ARRAYSIZE(szPath))
        return std::string();
    return Utf8(std::u16string(szPath, szPath + length));
}

int ReopenHigh(int fd, int)
{
    HANDLE hFile = ReOpenFile(HandleOf(fd), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0);
    if (hFile == INVALID_HANDLE_VALUE)
        return Failed(-1);
    int reopened = _open_osfhandle(intptr_t(hFile), _O_RDONLY | _O_BINARY);
    if (reopened < 0)
        CloseHandle(hFile);
    return reopened;
}

int UsableCores()
{
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system) || process == 0)
        return 1;
    int count = 0;
    for (; process != 0; process &= process - 1)
        ++count;
    return count;
}

}  // namespace host
