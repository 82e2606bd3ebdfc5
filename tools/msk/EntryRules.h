// The rules each entry obeys, beside its blocks, for the device to install the package as its
// listing shows: its path and every name in it, its place in the tree that the entries before it
// made, and bytes of its own that no other record or block shares.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "msk/BlockWalk.h"
#include "msk/EntryTree.h"
#include "msk/PackageFile.h"

namespace msk {

// Something the device installs, but not as a shipper would expect.
struct PackageWarning {
    EntryPlace place;               // index 0: the package as a whole
    std::string why;

    std::string Text() const { return place.index == 0 ? why : place.Text() + ": " + why; }
};

class EntryRules {
public:
    explicit EntryRules(const PackageFile& package);

    // Throws msk::PackageFault with the first rule the package's current entry breaks.
    void Check();
    // Once every entry is checked: what else the device would install otherwise than expected.
    std::vector<PackageWarning> Finish(bool bAppFiles);

private:
    // An entry checked before, read again from the package to name it in a message: the rules
    // keep no text of an entry that passed.
    struct CheckedEntry {
        EntryPlace place;
        std::u16string path;
        bool folder = false;
        DWORD dwSize = 0;
    };
    // A warning that names the entry that made a folder, worded once the walk has ended.
    struct PendingWarning {
        size_t warning;             // in m_warnings
        uint32_t node;
    };

    const PackageFile& m_package;
    BlockWalk m_walk;
    EntryTree m_tree;
    // The bytes that the header and the records and blocks checked take: where each run ends,
    // by its start, runs that touch joined, so a package written in order holds one.
    std::map<uint64_t, uint64_t> m_taken;
    uint32_t m_nChecked = 0;
    std::vector<PackageWarning> m_warnings;
    std::vector<PendingWarning> m_pending;

    void CheckPath(const std::u16string& path, bool folder) const;
    void CheckNames(const std::u16string& path, const std::vector<std::u16string>& names, bool folder);
    void PlaceInTree(const std::vector<std::u16string>& names, bool folder);
    void CheckSpan(bool folder);
    bool Overlaps(uint64_t start, uint64_t end) const;
    void Take(uint64_t start, uint64_t end);
    // The header's or the checked record's bytes that the bytes from start to end overlap.
    std::string OverlappedOwner(uint64_t start, uint64_t end);
    // Tells visit each entry checked, in chain order, until it returns true.
    void WalkChecked(const std::function<bool(const CheckedEntry&)>& visit) const;
    // The nodes that the names pass through, as far as the tree has them.
    std::vector<uint32_t> NodesOf(const std::vector<std::u16string>& names) const;
    // The entry that made node, and its path up to node as that entry spelled it.
    EntryPlace MakerOf(uint32_t node, std::u16string* pSpelled) const;
    // The current entry's place is only made for what is said of it.
    [[noreturn]] void Refuse(const std::string& why) const { m_package.Invalid(m_package.Where(), why); }
    void Warn(const std::string& why) { m_warnings.push_back(PackageWarning{m_package.Where(), why}); }
};

}  // namespace msk
