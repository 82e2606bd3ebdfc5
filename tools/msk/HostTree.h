// The tree that msk create packs: every folder and file below a host folder, in package order,
// with the attributes and times the device keeps, and every reason it cannot be packed.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "msk/RecordEncoding.h"

namespace msk {

struct HostEntry {
    EntryRecord record;
    std::string hostPath;
};

struct HostTree {
    std::vector<HostEntry> entries;     // folders before their contents, names sorted without case
    uint32_t fileCount = 0;             // files inside APP
    bool hasAppFolder = false;          // at the top, any case
    uint64_t contentBytes = 0;
    uint64_t worstCaseSize = 0;         // the most bytes the package can take
};

// The host file to leave out (the package being replaced, when it lies inside the tree).
struct HostFileId {
    dev_t device = 0;
    ino_t inode = 0;
};

// No clamp on the times recorded.
const uint64_t NO_LATEST_TIME = UINT64_MAX;

// Scans the tree below dir. Each file or folder that cannot be packed adds "HOSTPATH: WHY" to
// problems; the tree is usable only when problems stays empty. A time later than latestTime (a
// FILETIME value) is recorded as latestTime.
HostTree ScanTree(const std::string& dir, const HostFileId& skip, std::vector<std::string>& problems,
                  uint64_t latestTime = NO_LATEST_TIME);

}  // namespace msk
