// Files and folders by path: attributes, new folders and copies.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/emulator/device/DeviceFaults.h"
#include "platform/emulator/device/DeviceJournal.h"
#include "platform/emulator/files/FileSystemMetadata.h"
#include "platform/emulator/files/FolderNames.h"
#include "platform/emulator/files/HandleTable.h"
#include "platform/emulator/files/HostFileCopy.h"
#include "platform/emulator/files/HostPath.h"
#include "platform/emulator/files/StorageSpace.h"
#include "platform/emulator/device/LastError.h"
#include "platform/emulator/device/TextCodec.h"

using namespace emu;

namespace {

const mode_t NEW_FOLDER_MODE = 0777;     // narrowed by the host's umask
const mode_t PERMISSION_BITS = 07777;

// Resolves a path that must name an existing file or folder: a link or special file counts as
// absent.
DWORD ResolveExisting(LPCWSTR pszPath, ResolvedPath* pPath)
{
    DWORD dwError = ResolvePath(pszPath, pPath);
    if (dwError != ERROR_SUCCESS)
        return dwError;
    if (pPath->m_kind == NodeKind::Missing || pPath->m_kind == NodeKind::Other)
        return ERROR_FILE_NOT_FOUND;
    return ERROR_SUCCESS;
}

// Gives the copy the source's permissions, attributes (read-only included) and last write time;
// it is created now.
bool CopyMetadata(const ResolvedPath& source, int fdFrom, int fdTo)
{
    DWORD dwAttributes = ReadAttributes(DescriptorTarget(fdFrom), source.m_stat);
    struct timespec times[2];
    times[0].tv_nsec = UTIME_NOW;
    times[1] = source.m_stat.st_mtim;
    struct stat st;
    return fchmod(fdTo, (source.m_stat.st_mode & PERMISSION_BITS) | S_IWUSR) == 0 &&
           WriteCreationTime(fdTo, FileTimeNow()) && fstat(fdTo, &st) == 0 &&
           WriteAttributes(fdTo, st, dwAttributes) && futimens(fdTo, times) == 0;
}

// The copy is written to a temporary file beside the destination and renamed over it, so that
// a failed copy leaves the destination as it was.
DWORD CopyThroughTemporary(const ResolvedPath& source, int fdFrom, const ResolvedPath& destination)
{
    int folderFd = destination.Folder();
    std::string temp;
    UniqueFd fdTo = CreateTempFile(folderFd, &temp);
    if (!fdTo.IsOpen())
        return ErrorFromErrno(errno);
    bool bCopied = CopyBytes(fdFrom, fdTo.Get()) && CopyMetadata(source, fdFrom, fdTo.Get());
    DWORD dwError = bCopied ? ERROR_SUCCESS : ErrorFromErrno(errno);
    if (close(fdTo.Release()) != 0 && bCopied) {
        bCopied = false;
        dwError = ErrorFromErrno(errno);
    }
    if (bCopied && renameat(folderFd, temp.c_str(), folderFd, destination.m_strHostName.c_str()) != 0) {
        bCopied = false;
        dwError = ErrorFromErrno(errno);
    }
    if (!bCopied)
        unlinkat(folderFd, temp.c_str(), 0);
    else if (destination.m_kind == NodeKind::Missing)
        NoteCreated(destination);
    return dwError;
}

// On a bounded volume the copy needs room for what it adds to the destination's bytes.
DWORD CopyContents(const ResolvedPath& source, int fdFrom, const ResolvedPath& destination)
{
    StorageVolume* pVolume = StorageSpace::VolumeOf(destination);
    uint64_t nOld = destination.m_kind == NodeKind::File ? static_cast<uint64_t>(destination.m_stat.st_size) : 0;
    uint64_t nNew = static_cast<uint64_t>(source.m_stat.st_size);
    if (nNew > nOld && !StorageSpace::Take(pVolume, nNew - nOld))
        return ERROR_DISK_FULL;
    DWORD dwError = CopyThroughTemporary(source, fdFrom, destination);
    if (dwError != ERROR_SUCCESS && nNew > nOld)
        StorageSpace::Give(pVolume, nNew - nOld);
    else if (dwError == ERROR_SUCCESS && nOld > nNew)
        StorageSpace::Give(pVolume, nOld - nNew);
    return dwError;
}

// Another process's handle on the destination refuses its replacement as one of ours does.
bool DestinationHeldElsewhere(const ResolvedPath& destination)
{
    UniqueFd fd = OpenNode(destination, O_RDONLY);
    return fd.IsOpen() &&
           !HandleTable::LockAcrossProcesses(fd.Get(), destination.m_stat.st_dev, destination.m_stat.st_ino, true);
}

DWORD CopyFile(LPCWSTR pszSource, LPCWSTR pszDestination, BOOL bFailIfExists)
{
    ResolvedPath source;
    DWORD dwError = ResolveExisting(pszSource, &source);
    if (dwError != ERROR_SUCCESS)
        return dwError;
    if (source.m_kind == NodeKind::Folder)
        return ERROR_ACCESS_DENIED;
    ResolvedPath destination;
    dwError = ResolvePath(pszDestination, &destination);
    if (dwError != ERROR_SUCCESS)
        return dwError;
    if (destination.m_kind == NodeKind::Folder || destination.m_kind == NodeKind::Other)
        return ERROR_ACCESS_DENIED;

    if (!HandleTable::SharingAllows(source.m_stat.st_dev, source.m_stat.st_ino, true, false, FILE_SHARE_READ))
        return ERROR_SHARING_VIOLATION;
    if (destination.m_kind == NodeKind::File) {
        if (bFailIfExists)
            return ERROR_FILE_EXISTS;
        if (IsReadOnlyFile(destination.m_stat))
            return ERROR_ACCESS_DENIED;
        bool bSameFile = destination.m_stat.st_dev == source.m_stat.st_dev &&
                         destination.m_stat.st_ino == source.m_stat.st_ino;
        if (bSameFile || HandleTable::IsOpen(destination.m_stat.st_dev, destination.m_stat.st_ino))
            return ERROR_SHARING_VIOLATION;
    }
    UniqueFd fdFrom = OpenNode(source, O_RDONLY);
    if (!fdFrom.IsOpen())
        return ErrorFromErrno(errno);
    if (!HandleTable::LockAcrossProcesses(fdFrom.Get(), source.m_stat.st_dev, source.m_stat.st_ino, false) ||
        (destination.m_kind == NodeKind::File && DestinationHeldElsewhere(destination)))
        return ERROR_SHARING_VIOLATION;
    return CopyContents(source, fdFrom.Get(), destination);
}

std::string JournalPath(LPCWSTR pszPath)
{
    return pszPath ? Utf8(pszPath) : std::string();
}

}  // namespace

