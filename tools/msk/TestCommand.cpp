// msk test: every rule of a valid package, every block decoded and verified; each package given
// is judged on its own.
#include <algorithm>
#include <iostream>

#include "msk/Commands.h"
#include "msk/Counted.h"
#include "msk/Failure.h"
#include "msk/NumberOption.h"
#include "msk/PackageCheck.h"
#include "msk/ProgressBar.h"

namespace msk {

void TestPackage(const std::string& path, bool bAllowNoApp, int nJobs, const Arguments& arguments)
{
    CheckRules rules;
    rules.jobs = nJobs;
    PackageFile package(path, nullptr);
    ProgressBar progress("testing", package.Size(), arguments);
    if (arguments.Verbose())
        rules.entryChecked = [&progress](const PackageFile& entry) {
            progress.PrintLine(stdout, entry.ShownPath());
        };
    PackageSummary summary =
        CheckPackage(package, rules, [&progress](uint64_t offset) { progress.Show(offset); });
    progress.Clear();
    if (summary.appFiles == 0 && !bAllowNoApp)
        throw Failure(EXIT_INVALID, path + ": " + NO_APP_FILE_REASON + "; --allow-no-app accepts it");
    if (arguments.Quiet())
        return;
    if (summary.appFiles == 0)
        std::cerr << "msk: " << path << ": WARNING: " << NO_APP_FILE_REASON << "\n";
    std::cout << "msk: " << path << ": OK: " << Counted(summary.folders + summary.files, "entry", "entries")
              << " (" << Counted(summary.folders, "folder", "folders") << ", "
              << Counted(summary.files, "file", "files") << "), " << Counted(summary.bytes, "byte", "bytes")
              << ", " << Counted(summary.appFiles, "file", "files") << " inside APP\n";
}

int RunTest(const Arguments& arguments)
{
    int nJobs = NumberOption(arguments, "test", "jobs", AllCores(), 1, 1024);
    int nStatus = 0;
    for (const std::string& path : arguments.operands) {
        try {
            TestPackage(path, arguments.Has("allow-no-app"), nJobs, arguments);
        } catch (const Failure& failure) {
            std::cerr << "msk: " << failure.what() << "\n";
            nStatus = std::max(nStatus, failure.Status());
        }
    }
    return nStatus;
}

}  // namespace msk
