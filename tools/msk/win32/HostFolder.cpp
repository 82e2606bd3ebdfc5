// The names of a host folder as Windows keeps them: the attributes and the three times from the
// file system itself, as Explorer shows them.
#include <io.h>
#include <windows.h>

#include "host/HostFile.h"
#include "host/Text.h"
#include "host/win32/WindowsError.h"
#include "msk/Failure.h"
#include "msk/HostTree.h"
#include "msk/RegularFile.h"
#include "host/win32/HostWindows.h"

namespace msk {

namespace {

// The bits the device keeps; a file or folder with none of them reports FILE_ATTRIBUTE_NORMAL.
const DWORD DEVICE_ATTRIBUTES = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_ARCHIVE;

uint64_t TicksOf(const FILETIME& ft)
{
    return (uint64_t(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

// A FIFO or a device of the host's file system, which Wine lists as an empty file, is told by its
// handle; only empty files are opened to ask, so that the scan costs no open per file.
bool IsSpecialEmptyFile(const std::string& hostPath)
{
    std::string notRegular;
    int fd = OpenRegularFile(hostPath, Links::Refuse, notRegular);
    if (fd >= 0)
        _close(fd);
    return !notRegular.empty();
}

HostChild::Kind KindOf(const HostChild& listed, const std::string& hostPath)
{
    if (listed.attributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return HostChild::Kind::Link;
    if (listed.attributes & FILE_ATTRIBUTE_DEVICE)
        return HostChild::Kind::Special;
    if (listed.attributes & FILE_ATTRIBUTE_DIRECTORY)
        return HostChild::Kind::Folder;
    return listed.size == 0 && IsSpecialEmptyFile(hostPath) ? HostChild::Kind::Special : HostChild::Kind::File;
}

bool IsSkipped(const std::string& hostPath, HostChild::Kind kind, const host::FileId& skip)
{
    return kind == HostChild::Kind::File && skip.volume != 0 && host::FileIdAt(hostPath) == skip;
}

}  // namespace

// Each name comes with its attributes, size and times, as the file system keeps them.
bool ListHostFolder(const std::string& hostDir, std::vector<HostChild>& children, std::vector<std::string>& problems)
{
    WIN32_FIND_DATAW found;
    HANDLE hFind = FindFirstFileW(host::WidePath(hostDir + "\\*").c_str(), &found);
    if (hFind == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_NOT_FOUND) {
        host::Failed(0);
        problems.push_back(hostDir + ": cannot open: " + SystemReason());
        return false;
    }
    if (hFind == INVALID_HANDLE_VALUE)
        return true;
    do {
        HostChild child;
        child.name.assign(found.cFileName, found.cFileName + wcslen(found.cFileName));
        if (child.name == u"." || child.name == u"..")
            continue;
        child.size = (uint64_t(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
        child.attributes = found.dwFileAttributes;
        child.creation = TicksOf(found.ftCreationTime);
        child.lastWrite = TicksOf(found.ftLastWriteTime);
        children.push_back(std::move(child));
    } while (FindNextFileW(hFind, &found));
    FindClose(hFind);
    return true;
}

// The listing told the rest; the name is told apart from a link, a device or a FIFO here.
bool DescribeHostChild(const std::string& hostDir, const host::FileId& skip, HostChild& child,
                       std::vector<std::string>& problems)
{
    child.hostName = host::Utf8(child.name);
    std::string hostPath = hostDir + host::PATH_SEPARATOR + child.hostName;
    child.kind = KindOf(child, hostPath);
    if (IsSkipped(hostPath, child.kind, skip))
        return false;
    std::string strict;
    if (!host::Utf16ToUtf8(child.name, &strict)) {
        problems.push_back(hostPath + ": name is not valid UTF-16");
        return false;
    }
    DWORD dwAttributes = child.attributes & DEVICE_ATTRIBUTES;
    child.attributes = dwAttributes ? dwAttributes : FILE_ATTRIBUTE_NORMAL;
    return true;
}

}  // namespace msk
