// msk diff: what changed from package A to package B, entry by entry, as the device sees it:
// entries named alike without regard to case (the last of a name, the one the device leaves),
// each added, removed, or changed in kind, in the spelling of its name, in size, in contents
// (decoded and verified by the device's reader, and compared block by block), in attributes or
// in one of its times; and the header's file count. Exit status as diff's: 0 the same, 1 they
// differ, 2 trouble (a package that cannot be read or whose compared blocks fail).
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>

#include "msk/Commands.h"
#include "msk/EntryPattern.h"
#include "msk/Failure.h"
#include "msk/FileBlocks.h"
#include "msk/FileTime.h"
#include "msk/JsonText.h"
#include "msk/ProgressBar.h"
#include "host/Text.h"

namespace msk {

namespace {

const int EXIT_SAME = 0;
const int EXIT_DIFFERENT = 1;
const int EXIT_TROUBLE = 2;

struct DiffEntry {
    std::u16string path;
    std::string shown;
    uint32_t index = 0;
    bool folder = false;
    DWORD dwSize = 0;
    DWORD dwAttributes = 0;
    DWORD dwFirstBlock = 0;
    uint64_t times[3] = {};         // creation, last access, last write
};

const char* const TIME_NAMES[] = {"creation", "last access", "last write"};
const char* const TIME_KEYS[] = {"creation", "lastAccess", "lastWrite"};

// The entries of one package by the key they are compared by: the path without regard to case,
// a backslash below every character, so that a folder comes just before its contents.
struct PackageEntries {
    explicit PackageEntries(const std::string& path) : package(path, nullptr) {}
    PackageFile package;
    std::map<std::u16string, DiffEntry> byKey;
};

std::u16string Key(const std::u16string& path)
{
    std::u16string key = host::Folded(ComparedPath(path));
    for (char16_t& ch : key) {
        if (ch == u'\\')
            ch = 1;
    }
    return key;
}

void ReadEntries(PackageEntries& entries)
{
    PackageFile& package = entries.package;
    while (package.NextEntry()) {
        const CPackageReader& reader = package.Reader();
        DiffEntry entry;
        entry.path = package.EntryPath();
        entry.shown = package.ShownPath();
        entry.index = package.Index();
        entry.folder = (reader.m_entry.dwFlags & ENTRY_FOLDER) != 0;
        entry.dwSize = reader.m_entry.dwSize;
        entry.dwAttributes = reader.m_entry.dwAttributes;
        entry.dwFirstBlock = reader.m_dwFirstBlock;
        entry.times[0] = FileTimeValue(reader.m_entry.ftCreation);
        entry.times[1] = FileTimeValue(reader.m_entry.ftLastAccess);
        entry.times[2] = FileTimeValue(reader.m_entry.ftLastWrite);
        entries.byKey[Key(entry.path)] = entry;
    }
}

// One field that differs: its text for the table and its JSON values, before and after.
struct Field {
    std::string name;
    std::string key;
    std::string before;
    std::string after;
    std::string jsonBefore;
    std::string jsonAfter;
};

struct Change {
    const char* kind;               // "added", "removed", "changed", "same"
    std::string shown;
    std::u16string path;
    std::vector<Field> fields;
};

std::string Hex8(DWORD value)
{
    char text[12];
    std::snprintf(text, sizeof text, "%08X", unsigned(value));
    return text;
}

Field Plain(const std::string& name, const std::string& key, const std::string& before, const std::string& after,
            bool bQuoted)
{
    return Field{name, key, before, after, bQuoted ? JsonString(before) : before, bQuoted ? JsonString(after) : after};
}

// Whether the two files' contents differ, block by block as the device decodes them.
bool ContentsDiffer(PackageEntries& a, const DiffEntry& fromA, PackageEntries& b, const DiffEntry& fromB,
                    ProgressBar& progress, uint64_t& compared)
{
    FileBlocks blocksA(a.package.Reader(), fromA.dwFirstBlock, fromA.dwSize);
    FileBlocks blocksB(b.package.Reader(), fromB.dwFirstBlock, fromB.dwSize);
    const BYTE* pA = nullptr;
    const BYTE* pB = nullptr;
    DWORD dwA = 0;
    DWORD dwB = 0;
    bool bDiffer = false;
    while (!bDiffer && blocksA.Next(&pA, &dwA)) {
        if (!blocksB.Next(&pB, &dwB))
            break;
        bDiffer = dwA != dwB || std::memcmp(pA, pB, dwA) != 0;
        progress.Show(compared += dwA);
    }
    if (blocksA.Failed())
        ExplainFileBlocks(a.package.Path(), fromA.index);
    if (blocksB.Failed())
        ExplainFileBlocks(b.package.Path(), fromB.index);
    return bDiffer;
}

Change Compare(PackageEntries& a, const DiffEntry& fromA, PackageEntries& b, const DiffEntry& fromB,
               ProgressBar& progress, uint64_t& compared)
{
    Change change{"changed", fromB.shown, fromB.path, {}};
    if (fromA.folder != fromB.folder)
        change.fields.push_back(Field{"kind", "folder", fromA.folder ? "folder" : "file",
                                      fromB.folder ? "folder" : "file", fromA.folder ? "true" : "false",
                                      fromB.folder ? "true" : "false"});
    if (ComparedPath(fromA.path) != ComparedPath(fromB.path))
        change.fields.push_back(Plain("name", "name", fromA.shown, fromB.shown, true));
    if (fromA.dwSize != fromB.dwSize)
        change.fields.push_back(
            Plain("size", "size", std::to_string(fromA.dwSize), std::to_string(fromB.dwSize), false));
    bool bFiles = !fromA.folder && !fromB.folder;
    if (bFiles && (fromA.dwSize != fromB.dwSize || ContentsDiffer(a, fromA, b, fromB, progress, compared)))
        change.fields.push_back(Field{"contents", "contents", "", "", "", "true"});
    if (fromA.dwAttributes != fromB.dwAttributes)
        change.fields.push_back(Field{"attributes", "attributes", Hex8(fromA.dwAttributes), Hex8(fromB.dwAttributes),
                                      std::to_string(fromA.dwAttributes), std::to_string(fromB.dwAttributes)});
    for (int i = 0; i < 3; ++i) {
        if (fromA.times[i] != fromB.times[i])
            change.fields.push_back(
                Plain(TIME_NAMES[i], TIME_KEYS[i], IsoTime(fromA.times[i]), IsoTime(fromB.times[i]), true));
    }
    if (change.fields.empty())
        change.kind = "same";
    return change;
}

// Every entry of either package, in the order of their keys.
std::vector<Change> Changes(PackageEntries& a, PackageEntries& b, ProgressBar& progress)
{
    std::vector<Change> changes;
    uint64_t compared = 0;
    auto inA = a.byKey.begin();
    auto inB = b.byKey.begin();
    while (inA != a.byKey.end() || inB != b.byKey.end()) {
        if (inB == b.byKey.end() || (inA != a.byKey.end() && inA->first < inB->first)) {
            changes.push_back(Change{"removed", inA->second.shown, inA->second.path, {}});
            ++inA;
        } else if (inA == a.byKey.end() || inB->first < inA->first) {
            changes.push_back(Change{"added", inB->second.shown, inB->second.path, {}});
            ++inB;
        } else {
            changes.push_back(Compare(a, inA->second, b, inB->second, progress, compared));
            ++inA;
            ++inB;
        }
    }
    return changes;
}

std::string TableLine(const Change& change)
{
    std::string line = std::string(change.kind) + std::string(9 - std::strlen(change.kind), ' ') + change.shown;
    for (size_t i = 0; i < change.fields.size(); ++i) {
        const Field& field = change.fields[i];
        line += (i == 0 ? ": " : ", ") + field.name;
        if (!field.before.empty())
            line += " " + field.before + " -> " + field.after;
    }
    return line;
}

std::string JsonChange(const Change& change)
{
    std::string json = "{\"path\": " + JsonString(host::Utf8(change.path)) + ", \"change\": \"" + change.kind + "\"";
    for (const Field& field : change.fields) {
        json += ", \"" + field.key + "\": ";
        json += field.jsonBefore.empty() ? field.jsonAfter : "[" + field.jsonBefore + ", " + field.jsonAfter + "]";
    }
    return json + "}";
}

uint64_t BytesOf(const PackageEntries& entries)
{
    uint64_t bytes = 0;
    for (const auto& entry : entries.byKey)
        bytes += entry.second.dwSize;
    return bytes;
}

int Diff(const Arguments& arguments)
{
    PackageEntries a(arguments.operands[0]);
    PackageEntries b(arguments.operands[1]);
    ReadEntries(a);
    ReadEntries(b);
    ProgressBar progress("comparing", BytesOf(a), arguments);
    std::vector<Change> changes = Changes(a, b, progress);
    progress.Clear();
    DWORD dwCountA = a.package.Reader().m_header.dwFileCount;
    DWORD dwCountB = b.package.Reader().m_header.dwFileCount;
    bool bDiffer = dwCountA != dwCountB;
    for (const Change& change : changes)
        bDiffer = bDiffer || std::strcmp(change.kind, "same") != 0;
    if (arguments.Quiet())
        return bDiffer ? EXIT_DIFFERENT : EXIT_SAME;
    if (arguments.Has("json")) {
        std::cout << "{\"differ\": " << (bDiffer ? "true" : "false") << ", \"fileCount\": [" << dwCountA << ", "
                  << dwCountB << "], \"entries\": [";
        const char* separator = "";
        for (const Change& change : changes) {
            if (std::strcmp(change.kind, "same") == 0 && !arguments.Verbose())
                continue;
            std::cout << separator << JsonChange(change);
            separator = ", ";
        }
        std::cout << "]}\n";
    } else {
        if (dwCountA != dwCountB)
            std::cout << "changed  header: file count " << dwCountA << " -> " << dwCountB << "\n";
        for (const Change& change : changes) {
            if (std::strcmp(change.kind, "same") != 0 || arguments.Verbose())
                std::cout << TableLine(change) << "\n";
        }
    }
    return bDiffer ? EXIT_DIFFERENT : EXIT_SAME;
}

}  // namespace

int RunDiff(const Arguments& arguments)
{
    try {
        return Diff(arguments);
    } catch (const Failure& failure) {
        std::cerr << "msk: " << failure.what() << "\n";
        return EXIT_TROUBLE;
    }
}

}  // namespace msk
