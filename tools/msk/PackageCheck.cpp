#include "msk/PackageCheck.h"

#include "msk/BlockVerifier.h"
#include "msk/Counted.h"
#include "msk/Failure.h"
#include "msk/PackageWriter.h"

namespace msk {

const char* const NO_APP_FILE_REASON =
    "installs no file inside APP: the device would delete its application and install nothing into it";

namespace {

// The walk of the entries in chain order, each file's blocks handed to the verifier.
void WalkEntries(PackageFile& package, const CheckRules& rules, BlockVerifier& blocks, PackageSummary& summary)
{
    const CPackageReader& reader = package.Reader();
    EntryRules entries(package);
    while (package.NextEntry()) {
        if (rules.linksOnly)
            continue;
        entries.Check();
        if (reader.m_entry.dwFlags & ENTRY_FOLDER) {
            ++summary.folders;
        } else {
            ++summary.files;
            if (rules.verifyBlocks)
                blocks.AddFile();
            if (IsAppFile(package.EntryPath(), false))
                ++summary.appFiles;
        }
        if (rules.entryChecked)
            rules.entryChecked(package);
        if (package.Offset() == rules.lLastEntry)
            return;
    }
    if (package.Index() == 0)
        package.Invalid(EntryPlace(), "the package holds no entries");
    if (rules.countAppFiles && reader.m_header.dwFileCount != summary.appFiles)
        package.Invalid(EntryPlace(), "dwFileCount " + std::to_string(reader.m_header.dwFileCount) + ", but " +
                                          Counted(summary.appFiles, "file lies", "files lie") + " inside APP");
    summary.warnings = entries.Finish(summary.appFiles > 0);
}

}  // namespace

PackageSummary CheckPackage(PackageFile& package, const CheckRules& rules,
                            const std::function<void(uint64_t)>& progress)
{
    PackageSummary summary;
    BlockVerifier blocks(package, rules.jobs, progress);
    // The blocks are judged behind the walk: a fault the walk meets counts only once every block
    // before it has passed.
    try {
        WalkEntries(package, rules, blocks, summary);
    } catch (const Failure&) {
        blocks.Finish();
        throw;
    }
    summary.bytes = blocks.Finish();
    return summary;
}

}  // namespace msk
