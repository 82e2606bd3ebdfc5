// On Windows a folder's descriptor is the C library's over a handle of the folder; a name in it
// is reached by the folder's final path, and never through a reparse point (a link, a junction).
#include "msk/TargetFolder.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <map>

#include "host/Text.h"
#include "host/win32/WindowsError.h"
#include "host/win32/HostWindows.h"
#include "msk/TemporaryName.h"

namespace msk {

namespace {

const DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
const int CREATE_ATTEMPTS = 100;

// The lock of each folder held, by its descriptor: a named mutex, which the system releases
// however this program ends.
std::map<int, HANDLE> g_held;

HANDLE HandleOf(int fd)
{
    return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

std::wstring Wide(const std::string& text)
{
    std::u16string units = host::Utf16(text);
    return std::wstring(units.begin(), units.end());
}

std::string Narrow(const wchar_t* pszText)
{
    std::u16string units(pszText, pszText + wcslen(pszText));
    std::string text;
    return host::Utf16ToUtf8(units, &text) ? text : std::string();
}

std::wstring PathOf(int fd)
{
    wchar_t szPath[32768];
    DWORD length = GetFinalPathNameByHandleW(HandleOf(fd), szPath, ARRAYSIZE(szPath), VOLUME_NAME_DOS);
    return length == 0 || length >= ARRAYSIZE(szPath) ? std::wstring() : std::wstring(szPath, length);
}

std::wstring PathIn(int folderFd, const std::string& name)
{
    return PathOf(folderFd) + L"\\" + Wide(name);
}

int OpenFolderAt(const std::wstring& path, Links links)
{
    DWORD dwFlags = FILE_FLAG_BACKUP_SEMANTICS | (links == Links::Refuse ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
    HANDLE hFolder = CreateFileW(path.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE, SHARE_ALL,
                                 nullptr, OPEN_EXISTING, dwFlags, nullptr);
    if (hFolder == INVALID_HANDLE_VALUE)
        return host::Failed(-1);
    BY_HANDLE_FILE_INFORMATION info;
    int error = 0;
    if (!GetFileInformationByHandle(hFolder, &info))
        error = host::ErrnoOf(GetLastError());
    else if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
        error = ELOOP;
    else if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        error = ENOTDIR;
    int fd = error == 0 ? _open_osfhandle(intptr_t(hFolder), _O_RDONLY) : -1;
    if (fd < 0) {
        CloseHandle(hFolder);
        errno = error != 0 ? error : EMFILE;
    }
    return fd;
}

bool IsFolder(const WIN32_FIND_DATAW& found)
{
    return (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !(found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

bool IsDot(const wchar_t* pszName)
{
    return wcscmp(pszName, L".") == 0 || wcscmp(pszName, L"..") == 0;
}

// A read-only file is removed as any other, as on Linux.
bool RemoveFileAt(const std::wstring& path)
{
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    return DeleteFileW(path.c_str()) != FALSE;
}

void RemoveTreeAt(const std::wstring& path)
{
    WIN32_FIND_DATAW found;
    HANDLE hFind = FindFirstFileW((path + L"\\*").c_str(), &found);
    if (hFind != INVALID_HANDLE_VALUE) {
        do {
            if (IsDot(found.cFileName))
                continue;
            std::wstring child = path + L"\\" + found.cFileName;
            if (IsFolder(found))
                RemoveTreeAt(child);
            else if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveDirectoryW(child.c_str());
            else
                RemoveFileAt(child);
        } while (FindNextFileW(hFind, &found));
        FindClose(hFind);
    }
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    RemoveDirectoryW(path.c_str());
}

}  // namespace

int OpenFolder(const std::string& path, Links links)
{
    return OpenFolderAt(host::WidePath(path), links);
}

int OpenFolderIn(int folderFd, const std::string& name)
{
    return OpenFolderAt(PathIn(folderFd, name), Links::Refuse);
}

void CloseFolder(int fd)
{
    auto held = g_held.find(fd);
    if (held != g_held.end()) {
        ReleaseMutex(held->second);
        CloseHandle(held->second);
        g_held.erase(held);
    }
    _close(fd);
}

// The folder is named by its volume and file index, which every path to it shares.
bool HoldFolder(int fd, bool* pHeldElsewhere)
{
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(HandleOf(fd), &info))
        return host::Failed(false);
    std::wstring name = L"Local\\msk-extract-" + std::to_wstring(info.dwVolumeSerialNumber) + L"-" +
                        std::to_wstring((uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow);
    HANDLE hMutex = CreateMutexW(nullptr, FALSE, name.c_str());
    if (!hMutex)
        return host::Failed(false);
    DWORD dwWait = WaitForSingleObject(hMutex, 0);
    if (dwWait == WAIT_OBJECT_0 || dwWait == WAIT_ABANDONED) {
        g_held[fd] = hMutex;
        return true;
    }
    CloseHandle(hMutex);
    *pHeldElsewhere = true;
    return false;
}

std::vector<std::pair<std::string, NodeKind>> ReadFolder(int folderFd)
{
    std::vector<std::pair<std::string, NodeKind>> names;
    WIN32_FIND_DATAW found;
    HANDLE hFind = FindFirstFileW((PathOf(folderFd) + L"\\*").c_str(), &found);
    if (hFind == INVALID_HANDLE_VALUE)
        return names;
    do {
        std::string name = Narrow(found.cFileName);
        if (!IsDot(found.cFileName) && !name.empty())
            names.emplace_back(name, IsFolder(found) ? NodeKind::Folder : NodeKind::File);
    } while (FindNextFileW(hFind, &found));
    FindClose(hFind);
    return names;
}

// A volume mounted on a folder is a reparse point, which the listing tells as no folder at all.
bool IsMountedFolder(int, const std::string&)
{
    return false;
}

bool RemoveFileIn(int folderFd, const std::string& name)
{
    return RemoveFileAt(PathIn(folderFd, name)) || host::Failed(false);
}

bool MoveInto(int fromFd, int toFd, const std::string& name, NodeKind)
{
    return MoveFileExW(PathIn(fromFd, name).c_str(), PathIn(toFd, name).c_str(), 0) || host::Failed(false);
}

std::string MakeSideFolder(const std::string& dir, const std::string& prefix, size_t randomLetters)
{
    for (int attempt = 0; attempt < CREATE_ATTEMPTS; ++attempt) {
        std::string path = dir + "\\" + prefix + RandomLetters(randomLetters);
        if (CreateDirectoryW(host::WidePath(path).c_str(), nullptr))
            return path;
        if (GetLastError() != ERROR_ALREADY_EXISTS)
            break;
    }
    return host::Failed(std::string());
}

void RemoveTree(const std::string& path)
{
    RemoveTreeAt(host::WidePath(path));
}

}  // namespace msk
