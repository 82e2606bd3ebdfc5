#include "msk/ExtractTarget.h"

#include <cctype>
#include <cerrno>

#include "host/HostFile.h"
#include "host/Text.h"
#include "msk/Failure.h"
#include "msk/TargetFolder.h"

namespace msk {

namespace {

const char SIDE_PREFIX[] = ".msk-extract.";
const size_t SIDE_RANDOM_SIZE = 6;

// An open folder, closed when it goes.
class Folder {
public:
    explicit Folder(int fd) : m_fd(fd) {}
    ~Folder()
    {
        if (m_fd >= 0)
            CloseFolder(m_fd);
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    int Get() const { return m_fd; }

private:
    int m_fd;
};

std::vector<std::string> Split(const std::string& hostPath)
{
    std::vector<std::string> names;
    size_t start = 0;
    while (start < hostPath.size()) {
        size_t slash = hostPath.find('/', start);
        if (slash == std::string::npos)
            slash = hostPath.size();
        names.push_back(hostPath.substr(start, slash - start));
        start = slash + 1;
    }
    return names;
}

// The folder at hostPath below rootFd, each name opened relative to its parent with no link
// followed; -1 when it cannot be opened.
int OpenBeneath(int rootFd, const std::string& hostPath)
{
    int fd = host::Duplicate(rootFd);
    for (const std::string& name : Split(hostPath)) {
        if (fd < 0)
            return -1;
        int child = OpenFolderIn(fd, name);
        CloseFolder(fd);
        fd = child;
    }
    return fd;
}

bool IsSideName(const std::string& name)
{
    if (name.size() != sizeof SIDE_PREFIX - 1 + SIDE_RANDOM_SIZE || name.compare(0, sizeof SIDE_PREFIX - 1, SIDE_PREFIX) != 0)
        return false;
    for (size_t i = sizeof SIDE_PREFIX - 1; i < name.size(); ++i) {
        if (!isalnum(static_cast<unsigned char>(name[i])))
            return false;
    }
    return true;
}

std::string Joined(const std::string& hostPath, const std::string& name)
{
    return hostPath.empty() ? name : hostPath + "/" + name;
}

}  // namespace

std::vector<std::u16string> PathNames(const std::u16string& path)
{
    std::vector<std::u16string> names;
    size_t start = 0;
    while (start <= path.size()) {
        size_t backslash = path.find(u'\\', start);
        if (backslash == std::u16string::npos)
            backslash = path.size();
        if (backslash > start)
            names.push_back(path.substr(start, backslash - start));
        start = backslash + 1;
    }
    return names;
}

ExtractTarget::ExtractTarget(const std::string& dir) : m_dir(dir)
{
    m_fd = OpenFolder(dir, Links::Follow);
    if (m_fd < 0)
        throw Failure(EXIT_USAGE, dir + ": cannot open: " + SystemReason());
    bool bHeldElsewhere = false;
    if (HoldFolder(m_fd, &bHeldElsewhere))
        return;
    std::string reason = bHeldElsewhere ? "another msk extract is extracting into this folder; try again "
                                          "when it has ended"
                                        : "cannot lock: " + SystemReason();
    CloseFolder(m_fd);
    throw Failure(EXIT_USAGE, dir + ": " + reason);
}

ExtractTarget::~ExtractTarget()
{
    CloseFolder(m_fd);
}

const ExtractTarget::Listing& ExtractTarget::ListingOf(const std::string& hostPath)
{
    auto found = m_listings.find(hostPath);
    if (found != m_listings.end())
        return found->second;
    Listing& listing = m_listings[hostPath];
    Folder folder(OpenBeneath(m_fd, hostPath));
    if (folder.Get() < 0)
        return listing;
    for (const auto& [hostName, kind] : ReadFolder(folder.Get())) {
        std::u16string name;
        if (host::Utf8ToUtf16(hostName, &name))
            listing.nodes[host::Folded(name)] =
                TargetNode{kind, hostName, kind == NodeKind::Folder && IsMountedFolder(folder.Get(), hostName)};
    }
    return listing;
}

NodeKind ExtractTarget::Find(const std::vector<std::u16string>& names, std::string& hostPath, bool* pMount)
{
    hostPath.clear();
    for (size_t i = 0; i < names.size(); ++i) {
        const Listing& listing = ListingOf(hostPath);
        auto found = listing.nodes.find(host::Folded(names[i]));
        if (found == listing.nodes.end())
            return NodeKind::Missing;
        hostPath = Joined(hostPath, found->second.hostName);
        if (pMount)
            *pMount = found->second.mount;
        if (i + 1 == names.size())
            return found->second.kind;
        if (found->second.kind != NodeKind::Folder)
            return NodeKind::Missing;
    }
    return NodeKind::Folder;    // no names: the folder itself
}

void ExtractTarget::RemoveFile(const std::string& hostPath)
{
    size_t slash = hostPath.rfind('/');
    std::string parent = slash == std::string::npos ? "" : hostPath.substr(0, slash);
    std::string name = slash == std::string::npos ? hostPath : hostPath.substr(slash + 1);
    Folder folder(OpenBeneath(m_fd, parent));
    if (folder.Get() < 0 || !RemoveFileIn(folder.Get(), name))
        throw Failure(EXIT_USAGE, m_dir + "/" + hostPath + ": cannot replace: " + SystemReason());
    m_listings.erase(parent);
}

void ExtractTarget::MoveMissingFrom(const std::string& from)
{
    Folder folder(OpenFolder(from, Links::Refuse));
    if (folder.Get() < 0)
        throw Failure(EXIT_USAGE, from + ": cannot open: " + SystemReason());
    MoveMissing(folder.Get(), m_fd, "");
}

// A folder the target lacks moves whole, with all it holds; one it has is merged name by name.
void ExtractTarget::MoveMissing(int fromFd, int toFd, const std::string& hostPath)
{
    for (const auto& [hostName, kind] : ReadFolder(fromFd)) {
        std::u16string name;
        if (!host::Utf8ToUtf16(hostName, &name))
            continue;
        const Listing& listing = ListingOf(hostPath);
        auto found = listing.nodes.find(host::Folded(name));
        if (found == listing.nodes.end()) {
            if (!MoveInto(fromFd, toFd, hostName, kind))
                throw Failure(EXIT_USAGE, m_dir + "/" + Joined(hostPath, hostName) + ": cannot move in: " +
                                              SystemReason());
            continue;
        }
        if (kind != NodeKind::Folder || found->second.kind != NodeKind::Folder)
            continue;   // a file the target keeps
        std::string targetName = found->second.hostName;
        Folder from(OpenFolderIn(fromFd, hostName));
        Folder to(OpenFolderIn(toFd, targetName));
        if (from.Get() < 0 || to.Get() < 0)
            throw Failure(EXIT_USAGE, m_dir + "/" + Joined(hostPath, targetName) + ": cannot open: " +
                                          SystemReason());
        MoveMissing(from.Get(), to.Get(), Joined(hostPath, targetName));
    }
}

SideFolder::SideFolder(const ExtractTarget& target)
{
    m_path = MakeSideFolder(target.Dir(), SIDE_PREFIX, SIDE_RANDOM_SIZE);
    if (m_path.empty())
        throw Failure(EXIT_USAGE, target.Dir() + "/" + SIDE_PREFIX + std::string(SIDE_RANDOM_SIZE, 'X') +
                                      ": cannot create a folder in " + target.Dir() + ": " + SystemReason());
}

// Read-only folders would keep their contents from being removed.
SideFolder::~SideFolder()
{
    RemoveTree(m_path);
}

void SideFolder::RemoveLeft(const ExtractTarget& target)
{
    for (const auto& [hostName, kind] : ReadFolder(target.Fd())) {
        if (kind == NodeKind::Folder && IsSideName(hostName))
            RemoveTree(target.Dir() + "/" + hostName);
    }
}

}  // namespace msk
