#include "platform/emulator/device/DeviceJournal.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/emulator/device/DeviceClock.h"

namespace emu {

namespace {

FILE* g_pFile = nullptr;
std::vector<std::string> g_lines;

void AppendJsonString(std::string& out, const std::string& text)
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

}  // namespace

bool DeviceJournal::Open(const std::string& path, std::string* error)
{
    Close();
    g_pFile = fopen(path.c_str(), "a");
    if (g_pFile)
        return true;
    if (error)
        *error = path + ": " + strerror(errno);
    return false;
}

void DeviceJournal::Close()
{
    if (g_pFile)
        fclose(g_pFile);
    g_pFile = nullptr;
}

void DeviceJournal::Write(const char* event, const std::vector<JournalField>& fields)
{
    char seconds[32];
    snprintf(seconds, sizeof seconds, "%.3f", DeviceClock::NowMs() / 1000.0);

    std::string line = "{\"event\":";
    AppendJsonString(line, event);
    line += ",\"t\":";
    line += seconds;
    for (const JournalField& field : fields) {
        line += ',';
        AppendJsonString(line, field.m_name);
        line += ':';
        if (field.m_bIsFlag)
            line += field.m_bFlag ? "true" : "false";
        else
            AppendJsonString(line, field.m_text);
    }
    line += '}';

    g_lines.push_back(line);
    if (!g_pFile)
        return;
    fputs(line.c_str(), g_pFile);
    fputc('\n', g_pFile);
    fflush(g_pFile);
}

const std::vector<std::string>& DeviceJournal::Lines()
{
    return g_lines;
}

void DeviceJournal::Clear()
{
    g_lines.clear();
}

}  // namespace emu
