#include "msk/ExtractTarget.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <filesystem>

#include "msk/Failure.h"
#include "platform/emulator/device/TextCodec.h"
#include "platform/emulator/device/UniqueFd.h"
#include "platform/emulator/files/HostPath.h"

namespace msk {

namespace {

namespace fs = std::filesystem;

const int FOLDER_FLAGS = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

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
    int fd = fcntl(rootFd, F_DUPFD_CLOEXEC, 0);
    for (const std::string& name : Split(hostPath)) {
        if (fd < 0)
            return -1;
        int child = openat(fd, name.c_str(), FOLDER_FLAGS);
        close(fd);
        fd = child;
    }
    return fd;
}

const char SIDE_PREFIX[] = ".msk-extract.";
const size_t SIDE_RANDOM_SIZE = 6;

// The names in the folder with their kinds; names that are not UTF-8 the device cannot see.
std::vector<std::pair<std::string, NodeKind>> ReadFolder(int folderFd)
{
    std::vector<std::pair<std::string, NodeKind>> names;
    for (const std::string& name : emu::ListHostNames(folderFd)) {
        struct stat status;
        if (fstatat(folderFd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0)
            names.emplace_back(name, S_ISDIR(status.st_mode) ? NodeKind::Folder : NodeKind::File);
    }
    return names;
}

bool IsMountedFolder(int folderFd, const std::string& name)
{
    emu::UniqueFd child(openat(folderFd, name.c_str(), FOLDER_FLAGS));
    return child.Get() >= 0 && emu::IsMountBelow(folderFd, child.Get());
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

void RemoveTree(const std::string& path)
{
    std::error_code error;
    for (fs::recursive_directory_iterator it(path, error), end; !error && it != end; it.increment(error)) {
        if (it->is_directory(error) && !it->is_symlink(error))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, error);
    }
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, error);
    fs::remove_all(path, error);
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
    m_fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_fd < 0)
        throw Failure(EXIT_USAGE, dir + ": cannot open: " + SystemReason());
    if (flock(m_fd, LOCK_EX | LOCK_NB) == 0)
        return;
    std::string reason = errno == EWOULDBLOCK ? "another msk extract is extracting into this folder; try again "
                                                "when it has ended"
                                              : "cannot lock: " + SystemReason();
    close(m_fd);
    throw Failure(EXIT_USAGE, dir + ": " + reason);
}

ExtractTarget::~ExtractTarget()
{
    close(m_fd);
}

const ExtractTarget::Listing& ExtractTarget::ListingOf(const std::string& hostPath)
{
    auto found = m_listings.find(hostPath);
    if (found != m_listings.end())
        return found->second;
    Listing& listing = m_listings[hostPath];
    emu::UniqueFd folder(OpenBeneath(m_fd, hostPath));
    if (folder.Get() < 0)
        return listing;
    for (const auto& [hostName, kind] : ReadFolder(folder.Get())) {
        std::u16string name;
        if (emu::Utf8ToUtf16(hostName, &name))
            listing.nodes[emu::Folded(name)] =
                TargetNode{kind, hostName, kind == NodeKind::Folder && IsMountedFolder(folder.Get(), hostName)};
    }
    return listing;
}

NodeKind ExtractTarget::Find(const std::vector<std::u16string>& names, std::string& hostPath, bool* pMount)
{
    hostPath.clear();
    for (size_t i = 0; i < names.size(); ++i) {
        const Listing& listing = ListingOf(hostPath);
        auto found = listing.nodes.find(emu::Folded(names[i]));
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
    emu::UniqueFd folder(OpenBeneath(m_fd, parent));
    if (folder.Get() < 0 || unlinkat(folder.Get(), name.c_str(), 0) != 0)
        throw Failure(EXIT_USAGE, m_dir + "/" + hostPath + ": cannot replace: " + SystemReason());
    m_listings.erase(parent);
}

void ExtractTarget::MoveMissingFrom(const std::string& from)
{
    emu::UniqueFd folder(open(from.c_str(), FOLDER_FLAGS));
    if (folder.Get() < 0)
        throw Failure(EXIT_USAGE, from + ": cannot open: " + SystemReason());
    MoveMissing(folder.Get(), m_fd, "");
}

// A folder the target lacks moves whole, with all it holds; one it has is merged name by name.
void ExtractTarget::MoveMissing(int fromFd, int toFd, const std::string& hostPath)
{
    for (const auto& [hostName, kind] : ReadFolder(fromFd)) {
        std::u16string name;
        if (!emu::Utf8ToUtf16(hostName, &name))
            continue;
        const Listing& listing = ListingOf(hostPath);
        auto found = listing.nodes.find(emu::Folded(name));
        if (found == listing.nodes.end()) {
            // Moving a folder to another parent needs write permission on the folder itself.
            struct stat status;
            bool readOnlyFolder = kind == NodeKind::Folder &&
                                  fstatat(fromFd, hostName.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
                                  (status.st_mode & S_IWUSR) == 0;
            if (readOnlyFolder)
                fchmodat(fromFd, hostName.c_str(), status.st_mode | S_IWUSR, 0);
            int moved = renameat(fromFd, hostName.c_str(), toFd, hostName.c_str());
            std::string reason = SystemReason();
            if (readOnlyFolder)
                fchmodat(toFd, hostName.c_str(), status.st_mode, 0);
            if (moved != 0)
                throw Failure(EXIT_USAGE, m_dir + "/" + Joined(hostPath, hostName) + ": cannot move in: " + reason);
            continue;
        }
        if (kind != NodeKind::Folder || found->second.kind != NodeKind::Folder)
            continue;   // a file the target keeps
        std::string targetName = found->second.hostName;
        emu::UniqueFd from(openat(fromFd, hostName.c_str(), FOLDER_FLAGS));
        emu::UniqueFd to(openat(toFd, targetName.c_str(), FOLDER_FLAGS));
        if (from.Get() < 0 || to.Get() < 0)
            throw Failure(EXIT_USAGE, m_dir + "/" + Joined(hostPath, targetName) + ": cannot open: " +
                                          SystemReason());
        MoveMissing(from.Get(), to.Get(), Joined(hostPath, targetName));
    }
}

SideFolder::SideFolder(const ExtractTarget& target)
{
    std::string pattern = target.Dir() + "/" + SIDE_PREFIX + std::string(SIDE_RANDOM_SIZE, 'X');
    if (mkdtemp(&pattern[0]) == nullptr)
        throw Failure(EXIT_USAGE, pattern + ": cannot create a folder in " + target.Dir() + ": " + SystemReason());
    m_path = pattern;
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
