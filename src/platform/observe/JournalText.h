// The journal's text: one JSON object a line, {"event":EVENT,"t":SECONDS,"NAME":...}, the same
// bytes for the same event from either runner. Also JSON strings for other JSON output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/observe/DeviceEvent.h"

namespace observe {

// The event's line at ms milliseconds since the device program started, without a line end.
std::string JournalLine(const DeviceEvent& event, uint64_t ms);

// Appends text as a JSON string, quotes included.
void AppendJsonString(std::string& out, const std::string& text);

// A line of the journal made without allocating, for a signal handler: into a fixed buffer,
// {"event":EVENT,"t":SECONDS,"NAME":"VALUE"} and a line end, cut at the buffer's end. The
// texts are escaped as in every other line.
class FixedJournalLine {
public:
    FixedJournalLine(const char* event, uint64_t ms, const char* name, const char* value);
    const char* Data() const { return m_szLine; }
    size_t Size() const { return m_nSize; }

    void Append(const char* pText, size_t nLength);

private:
    char m_szLine[256];
    size_t m_nSize = 0;
};

// Appends the event's time, e.g. 1.502, to out (anything with Append(pText, nLength)).
template <class Out>
void AppendSeconds(Out& out, uint64_t ms)
{
    char szDigits[24];
    char* pEnd = szDigits + sizeof szDigits;
    char* pAt = pEnd;
    uint64_t n = ms;
    for (int nDigits = 0; n > 0 || nDigits < 4; ++nDigits) {
        if (nDigits == 3)
            *--pAt = '.';
        *--pAt = static_cast<char>('0' + n % 10);
        n /= 10;
    }
    out.Append(pAt, static_cast<size_t>(pEnd - pAt));
}

// Appends text as a JSON string: quote, backslash and the control characters escaped.
template <class Out>
void AppendJsonText(Out& out, const char* pText, size_t nLength)
{
    static const char HEX[] = "0123456789abcdef";
    out.Append("\"", 1);
    for (size_t i = 0; i < nLength; ++i) {
        unsigned char ch = static_cast<unsigned char>(pText[i]);
        const char* pEscape = nullptr;
        switch (ch) {
        case '"': pEscape = "\\\""; break;
        case '\\': pEscape = "\\\\"; break;
        case '\n': pEscape = "\\n"; break;
        case '\r': pEscape = "\\r"; break;
        case '\t': pEscape = "\\t"; break;
        default: break;
        }
        if (pEscape) {
            out.Append(pEscape, 2);
        } else if (ch < 0x20) {
            const char escaped[6] = {'\\', 'u', '0', '0', HEX[ch >> 4], HEX[ch & 15]};
            out.Append(escaped, sizeof escaped);
        } else {
            out.Append(pText + i, 1);
        }
    }
    out.Append("\"", 1);
}

}  // namespace observe
