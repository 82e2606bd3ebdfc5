// The device journal's lines as JSON, for either platform: the same layout and escapes, so that
// both write the same bytes for the same event.
#pragma once

#include <cstdio>
#include <string>

inline void AppendJsonString(std::string& out, const std::string& text)
{
    out += '"';
    for (unsigned char ch : text) {
        switch (ch) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (ch < 0x20) {
                char escaped[8];
                snprintf(escaped, sizeof escaped, "\\u%04x", ch);
                out += escaped;
            } else {
                out += static_cast<char>(ch);
            }
        }
    }
    out += '"';
}

// {"event":EVENT,"t":SECONDS,"NAME":"TEXT"|true|false,...}, without a line end. Each field has
// m_name, m_bIsFlag and m_bFlag; textOf gives a text field's value as UTF-8.
template <class Fields, class TextOf>
std::string JournalLine(const char* event, const char* seconds, const Fields& fields, TextOf textOf)
{
    std::string line = "{\"event\":";
    AppendJsonString(line, event);
    line += ",\"t\":";
    line += seconds;
    for (const auto& field : fields) {
        line += ',';
        AppendJsonString(line, field.m_name);
        line += ':';
        if (field.m_bIsFlag)
            line += field.m_bFlag ? "true" : "false";
        else
            AppendJsonString(line, textOf(field));
    }
    return line + '}';
}
