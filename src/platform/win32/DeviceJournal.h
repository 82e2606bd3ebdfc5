// The device journal on Windows: every process of the device hands what the operating system
// saw to the runner, as records appended to the file the environment names, each with the
// moment it happened. The runner times them from the device program's start, which the program
// records at its entry.
#pragma once

#include <string>

#include "platform/observe/DeviceEvent.h"
#include "platform/observe/DialogIds.h"
#include "platform/win32/DeviceCalls.h"

namespace win32 {

// The device program has started: the moment every event is timed from.
void JournalStart();
// Records the event; nothing when the runner named no file. The error code the caller's caller
// reads is kept.
void JournalWrite(const observe::DeviceEvent& event);

// The application's dialogs as the runner names them; false when it names none.
bool WatchedDialogs(observe::DialogIds* pIds);

std::string Utf8(const std::wstring& text);

}  // namespace win32
