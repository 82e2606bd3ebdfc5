// msk list: the entries in chain order, as a table or as one JSON object a line, one a package.
// Either streams: what one entry takes is all that is held.
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <sstream>

#include "msk/Commands.h"
#include "msk/Counted.h"
#include "msk/Failure.h"
#include "msk/FileTime.h"
#include "msk/PackageCheck.h"
#include "msk/PackageWriter.h"
#include "platform/emulator/device/TextCodec.h"

namespace msk {

namespace {

struct ListTotals {
    uint32_t folders = 0;
    uint32_t files = 0;
    uint32_t appFiles = 0;
    uint64_t size = 0;              // decoded bytes the files' records announce
    uint64_t stored = 0;            // bytes of their blocks in the package

    void Add(const PackageFile& package, uint64_t stored);
};

void ListTotals::Add(const PackageFile& package, uint64_t entryStored)
{
    const PackageEntry& entry = package.Reader().m_entry;
    if (entry.dwFlags & ENTRY_FOLDER) {
        ++folders;
        return;
    }
    ++files;
    size += entry.dwSize;
    stored += entryStored;
    if (IsAppFile(package.EntryPath(), false))
        ++appFiles;
}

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

// The bytes of the current file's blocks: as many as its size takes (the last one shorter than a
// whole block, even empty), each a header and its stored bytes; what the file cuts short counts
// as far as it goes. Only the headers are read: listing decodes nothing.
uint64_t StoredSize(const PackageFile& package)
{
    const PackageEntry& entry = package.Reader().m_entry;
    if (entry.dwFlags & ENTRY_FOLDER)
        return 0;
    uint64_t blocks = uint64_t(entry.dwSize) / BLOCK_SIZE + 1;
    uint64_t start = package.Reader().m_dwFirstBlock;
    uint64_t offset = start;
    for (uint64_t i = 0; i < blocks && offset < package.Size(); ++i) {
        std::string header = package.ReadRaw(offset, BLOCK_HEADER_SIZE);
        if (header.size() < BLOCK_HEADER_SIZE) {
            offset = package.Size();
            break;
        }
        offset += BLOCK_HEADER_SIZE + LoadLE32(reinterpret_cast<const BYTE*>(header.data()));
    }
    uint64_t end = std::min(offset, package.Size());
    return end > start ? end - start : 0;
}

const char* const TABLE_HEADER = "kind    attribs         size  last write                    path\n";
const char* const VERBOSE_TABLE_HEADER =
    "kind    attribs         size      stored      offset  creation                      last access"
    "                   last write                    path\n";

std::string TableRow(const PackageFile& package, bool bVerbose)
{
    const PackageEntry& entry = package.Reader().m_entry;
    bool folder = (entry.dwFlags & ENTRY_FOLDER) != 0;
    std::string lastWrite = IsoTime(FileTimeValue(entry.ftLastWrite));
    char row[256];
    if (bVerbose) {
        std::string creation = IsoTime(FileTimeValue(entry.ftCreation));
        std::string lastAccess = IsoTime(FileTimeValue(entry.ftLastAccess));
        std::snprintf(row, sizeof row, "%-6s  %08X  %10u  %10llu  %10ld  %-28s  %-28s  %-28s  ",
                      folder ? "folder" : "file", entry.dwAttributes, entry.dwSize,
                      (unsigned long long)StoredSize(package), long(package.Offset()), creation.c_str(),
                      lastAccess.c_str(), lastWrite.c_str());
    } else {
        std::snprintf(row, sizeof row, "%-6s  %08X  %10u  %-28s  ", folder ? "folder" : "file", entry.dwAttributes,
                      entry.dwSize, lastWrite.c_str());
    }
    return row + package.ShownPath() + "\n";
}

std::string JsonEntry(const PackageFile& package, uint64_t stored)
{
    const PackageEntry& entry = package.Reader().m_entry;
    std::ostringstream json;
    json << "{\"path\": " << JsonString(emu::Utf8(package.EntryPath()))
         << ", \"folder\": " << ((entry.dwFlags & ENTRY_FOLDER) ? "true" : "false")
         << ", \"size\": " << entry.dwSize << ", \"attributes\": " << entry.dwAttributes
         << ", \"offset\": " << package.Offset()
         << ", \"creation\": \"" << IsoTime(FileTimeValue(entry.ftCreation))
         << "\", \"lastAccess\": \"" << IsoTime(FileTimeValue(entry.ftLastAccess))
         << "\", \"lastWrite\": \"" << IsoTime(FileTimeValue(entry.ftLastWrite))
         << "\", \"stored\": " << stored << "}";
    return json.str();
}

std::string JsonTotals(const ListTotals& totals)
{
    std::ostringstream json;
    json << "{\"entries\": " << totals.folders + totals.files << ", \"folders\": " << totals.folders
         << ", \"files\": " << totals.files << ", \"size\": " << totals.size << ", \"stored\": " << totals.stored
         << ", \"filesInsideApp\": " << totals.appFiles << "}";
    return json.str();
}

// Standard output, or nowhere with -q: the walk still checks the chain.
std::ostream& Shown(const Arguments& arguments)
{
    static std::ostream nowhere(nullptr);
    return arguments.Quiet() ? nowhere : std::cout;
}

void WarnOfNoAppFile(const std::string& path, const ListTotals& totals, const Arguments& arguments)
{
    if (totals.appFiles == 0 && !arguments.Quiet())
        std::cerr << "msk: " << path << ": WARNING: " << NO_APP_FILE_REASON << "\n";
}

// The object is printed whole or not at all, so that a broken package gives no half object to a
// parser: the chain is walked once to check its links before the object begins.
ListTotals ListJson(const std::string& path, const Arguments& arguments)
{
    {
        PackageFile checked(path, nullptr);
        while (checked.NextEntry()) {
        }
    }
    PackageFile package(path, nullptr);
    ListTotals totals;
    std::ostream& out = Shown(arguments);
    out << "{\"fileCount\": " << package.Reader().m_header.dwFileCount << ", \"entries\": [";
    while (package.NextEntry()) {
        uint64_t stored = StoredSize(package);
        out << (package.Index() == 1 ? "" : ", ") << JsonEntry(package, stored);
        totals.Add(package, stored);
    }
    out << "], \"totals\": " << JsonTotals(totals) << "}\n";
    return totals;
}

ListTotals ListTable(const std::string& path, const Arguments& arguments)
{
    PackageFile package(path, nullptr);
    ListTotals totals;
    std::ostream& out = Shown(arguments);
    out << (arguments.Verbose() ? VERBOSE_TABLE_HEADER : TABLE_HEADER);
    while (package.NextEntry()) {
        out << TableRow(package, arguments.Verbose());
        totals.Add(package, 0);
    }
    out << Counted(totals.folders + totals.files, "entry", "entries") << ": "
              << Counted(totals.folders, "folder", "folders") << ", " << Counted(totals.files, "file", "files")
              << ", " << Counted(totals.size, "byte", "bytes") << "; the header counts "
              << Counted(package.Reader().m_header.dwFileCount, "file", "files") << " inside APP\n";
    return totals;
}

}  // namespace

int RunList(const Arguments& arguments)
{
    bool json = arguments.Has("json");
    bool several = arguments.operands.size() > 1;
    int nStatus = 0;
    for (size_t i = 0; i < arguments.operands.size(); ++i) {
        const std::string& path = arguments.operands[i];
        if (several && !json)
            Shown(arguments) << (i == 0 ? "" : "\n") << path << ":\n";
        try {
            WarnOfNoAppFile(path, json ? ListJson(path, arguments) : ListTable(path, arguments), arguments);
        } catch (const Failure& failure) {
            std::cout.flush();
            std::cerr << "msk: " << failure.what() << "\n";
            nStatus = std::max(nStatus, failure.Status());
        }
    }
    return nStatus;
}

}  // namespace msk
