#include "msk-updater-wine/DeviceRecords.h"

#include <fstream>

#include "platform/observe/EventRecord.h"

namespace wine {

namespace {

const uint64_t TICKS_PER_MS = 10000;

}  // namespace

void DeviceRecords::Read(const Sink& sink)
{
    std::ifstream in(m_path, std::ios::binary);
    in.seekg((std::streamoff)m_nRead);
    std::string line;
    while (std::getline(in, line) && !in.eof()) {
        m_nRead += line.size() + 1;
        uint64_t at = 0;
        observe::DeviceEvent event{observe::EventKind::Restart, {}};
        observe::RecordKind kind = observe::ReadRecord(line, &at, &event);
        if (kind == observe::RecordKind::Start && !m_start)
            m_start = at;
        else if (kind == observe::RecordKind::Event)
            sink(event, MsSinceStart(at));
    }
}

uint64_t DeviceRecords::MsSinceStart(uint64_t at) const
{
    return m_start && at > m_start ? (at - m_start) / TICKS_PER_MS : 0;
}

}  // namespace wine
