#include "msk/PackageCheck.h"

#include "msk/BlockVerifier.h"
#include "msk/Counted.h"
#include "msk/Failure.h"
#include "msk/PackageWriter.h"
#include "package/EntryPath.h"

namespace msk {

const char* const NO_APP_FILE_REASON =
    "installs no file inside APP: the device would delete its application and install nothing into it";

namespace {

const WCHAR FIRST_PRINTABLE = 0x20;

// Why the device refuses the path; the verdict itself is the device's own.
std::string UnsafeReason(const std::u16string& path)
{
    if (!path.empty() && path[0] == u'\\')
        return "path starts with a backslash";
    for (char16_t ch : path) {
        if (ch == u':')
            return "path holds a colon";
        if (ch == u'/')
            return "path holds a slash";
        if (ch < FIRST_PRINTABLE)
            return "path holds the control character " + Hex16(ch);
    }
    return "path has a component of dots alone";
}

void CheckEntryPath(const PackageFile& package, size_t maxPathUnits)
{
    const WCHAR* pszPath = package.Reader().m_entry.wszPath;
    std::u16string path = package.EntryPath();
    if (path.size() == PATH_UNITS)
        package.Invalid(package.Where(), "path is not zero-terminated within " + std::to_string(PATH_UNITS) +
                                             " code units");
    if (path.size() > maxPathUnits)
        package.Invalid(package.Where(), "path of " + std::to_string(path.size()) + " code units exceeds " +
                                             std::to_string(maxPathUnits));
    if (!IsSafeEntryPath(pszPath))
        package.Invalid(package.Where(), UnsafeReason(path));
    // The device would make the path's folders and then fail to create the file.
    if (package.Reader().m_entry.dwFlags & ENTRY_FOLDER)
        return;
    if (path.empty())
        package.Invalid(package.Where(), "a file entry's path is empty: it names no file");
    if (path.back() == u'\\')
        package.Invalid(package.Where(), "a file entry's path ends with a backslash: it names no file");
}

// The walk of the entries in chain order, each file's blocks handed to the verifier.
void WalkEntries(PackageFile& package, const CheckRules& rules, BlockVerifier& blocks, PackageSummary& summary)
{
    const CPackageReader& reader = package.Reader();
    while (package.NextEntry()) {
        if (rules.linksOnly)
            continue;
        CheckEntryPath(package, rules.maxPathUnits);
        if (reader.m_entry.dwFlags & ENTRY_FOLDER) {
            ++summary.folders;
        } else {
            ++summary.files;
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
        package.Invalid("header", "the package holds no entries");
    if (rules.countAppFiles && reader.m_header.dwFileCount != summary.appFiles)
        package.Invalid("header", "dwFileCount " + std::to_string(reader.m_header.dwFileCount) + ", but " +
                                      Counted(summary.appFiles, "file lies", "files lie") + " inside APP");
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
