// The device journal: what the device's operating system saw the updater do, one JSON object
// a line, each with "event" and "t" (seconds since start), flushed per line.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace emu {

// One field of an event: a name and either a text (UTF-8) or a flag.
struct JournalField {
    JournalField(const char* name, std::string text) : m_name(name), m_text(std::move(text)) {}
    JournalField(const char* name, bool flag) : m_name(name), m_bFlag(flag), m_bIsFlag(true) {}

    std::string m_name;
    std::string m_text;
    bool m_bFlag = false;
    bool m_bIsFlag = false;
};

class DeviceJournal {
public:
    // Appends to the file at path from now on. The file is opened without blocking and must be
    // a regular file; a terminal or a pipe is taken only when it is already open, given as
    // /dev/stdout, /dev/stderr or /dev/fd/N, so that nothing waits for a reader at start.
    // False, with the reason in error, when it cannot be used.
    static bool Open(const std::string& path, std::string* error);
    static void Close();

    static void Write(const char* event, const std::vector<JournalField>& fields = {});
    // Writes {"event":EVENT,"t":...,"NAME":"VALUE"} with async-signal-safe calls only, for a
    // signal handler; the texts must need no escaping.
    static void WriteFromSignal(const char* event, const char* name, const char* value);

    // The text of a field of the latest event of that name; empty when there was none.
    static std::string LastText(const char* event, const char* name);

    // Every line written since the last Clear, whether or not a file is open (for tests).
    static const std::vector<std::string>& Lines();
    static void Clear();
};

}  // namespace emu
