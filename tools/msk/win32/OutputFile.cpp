#include "msk/OutputFile.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <string>

#include "host/Text.h"
#include "host/win32/WindowsError.h"
#include "msk/Failure.h"
#include "msk/RegularFile.h"
#include "msk/StandardStreams.h"
#include "msk/TemporaryName.h"
#include "host/win32/HostWindows.h"

namespace msk {

namespace {

const int CREATE_ATTEMPTS = 100;

size_t NameStart(const std::string& path)
{
    size_t separator = path.find_last_of("\\/:");
    return separator == std::string::npos ? 0 : separator + 1;
}

// ".NAME." beside the file; its temporaries add the random letters.
std::string TemporaryPrefix(const std::string& path)
{
    size_t start = NameStart(path);
    return path.substr(0, start) + "." + path.substr(start) + ".";
}

bool IsTemporaryOf(const std::string& name, const std::string& path)
{
    return IsTemporaryName(name, path.substr(NameStart(path)));
}

// The temporary file an interrupt must remove.
std::wstring g_strPending;
CRITICAL_SECTION g_pendingLock;
bool g_bHandlerSet = false;

void SetPending(const std::wstring& path)
{
    EnterCriticalSection(&g_pendingLock);
    g_strPending = path;
    LeaveCriticalSection(&g_pendingLock);
}

// Ctrl+C, Ctrl+Break or the console closing: the temporary goes, and the program ends as an
// interrupted one does, with STATUS_CONTROL_C_EXIT, whatever the console's own ending would give
// (under Wine, 0: a script would take the run for a success).
BOOL WINAPI RemovePendingAndEnd(DWORD)
{
    EnterCriticalSection(&g_pendingLock);
    if (!g_strPending.empty())
        DeleteFileW(g_strPending.c_str());
    LeaveCriticalSection(&g_pendingLock);
    ExitProcess(STATUS_CONTROL_C_EXIT);
}

void WatchInterrupts()
{
    if (g_bHandlerSet)
        return;
    InitializeCriticalSection(&g_pendingLock);
    SetConsoleCtrlHandler(RemovePendingAndEnd, TRUE);
    g_bHandlerSet = true;
}

// Removes the temporaries of path that killed runs left: files beside it, named as this writer
// names them, that no program has open (a writer holds its own open to the end).
void RemoveLeftTemporaries(const std::string& path)
{
    std::string prefix = TemporaryPrefix(path);
    std::string folder = path.substr(0, NameStart(path));
    WIN32_FIND_DATAW found;
    HANDLE hFind = FindFirstFileW(host::WidePath(prefix + "*").c_str(), &found);
    if (hFind == INVALID_HANDLE_VALUE)
        return;
    do {
        std::u16string units(found.cFileName, found.cFileName + wcslen(found.cFileName));
        std::string name = host::Utf8(units);
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || !IsTemporaryOf(name, path))
            continue;
        HANDLE hLeft = CreateFileW(host::WidePath(folder + name).c_str(), DELETE, 0, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (hLeft != INVALID_HANDLE_VALUE)
            CloseHandle(hLeft);
    } while (FindNextFileW(hFind, &found));
    FindClose(hFind);
}

// A device (NUL, or a FIFO of the host under Wine) has the attributes of a file, or none: only its
// handle tells it. A file that is missing or cannot be read is taken as one: the move then says
// what stops it.
bool IsRegularFileAt(const std::string& path)
{
    std::string notRegular;
    int fd = OpenRegularFile(path, Links::Refuse, notRegular);
    if (fd >= 0)
        _close(fd);
    return notRegular.empty();
}

}  // namespace

void OutputFile::CheckReplaceable(const std::string& path)
{
    if (path == STANDARD_STREAM) {
        RefuseTerminalOutput();
        return;
    }
    // The move would replace a link or a folder itself, not write through it.
    DWORD dwAttributes = GetFileAttributesW(host::WidePath(path).c_str());
    bool bNoFile = dwAttributes != INVALID_FILE_ATTRIBUTES &&
                   (dwAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE));
    if (bNoFile || !IsRegularFileAt(path))
        throw Failure(EXIT_USAGE, path + ": cannot create: exists and is not a regular file");
}

OutputFile::OutputFile(const std::string& path) : m_path(path)
{
    CheckReplaceable(path);
    if (path == STANDARD_STREAM) {
        m_fd = OpenTemporaryFile("the package for standard output");
        m_bStandardOutput = true;
        return;
    }
    WatchInterrupts();
    RemoveLeftTemporaries(path);
    HANDLE hFile = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < CREATE_ATTEMPTS && hFile == INVALID_HANDLE_VALUE; ++attempt) {
        m_temporaryPath = TemporaryPrefix(path) + RandomLetters();
        hFile = CreateFileW(host::WidePath(m_temporaryPath).c_str(), GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
        if (hFile == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS)
            break;
    }
    if (hFile == INVALID_HANDLE_VALUE) {
        m_temporaryPath.clear();
        host::Failed(0);
        throw Failure(EXIT_USAGE, path + ": cannot create: " + SystemReason());
    }
    SetPending(host::WidePath(m_temporaryPath));
    m_fd = _open_osfhandle(intptr_t(hFile), _O_RDWR | _O_BINARY);
}

OutputFile::~OutputFile()
{
    Discard();
}

void OutputFile::Commit()
{
    if (m_bStandardOutput) {
        CopyToStandardOutput(m_fd);
        Discard();
        return;
    }
    int fd = m_fd;
    m_fd = -1;
    if (_close(fd) != 0 ||
        !MoveFileExW(host::WidePath(m_temporaryPath).c_str(), host::WidePath(m_path).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        host::Failed(0);
        std::string reason = SystemReason();
        Discard();
        throw Failure(EXIT_USAGE, m_path + ": cannot write: " + reason);
    }
    m_temporaryPath.clear();
    SetPending(L"");
}

void OutputFile::Discard()
{
    if (m_fd >= 0)
        _close(m_fd);
    m_fd = -1;
    if (!m_temporaryPath.empty())
        DeleteFileW(host::WidePath(m_temporaryPath).c_str());
    m_temporaryPath.clear();
    if (!m_bStandardOutput)
        SetPending(L"");
}

}  // namespace msk
