#include "platform/observe/DeviceEvent.h"

namespace observe {

namespace {

struct KindName {
    EventKind kind;
    const char* name;
};

const KindName NAMES[] = {
    {EventKind::CloseRequest, "close-request"}, {EventKind::Status, "status"},
    {EventKind::Result, "result"},              {EventKind::RegistryDelete, "registry-delete"},
    {EventKind::Copy, "copy"},                  {EventKind::Calibrate, "calibrate"},
    {EventKind::Restart, "restart"},            {EventKind::Outcome, "outcome"},
    {EventKind::Timeout, "timeout"},            {EventKind::Interrupted, "interrupted"},
};

EventField TextField(const char* name, const std::string& text)
{
    EventField field;
    field.m_name = name;
    field.m_text = text;
    return field;
}

EventField FlagField(const char* name, bool bFlag)
{
    EventField field;
    field.m_name = name;
    field.m_bIsFlag = true;
    field.m_bFlag = bFlag;
    return field;
}

}  // namespace

const char* EventName(EventKind kind)
{
    for (const KindName& entry : NAMES) {
        if (entry.kind == kind)
            return entry.name;
    }
    return "";
}

bool EventKindOf(const std::string& name, EventKind* pKind)
{
    for (const KindName& entry : NAMES) {
        if (name == entry.name) {
            *pKind = entry.kind;
            return true;
        }
    }
    return false;
}

std::string DeviceEvent::Text(const char* name) const
{
    for (const EventField& field : m_fields) {
        if (field.m_name == name)
            return field.m_text;
    }
    return {};
}

DeviceEvent CloseRequest(const std::string& title)
{
    return {EventKind::CloseRequest, {TextField("title", title)}};
}

DeviceEvent Status(const std::string& text)
{
    return {EventKind::Status, {TextField("text", text)}};
}

DeviceEvent Result(const std::string& message, const std::string& button)
{
    return {EventKind::Result, {TextField("message", message), TextField("button", button)}};
}

DeviceEvent RegistryDelete(const std::string& key, bool bDeleted)
{
    return {EventKind::RegistryDelete, {TextField("key", key), FlagField("deleted", bDeleted)}};
}

DeviceEvent Copy(const std::string& source, const std::string& destination, bool bCopied)
{
    return {EventKind::Copy,
            {TextField("source", source), TextField("destination", destination), FlagField("copied", bCopied)}};
}

DeviceEvent Calibrate()
{
    return {EventKind::Calibrate, {}};
}

DeviceEvent Restart()
{
    return {EventKind::Restart, {}};
}

DeviceEvent Outcome(const std::string& result, const std::string& reason)
{
    return {EventKind::Outcome, {TextField("result", result), TextField("reason", reason)}};
}

DeviceEvent Timeout(const std::string& waiting)
{
    return {EventKind::Timeout, {TextField("waiting", waiting)}};
}

DeviceEvent Interrupted(const std::string& signal)
{
    return {EventKind::Interrupted, {TextField("signal", signal)}};
}

std::string PlainLine(const DeviceEvent& event)
{
    if (event.m_kind == EventKind::Status)
        return event.Text("text");
    if (event.m_kind == EventKind::Result)
        return event.Text("message") + " [ " + event.Text("button") + " ]";
    return {};
}

}  // namespace observe
