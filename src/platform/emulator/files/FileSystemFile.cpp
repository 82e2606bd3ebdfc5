// Files opened by handle: CreateFileW, ReadFile, WriteFile, SetFilePointer, SetFileTime and
// CloseHandle.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/emulator/files/FileSystemMetadata.h"
#include "platform/emulator/files/HandleTable.h"
#include "platform/emulator/files/HostFileCopy.h"
#include "platform/emulator/files/HostPath.h"
#include "platform/emulator/files/StorageSpace.h"
#include "platform/emulator/device/DeviceFaults.h"
#include "platform/emulator/device/LastError.h"
#include "platform/DeviceNames.h"

using namespace emu;

namespace {

// The attribute bits of dwFlagsAndAttributes; the FILE_FLAG_ options are above them.
const DWORD ATTRIBUTE_BITS = 0x0000FFFF;
const mode_t NEW_FILE_MODE = 0666;       // narrowed by the host's umask
const int OPEN_FLAGS = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

const size_t MIN_READ_AHEAD = 512;           // a record and the start of what follows it
const size_t MAX_READ_AHEAD = 64 * 1024;

// Where to read ahead and how much, never less than asked for (up to the most): on from the
// position, twice as much as last time while the reader goes on where the bytes read ahead end;
// twice as much as last time ending a little into the bytes read ahead, while the reader steps
// back to just before them, as a walk of the records towards the header does, so that the
// record it steps back to is read whole; little after any other jump.
void PlaceReadAhead(const FileObject& file, size_t n, int64_t* pnStart, size_t* pnSize)
{
    int64_t nEnd = file.m_nAheadStart + static_cast<int64_t>(file.m_readAhead.size());
    bool bHeld = !file.m_readAhead.empty();
    bool bOnward = bHeld && file.m_nPosition == nEnd;
    bool bBack = bHeld && file.m_nPosition < file.m_nAheadStart &&
                 file.m_nAheadStart - file.m_nPosition <= static_cast<int64_t>(file.m_nAheadSize);
    size_t nSize = bOnward || bBack ? std::min(2 * file.m_nAheadSize, MAX_READ_AHEAD) : MIN_READ_AHEAD;
    *pnSize = std::max(nSize, std::min(n, MAX_READ_AHEAD));
    *pnStart = file.m_nPosition;
    if (bBack) {
        int64_t nBackEnd = file.m_nAheadStart + static_cast<int64_t>(MIN_READ_AHEAD);
        *pnStart = std::min(file.m_nPosition, std::max<int64_t>(0, nBackEnd - static_cast<int64_t>(*pnSize)));
    }
}

// Reads at the handle's position, from the bytes read ahead where it may: up to n bytes, 0 at
// the end of the file, -1 with errno on failure.
ssize_t ReadAt(FileObject& file, BYTE* pBytes, size_t n)
{
    if (file.m_dwShareMode & FILE_SHARE_WRITE)
        return pread(file.m_fd, pBytes, n, file.m_nPosition);
    int64_t nOffset = file.m_nPosition - file.m_nAheadStart;
    if (nOffset < 0 || nOffset >= static_cast<int64_t>(file.m_readAhead.size())) {
        int64_t nStart = 0;
        size_t nSize = 0;
        PlaceReadAhead(file, n, &nStart, &nSize);
        file.m_nAheadSize = nSize;
        file.m_readAhead.resize(nSize);
        ssize_t nRead = pread(file.m_fd, file.m_readAhead.data(), file.m_nAheadSize, nStart);
        file.m_readAhead.resize(nRead > 0 ? nRead : 0);
        file.m_nAheadStart = nStart;
        nOffset = file.m_nPosition - nStart;
        if (nRead < 0)
            return nRead;
        if (nOffset >= static_cast<int64_t>(file.m_readAhead.size()))
            return 0;
    }
    size_t nAvailable = std::min(n, file.m_readAhead.size() - static_cast<size_t>(nOffset));
    memcpy(pBytes, file.m_readAhead.data() + nOffset, nAvailable);
    return static_cast<ssize_t>(nAvailable);
}

HANDLE FailHandle(DWORD dwError)
{
    SetLastError(dwError);
    return INVALID_HANDLE_VALUE;
}

std::unique_ptr<FileObject> MakeFileObject(int fd, const struct stat& st, bool bRead, bool bWrite, DWORD dwShareMode)
{
    auto pFile = std::make_unique<FileObject>();
    pFile->m_fd = fd;
    pFile->m_bRead = bRead;
    pFile->m_bWrite = bWrite;
    pFile->m_dwShareMode = dwShareMode;
    pFile->m_device = st.st_dev;
    pFile->m_inode = st.st_ino;
    return pFile;
}

// A file created or replaced gets the archive bit with the attributes asked for, as on the
// device. Attributes the host cannot store do not undo the file: its contents matter more.
// A new file that reports them with nothing stored stores nothing: with one extended attribute
// fewer the host keeps its creation time in the inode, not in a block of its own.
void ApplyNewAttributes(int fd, const struct stat& st, DWORD dwFlagsAndAttributes, bool bNewFile)
{
    DWORD dwAttributes = (dwFlagsAndAttributes & ATTRIBUTE_BITS) | FILE_ATTRIBUTE_ARCHIVE;
    if (bNewFile && NeedsNothingStored(dwAttributes, st))
        return;
    WriteAttributes(fd, st, dwAttributes);
}

// Other processes are kept out as other handles are: a handle that lets nobody read beside it
// holds the file exclusively.
bool LockForHandle(int fd, const struct stat& st, DWORD dwShareMode)
{
    return HandleTable::LockAcrossProcesses(fd, st.st_dev, st.st_ino, (dwShareMode & FILE_SHARE_READ) == 0);
}

// The creation time of a new file is taken now and stored with the first change through the
// handle, or at its close: a creation time set through the handle before then is the only one
// written. Until then the last write time, which is the moment of creation, stands in for it.
HANDLE CreateNewFile(const ResolvedPath& path, bool bRead, bool bWrite, DWORD dwShareMode,
                     DWORD dwFlagsAndAttributes)
{
    FILETIME ftCreation = FileTimeNow();
    UniqueFd fd(openat(path.Folder(), path.m_strHostName.c_str(), O_RDWR | O_CREAT | O_EXCL | OPEN_FLAGS,
                       NEW_FILE_MODE));
    if (!fd.IsOpen())
        return FailHandle(ErrorFromErrno(errno));
    NoteCreated(path);
    struct stat st;
    if (fstat(fd.Get(), &st) != 0)
        return FailHandle(ErrorFromErrno(errno));
    LockForHandle(fd.Get(), st, dwShareMode);
    ApplyNewAttributes(fd.Get(), st, dwFlagsAndAttributes, true);
    SetLastError(ERROR_SUCCESS);
    std::unique_ptr<FileObject> pFile = MakeFileObject(fd.Release(), st, bRead, bWrite, dwShareMode);
    pFile->m_bCreationPending = true;
    pFile->m_ftCreation = ftCreation;
    if (bWrite)
        pFile->m_pVolume = StorageSpace::VolumeOf(path);
    return HandleTable::AddFile(std::move(pFile));
}

HANDLE OpenExistingFile(const ResolvedPath& path, bool bRead, bool bWrite, DWORD dwShareMode,
                        DWORD dwCreationDisposition, DWORD dwFlagsAndAttributes)
{
    bool bReplace = dwCreationDisposition == CREATE_ALWAYS;
    bool bTruncate = bReplace || dwCreationDisposition == TRUNCATE_EXISTING;
    bool bChange = bWrite || bTruncate;
    if (bChange && IsReadOnlyFile(path.m_stat))
        return FailHandle(ERROR_ACCESS_DENIED);
    if (!HandleTable::SharingAllows(path.m_stat.st_dev, path.m_stat.st_ino, bRead, bChange, dwShareMode))
        return FailHandle(ERROR_SHARING_VIOLATION);

    UniqueFd fd = OpenNode(path, bChange ? O_RDWR : O_RDONLY);
    if (!fd.IsOpen())
        return FailHandle(errno == ESTALE ? ERROR_ACCESS_DENIED : ErrorFromErrno(errno));
    struct stat st = path.m_stat;
    if (!LockForHandle(fd.Get(), st, dwShareMode))
        return FailHandle(ERROR_SHARING_VIOLATION);
    // Nothing outside the device file system can share a file on the device: one that other
    // hard links share gets an inode of its own before anything is written to it.
    if (bChange && st.st_nlink > 1) {
        fd = Unshare(path, fd.Get(), bTruncate);
        if (!fd.IsOpen() || fstat(fd.Get(), &st) != 0)
            return FailHandle(ErrorFromErrno(errno));
        LockForHandle(fd.Get(), st, dwShareMode);
    }
    StorageVolume* pVolume = StorageSpace::VolumeOf(path);
    if (bTruncate && ftruncate(fd.Get(), 0) != 0)
        return FailHandle(ErrorFromErrno(errno));
    if (bTruncate)
        StorageSpace::Give(pVolume, static_cast<uint64_t>(st.st_size));
    if (bReplace)
        ApplyNewAttributes(fd.Get(), st, dwFlagsAndAttributes, false);

    bool bExistedTold = bReplace || dwCreationDisposition == OPEN_ALWAYS;
    SetLastError(bExistedTold ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    std::unique_ptr<FileObject> pFile = MakeFileObject(fd.Release(), st, bRead, bWrite, dwShareMode);
    if (bWrite)
        pFile->m_pVolume = pVolume;
    return HandleTable::AddFile(std::move(pFile));
}

// A write that makes a file on a bounded volume longer takes the room first, and fails whole
// when it is not there; *pnGrowth gets what it took.
bool TakeRoom(const FileObject& file, DWORD nBytes, uint64_t* pnGrowth)
{
    *pnGrowth = 0;
    if (!file.m_pVolume)
        return true;
    struct stat st;
    if (fstat(file.m_fd, &st) != 0)
        return true;
    uint64_t nEnd = static_cast<uint64_t>(file.m_nPosition) + nBytes;
    uint64_t nSize = static_cast<uint64_t>(st.st_size);
    *pnGrowth = nEnd > nSize ? nEnd - nSize : 0;
    return StorageSpace::Take(file.m_pVolume, *pnGrowth);
}

// A write that stopped short gives back the room its unwritten bytes had taken.
void GiveBackRoom(const FileObject& file, DWORD nUnwritten, uint64_t nGrowth)
{
    StorageSpace::Give(file.m_pVolume, std::min<uint64_t>(nUnwritten, nGrowth));
}

// Windows opens the device a name such as CON or NUL.txt stands for, wherever the path puts it;
// here every device takes writes as NUL does and reads as empty.
HANDLE OpenDevice(bool bRead, bool bWrite, DWORD dwShareMode)
{
    UniqueFd fd(open("/dev/null", O_RDWR | O_CLOEXEC));
    if (!fd.IsOpen())
        return FailHandle(ErrorFromErrno(errno));
    auto pFile = std::make_unique<FileObject>();
    pFile->m_fd = fd.Release();
    pFile->m_bDevice = true;
    pFile->m_bRead = bRead;
    pFile->m_bWrite = bWrite;
    pFile->m_dwShareMode = dwShareMode;
    SetLastError(ERROR_SUCCESS);
    return HandleTable::AddFile(std::move(pFile));
}

FileObject* FileOf(HANDLE hFile)
{
    FileObject* pFile = HandleTable::File(hFile);
    if (!pFile)
        SetLastError(ERROR_INVALID_HANDLE);
    return pFile;
}

}  // namespace

HANDLE WINAPI CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                          LPSECURITY_ATTRIBUTES, DWORD dwCreationDisposition,
                          DWORD dwFlagsAndAttributes, HANDLE)
{
    if (DWORD dwFault = DeviceFaults::Enter(DeviceCall::CreateFile, lpFileName))
        return FailHandle(dwFault);
    if (dwCreationDisposition < CREATE_NEW || dwCreationDisposition > TRUNCATE_EXISTING)
        return FailHandle(ERROR_INVALID_PARAMETER);
    bool bRead = (dwDesiredAccess & GENERIC_READ) != 0;
    bool bWrite = (dwDesiredAccess & GENERIC_WRITE) != 0;
    if (dwCreationDisposition == TRUNCATE_EXISTING && !bWrite)
        return FailHandle(ERROR_INVALID_PARAMETER);

    ResolvedPath path;
    DWORD dwError = ResolvePath(lpFileName, &path);
    if (dwError != ERROR_SUCCESS)
        return FailHandle(dwError);
    if (!path.IsRoot() && !devicenames::DeviceOf(path.m_strName).empty())
        return OpenDevice(bRead, bWrite, dwShareMode);
    // A folder, a link or a special file in the way is never opened nor replaced.
    if (path.m_kind == NodeKind::Folder || path.m_kind == NodeKind::Other)
        return FailHandle(ERROR_ACCESS_DENIED);

    if (path.m_kind == NodeKind::Missing) {
        if (dwCreationDisposition == OPEN_EXISTING || dwCreationDisposition == TRUNCATE_EXISTING)
            return FailHandle(ERROR_FILE_NOT_FOUND);
        return HandleTable::Opened(lpFileName, CreateNewFile(path, bRead, bWrite, dwShareMode, dwFlagsAndAttributes));
    }
    if (dwCreationDisposition == CREATE_NEW)
        return FailHandle(ERROR_FILE_EXISTS);
    return HandleTable::Opened(lpFileName, OpenExistingFile(path, bRead, bWrite, dwShareMode, dwCreationDisposition,
                                                            dwFlagsAndAttributes));
}

