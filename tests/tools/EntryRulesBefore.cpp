#include "EntryRulesBefore.h"

#include <iterator>

#include "msk/EntryNames.h"
#include "msk/ExtractTarget.h"
#include "msk/RecordEncoding.h"
#include "package/EntryPath.h"
#include "platform/DeviceNames.h"
#include "host/Text.h"

namespace msk {
namespace before {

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

std::string Range(uint64_t start, uint64_t end)
{
    return "offsets " + std::to_string(start) + " to " + std::to_string(end);
}

}  // namespace

EntryRules::EntryRules(const PackageFile& package) : m_package(package), m_walk(package)
{
    m_spans[0] = Span{HEADER_END, "the header (" + Range(0, HEADER_END) + ")"};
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
}

void EntryRules::CheckPath(const std::u16string& path, bool folder) const
{
    const EntryPlace where = m_package.Where();
    if (path.size() == PATH_UNITS)
        m_package.Invalid(where, "path is not zero-terminated within " + std::to_string(PATH_UNITS) + " code units");
    // The device joins the path behind \ResidentFlash2\ in a buffer of 127 code units.
    if (path.size() > MAX_INSTALL_PATH_UNITS)
        m_package.Invalid(where, "path of " + std::to_string(path.size()) + " code units exceeds " +
                                     std::to_string(MAX_INSTALL_PATH_UNITS));
    if (!IsSafeEntryPath(m_package.Reader().m_entry.wszPath))
        m_package.Invalid(where, UnsafeReason(path));
    bool bEndsInBackslash = !path.empty() && path.back() == u'\\';
    // The device makes the folders of a path at its backslashes; a file entry then makes its file.
    // An empty folder path names the root, which is there.
    if (folder && !path.empty() && !bEndsInBackslash)
        m_package.Invalid(where, "a folder entry's path does not end with a backslash: the device makes no "
                                 "folder of its last name");
    if (!folder && path.empty())
        m_package.Invalid(where, "a file entry's path is empty: it names no file");
    if (!folder && bEndsInBackslash)
        m_package.Invalid(where, "a file entry's path ends with a backslash: it names no file");
}

void EntryRules::CheckNames(const std::u16string& path, const std::vector<std::u16string>& names, bool folder)
{
    for (const std::u16string& name : names) {
        std::string problem = NameProblem(name);
        if (!problem.empty())
            m_package.Invalid(m_package.Where(), "\"" + Shown(name) + "\": " + problem);
    }
    std::u16string installed;
    for (size_t i = 0; i < names.size(); ++i)
        installed += (i == 0 ? u"" : u"\\") + names[i];
    if (folder)
        installed += u"\\";
    if (installed != path)
        Warn("path holds an empty name: the device installs it as \"" + Shown(installed) + "\"");
}

// The folders the device makes for the entry, then its file, each checked against what the
// entries before it made. A folder's key ends with a backslash and a file's does not, so that a
// file and a folder of one name are two keys.
void EntryRules::PlaceInTree(const std::vector<std::u16string>& names, bool folder)
{
    const EntryPlace where = m_package.Where();
    std::u16string key;
    std::u16string spelled;
    size_t folders = folder ? names.size() : names.size() - 1;
    for (size_t i = 0; i < names.size(); ++i) {
        bool isFolder = i < folders;
        key += host::Folded(names[i]);
        spelled += names[i];
        std::u16string otherKind = isFolder ? key : key + u"\\";
        if (isFolder) {
            key += u"\\";
            spelled += u"\\";
        }
        auto other = m_nodes.find(otherKind);
        if (other != m_nodes.end())
            m_package.Invalid(where, "\"" + Shown(spelled) + "\": " + (isFolder ? "a file" : "a folder") +
                                         " of that name is made for " + other->second.place.Text() +
                                         ": the device cannot make both");
        auto found = m_nodes.find(key);
        if (found == m_nodes.end()) {
            m_nodes[key] = Node{isFolder, spelled, where};
            continue;
        }
        const Node& node = found->second;
        if (node.spelled != spelled)
            m_package.Invalid(where, "\"" + Shown(spelled) + "\" differs only in case from \"" + Shown(node.spelled) +
                                         "\", made for " + node.place.Text() + ", which the device cannot tell apart");
        if (!isFolder)
            m_package.Invalid(where, "names the same file as " + node.place.Text() +
                                         ": the device writes one over the other");
        DWORD dwAttributes = m_package.Reader().m_entry.dwAttributes;
        if (folder && i + 1 == folders && (dwAttributes & ~ORDINARY_FOLDER_ATTRIBUTES) != 0)
            Warn("the folder is there already (made for " + node.place.Text() +
                 "): the device does not give it this entry's attributes");
    }
}

void EntryRules::CheckSpan(bool folder)
{
    const CPackageReader& reader = m_package.Reader();
    uint64_t start = uint64_t(m_package.Offset());
    uint64_t end = folder ? start + ENTRY_RECORD_SIZE : m_walk.FileEnd(reader.m_dwFirstBlock, reader.m_entry.dwSize);
    std::string what = folder ? "its record" : "its record and blocks";
    auto after = m_spans.lower_bound(start);
    if (after != m_spans.end() && after->first < end)
        m_package.Invalid(m_package.Where(), what + " (" + Range(start, end) + ") overlap " + after->second.owner);
    if (after != m_spans.begin() && std::prev(after)->second.end > start)
        m_package.Invalid(m_package.Where(), what + " (" + Range(start, end) + ") overlap " +
                                                 std::prev(after)->second.owner);
    m_spans[start] = Span{end, m_package.Where().Text() + " (" + Range(start, end) + ")"};
}

std::vector<PackageWarning> EntryRules::Finish(bool bAppFiles)
{
    std::u16string config = host::Folded(u"APP\\config\\");
    if (bAppFiles && m_nodes.count(config) == 0)
        m_warnings.push_back(PackageWarning{EntryPlace(), "no APP\\config folder: the device cannot copy "
                                                          "FactoryConfig.xml into it, and says nothing"});
    return m_warnings;
}

}  // namespace before
}  // namespace msk
