// The device journal: what the device's operating system saw the updater do, one JSON object
// a line, each with "event" and "t" (seconds since start), flushed per line.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/observe/DeviceEvent.h"

namespace emu {

class DeviceJournal {
public:
    // Appends to the file at path from now on. The file is opened without blocking and must be
    // a regular file; a terminal or a pipe is taken only when it is already open, given as
    // /dev/stdout, /dev/stderr or /dev/fd/N, so that nothing waits for a reader at start.
    // False, with the reason in error, when it cannot be used.
    static bool Open(const std::string& path, std::string* error);
    static void Close();

    // Journals the event at the device clock's time and hands it to the watcher.
    static void Write(const observe::DeviceEvent& event);
    // The same at ms milliseconds since the device program started, for a device whose clock
    // is not this one.
    static void WriteAt(const observe::DeviceEvent& event, uint64_t ms);
    // Writes {"event":EVENT,"t":...,"NAME":"VALUE"} with async-signal-safe calls only, for a
    // signal handler.
    static void WriteFromSignal(const char* event, const char* name, const char* value);

    // Called once, from the write that finds it, when the journal's reader has gone (the pipe
    // or terminal it goes to was closed at its other end); nothing more is written to it then.
    // SIGPIPE must be ignored for the write to tell. nullptr: none.
    static void SetReaderGoneHandler(std::function<void()> handler);
    static bool ReaderGone();

    // Called with every event written from now on; nullptr: none.
    static void SetWatcher(std::function<void(const observe::DeviceEvent&)> watcher);

    // Every line written since the last Clear, whether or not a file is open (for tests).
    static const std::vector<std::string>& Lines();
    static void Clear();
};

}  // namespace emu
