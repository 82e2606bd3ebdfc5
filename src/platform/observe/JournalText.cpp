#include "platform/observe/JournalText.h"

#include <cstring>

namespace observe {

namespace {

struct StringOut {
    std::string& text;
    void Append(const char* pText, size_t nLength) { text.append(pText, nLength); }
};

// {"event":EVENT,"t":SECONDS: every line's start.
template <class Out>
void AppendStart(Out& out, const char* event, uint64_t ms)
{
    out.Append("{\"event\":", 9);
    AppendJsonText(out, event, strlen(event));
    out.Append(",\"t\":", 5);
    AppendSeconds(out, ms);
}

}  // namespace

void AppendJsonString(std::string& out, const std::string& text)
{
    StringOut sink{out};
    AppendJsonText(sink, text.data(), text.size());
}

std::string JournalLine(const DeviceEvent& event, uint64_t ms)
{
    std::string line;
    StringOut out{line};
    AppendStart(out, EventName(event.m_kind), ms);
    for (const EventField& field : event.m_fields) {
        out.Append(",", 1);
        AppendJsonText(out, field.m_name.data(), field.m_name.size());
        out.Append(":", 1);
        if (field.m_bIsFlag)
            line += field.m_bFlag ? "true" : "false";
        else
            AppendJsonText(out, field.m_text.data(), field.m_text.size());
    }
    line += '}';
    return line;
}

FixedJournalLine::FixedJournalLine(const char* event, uint64_t ms, const char* name, const char* value)
{
    AppendStart(*this, event, ms);
    Append(",", 1);
    AppendJsonText(*this, name, strlen(name));
    Append(":", 1);
    AppendJsonText(*this, value, strlen(value));
    Append("}\n", 2);
}

// Whatever does not fit is cut, the line end kept.
void FixedJournalLine::Append(const char* pText, size_t nLength)
{
    const size_t nRoom = sizeof m_szLine - 1 - m_nSize;
    if (nLength > nRoom)
        nLength = nRoom;
    memcpy(m_szLine + m_nSize, pText, nLength);
    m_nSize += nLength;
    if (m_nSize == sizeof m_szLine - 1)
        m_szLine[m_nSize - 1] = '\n';
}

}  // namespace observe
