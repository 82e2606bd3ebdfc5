// What the device's operating system sees the updater do, and how a run ends: the events both
// platforms report and both runners journal, each with its fields, named once here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace observe {

enum class EventKind {
    CloseRequest,     // a WM_CLOSE posted to a companion window {title}
    Status,           // the update dialog's status line, when shown and when changed {text}
    Result,           // the result dialog shown {message, button}
    RegistryDelete,   // every RegDeleteKeyW {key, deleted}
    Copy,             // every CopyFileW {source, destination, copied}
    Calibrate,        // the touch calibration called
    Restart,          // KernelIoControl(IOCTL_HAL_REBOOT)
    // The runner's closing events.
    Outcome,          // {result, reason}
    Timeout,          // {waiting}
    Interrupted,      // {signal}
};

const char* EventName(EventKind kind);
// False when name is no event of the vocabulary.
bool EventKindOf(const std::string& name, EventKind* pKind);

// A field: a name and either a text (UTF-8) or a flag.
struct EventField {
    std::string m_name;
    std::string m_text;
    bool m_bIsFlag = false;
    bool m_bFlag = false;
};

struct DeviceEvent {
    EventKind m_kind;
    std::vector<EventField> m_fields;

    // The text of a field; empty when the event has none of that name.
    std::string Text(const char* name) const;
};

DeviceEvent CloseRequest(const std::string& title);
DeviceEvent Status(const std::string& text);
DeviceEvent Result(const std::string& message, const std::string& button);
DeviceEvent RegistryDelete(const std::string& key, bool bDeleted);
DeviceEvent Copy(const std::string& source, const std::string& destination, bool bCopied);
DeviceEvent Calibrate();
DeviceEvent Restart();
DeviceEvent Outcome(const std::string& result, const std::string& reason);
DeviceEvent Timeout(const std::string& waiting);
DeviceEvent Interrupted(const std::string& signal);

// The line the display prints for an event when it cannot draw the dialogs: the status text,
// the result's message and button; empty for every other event.
std::string PlainLine(const DeviceEvent& event);

}  // namespace observe