DWORD WINAPI GetFileAttributesW(LPCWSTR lpFileName)
{
    if (DWORD dwFault = DeviceFaults::Enter(DeviceCall::GetFileAttributes, lpFileName)) {
        SetLastError(dwFault);
        return INVALID_FILE_ATTRIBUTES;
    }
    ResolvedPath path;
    DWORD dwError = ResolveExisting(lpFileName, &path);
    if (dwError != ERROR_SUCCESS) {
        SetLastError(dwError);
        return INVALID_FILE_ATTRIBUTES;
    }
    DWORD dwAttributes = 0;
    if (path.m_kind == NodeKind::Folder && FolderNames::KnownAttributes(path.m_stat, path.m_bStatKept, &dwAttributes))
        return dwAttributes;
    UniqueFd fd = OpenNode(path, O_RDONLY);
    // A folder kept open gave its stat from then; its attributes are kept with a stat of now.
    struct stat st = path.m_stat;
    if (path.m_bStatKept && fd.IsOpen() && fstat(fd.Get(), &st) != 0)
        fd.Reset();
    if (path.m_kind == NodeKind::Folder && fd.IsOpen())
        return FolderNames::ReadAttributes(fd.Get(), st);
    return ReadAttributes(DescriptorTarget(fd.Get()), st);
}

BOOL WINAPI SetFileAttributesW(LPCWSTR lpFileName, DWORD dwFileAttributes)
{
    if (DWORD dwFault = DeviceFaults::Enter(DeviceCall::SetFileAttributes, lpFileName))
        return Fail(dwFault);
    ResolvedPath path;
    DWORD dwError = ResolveExisting(lpFileName, &path);
    if (dwError != ERROR_SUCCESS)
        return Fail(dwError);
    if (path.IsRoot())
        return Fail(ERROR_ACCESS_DENIED);
    UniqueFd fd = OpenNode(path, O_RDONLY);
    struct stat st = path.m_stat;
    // A file that other hard links share gets an inode of its own first: the change stays on
    // the device.
    if (fd.IsOpen() && path.m_kind == NodeKind::File && st.st_nlink > 1) {
        fd = Unshare(path, fd.Get(), false);
        if (fd.IsOpen() && fstat(fd.Get(), &st) != 0)
            fd.Reset();
    }
    if (!fd.IsOpen())
        return Fail(ErrorFromErrno(errno));
    if (path.m_kind == NodeKind::Folder)
        FolderNames::Forget(fd.Get());
    if (!WriteAttributes(fd.Get(), st, dwFileAttributes))
        return Fail(ErrorFromErrno(errno));
    return TRUE;
}

BOOL WINAPI CreateDirectoryW(LPCWSTR lpPathName, LPSECURITY_ATTRIBUTES)
{
    if (DWORD dwFault = DeviceFaults::Enter(DeviceCall::CreateDirectory, lpPathName))
        return Fail(dwFault);
    ResolvedPath path;
    DWORD dwError = ResolvePath(lpPathName, &path);
    if (dwError != ERROR_SUCCESS)
        return Fail(dwError);
    if (path.m_kind != NodeKind::Missing)
        return Fail(ERROR_ALREADY_EXISTS);
    int folderFd = path.Folder();
    if (mkdirat(folderFd, path.m_strHostName.c_str(), NEW_FOLDER_MODE) != 0)
        return Fail(ErrorFromErrno(errno));
    NoteCreated(path);
    UniqueFd fd(openat(folderFd, path.m_strHostName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.IsOpen())
        WriteCreationTime(fd.Get(), FileTimeNow());
    return TRUE;
}

BOOL WINAPI CopyFileW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, BOOL bFailIfExists)
{
    DWORD dwError = DeviceFaults::Enter(DeviceCall::CopyFile, lpNewFileName);
    if (dwError == ERROR_SUCCESS)
        dwError = CopyFile(lpExistingFileName, lpNewFileName, bFailIfExists);
    DeviceJournal::Write(
        observe::Copy(JournalPath(lpExistingFileName), JournalPath(lpNewFileName), dwError == ERROR_SUCCESS));
    if (dwError != ERROR_SUCCESS)
        return Fail(dwError);
    return TRUE;
}
