// create --attributes FILE: the attributes a Linux tree cannot carry in its modes (hidden,
// system, archive; read-only as well), given by entry patterns, one "PATTERN ATTRIBUTES" a line:
//
//     # hidden and system, as the device's own drivers are
//     APP\*.sys          hidden,system
//     APP\config\*.xml   readonly,-archive
//
// An attribute's name sets its bit, '-' before it clears it. The lines apply in order, each to
// every entry its pattern names (the entry itself: a folder's pattern does not reach what it
// holds). Blank lines and lines starting with '#' are skipped. A line with an unknown attribute,
// or whose pattern names no entry, is refused before anything is written.
#pragma once

#include <string>
#include <vector>

#include "msk/EntryPattern.h"
#include "msk/HostTree.h"

namespace msk {

struct AttributeRule {
    EntryPattern pattern;
    DWORD dwSet;
    DWORD dwClear;
    int nLine;
};

// Throws msk::Failure (EXIT_USAGE) naming the file and the line.
std::vector<AttributeRule> ReadAttributeFile(const std::string& path);

// Applies the rules to the tree's entries; throws msk::Failure (EXIT_USAGE) for a rule that
// names no entry.
void ApplyAttributes(const std::string& path, const std::vector<AttributeRule>& rules, HostTree& tree);

}  // namespace msk
