// The tree that msk create packs: every folder and file below a host folder, in package order,
// with the attributes and times the device keeps, and every reason it cannot be packed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/HostFile.h"
#include "host/WorkerPool.h"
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

// One name in a host folder, as the host tells it: what it is, its device name, and for a file or a
// folder the attributes and times the device keeps.
struct HostChild {
    enum class Kind { Folder, File, Link, Special };
    std::string hostName;
    std::u16string name;
    Kind kind = Kind::Special;
    uint64_t size = 0;
    uint32_t attributes = 0;
    uint64_t creation = 0;          // FILETIME values
    uint64_t lastWrite = 0;
};

// The names in hostDir but "." and "..", each with what the listing tells of it, for
// DescribeHostChild to complete; false, adding "HOSTDIR: cannot open: WHY" to problems, when the
// folder cannot be read.
bool ListHostFolder(const std::string& hostDir, std::vector<HostChild>& children, std::vector<std::string>& problems);

// Completes child, listed in hostDir, as the host tells it: its kind, device name, size, attributes
// and times. False when it is left out: the file skip (the package being replaced, when it lies
// inside the tree), or a name that cannot be read, which adds "HOSTPATH: WHY" to problems.
bool DescribeHostChild(const std::string& hostDir, const host::FileId& skip, HostChild& child,
                       std::vector<std::string>& problems);

// No clamp on the times recorded.
const uint64_t NO_LATEST_TIME = UINT64_MAX;

// Scans the tree below dir, its folders read on pool's threads. Each file or folder that cannot be
// packed adds "HOSTPATH: WHY" to problems, in the order of the entries; the tree is usable only
// when problems stays empty. A time later than latestTime (a FILETIME value) is recorded as
// latestTime.
HostTree ScanTree(const std::string& dir, const host::FileId& skip, std::vector<std::string>& problems,
                  host::WorkerPool& pool, uint64_t latestTime = NO_LATEST_TIME);

}  // namespace msk
