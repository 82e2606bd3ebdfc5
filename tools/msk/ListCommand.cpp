// msk list: the entries in chain order, as a table or as one JSON object a line, one a package.
// Either streams: what one entry takes is all that is held.
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <sstream>

#include "msk/BlockWalk.h"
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

// The bytes of the current file's blocks. Only their headers are read: listing decodes nothing.
uint64_t StoredSize(const PackageFile& package, BlockWalk& walk)
{
    const PackageEntry& entry = package.Reader().m_entry;
    if (entry.dwFlags & ENTRY_FOLDER)
        return 0;
    uint64_t start = package.Reader().m_dwFirstBlock;
    uint64_t end = walk.FileEnd(start, entry.dwSize);
    return end > start ? end - start : 0;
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

// What the device would install otherwise than the listing shows: the warnings of msk test, and
// the first rule of a valid package that it breaks.
std::vector<PackageWarning> Warnings(const std::string& path)
{
    PackageFile package(path, nullptr);
    CheckRules rules;
    rules.verifyBlocks = false;
    try {
        PackageSummary summary = CheckPackage(package, rules, [](uint64_t) {});
        if (summary.appFiles == 0)
            summary.warnings.insert(summary.warnings.begin(), PackageWarning{EntryPlace(), NO_APP_FILE_REASON});
        return summary.warnings;
    } catch (const PackageFault& fault) {
        return {PackageWarning{fault.Place(), fault.Why() + "; msk test fails the package"}};
    }
}

std::string JsonWarnings(const std::vector<PackageWarning>& warnings)
{
    std::string json = "[";
    for (size_t i = 0; i < warnings.size(); ++i) {
        const EntryPlace& place = warnings[i].place;
        json += std::string(i == 0 ? "" : ", ") + "{\"entry\": " +
                (place.index == 0 ? std::string("null") : std::to_string(place.index)) +
                ", \"offset\": " + (place.index == 0 ? std::string("null") : std::to_string(place.offset)) +
                ", \"reason\": " + JsonString(warnings[i].why) + "}";
    }
    return json + "]";
}

// The object is printed whole or not at all, so that a broken package gives no half object to a
// parser: the chain is walked once to check its links before the object begins.
void ListJson(const std::string& path, const std::vector<PackageWarning>& warnings)
{
    {
        PackageFile checked(path, nullptr);
        while (checked.NextEntry()) {
        }
    }
    PackageFile package(path, nullptr);
    ListTotals totals;
    BlockWalk walk(package);
    std::cout << "{\"path\": " << JsonString(path) << ", \"fileCount\": " << package.Reader().m_header.dwFileCount
              << ", \"entries\": [";
    while (package.NextEntry()) {
        uint64_t stored = StoredSize(package, walk);
        std::cout << (package.Index() == 1 ? "" : ", ") << JsonEntry(package, stored);
        totals.Add(package, stored);
    }
    std::cout << "], \"totals\": " << JsonTotals(totals) << ", \"warnings\": " << JsonWarnings(warnings) << "}\n";
}

void ListTable(const std::string& path)
{
    PackageFile package(path, nullptr);
    ListTotals totals;
    std::cout << "kind    attribs         size  last write                    path\n";
    while (package.NextEntry()) {
        std::cout << TableRow(package);
        totals.Add(package, 0);
    }
    std::cout << Counted(totals.folders + totals.files, "entry", "entries") << ": "
              << Counted(totals.folders, "folder", "folders") << ", " << Counted(totals.files, "file", "files")
              << ", " << Counted(totals.size, "byte", "bytes") << "; the header counts "
              << Counted(package.Reader().m_header.dwFileCount, "file", "files") << " inside APP\n";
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
            std::cout << (i == 0 ? "" : "\n") << path << ":\n";
        bool bListed = false;
        try {
            // The listing's own faults come first: a package it cannot read has no warnings.
            if (!json)
                ListTable(path);
            std::vector<PackageWarning> warnings = Warnings(path);
            if (json)
                ListJson(path, warnings);
            bListed = true;
            for (const PackageWarning& warning : warnings)
                std::cerr << "msk: " << path << ": WARNING: " << warning.Text() << "\n";
        } catch (const Failure& failure) {
            if (json && !bListed)
                std::cout << "{\"path\": " << JsonString(path) << ", \"error\": " << JsonString(failure.what()) << "}\n";
            std::cout.flush();
            std::cerr << "msk: " << failure.what() << "\n";
            nStatus = std::max(nStatus, failure.Status());
        }
    }
    return nStatus;
}

}  // namespace msk
