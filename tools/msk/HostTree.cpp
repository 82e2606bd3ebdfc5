#include "msk/HostTree.h"

#include <algorithm>

#include "host/Text.h"
#include "msk/EntryNames.h"
#include "msk/PackageWriter.h"

namespace msk {

namespace {

const std::u16string APP_FOLDER_PATH = u"APP\\";

std::string KindProblem(const HostChild& child)
{
    if (child.kind == HostChild::Kind::Link)
        return "symbolic link: only files and folders can be packed";
    return "special file: only files and folders can be packed";
}

class Scanner {
public:
    Scanner(const host::FileId& skip, std::vector<std::string>& problems, uint64_t latestTime)
        : m_skip(skip), m_problems(problems), m_latestTime(latestTime)
    {
        m_tree.worstCaseSize = HEADER_END;
    }

    void ScanFolder(const std::string& hostDir, const std::u16string& prefix);
    HostTree& Tree() { return m_tree; }

private:
    const host::FileId& m_skip;
    std::vector<std::string>& m_problems;
    uint64_t m_latestTime;
    HostTree m_tree;

    uint64_t Clamped(uint64_t fileTime) const { return fileTime < m_latestTime ? fileTime : m_latestTime; }

    bool ReadChildren(const std::string& hostDir, std::vector<HostChild>& children);
    void Add(const std::string& hostPath, const std::u16string& path, const HostChild& child);
    void Problem(const std::string& hostPath, const std::string& why)
    {
        m_problems.push_back(hostPath + ": " + why);
    }
};

bool Scanner::ReadChildren(const std::string& hostDir, std::vector<HostChild>& children)
{
    if (!ReadHostFolder(hostDir, m_skip, children, m_problems))
        return false;
    // Names equal but for case are refused; ordering them too keeps the message reproducible.
    std::sort(children.begin(), children.end(), [](const HostChild& a, const HostChild& b) {
        int order = host::CompareNoCase(a.name.c_str(), b.name.c_str());
        return order != 0 ? order < 0 : a.name < b.name;
    });
    return true;
}

void Scanner::ScanFolder(const std::string& hostDir, const std::u16string& prefix)
{
    std::vector<HostChild> children;
    if (!ReadChildren(hostDir, children))
        return;
    for (size_t i = 0; i < children.size(); ++i) {
        const HostChild& child = children[i];
        std::string hostPath = hostDir + host::PATH_SEPARATOR + child.hostName;
        if (i > 0 && host::EqualNoCase(children[i - 1].name, child.name)) {
            Problem(hostPath, "differs only in case from \"" + children[i - 1].hostName +
                                  "\", which the device cannot tell apart");
            continue;
        }
        std::string problem = NameProblem(child.name);
        if (!problem.empty()) {
            Problem(hostPath, problem);
            continue;
        }
        if (child.kind != HostChild::Kind::Folder && child.kind != HostChild::Kind::File) {
            Problem(hostPath, KindProblem(child));
            continue;
        }
        bool folder = child.kind == HostChild::Kind::Folder;
        std::u16string path = prefix + child.name + (folder ? u"\\" : u"");
        if (path.size() > MAX_INSTALL_PATH_UNITS) {
            Problem(hostPath, "entry path of " + std::to_string(path.size()) + " code units exceeds " +
                                  std::to_string(MAX_INSTALL_PATH_UNITS));
            continue;
        }
        if (!folder && child.size >= FILE_SIZE_LIMIT) {
            Problem(hostPath, "a file of 4 GiB or more cannot be packed");
            continue;
        }
        Add(hostPath, path, child);
        if (folder)
            ScanFolder(hostPath, path);
    }
}

void Scanner::Add(const std::string& hostPath, const std::u16string& path, const HostChild& child)
{
    HostEntry entry;
    entry.hostPath = hostPath;
    EntryRecord& record = entry.record;
    record.path = path;
    record.folder = child.kind == HostChild::Kind::Folder;
    record.attributes = child.attributes;
    record.creation = Clamped(child.creation);
    // A read moves the access time, packing the tree included: it is no property of the
    // contents, so the package records the last write in its place.
    record.lastWrite = Clamped(child.lastWrite);
    record.lastAccess = record.lastWrite;
    record.size = record.folder ? 0 : child.size;
    m_tree.worstCaseSize += ENTRY_RECORD_SIZE + (record.folder ? 0 : WorstCaseContentsSize(record.size));
    m_tree.contentBytes += record.size;
    if (IsAppFile(record.path, record.folder))
        ++m_tree.fileCount;
    if (record.folder && host::EqualNoCase(record.path, APP_FOLDER_PATH))
        m_tree.hasAppFolder = true;
    m_tree.entries.push_back(std::move(entry));
}

}  // namespace

HostTree ScanTree(const std::string& dir, const host::FileId& skip, std::vector<std::string>& problems,
                  uint64_t latestTime)
{
    Scanner scanner(skip, problems, latestTime);
    scanner.ScanFolder(dir, u"");
    return std::move(scanner.Tree());
}

}  // namespace msk