BOOL WINAPI ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead,
                     LPDWORD lpNumberOfBytesRead, LPOVERLAPPED)
{
    if (lpNumberOfBytesRead)
        *lpNumberOfBytesRead = 0;
    if (DWORD dwFault = DeviceFaults::Enter(DeviceCall::ReadFile))
        return Fail(dwFault);
    FileObject* pFile = FileOf(hFile);
    if (!pFile)
        return FALSE;
    if (!pFile->m_bRead)
        return Fail(ERROR_ACCESS_DENIED);
    if (!lpBuffer && nNumberOfBytesToRead)
        return Fail(ERROR_INVALID_PARAMETER);

    DWORD dwDone = 0;
    BYTE* pBytes = static_cast<BYTE*>(lpBuffer);
    while (dwDone < nNumberOfBytesToRead) {
        ssize_t n = ReadAt(*pFile, pBytes + dwDone, nNumberOfBytesToRead - dwDone);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return Fail(ERROR_READ_FAULT);
        if (n == 0)
            break;                               // the end of the file: success with fewer bytes
        dwDone += static_cast<DWORD>(n);
        pFile->m_nPosition += n;
    }
    if (lpNumberOfBytesRead)
        *lpNumberOfBytesRead = dwDone;
    return TRUE;
}

BOOL WINAPI WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite,
                      LPDWORD lpNumberOfBytesWritten, LPOVERLAPPED)
{
    if (lpNumberOfBytesWritten)
        *lpNumberOfBytesWritten = 0;
    if (DWORD dwFault = DeviceFaults::Enter(DeviceCall::WriteFile))
        return Fail(dwFault);
    FileObject* pFile = FileOf(hFile);
    if (!pFile)
        return FALSE;
    if (!pFile->m_bWrite)
        return Fail(ERROR_ACCESS_DENIED);
    if (!lpBuffer && nNumberOfBytesToWrite)
        return Fail(ERROR_INVALID_PARAMETER);

    uint64_t nGrowth = 0;
    if (!TakeRoom(*pFile, nNumberOfBytesToWrite, &nGrowth))
        return Fail(ERROR_DISK_FULL);
    pFile->StorePendingCreation();
    pFile->m_readAhead.clear();
    DWORD dwDone = 0;
    const BYTE* pBytes = static_cast<const BYTE*>(lpBuffer);
    while (dwDone < nNumberOfBytesToWrite) {
        ssize_t n = pwrite(pFile->m_fd, pBytes + dwDone, nNumberOfBytesToWrite - dwDone, pFile->m_nPosition);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (lpNumberOfBytesWritten)
                *lpNumberOfBytesWritten = dwDone;
            GiveBackRoom(*pFile, nNumberOfBytesToWrite - dwDone, nGrowth);
            bool bFull = n < 0 && (errno == ENOSPC || errno == EDQUOT);
            if (bFull)
                StorageSpace::NoteHostFull();
            return Fail(bFull ? ERROR_DISK_FULL : ERROR_WRITE_FAULT);
        }
        dwDone += static_cast<DWORD>(n);
        pFile->m_nPosition += n;
    }
    if (lpNumberOfBytesWritten)
        *lpNumberOfBytesWritten = dwDone;
    return TRUE;
}

