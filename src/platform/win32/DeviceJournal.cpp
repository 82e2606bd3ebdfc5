#include "platform/win32/DeviceJournal.h"

#include <cstdio>

#include "platform/JsonText.h"

namespace {

const ULONGLONG TICKS_PER_MS = 10000;

std::wstring Variable(LPCWSTR pszName)
{
    WCHAR szValue[MAX_PATH] = {};
    DWORD cch = GetEnvironmentVariableW(pszName, szValue, MAX_PATH);
    return cch > 0 && cch < MAX_PATH ? std::wstring(szValue) : std::wstring();
}

ULONGLONG Now()
{
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    return ((ULONGLONG)now.dwHighDateTime << 32) | now.dwLowDateTime;
}

// The run's start as the environment gives it, else this process's first entry.
ULONGLONG Start()
{
    static ULONGLONG s_start = 0;
    if (s_start == 0) {
        std::wstring text = Variable(DEVICE_JOURNAL_START_VARIABLE);
        s_start = text.empty() ? Now() : wcstoull(text.c_str(), nullptr, 10);
    }
    return s_start;
}

std::string Utf8(const std::wstring& text)
{
    int cb = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), (int)text.size(), nullptr, 0, nullptr, nullptr);
    std::string bytes(cb, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), (int)text.size(), &bytes[0], cb, nullptr, nullptr);
    return bytes;
}

std::string Line(const char* event, std::initializer_list<win32::JournalField> fields)
{
    ULONGLONG now = Now();
    ULONGLONG start = Start();
    char seconds[32];
    snprintf(seconds, sizeof seconds, "%.3f", now > start ? (now - start) / TICKS_PER_MS / 1000.0 : 0.0);

    return JournalLine(event, seconds, fields, [](const win32::JournalField& field) { return Utf8(field.m_text); }) +
           "\n";
}

}  // namespace

namespace win32 {

void JournalWrite(const char* event, std::initializer_list<JournalField> fields)
{
    DWORD dwError = GetLastError();
    std::wstring path = Variable(DEVICE_JOURNAL_VARIABLE);
    if (!path.empty()) {
        std::string line = Line(event, fields);
        // Opened for appending only, per line: each process's lines land whole, in order.
        HANDLE hFile = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (hFile != INVALID_HANDLE_VALUE) {
            DWORD cbWritten = 0;
            WriteFile(hFile, line.data(), (DWORD)line.size(), &cbWritten, nullptr);
            CloseHandle(hFile);
        }
    }
    SetLastError(dwError);
}

}  // namespace win32
