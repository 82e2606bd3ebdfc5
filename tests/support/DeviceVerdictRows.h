// Packages that the device cannot install, or installs otherwise than their listing shows, each
// made from msk create's package of a small tree by patching its records: what msk test must
// say of each, and what the device does with it.
#pragma once

#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

// What the device does with a package, as an update run shows it.
enum class DeviceOutcome {
    Fails,              // the update fails (after APP was deleted)
    InstallsOtherwise,  // the update succeeds, but the tree is not the listing's
    InstallsAsListed,   // the update succeeds with the listing's tree
};

struct DeviceVerdictRow {
    const char* name;
    std::function<void(std::string& image)> patch;
    // What msk test says after "PKG: ", the entry, its offset and the reason; empty: OK.
    const char* failure;
    DeviceOutcome device;
};
void PrintTo(const DeviceVerdictRow& row, std::ostream* os);

// APP\a, APP\b and APP\config\s.ini, four bytes each, below folder (made as needed). msk create
// packs them as APP\ at offset 160, APP\a at 468, APP\b at 799, APP\config\ at 1130 and
// APP\config\s.ini at 1438.
void WriteSmallTree(const std::string& folder);

// Every row, the intact package first.
const std::vector<DeviceVerdictRow>& DeviceVerdictRows();

// The offset of the record whose path is this, in chain order; 0 when there is none.
size_t RecordOf(const std::string& image, const std::u16string& path);
// Replaces the path of the record at offset, zero-filled behind it.
void StorePath(std::string& image, size_t record, const std::u16string& path);

// The tree a listing promises below the device's root, from one line of msk list --json: each
// entry, and each folder its path passes through, as "PATH\" for a folder and "PATH: SIZE" for
// a file. Paths are UTF-8 as the listing spells them.
std::set<std::string> ListedTree(const std::string& listJson);
