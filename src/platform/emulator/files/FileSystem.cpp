// Files and folders by path: attributes, new folders and copies.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/emulator/device/DeviceJournal.h"
#include "platform/emulator/files/FileSystemMetadata.h"
#include "platform/emulator/files/HandleTable.h"
#include "platform/emulator/files/HostPath.h"
#include "platform/emulator/device/LastError.h"
#include "platform/emulator/device/TextCodec.h"

using namespace emu;

namespace {

const mode_t NEW_FOLDER_MODE = 0777;     // narrowed by the host's umask
const mode_t PERMISSION_BITS = 07777;
const size_t COPY_CHUNK = 64 * 1024;

MetadataTarget PathTarget(const std::string& host)
{
    MetadataTarget target;
    target.m_strPath = host;
    return target;
}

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

bool CopyBytes(int fdFrom, int fdTo)
{
    char buffer[COPY_CHUNK];
    for (;;) {
        ssize_t n = read(fdFrom, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n == 0;
        for (ssize_t nDone = 0; nDone < n;) {
            ssize_t nWritten = write(fdTo, buffer + nDone, static_cast<size_t>(n - nDone));
            if (nWritten < 0 && errno == EINTR)
                continue;
            if (nWritten <= 0)
                return false;
            nDone += nWritten;
        }
    }
}

// Gives the copy the source's permissions, attributes (read-only included) and last write time;
// it is created now.
bool CopyMetadata(const ResolvedPath& source, int fdTo)
{
    DWORD dwAttributes = ReadAttributes(PathTarget(source.m_strHost), source.m_stat);
    MetadataTarget target;
    target.m_fd = fdTo;
    struct timespec times[2];
    times[0].tv_nsec = UTIME_NOW;
    times[1] = source.m_stat.st_mtim;
    struct stat st;
    return fchmod(fdTo, (source.m_stat.st_mode & PERMISSION_BITS) | S_IWUSR) == 0 &&
           WriteCreationTime(target, FileTimeNow()) && fstat(fdTo, &st) == 0 &&
           WriteAttributes(target, st, dwAttributes) && futimens(fdTo, times) == 0;
}

// The copy is written to a temporary file beside the destination and renamed over it, so that
// a failed copy leaves the destination as it was.
DWORD CopyContents(const ResolvedPath& source, const ResolvedPath& destination)
{
    int fdFrom = open(source.m_strHost.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fdFrom < 0)
        return ErrorFromErrno(errno);
    std::string temp = destination.m_strFolderHost + "/.copy-XXXXXX";
    int fdTo = mkostemp(&temp[0], O_CLOEXEC);
    if (fdTo < 0) {
        DWORD dwError = ErrorFromErrno(errno);
        close(fdFrom);
        return dwError;
    }
    bool bCopied = CopyBytes(fdFrom, fdTo) && CopyMetadata(source, fdTo);
    DWORD dwError = bCopied ? ERROR_SUCCESS : ErrorFromErrno(errno);
    close(fdFrom);
    if (close(fdTo) != 0 && bCopied) {
        bCopied = false;
        dwError = ErrorFromErrno(errno);
    }
    if (bCopied && rename(temp.c_str(), destination.m_strHost.c_str()) != 0) {
        bCopied = false;
        dwError = ErrorFromErrno(errno);
    }
    if (!bCopied)
        unlink(temp.c_str());
    return dwError;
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
    return CopyContents(source, destination);
}

std::string JournalPath(LPCWSTR pszPath)
{
    return pszPath ? Utf8(pszPath) : std::string();
}

}  // namespace

DWORD WINAPI GetFileAttributesW(LPCWSTR lpFileName)
{
    ResolvedPath path;
    DWORD dwError = ResolveExisting(lpFileName, &path);
    if (dwError != ERROR_SUCCESS) {
        SetLastError(dwError);
        return INVALID_FILE_ATTRIBUTES;
    }
    return ReadAttributes(PathTarget(path.m_strHost), path.m_stat);
}

BOOL WINAPI SetFileAttributesW(LPCWSTR lpFileName, DWORD dwFileAttributes)
{
    ResolvedPath path;
    DWORD dwError = ResolveExisting(lpFileName, &path);
    if (dwError != ERROR_SUCCESS)
        return Fail(dwError);
    if (path.IsRoot())
        return Fail(ERROR_ACCESS_DENIED);
    if (!WriteAttributes(PathTarget(path.m_strHost), path.m_stat, dwFileAttributes))
        return Fail(ErrorFromErrno(errno));
    return TRUE;
}

BOOL WINAPI CreateDirectoryW(LPCWSTR lpPathName, LPSECURITY_ATTRIBUTES)
{
    ResolvedPath path;
    DWORD dwError = ResolvePath(lpPathName, &path);
    if (dwError != ERROR_SUCCESS)
        return Fail(dwError);
    if (path.m_kind != NodeKind::Missing)
        return Fail(ERROR_ALREADY_EXISTS);
    if (mkdir(path.m_strHost.c_str(), NEW_FOLDER_MODE) != 0)
        return Fail(ErrorFromErrno(errno));
    WriteCreationTime(PathTarget(path.m_strHost), FileTimeNow());
    return TRUE;
}

BOOL WINAPI CopyFileW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, BOOL bFailIfExists)
{
    DWORD dwError = CopyFile(lpExistingFileName, lpNewFileName, bFailIfExists);
    DeviceJournal::Write("copy", {{"source", JournalPath(lpExistingFileName)},
                                  {"destination", JournalPath(lpNewFileName)},
                                  {"copied", dwError == ERROR_SUCCESS}});
    if (dwError != ERROR_SUCCESS)
        return Fail(dwError);
    return TRUE;
}
