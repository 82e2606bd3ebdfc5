#include "platform/observe/EventRecord.h"

#include <sstream>

namespace observe {

namespace {

const char START[] = "start";
const char HEX[] = "0123456789abcdef";

std::string Hex(const std::string& bytes)
{
    std::string hex;
    for (unsigned char ch : bytes) {
        hex += HEX[ch >> 4];
        hex += HEX[ch & 15];
    }
    return hex;
}

int HexDigit(char ch)
{
    if (ch >= '0' && ch <= '9')
        return ch - '0';
    if (ch >= 'a' && ch <= 'f')
        return ch - 'a' + 10;
    return -1;
}

bool FromHex(const std::string& hex, std::string* pBytes)
{
    if (hex.size() % 2)
        return false;
    for (size_t i = 0; i < hex.size(); i += 2) {
        int nHigh = HexDigit(hex[i]);
        int nLow = HexDigit(hex[i + 1]);
        if (nHigh < 0 || nLow < 0)
            return false;
        *pBytes += static_cast<char>(nHigh * 16 + nLow);
    }
    return true;
}

// NAME=sHEX for a text, NAME=b0 or NAME=b1 for a flag.
bool ReadField(const std::string& token, EventField* pField)
{
    size_t nEquals = token.find('=');
    if (nEquals == std::string::npos || nEquals == 0 || nEquals + 1 >= token.size())
        return false;
    pField->m_name = token.substr(0, nEquals);
    char type = token[nEquals + 1];
    std::string value = token.substr(nEquals + 2);
    if (type == 's')
        return FromHex(value, &pField->m_text);
    if (type != 'b' || (value != "0" && value != "1"))
        return false;
    pField->m_bIsFlag = true;
    pField->m_bFlag = value == "1";
    return true;
}

bool ReadMoment(const std::string& token, uint64_t* pAt)
{
    if (token.empty() || token.size() > 19 || token.find_first_not_of("0123456789") != std::string::npos)
        return false;
    *pAt = std::stoull(token);
    return true;
}

}  // namespace

std::string StartRecord(uint64_t at)
{
    return std::to_string(at) + " " + START;
}

std::string EventRecord(const DeviceEvent& event, uint64_t at)
{
    std::string record = std::to_string(at) + " " + EventName(event.m_kind);
    for (const EventField& field : event.m_fields) {
        record += " " + field.m_name + "=";
        record += field.m_bIsFlag ? (field.m_bFlag ? "b1" : "b0") : "s" + Hex(field.m_text);
    }
    return record;
}

RecordKind ReadRecord(const std::string& line, uint64_t* pAt, DeviceEvent* pEvent)
{
    std::istringstream tokens(line);
    std::string moment;
    std::string name;
    if (!(tokens >> moment >> name) || !ReadMoment(moment, pAt))
        return RecordKind::Malformed;
    if (name == START)
        return tokens >> name ? RecordKind::Malformed : RecordKind::Start;
    DeviceEvent event{EventKind::Restart, {}};
    if (!EventKindOf(name, &event.m_kind))
        return RecordKind::Malformed;
    std::string token;
    while (tokens >> token) {
        EventField field;
        if (!ReadField(token, &field))
            return RecordKind::Malformed;
        event.m_fields.push_back(field);
    }
    *pEvent = event;
    return RecordKind::Event;
}

}  // namespace observe
