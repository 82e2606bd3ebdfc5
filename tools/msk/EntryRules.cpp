#include "msk/EntryRules.h"

#include <algorithm>
#include <iterator>

#include "msk/EntryNames.h"
#include "msk/ExtractTarget.h"
#include "msk/RecordEncoding.h"
#include "package/EntryPath.h"
#include "platform/DeviceNames.h"
#include "host/Text.h"

namespace msk {

namespace {

const DWORD ORDINARY_FOLDER_ATTRIBUTES = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_NORMAL;

// Why the device refuses the path; the verdict itself is the device's own.
std::string UnsafeReason(const std::u16string& path)
{
    if (!path.empty() && path[0] == u'\\')
        return "path starts with a backslash";
    for (char16_t ch : path) {
        if (ch == u':')
            return "path holds a colon";
        if (ch == u'/')
            return "path holds a slash";
        if (ch < devicenames::FIRST_PRINTABLE)
            return "path holds the control character " + Hex16(ch);
    }
    return "path has a component of dots alone";
}

std::string Shown(const std::u16string& path)
{
    return host::Utf8(path);
}

// The first count names joined as the device joins a path, with a backslash behind the last
// where it names a folder.
std::u16string Joined(const std::vector<std::u16string>& names, size_t count, bool folder)
{
    std::u16string path;
    for (size_t i = 0; i < count; ++i)
        path += (i == 0 ? u"" : u"\\") + names[i];
    if (folder)
        path += u"\\";
    return path;
}

// Whether path is Joined(names, names.size(), folder), told without making it.
bool IsJoined(const std::u16string& path, const std::vector<std::u16string>& names, bool folder)
{
    size_t at = 0;
    for (size_t i = 0; i < names.size(); ++i) {
        if (i > 0 && (at >= path.size() || path[at++] != u'\\'))
            return false;
        if (path.compare(at, names[i].size(), names[i]) != 0)
            return false;
        at += names[i].size();
    }
    if (folder && (at >= path.size() || path[at++] != u'\\'))
        return false;
    return at == path.size();
}

// Where an entry record holds its size and its flags: dwSize, dwReserved and dwFlags end it.
const size_t ENTRY_SIZE_AT = ENTRY_RECORD_SIZE - 12;
const size_t ENTRY_FLAGS_AT = ENTRY_RECORD_SIZE - 4;

std::string Range(uint64_t start, uint64_t end)
{
    return "offsets " + std::to_string(start) + " to " + std::to_string(end);
}

}  // namespace

EntryRules::EntryRules(const PackageFile& package) : m_package(package), m_walk(package)
{
    m_taken[0] = HEADER_END;
}

void EntryRules::Check()
{
    const PackageEntry& entry = m_package.Reader().m_entry;
    bool folder = (entry.dwFlags & ENTRY_FOLDER) != 0;
    std::u16string path = m_package.EntryPath();
    CheckPath(path, folder);
    std::vector<std::u16string> names = PathNames(path);
    CheckNames(path, names, folder);
    PlaceInTree(names, folder);
    CheckSpan(folder);
    ++m_nChecked;
}

void EntryRules::CheckPath(const std::u16string& path, bool folder) const
{
    if (path.size() == PATH_UNITS)
        Refuse("path is not zero-terminated within " + std::to_string(PATH_UNITS) + " code units");
    // The device joins the path behind \ResidentFlash2\ in a buffer of 127 code units.
    if (path.size() > MAX_INSTALL_PATH_UNITS)
        Refuse("path of " + std::to_string(path.size()) + " code units exceeds " +
               std::to_string(MAX_INSTALL_PATH_UNITS));
    if (!IsSafeEntryPath(m_package.Reader().m_entry.wszPath))
        Refuse(UnsafeReason(path));
    bool bEndsInBackslash = !path.empty() && path.back() == u'\\';
    // The device makes the folders of a path at its backslashes; a file entry then makes its file.
    // An empty folder path names the root, which is there.
    if (folder && !path.empty() && !bEndsInBackslash)
        Refuse("a folder entry's path does not end with a backslash: the device makes no folder of its last name");
    if (!folder && path.empty())
        Refuse("a file entry's path is empty: it names no file");
    if (!folder && bEndsInBackslash)
        Refuse("a file entry's path ends with a backslash: it names no file");
}

void EntryRules::CheckNames(const std::u16string& path, const std::vector<std::u16string>& names, bool folder)
{
    for (const std::u16string& name : names) {
        std::string problem = NameProblem(name);
        if (!problem.empty())
            Refuse("\"" + Shown(name) + "\": " + problem);
    }
    if (!IsJoined(path, names, folder))
        Warn("path holds an empty name: the device installs it as \"" +
             Shown(Joined(names, names.size(), folder)) + "\"");
}

// The folders the device makes for the entry, then its file, each checked against what the
// entries before it made. A file and a folder of one name are one node, which tells its kind.
void EntryRules::PlaceInTree(const std::vector<std::u16string>& names, bool folder)
{
    size_t folders = folder ? names.size() : names.size() - 1;
    uint32_t parent = EntryTree::ROOT;
    for (size_t i = 0; i < names.size(); ++i) {
        bool isFolder = i < folders;
        uint32_t node = m_tree.Child(parent, names[i]);
        if (node == EntryTree::NONE) {
            parent = m_tree.Add(parent, names[i], isFolder);
            continue;
        }
        if (m_tree.IsFolder(node) != isFolder)
            Refuse("\"" + Shown(Joined(names, i + 1, isFolder)) + "\": " + (isFolder ? "a file" : "a folder") +
                   " of that name is made for " + MakerOf(node, nullptr).Text() + ": the device cannot make both");
        if (!m_tree.SpelledAs(node, names[i])) {
            std::u16string made;
            EntryPlace maker = MakerOf(node, &made);
            Refuse("\"" + Shown(Joined(names, i + 1, isFolder)) + "\" differs only in case from \"" + Shown(made) +
                   "\", made for " + maker.Text() + ", which the device cannot tell apart");
        }
        if (!isFolder)
            Refuse("names the same file as " + MakerOf(node, nullptr).Text() +
                   ": the device writes one over the other");
        DWORD dwAttributes = m_package.Reader().m_entry.dwAttributes;
        if (folder && i + 1 == folders && (dwAttributes & ~ORDINARY_FOLDER_ATTRIBUTES) != 0) {
            m_pending.push_back(PendingWarning{m_warnings.size(), node});
            Warn("");
        }
        parent = node;
    }
}

void EntryRules::CheckSpan(bool folder)
{
    const CPackageReader& reader = m_package.Reader();
    uint64_t start = uint64_t(m_package.Offset());
    uint64_t end = folder ? start + ENTRY_RECORD_SIZE : m_walk.FileEnd(reader.m_dwFirstBlock, reader.m_entry.dwSize);
    std::string what = folder ? "its record" : "its record and blocks";
    if (Overlaps(start, end))
        Refuse(what + " (" + Range(start, end) + ") overlap " + OverlappedOwner(start, end));
    Take(start, end);
}

bool EntryRules::Overlaps(uint64_t start, uint64_t end) const
{
    auto after = m_taken.lower_bound(start);
    if (after != m_taken.end() && after->first < end)
        return true;
    return after != m_taken.begin() && std::prev(after)->second > start;
}

void EntryRules::Take(uint64_t start, uint64_t end)
{
    auto after = m_taken.lower_bound(start);
    if (after != m_taken.end() && after->first == end) {
        end = after->second;
        after = m_taken.erase(after);
    }
    if (after != m_taken.begin() && std::prev(after)->second == start) {
        std::prev(after)->second = end;
        return;
    }
    m_taken.emplace_hint(after, start, end);
}

// The record whose start comes first at or after start, where it begins before end; else the
// one that starts last before start: the same that a table of every record by its start would
// name.
std::string EntryRules::OverlappedOwner(uint64_t start, uint64_t end)
{
    std::string after;
    uint64_t afterStart = UINT64_MAX;
    std::string before = "the header (" + Range(0, HEADER_END) + ")";
    uint64_t beforeStart = 0;
    if (start == 0) {
        after = before;
        afterStart = 0;
    }
    WalkChecked([&](const CheckedEntry& entry) {
        uint64_t entryStart = uint64_t(entry.place.offset);
        uint64_t entryEnd = entry.folder ? entryStart + ENTRY_RECORD_SIZE
                                         : m_walk.FileEnd(entryStart + ENTRY_RECORD_SIZE, entry.dwSize);
        std::string owner = entry.place.Text() + " (" + Range(entryStart, entryEnd) + ")";
        if (entryStart >= start && entryStart < afterStart) {
            after = owner;
            afterStart = entryStart;
        } else if (entryStart < start && entryStart > beforeStart) {
            before = owner;
            beforeStart = entryStart;
        }
        return false;
    });
    return afterStart < end ? after : before;
}

void EntryRules::WalkChecked(const std::function<bool(const CheckedEntry&)>& visit) const
{
    std::string bytes;
    m_package.ReadRaw(HEADER_OFFSET + LINK_NEXT_POSITION, sizeof(LONG), bytes);
    if (bytes.size() < sizeof(LONG))
        return;
    LONG lOffset = LONG(LoadLE32(reinterpret_cast<const BYTE*>(bytes.data())));
    for (uint32_t index = 1; index <= m_nChecked && lOffset >= 0; ++index) {
        m_package.ReadRaw(uint64_t(lOffset), ENTRY_RECORD_SIZE, bytes);
        if (bytes.size() < ENTRY_RECORD_SIZE)
            return;
        const BYTE* pRecord = reinterpret_cast<const BYTE*>(bytes.data());
        CheckedEntry entry;
        for (size_t i = 0; i < PATH_UNITS; ++i) {
            char16_t unit = char16_t(pRecord[LINKS_SIZE + 2 * i] | pRecord[LINKS_SIZE + 2 * i + 1] << 8);
            if (unit == 0)
                break;
            entry.path += unit;
        }
        entry.place.index = index;
        entry.place.offset = lOffset;
        entry.place.bRead = true;
        entry.place.path = ShownEntryPath(entry.path);
        entry.dwSize = LoadLE32(pRecord + ENTRY_SIZE_AT);
        entry.folder = (LoadLE32(pRecord + ENTRY_FLAGS_AT) & ENTRY_FOLDER) != 0;
        if (visit(entry))
            return;
        lOffset = LONG(LoadLE32(pRecord + LINK_NEXT_POSITION));
    }
}

std::vector<uint32_t> EntryRules::NodesOf(const std::vector<std::u16string>& names) const
{
    std::vector<uint32_t> nodes;
    uint32_t node = EntryTree::ROOT;
    for (const std::u16string& name : names) {
        node = m_tree.Child(node, name);
        if (node == EntryTree::NONE)
            break;
        nodes.push_back(node);
    }
    return nodes;
}

// A node is made by the first entry whose path passes through it.
EntryPlace EntryRules::MakerOf(uint32_t node, std::u16string* pSpelled) const
{
    EntryPlace maker;
    WalkChecked([&](const CheckedEntry& entry) {
        std::vector<std::u16string> names = PathNames(entry.path);
        std::vector<uint32_t> nodes = NodesOf(names);
        auto found = std::find(nodes.begin(), nodes.end(), node);
        if (found == nodes.end())
            return false;
        maker = entry.place;
        if (pSpelled)
            *pSpelled = Joined(names, size_t(found - nodes.begin()) + 1, m_tree.IsFolder(node));
        return true;
    });
    return maker;
}

std::vector<PackageWarning> EntryRules::Finish(bool bAppFiles)
{
    std::map<uint32_t, EntryPlace> makers;
    for (const PendingWarning& pending : m_pending)
        makers[pending.node] = EntryPlace();
    size_t nFound = 0;
    if (!makers.empty()) {
        WalkChecked([&](const CheckedEntry& entry) {
            for (uint32_t node : NodesOf(PathNames(entry.path))) {
                auto maker = makers.find(node);
                if (maker != makers.end() && maker->second.index == 0) {
                    maker->second = entry.place;
                    ++nFound;
                }
            }
            return nFound == makers.size();
        });
    }
    for (const PendingWarning& pending : m_pending)
        m_warnings[pending.warning].why = "the folder is there already (made for " + makers[pending.node].Text() +
                                          "): the device does not give it this entry's attributes";
    uint32_t app = m_tree.Child(EntryTree::ROOT, u"APP");
    uint32_t config = app == EntryTree::NONE ? EntryTree::NONE : m_tree.Child(app, u"config");
    if (bAppFiles && (config == EntryTree::NONE || !m_tree.IsFolder(config)))
        m_warnings.push_back(PackageWarning{EntryPlace(), "no APP\\config folder: the device cannot copy "
                                                          "FactoryConfig.xml into it, and says nothing"});
    return m_warnings;
}

}  // namespace msk
