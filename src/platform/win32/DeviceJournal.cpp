#include "platform/win32/DeviceJournal.h"

#include "platform/observe/DialogIdsText.h"
#include "platform/observe/EventRecord.h"

namespace {

std::wstring Variable(const char* pszName)
{
    std::wstring name(pszName, pszName + lstrlenA(pszName));
    WCHAR szValue[MAX_PATH] = {};
    DWORD cch = GetEnvironmentVariableW(name.c_str(), szValue, MAX_PATH);
    return cch > 0 && cch < MAX_PATH ? std::wstring(szValue) : std::wstring();
}

uint64_t Now()
{
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    return ((uint64_t)now.dwHighDateTime << 32) | now.dwLowDateTime;
}

// Opened for appending only, per record: each process's records land whole, in order.
void Append(const std::string& record)
{
    DWORD dwError = GetLastError();
    std::wstring path = Variable(observe::EVENT_RECORDS_VARIABLE);
    if (!path.empty()) {
        std::string line = record + "\n";
        HANDLE hFile = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                   OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (hFile != INVALID_HANDLE_VALUE) {
            DWORD cbWritten = 0;
            WriteFile(hFile, line.data(), (DWORD)line.size(), &cbWritten, nullptr);
            CloseHandle(hFile);
        }
    }
    SetLastError(dwError);
}

}  // namespace

namespace win32 {

void JournalStart()
{
    Append(observe::StartRecord(Now()));
}

void JournalWrite(const observe::DeviceEvent& event)
{
    Append(observe::EventRecord(event, Now()));
}

bool WatchedDialogs(observe::DialogIds* pIds)
{
    std::string text = Utf8(Variable(observe::DIALOG_IDS_VARIABLE));
    return observe::ReadDialogIds(text, pIds);
}

std::string Utf8(const std::wstring& text)
{
    int cb = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), (int)text.size(), nullptr, 0, nullptr, nullptr);
    std::string bytes(cb, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), (int)text.size(), &bytes[0], cb, nullptr, nullptr);
    return bytes;
}

}  // namespace win32
