// msk test: every rule of a valid package, every block decoded and verified.
#include <iostream>

#include "msk/Commands.h"
#include "msk/NumberOption.h"
#include "msk/PackageCheck.h"
#include "msk/ProgressBar.h"

namespace msk {

int RunTest(const Arguments& arguments)
{
    CheckRules rules;
    rules.jobs = NumberOption(arguments, "test", "jobs", AllCores(), 1, 1024);
    PackageFile package(arguments.operand, nullptr);
    ProgressBar progress("testing", package.Size());
    PackageSummary summary =
        CheckPackage(package, rules, [&progress](uint64_t offset) { progress.Show(offset); });
    progress.Clear();
    std::cout << "msk: " << package.Path() << ": OK: " << summary.folders + summary.files << " entries ("
              << summary.folders << " folders, " << summary.files << " files), " << summary.bytes
              << " bytes, " << summary.appFiles << " files inside APP\n";
    return 0;
}

}  // namespace msk
