// How the device's programs under Wine hand their events to the runner: one record a line,
// appended to the file the environment names, with the moment it happened; the runner turns
// them back into events and times them from the device program's start, which the program
// records first. A field's text is carried as hexadecimal bytes, so that no text can break a
// record.
#pragma once

#include <cstdint>
#include <string>

#include "platform/observe/DeviceEvent.h"

namespace observe {

// The environment variables the runner sets for the device's programs: the records' file (a
// Windows path) and the dialogs to watch (DialogIds' text).
const char EVENT_RECORDS_VARIABLE[] = "MSK_EVENT_RECORDS";
const char DIALOG_IDS_VARIABLE[] = "MSK_DIALOG_IDS";

// Moments are counts of 100 ns, as Windows' file times have them.
std::string StartRecord(uint64_t at);
std::string EventRecord(const DeviceEvent& event, uint64_t at);

enum class RecordKind { Start, Event, Malformed };

// Reads one record (without its line end); *pEvent is set for an event.
RecordKind ReadRecord(const std::string& line, uint64_t* pAt, DeviceEvent* pEvent);

}  // namespace observe
