#include "host/posix/FileMetadata.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

namespace host {

namespace {

const char ATTRIBUTES_XATTR[] = "user.ce.attributes";
const char CREATION_XATTR[] = "user.ce.creation";

const uint64_t TICKS_PER_SECOND = 10000000;               // FILETIME counts 100 ns
const uint64_t NS_PER_TICK = 100;
const int64_t SECONDS_1601_TO_1970 = 11644473600LL;
const mode_t WRITE_BITS = S_IWUSR | S_IWGRP | S_IWOTH;

// Bits that never go to the extended attribute: they come from the host type or mean "none".
const DWORD DERIVED_BITS = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_NORMAL;

// getxattrat, which the C library does not wrap yet; new calls have one number on every
// architecture.
const long GETXATTRAT_CALL = 464;

struct XattrArgs {
    uint64_t m_nValue;
    uint32_t m_nSize;
    uint32_t m_nFlags;
};

int g_nReadsByName = -1;      // -1: not yet asked of the host

ssize_t ReadXattrByName(int folderFd, const char* hostName, const char* name, char* pText, size_t cbText)
{
    XattrArgs args = {reinterpret_cast<uintptr_t>(pText), static_cast<uint32_t>(cbText), 0};
    return syscall(GETXATTRAT_CALL, folderFd, hostName, AT_SYMLINK_NOFOLLOW, name, &args, sizeof args);
}

bool ReadXattr(const MetadataTarget& target, const char* name, uint64_t* pValue)
{
    char text[32];
    ssize_t n = -1;
    if (target.m_fd >= 0)
        n = fgetxattr(target.m_fd, name, text, sizeof text - 1);
    else if (target.m_folderFd >= 0)
        n = ReadXattrByName(target.m_folderFd, target.m_strPath.c_str(), name, text, sizeof text - 1);
    else if (!target.m_strPath.empty())
        n = lgetxattr(target.m_strPath.c_str(), name, text, sizeof text - 1);
    if (n <= 0)
        return false;
    text[n] = 0;
    char* end = nullptr;
    *pValue = strtoull(text, &end, 0);
    return *end == 0;
}

bool ChangeMode(int fd, mode_t mode)
{
    return fchmod(fd, mode) == 0;
}

bool SetXattr(int fd, const char* name, const char* text, size_t nLength)
{
    return fsetxattr(fd, name, text, nLength, 0) == 0;
}

// The host lets only a writable file take extended attributes (unless the caller is root), so
// a read-only file is made writable for the moment it takes them.
bool WriteXattr(int fd, const char* name, const char* format, uint64_t value)
{
    char text[32];
    size_t nLength = static_cast<size_t>(snprintf(text, sizeof text, format, value));
    if (SetXattr(fd, name, text, nLength))
        return true;
    struct stat st;
    if (errno != EACCES || fstat(fd, &st) != 0)
        return false;
    mode_t mode = st.st_mode & 07777;
    if (!ChangeMode(fd, mode | S_IWUSR))
        return false;
    bool bWritten = SetXattr(fd, name, text, nLength);
    return ChangeMode(fd, mode) && bWritten;
}

uint64_t Ticks(const FILETIME& ft)
{
    return (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

FILETIME FileTimeOfTicks(uint64_t nTicks)
{
    FILETIME ft;
    ft.dwLowDateTime = static_cast<DWORD>(nTicks);
    ft.dwHighDateTime = static_cast<DWORD>(nTicks >> 32);
    return ft;
}

}  // namespace

MetadataTarget DescriptorTarget(int fd)
{
    MetadataTarget target;
    target.m_fd = fd;
    return target;
}

MetadataTarget NameTarget(int folderFd, const std::string& hostName)
{
    MetadataTarget target;
    target.m_folderFd = folderFd;
    target.m_strPath = hostName;
    return target;
}

// A kernel without the call says so for any name, and so does a sandbox that forbids it.
bool ReadsByName()
{
    if (g_nReadsByName < 0) {
        char text[32];
        bool bRefused = ReadXattrByName(AT_FDCWD, ".", ATTRIBUTES_XATTR, text, sizeof text) < 0 &&
                        (errno == ENOSYS || errno == EPERM);
        g_nReadsByName = bRefused ? 0 : 1;
    }
    return g_nReadsByName == 1;
}

void UseReadsByName(bool bUse)
{
    g_nReadsByName = bUse ? -1 : 0;
}

FILETIME FileTimeOf(const struct timespec& ts)
{
    int64_t nSeconds = static_cast<int64_t>(ts.tv_sec) + SECONDS_1601_TO_1970;
    if (nSeconds < 0)
        return FileTimeOfTicks(0);
    return FileTimeOfTicks(static_cast<uint64_t>(nSeconds) * TICKS_PER_SECOND +
                           static_cast<uint64_t>(ts.tv_nsec) / NS_PER_TICK);
}

struct timespec TimespecOf(const FILETIME& ft)
{
    uint64_t nTicks = Ticks(ft);
    struct timespec ts;
    ts.tv_sec = static_cast<time_t>(static_cast<int64_t>(nTicks / TICKS_PER_SECOND) - SECONDS_1601_TO_1970);
    ts.tv_nsec = static_cast<long>((nTicks % TICKS_PER_SECOND) * NS_PER_TICK);
    return ts;
}

FILETIME FileTimeNow()
{
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return FileTimeOf(ts);
}

bool IsReadOnlyFile(const struct stat& st)
{
    return S_ISREG(st.st_mode) && (st.st_mode & WRITE_BITS) == 0;
}

DWORD ReadAttributes(const MetadataTarget& target, const struct stat& st)
{
    bool bFolder = S_ISDIR(st.st_mode);
    uint64_t nStored = 0;
    DWORD dwAttributes = 0;
    if (ReadXattr(target, ATTRIBUTES_XATTR, &nStored))
        dwAttributes = static_cast<DWORD>(nStored) & ~DERIVED_BITS;
    else if (!bFolder)
        dwAttributes = FILE_ATTRIBUTE_ARCHIVE;
    if (bFolder) {
        dwAttributes |= FILE_ATTRIBUTE_DIRECTORY;
    } else {
        dwAttributes &= ~FILE_ATTRIBUTE_READONLY;
        if (IsReadOnlyFile(st))
            dwAttributes |= FILE_ATTRIBUTE_READONLY;
    }
    return dwAttributes ? dwAttributes : FILE_ATTRIBUTE_NORMAL;
}

bool NeedsNothingStored(DWORD dwAttributes, const struct stat& st)
{
    bool bReadOnly = (dwAttributes & FILE_ATTRIBUTE_READONLY) != 0;
    return S_ISREG(st.st_mode) && bReadOnly == IsReadOnlyFile(st) &&
           (dwAttributes & ~(DERIVED_BITS | FILE_ATTRIBUTE_READONLY)) == FILE_ATTRIBUTE_ARCHIVE;
}

bool WriteAttributes(int fd, const struct stat& st, DWORD dwAttributes)
{
    dwAttributes &= ~DERIVED_BITS;
    if (S_ISDIR(st.st_mode))
        return WriteXattr(fd, ATTRIBUTES_XATTR, "0x%08" PRIx64, dwAttributes);

    if (!WriteXattr(fd, ATTRIBUTES_XATTR, "0x%08" PRIx64, dwAttributes & ~FILE_ATTRIBUTE_READONLY))
        return false;
    mode_t mode = st.st_mode & 07777;
    if (dwAttributes & FILE_ATTRIBUTE_READONLY)
        mode &= ~WRITE_BITS;
    else if ((mode & WRITE_BITS) == 0)
        mode |= S_IWUSR;
    return mode == (st.st_mode & 07777) || ChangeMode(fd, mode);
}

FILETIME ReadCreationTime(const MetadataTarget& target, const struct stat& st)
{
    uint64_t nTicks = 0;
    if (ReadXattr(target, CREATION_XATTR, &nTicks))
        return FileTimeOfTicks(nTicks);
    return FileTimeOf(st.st_mtim);
}

bool WriteCreationTime(int fd, const FILETIME& ft)
{
    return WriteXattr(fd, CREATION_XATTR, "%" PRIu64, Ticks(ft));
}

void FillFindData(const MetadataTarget& target, const struct stat& st, const std::u16string& name,
                  WIN32_FIND_DATAW* pData)
{
    ZeroMemory(pData, sizeof *pData);
    pData->dwFileAttributes = ReadAttributes(target, st);
    pData->ftCreationTime = ReadCreationTime(target, st);
    pData->ftLastAccessTime = FileTimeOf(st.st_atim);
    pData->ftLastWriteTime = FileTimeOf(st.st_mtim);
    if (S_ISREG(st.st_mode)) {
        uint64_t nSize = static_cast<uint64_t>(st.st_size);
        pData->nFileSizeHigh = static_cast<DWORD>(nSize >> 32);
        pData->nFileSizeLow = static_cast<DWORD>(nSize);
    }
    name.copy(pData->cFileName, MAX_PATH - 1);
}

bool CopyStoredMetadata(int fromFd, int toFd)
{
    for (const char* name : {ATTRIBUTES_XATTR, CREATION_XATTR}) {
        char text[32];
        ssize_t n = fgetxattr(fromFd, name, text, sizeof text);
        if (n >= 0 && fsetxattr(toFd, name, text, static_cast<size_t>(n), 0) != 0)
            return false;
    }
    return true;
}

}  // namespace host
