// The device journal on Windows: what the operating system saw the updater do, one JSON object
// a line, appended to the file the environment names. Every process of the device writes to the
// same file, with times from the one start the environment gives, so the lines read as one run.
#pragma once

#include <initializer_list>
#include <string>

#include "platform/win32/DeviceCalls.h"

// The journal file (a Windows path) and the start of the run (a FILETIME in decimal).
#define DEVICE_JOURNAL_VARIABLE L"MSK_JOURNAL"
#define DEVICE_JOURNAL_START_VARIABLE L"MSK_JOURNAL_START"

namespace win32 {

// One field of an event: a name and either a text or a flag.
struct JournalField {
    JournalField(const char* name, const std::wstring& text) : m_name(name), m_text(text) {}
    JournalField(const char* name, LPCWSTR pszText) : m_name(name), m_text(pszText ? pszText : L"") {}
    JournalField(const char* name, bool flag) : m_name(name), m_bFlag(flag), m_bIsFlag(true) {}

    const char* m_name;
    std::wstring m_text;
    bool m_bFlag = false;
    bool m_bIsFlag = false;
};

// Appends {"event":EVENT,"t":SECONDS,...} and a line end; nothing when no journal is named.
// The error code the caller's caller reads is kept.
void JournalWrite(const char* event, std::initializer_list<JournalField> fields = {});

}  // namespace win32
