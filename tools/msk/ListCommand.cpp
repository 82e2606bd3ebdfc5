// msk list: the entries in chain order, as a table or as one JSON object.
#include <cstdio>
#include <iostream>
#include <sstream>

#include "msk/Commands.h"
#include "msk/FileTime.h"
#include "msk/PackageFile.h"
#include "platform/emulator/device/TextCodec.h"

namespace msk {

namespace {

std::string JsonString(const std::string& text)
{
    std::string json = "\"";
    for (unsigned char ch : text) {
        if (ch == '"' || ch == '\\') {
            json += '\\';
            json += char(ch);
        } else if (ch < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", ch);
            json += escape;
        } else {
            json += char(ch);
        }
    }
    return json + "\"";
}

std::string TableRow(const PackageFile& package)
{
    const PackageEntry& entry = package.Reader().m_entry;
    bool folder = (entry.dwFlags & ENTRY_FOLDER) != 0;
    std::string lastWrite = IsoTime(FileTimeValue(entry.ftLastWrite));
    char row[160];
    std::snprintf(row, sizeof row, "%-6s  %08X  %10u  %-28s  ", folder ? "folder" : "file",
                  entry.dwAttributes, entry.dwSize, lastWrite.c_str());
    return row + package.ShownPath() + "\n";
}

std::string JsonEntry(const PackageFile& package)
{
    const PackageEntry& entry = package.Reader().m_entry;
    std::ostringstream json;
    json << "{\"path\": " << JsonString(emu::Utf8(package.EntryPath()))
         << ", \"folder\": " << ((entry.dwFlags & ENTRY_FOLDER) ? "true" : "false")
         << ", \"size\": " << entry.dwSize << ", \"attributes\": " << entry.dwAttributes
         << ", \"offset\": " << package.Offset()
         << ", \"creation\": \"" << IsoTime(FileTimeValue(entry.ftCreation))
         << "\", \"lastAccess\": \"" << IsoTime(FileTimeValue(entry.ftLastAccess))
         << "\", \"lastWrite\": \"" << IsoTime(FileTimeValue(entry.ftLastWrite)) << "\"}";
    return json.str();
}

}  // namespace

int RunList(const Arguments& arguments)
{
    bool json = arguments.Has("json");
    PackageFile package(arguments.operand, nullptr);
    uint32_t folders = 0;
    uint32_t files = 0;
    uint64_t bytes = 0;
    std::string entries;
    if (!json)
        std::cout << "kind    attribs         size  last write                    path\n";
    while (package.NextEntry()) {
        const PackageEntry& entry = package.Reader().m_entry;
        if (entry.dwFlags & ENTRY_FOLDER) {
            ++folders;
        } else {
            ++files;
            bytes += entry.dwSize;
        }
        // The JSON object is printed whole or not at all, so that a broken package gives no
        // half object to a parser.
        if (json)
            entries += (entries.empty() ? "\n    " : ",\n    ") + JsonEntry(package);
        else
            std::cout << TableRow(package);
    }
    uint32_t fileCount = package.Reader().m_header.dwFileCount;
    if (json) {
        std::cout << "{\"fileCount\": " << fileCount << ", \"entries\": [" << entries
                  << (entries.empty() ? "]}\n" : "\n]}\n");
        return 0;
    }
    std::cout << folders + files << " entries: " << folders << " folders, " << files << " files, " << bytes
              << " bytes; the header counts " << fileCount << " files inside APP\n";
    return 0;
}

}  // namespace msk
