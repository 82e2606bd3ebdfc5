// The folder msk extract writes into, as the host holds it: locked for the extraction, looked up
// the way the device resolves names (without regard to case, no symbolic link followed), and
// changed only through descriptors opened beneath it.
#pragma once

#include <map>
#include <string>
#include <unordered_map>
#include <vector>

namespace msk {

enum class NodeKind { Missing, Folder, File };   // File: anything but a folder, links included

// One name of a package path as the target spells it; hostName is empty while it is missing.
struct TargetNode {
    NodeKind kind = NodeKind::Missing;
    std::string hostName;
    bool mount = false;             // a folder where another file system is mounted
};

class ExtractTarget {
public:
    // Opens and locks the folder. Throws msk::Failure (EXIT_USAGE) when it cannot be opened or
    // another extraction holds it.
    explicit ExtractTarget(const std::string& dir);
    ~ExtractTarget();
    ExtractTarget(const ExtractTarget&) = delete;
    ExtractTarget& operator=(const ExtractTarget&) = delete;

    const std::string& Dir() const { return m_dir; }
    int Fd() const { return m_fd; }

    // What lies at the package path's names below the folder, followed as far as they exist as
    // folders. hostPath gets the host spelling of the names found, joined by '/'; *pMount, when
    // given, whether the last name found is a folder where another file system is mounted.
    NodeKind Find(const std::vector<std::u16string>& names, std::string& hostPath, bool* pMount = nullptr);
    // Forgets what was looked up, after others changed the folder.
    void Refresh() { m_listings.clear(); }
    // Removes the file at hostPath (a path Find gave) without following any link.
    void RemoveFile(const std::string& hostPath);
    // Moves what the folder from lacks into this folder, folder by folder, leaving in from what
    // this folder already has.
    void MoveMissingFrom(const std::string& from);

private:
    struct Listing {
        std::unordered_map<std::u16string, TargetNode> nodes;   // by the name folded to upper case
    };

    std::string m_dir;
    int m_fd = -1;
    std::map<std::string, Listing> m_listings;                  // by host path below the folder

    const Listing& ListingOf(const std::string& hostPath);
    void MoveMissing(int fromFd, int toFd, const std::string& hostPath);
};

// The names of a package path: its components between backslashes, empty ones dropped.
std::vector<std::u16string> PathNames(const std::u16string& path);

// A fresh folder inside the target for an extraction that must not touch what the target holds
// until it has succeeded: on the target's own file system, so that what it holds moves in by
// renaming. Removed with all it still holds when the object goes; one that a killed run left is
// removed by the next extraction into the target, which holds the target alone.
class SideFolder {
public:
    explicit SideFolder(const ExtractTarget& target);
    // Removes the folders that killed extractions left in the target.
    static void RemoveLeft(const ExtractTarget& target);
    ~SideFolder();
    SideFolder(const SideFolder&) = delete;
    SideFolder& operator=(const SideFolder&) = delete;

    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

}  // namespace msk