// Without a high part the distance is a signed 32-bit value and the result must fit in 32 bits;
// with one, both are 64-bit. A move before the start fails and leaves the position alone.
DWORD WINAPI SetFilePointer(HANDLE hFile, LONG lDistanceToMove, PLONG lpDistanceToMoveHigh,
                            DWORD dwMoveMethod)
{
    if (DWORD dwFault = DeviceFaults::Enter(DeviceCall::SetFilePointer)) {
        SetLastError(dwFault);
        return INVALID_SET_FILE_POINTER;
    }
    FileObject* pFile = FileOf(hFile);
    if (!pFile)
        return INVALID_SET_FILE_POINTER;

    int64_t nDistance = lDistanceToMove;
    if (lpDistanceToMoveHigh)
        nDistance = static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(*lpDistanceToMoveHigh)) << 32) |
                                         static_cast<uint32_t>(lDistanceToMove));
    int64_t nBase = 0;
    if (dwMoveMethod == FILE_CURRENT) {
        nBase = pFile->m_nPosition;
    } else if (dwMoveMethod == FILE_END) {
        struct stat st;
        nBase = fstat(pFile->m_fd, &st) == 0 ? st.st_size : -1;
    } else if (dwMoveMethod != FILE_BEGIN) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    if (nBase < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }

    int64_t nPosition = 0;
    if (__builtin_add_overflow(nBase, nDistance, &nPosition) || nPosition < 0) {
        SetLastError(ERROR_NEGATIVE_SEEK);
        return INVALID_SET_FILE_POINTER;
    }
    if (!lpDistanceToMoveHigh && nPosition > static_cast<int64_t>(UINT32_MAX)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    pFile->m_nPosition = nPosition;
    if (lpDistanceToMoveHigh)
        *lpDistanceToMoveHigh = static_cast<LONG>(static_cast<uint64_t>(nPosition) >> 32);
    // 0xFFFFFFFF can be a valid low part, so success clears the last error for callers to tell.
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(nPosition);
}

