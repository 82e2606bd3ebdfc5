// Every rule a package must obey for the device to install it as its listing shows, checked in
// chain order: the header, the links, each entry's path, names and place, each file's blocks
// decoded and verified, the file count.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "msk/EntryRules.h"
#include "msk/PackageFile.h"
#include "msk/RecordEncoding.h"

namespace msk {

struct PackageSummary {
    uint32_t folders = 0;
    uint32_t files = 0;
    uint32_t appFiles = 0;
    uint64_t bytes = 0;             // decoded contents
    std::vector<PackageWarning> warnings;
};

struct CheckRules {
    bool countAppFiles = true;      // dwFileCount must match, as the installation checks it
    LONG lLastEntry = 0;            // stop behind the entry at this offset; 0: check every entry
    bool linksOnly = false;         // walk the chain alone, as the device does before it creates
    bool verifyBlocks = true;       // decode and verify every block
    int jobs = 1;                   // threads that decode and verify the blocks
    std::function<void(const PackageFile&)> entryChecked;   // told each entry the walk has checked
};

// What msk says of a package that installs no file inside APP: the device clears APP first, then
// reports success.
extern const char* const NO_APP_FILE_REASON;

// Throws msk::Failure (EXIT_INVALID) with the first problem: "PKG: WHERE: WHY". progress is
// told the offset reached, for a progress bar.
PackageSummary CheckPackage(PackageFile& package, const CheckRules& rules,
                            const std::function<void(uint64_t)>& progress);

}  // namespace msk
