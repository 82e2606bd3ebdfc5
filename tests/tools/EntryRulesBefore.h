// msk's entry rules as they were before they kept nothing of an entry that passed but its name,
// once, in a tree: every entry path in a map of strings, each record's bytes with their owner's
// text. Kept as the reference that the rules of today must agree with, message for message.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "msk/BlockWalk.h"
#include "msk/EntryRules.h"
#include "msk/PackageFile.h"

namespace msk {
namespace before {

class EntryRules {
public:
    explicit EntryRules(const PackageFile& package);

    // Throws msk::PackageFault with the first rule the package's current entry breaks.
    void Check();
    // Once every entry is checked: what else the device would install otherwise than expected.
    std::vector<PackageWarning> Finish(bool bAppFiles);

private:
    // A folder or file that an entry puts below the device's root.
    struct Node {
        bool folder = false;
        std::u16string spelled;     // its path as that entry spells it
        EntryPlace place;           // the entry that made it
    };
    // The bytes a record and its blocks take.
    struct Span {
        uint64_t end = 0;
        std::string owner;
    };

    const PackageFile& m_package;
    BlockWalk m_walk;
    std::unordered_map<std::u16string, Node> m_nodes;     // by the path folded to upper case
    std::map<uint64_t, Span> m_spans;                     // by their start
    std::vector<PackageWarning> m_warnings;

    void CheckPath(const std::u16string& path, bool folder) const;
    void CheckNames(const std::u16string& path, const std::vector<std::u16string>& names, bool folder);
    void PlaceInTree(const std::vector<std::u16string>& names, bool folder);
    void CheckSpan(bool folder);
    void Warn(const std::string& why) { m_warnings.push_back(PackageWarning{m_package.Where(), why}); }
};

}  // namespace before
}  // namespace msk
