#include "msk/HostTree.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>

#include "msk/EntryNames.h"
#include "msk/Failure.h"
#include "msk/FileTime.h"
#include "msk/PackageWriter.h"
#include "platform/emulator/files/FileSystemMetadata.h"
#include "platform/emulator/device/TextCodec.h"

namespace msk {

namespace {

const std::u16string APP_FOLDER_PATH = u"APP\\";

struct Child {
    std::string hostName;
    std::u16string name;
    struct stat status;
};

std::string KindProblem(const struct stat& status)
{
    if (S_ISLNK(status.st_mode))
        return "symbolic link: only files and folders can be packed";
    return "special file: only files and folders can be packed";
}

class Scanner {
public:
    Scanner(const HostFileId& skip, std::vector<std::string>& problems, uint64_t latestTime)
        : m_skip(skip), m_problems(problems), m_latestTime(latestTime)
    {
        m_tree.worstCaseSize = HEADER_END;
    }

    void ScanFolder(const std::string& hostDir, const std::u16string& prefix);
    HostTree& Tree() { return m_tree; }

private:
    const HostFileId& m_skip;
    std::vector<std::string>& m_problems;
    uint64_t m_latestTime;
    HostTree m_tree;

    uint64_t Clamped(uint64_t fileTime) const { return fileTime < m_latestTime ? fileTime : m_latestTime; }

    bool ReadChildren(const std::string& hostDir, std::vector<Child>& children);
    void Add(const std::string& hostPath, const std::u16string& path, const Child& child);
    void Problem(const std::string& hostPath, const std::string& why)
    {
        m_problems.push_back(hostPath + ": " + why);
    }
};

bool Scanner::ReadChildren(const std::string& hostDir, std::vector<Child>& children)
{
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(hostDir.c_str()), closedir);
    if (!dir) {
        Problem(hostDir, "cannot open: " + SystemReason());
        return false;
    }
    while (const dirent* found = readdir(dir.get())) {
        Child child;
        child.hostName = found->d_name;
        if (child.hostName == "." || child.hostName == "..")
            continue;
        std::string hostPath = hostDir + "/" + child.hostName;
        if (lstat(hostPath.c_str(), &child.status) != 0) {
            Problem(hostPath, "cannot open: " + SystemReason());
            continue;
        }
        if (child.status.st_dev == m_skip.device && child.status.st_ino == m_skip.inode)
            continue;
        if (!emu::Utf8ToUtf16(child.hostName, &child.name)) {
            Problem(hostPath, "name is not UTF-8");
            continue;
        }
        children.push_back(std::move(child));
    }
    // Names equal but for case are refused; ordering them too keeps the message reproducible.
    std::sort(children.begin(), children.end(), [](const Child& a, const Child& b) {
        int order = emu::CompareNoCase(a.name.c_str(), b.name.c_str());
        return order != 0 ? order < 0 : a.name < b.name;
    });
    return true;
}

void Scanner::ScanFolder(const std::string& hostDir, const std::u16string& prefix)
{
    std::vector<Child> children;
    if (!ReadChildren(hostDir, children))
        return;
    for (size_t i = 0; i < children.size(); ++i) {
        const Child& child = children[i];
        std::string hostPath = hostDir + "/" + child.hostName;
        if (i > 0 && emu::EqualNoCase(children[i - 1].name, child.name)) {
            Problem(hostPath, "differs only in case from \"" + children[i - 1].hostName +
                                  "\", which the device cannot tell apart");
            continue;
        }
        std::string problem = NameProblem(child.name);
        if (!problem.empty()) {
            Problem(hostPath, problem);
            continue;
        }
        if (!S_ISDIR(child.status.st_mode) && !S_ISREG(child.status.st_mode)) {
            Problem(hostPath, KindProblem(child.status));
            continue;
        }
        bool folder = S_ISDIR(child.status.st_mode);
        std::u16string path = prefix + child.name + (folder ? u"\\" : u"");
        if (path.size() > MAX_INSTALL_PATH_UNITS) {
            Problem(hostPath, "entry path of " + std::to_string(path.size()) + " code units exceeds " +
                                  std::to_string(MAX_INSTALL_PATH_UNITS));
            continue;
        }
        if (!folder && uint64_t(child.status.st_size) >= FILE_SIZE_LIMIT) {
            Problem(hostPath, "a file of 4 GiB or more cannot be packed");
            continue;
        }
        Add(hostPath, path, child);
        if (folder)
            ScanFolder(hostPath, path);
    }
}

void Scanner::Add(const std::string& hostPath, const std::u16string& path, const Child& child)
{
    HostEntry entry;
    entry.hostPath = hostPath;
    EntryRecord& record = entry.record;
    record.path = path;
    record.folder = S_ISDIR(child.status.st_mode);
    // The device's own view of the node, so that extraction gives back what was packed.
    emu::MetadataTarget target;
    target.m_strPath = hostPath;
    record.attributes = emu::ReadAttributes(target, child.status);
    record.creation = Clamped(FileTimeValue(emu::ReadCreationTime(target, child.status)));
    // A read moves the access time, packing the tree included: it is no property of the
    // contents, so the package records the last write in its place.
    record.lastWrite = Clamped(FileTimeValue(emu::FileTimeOf(child.status.st_mtim)));
    record.lastAccess = record.lastWrite;
    record.size = record.folder ? 0 : uint64_t(child.status.st_size);
    m_tree.worstCaseSize += ENTRY_RECORD_SIZE + (record.folder ? 0 : WorstCaseContentsSize(record.size));
    m_tree.contentBytes += record.size;
    if (IsAppFile(record.path, record.folder))
        ++m_tree.fileCount;
    if (record.folder && emu::EqualNoCase(record.path, APP_FOLDER_PATH))
        m_tree.hasAppFolder = true;
    m_tree.entries.push_back(std::move(entry));
}

}  // namespace

HostTree ScanTree(const std::string& dir, const HostFileId& skip, std::vector<std::string>& problems,
                  uint64_t latestTime)
{
    Scanner scanner(skip, problems, latestTime);
    scanner.ScanFolder(dir, u"");
    return std::move(scanner.Tree());
}

}  // namespace msk