BOOL WINAPI SetFileTime(HANDLE hFile, const FILETIME* lpCreationTime, const FILETIME* lpLastAccessTime,
                        const FILETIME* lpLastWriteTime)
{
    if (DWORD dwFault = DeviceFaults::Enter(DeviceCall::SetFileTime))
        return Fail(dwFault);
    FileObject* pFile = FileOf(hFile);
    if (!pFile)
        return FALSE;
    if (!pFile->m_bWrite)
        return Fail(ERROR_ACCESS_DENIED);
    if (pFile->m_bDevice)
        return TRUE;

    if (!lpCreationTime)
        pFile->StorePendingCreation();
    if (lpLastAccessTime || lpLastWriteTime) {
        struct timespec times[2] = {pFile->m_setTimes[0], pFile->m_setTimes[1]};
        if (lpLastAccessTime)
            times[0] = TimespecOf(*lpLastAccessTime);
        if (lpLastWriteTime)
            times[1] = TimespecOf(*lpLastWriteTime);
        if (futimens(pFile->m_fd, times) != 0)
            return Fail(ERROR_INVALID_PARAMETER);
        pFile->m_setTimes[0] = times[0];
        pFile->m_setTimes[1] = times[1];
        pFile->m_bTimesSet = true;
    }
    if (lpCreationTime && !WriteCreationTime(pFile->m_fd, *lpCreationTime))
        return Fail(ERROR_ACCESS_DENIED);
    if (lpCreationTime)
        pFile->m_bCreationPending = false;
    return TRUE;
}

BOOL WINAPI CloseHandle(HANDLE hObject)
{
    if (DWORD dwFault = DeviceFaults::Enter(DeviceCall::CloseHandle))
        return Fail(dwFault);
    if (!HandleTable::CloseFile(hObject))
        return Fail(ERROR_INVALID_HANDLE);
    return TRUE;
}
