// The events the device's Windows programs record (platform/observe/EventRecord.h), read as
// they come and timed from the device program's start, which the program records first.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/observe/DeviceEvent.h"

namespace wine {

class DeviceRecords {
public:
    using Sink = std::function<void(const observe::DeviceEvent& event, uint64_t ms)>;

    // The records' file, a host path; it need not exist yet.
    explicit DeviceRecords(std::string path) : m_path(std::move(path)) {}

    const std::string& Path() const { return m_path; }

    // Hands each event recorded since the last look to sink, whole lines only, with its
    // milliseconds since the program's start. A record that cannot be read is passed over.
    void Read(const Sink& sink);

    // Whether the device program has started, and when.
    bool Started() const { return m_start != 0; }
    uint64_t Start() const { return m_start; }
    // Milliseconds from the program's start to the moment at; 0 before it or when not started.
    uint64_t MsSinceStart(uint64_t at) const;

private:
    std::string m_path;
    uint64_t m_start = 0;
    uint64_t m_nRead = 0;
};

}  // namespace wine
