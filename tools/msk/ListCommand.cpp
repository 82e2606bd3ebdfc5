// msk list: the entries in chain order, as a table or as one JSON object a line, one a package.
// Either streams: what one entry takes is all that is held.
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <sstream>

#include "host/HostFile.h"
#include "msk/Commands.h"
#include "msk/Counted.h"
#include "msk/EntryPattern.h"
#include "msk/Failure.h"
#include "msk/FileTime.h"
#include "msk/JsonText.h"
#include "msk/PackageCheck.h"
#include "msk/PackageWriter.h"
#include "msk/StandardStreams.h"
#include "host/Text.h"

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
                      folder ? "folder" : "file", unsigned(entry.dwAttributes), unsigned(entry.dwSize),
                      (unsigned long long)StoredSize(package), long(package.Offset()), creation.c_str(),
                      lastAccess.c_str(), lastWrite.c_str());
    } else {
        std::snprintf(row, sizeof row, "%-6s  %08X  %10u  %-28s  ", folder ? "folder" : "file",
                      unsigned(entry.dwAttributes), unsigned(entry.dwSize), lastWrite.c_str());
    }
    return row + package.ShownPath() + "\n";
}

std::string JsonEntry(const PackageFile& package, uint64_t stored)
{
    const PackageEntry& entry = package.Reader().m_entry;
    std::ostringstream json;
    json << "{\"path\": " << JsonString(host::Utf8(package.EntryPath()))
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

// The entries a listing shows: all of them, or those a pattern names, each pattern's entry or a
// folder above it, as tar lists a folder with its contents.
class Selection {
public:
    explicit Selection(const std::vector<EntryPattern>& patterns)
        : m_patterns(patterns), m_named(patterns.size(), false)
    {
    }

    bool All() const { return m_patterns.empty(); }
    bool Shows(const PackageFile& package)
    {
        bool shown = All();
        for (size_t i = 0; i < m_patterns.size(); ++i) {
            if (m_patterns[i].NamesOrHolds(package.EntryPath()))
                shown = m_named[i] = true;
        }
        return shown;
    }
    // Throws msk::Failure (EXIT_INVALID) for the first pattern that named nothing in the package.
    void CheckNamed(const std::string& path) const
    {
        for (size_t i = 0; i < m_patterns.size(); ++i) {
            if (!m_named[i])
                throw Failure(EXIT_INVALID, path + ": " + m_patterns[i].Text() + ": no entry of that name");
        }
    }

private:
    const std::vector<EntryPattern>& m_patterns;
    std::vector<bool> m_named;
};

// Standard output, or nowhere with -q: the walk still checks the chain.
std::ostream& Shown(const Arguments& arguments)
{
    static std::ostream nowhere(nullptr);
    return arguments.Quiet() ? nowhere : std::cout;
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
void ListJson(const std::string& path, const std::vector<PackageWarning>& warnings, const Arguments& arguments,
              Selection& selection)
{
    {
        PackageFile checked(path, nullptr);
        while (checked.NextEntry()) {
        }
    }
    PackageFile package(path, nullptr);
    ListTotals totals;
    std::ostream& out = Shown(arguments);
    out << "{\"package\": " << JsonString(path) << ", \"fileCount\": " << package.Reader().m_header.dwFileCount
        << ", \"entries\": [";
    const char* separator = "";
    while (package.NextEntry()) {
        if (!selection.Shows(package))
            continue;
        uint64_t stored = StoredSize(package);
        out << separator << JsonEntry(package, stored);
        separator = ", ";
        totals.Add(package, stored);
    }
    out << "], \"totals\": " << JsonTotals(totals) << ", \"warnings\": " << JsonWarnings(warnings) << "}\n";
}

void ListTable(const std::string& path, const Arguments& arguments, Selection& selection)
{
    PackageFile package(path, nullptr);
    ListTotals totals;
    std::ostream& out = Shown(arguments);
    out << (arguments.Verbose() ? VERBOSE_TABLE_HEADER : TABLE_HEADER);
    while (package.NextEntry()) {
        if (!selection.Shows(package))
            continue;
        out << TableRow(package, arguments.Verbose());
        totals.Add(package, 0);
    }
    out << Counted(totals.folders + totals.files, "entry", "entries") << ": "
        << Counted(totals.folders, "folder", "folders") << ", " << Counted(totals.files, "file", "files") << ", "
        << Counted(totals.size, "byte", "bytes") << "; the header counts "
        << Counted(package.Reader().m_header.dwFileCount, "file", "files") << " inside APP\n";
}

// The operands up to the first that names no file here are packages, the rest patterns; a
// pattern that happens to name a file here is written with a leading backslash (\readme.txt).
size_t PackageCount(const std::vector<std::string>& operands)
{
    size_t count = 1;
    while (count < operands.size() &&
           (operands[count] == STANDARD_STREAM || host::KindAt(operands[count]) == host::PathKind::File))
        ++count;
    return count;
}

}  // namespace

int RunList(const Arguments& arguments)
{
    bool json = arguments.Has("json");
    std::vector<std::string> packages = arguments.operands;
    packages.resize(PackageCount(packages));
    std::vector<EntryPattern> patterns(arguments.operands.begin() + packages.size(), arguments.operands.end());
    bool several = packages.size() > 1;
    int nStatus = 0;
    for (size_t i = 0; i < packages.size(); ++i) {
        const std::string& path = packages[i];
        if (several && !json)
            Shown(arguments) << (i == 0 ? "" : "\n") << path << ":\n";
        bool bListed = false;
        try {
            Selection selection(patterns);
            // The listing's own faults come first: a package it cannot read has no warnings.
            if (!json)
                ListTable(path, arguments, selection);
            // Of the whole package only: a part may rightly hold nothing inside APP.
            std::vector<PackageWarning> warnings = selection.All() ? Warnings(path) : std::vector<PackageWarning>();
            if (json)
                ListJson(path, warnings, arguments, selection);
            bListed = true;
            for (const PackageWarning& warning : warnings) {
                if (!arguments.Quiet())
                    std::cerr << "msk: " << path << ": WARNING: " << warning.Text() << "\n";
            }
            selection.CheckNamed(path);
        } catch (const Failure& failure) {
            if (json && !bListed)
                Shown(arguments) << "{\"package\": " << JsonString(path) << ", \"error\": " << JsonString(failure.what())
                                 << "}\n";
            std::cout.flush();
            std::cerr << "msk: " << failure.what() << "\n";
            nStatus = std::max(nStatus, failure.Status());
        }
    }
    return nStatus;
}

}  // namespace msk
