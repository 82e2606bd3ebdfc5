// msk test: every rule of a valid package, every block decoded and verified, and the package's
// digest when PKG.sha256 is there; each package given is judged on its own, as a line of text or
// as one JSON object.
#include <algorithm>
#include <iostream>
#include <memory>

#include "host/HostFile.h"
#include "msk/Commands.h"
#include "msk/Counted.h"
#include "msk/DigestFile.h"
#include "msk/Failure.h"
#include "msk/JsonText.h"
#include "msk/NumberOption.h"
#include "msk/PackageCheck.h"
#include "msk/ProgressBar.h"
#include "msk/Sha256.h"
#include "msk/TrailingDigest.h"

namespace msk {

namespace {

struct TestOptions {
    bool bAllowNoApp = false;
    bool bStrict = false;
    bool bJson = false;
    std::string digestFile;         // --digest; empty: PKG.sha256 when it is there
    int nJobs = 1;
    const Arguments* pArguments = nullptr;     // -q, -v, --progress
};

// What msk test found of one package.
struct TestOutcome {
    std::string path;
    int nStatus = 0;
    std::string message;            // of the failure, "PKG: WHERE: WHY"
    std::unique_ptr<PackageFault> fault;   // when the failure lies in the package's bytes
    PackageSummary summary;
    std::string digestFile;         // the digest file checked, if any
};

bool Exists(const std::string& path)
{
    return host::KindAt(path) != host::PathKind::Missing;
}

// The package's digest against the one its digest file gives: the fault, when they differ.
std::string DigestFault(const std::string& path, const std::string& digest, const std::string& expected,
                        const std::string& digestFile)
{
    try {
        CompareDigest(path, digest, expected, digestFile);
    } catch (const Failure& failure) {
        return failure.what();
    }
    return std::string();
}

// The digest is taken while the blocks are checked, on a thread of its own, where the check shows
// nothing as it goes: a read of the package that fails the digest is then still the first thing
// said, as when the digest is taken before the check, which it is otherwise.
void Check(TestOutcome& outcome, const TestOptions& options)
{
    CheckRules rules;
    rules.jobs = options.nJobs;
    PackageFile package(outcome.path, nullptr);
    std::string digestFile = options.digestFile;
    if (digestFile.empty() && Exists(DigestFileOf(outcome.path)))
        digestFile = DigestFileOf(outcome.path);
    std::string expected = digestFile.empty() ? std::string() : ExpectedDigest(outcome.path, digestFile);
    const Arguments& arguments = *options.pArguments;
    ProgressBar progress("testing", package.Size(), arguments);
    // A flipped byte that breaks no rule shows only in the digest; one that does is named by
    // the rule it breaks.
    std::string digestFault;
    std::unique_ptr<TrailingDigest> beside;
    if (!expected.empty() && (arguments.Verbose() || progress.IsDrawn()))
        digestFault = DigestFault(outcome.path, FileSha256(package.HostFd(), outcome.path), expected, digestFile);
    else if (!expected.empty())
        beside = std::make_unique<TrailingDigest>(package.HostFd(), outcome.path, package.Size());
    auto takeBeside = [&]() {
        if (beside) {
            std::string digest = beside->Finish();
            if (digest.empty())
                digest = FileSha256(package.HostFd(), outcome.path);
            digestFault = DigestFault(outcome.path, digest, expected, digestFile);
        }
    };
    if (arguments.Verbose())
        rules.entryChecked = [&progress](const PackageFile& entry) { progress.PrintLine(stdout, entry.ShownPath()); };
    try {
        outcome.summary = CheckPackage(package, rules, [&progress](uint64_t offset) { progress.Show(offset); });
    } catch (const PackageFault& fault) {
        progress.Clear();
        takeBeside();
        if (digestFault.empty())
            throw;
        throw PackageFault(outcome.path, fault.Place(), fault.Why() + "; the SHA-256 digest differs from " + digestFile);
    } catch (const Failure&) {
        takeBeside();
        throw;
    }
    progress.Clear();
    takeBeside();
    if (!digestFault.empty())
        throw Failure(EXIT_INVALID, digestFault);
    outcome.digestFile = digestFile;
    if (outcome.summary.appFiles == 0 && !options.bAllowNoApp)
        throw Failure(EXIT_INVALID, outcome.path + ": " + NO_APP_FILE_REASON + "; --allow-no-app accepts it");
    if (outcome.summary.appFiles == 0)
        outcome.summary.warnings.insert(outcome.summary.warnings.begin(), PackageWarning{EntryPlace(), NO_APP_FILE_REASON});
    if (options.bStrict && !outcome.summary.warnings.empty())
        throw Failure(EXIT_INVALID, outcome.path + ": fails under --strict: " +
                                        Counted(outcome.summary.warnings.size(), "warning", "warnings"));
}

TestOutcome Judge(const std::string& path, const TestOptions& options)
{
    TestOutcome outcome;
    outcome.path = path;
    try {
        Check(outcome, options);
    } catch (const PackageFault& fault) {
        outcome.nStatus = fault.Status();
        outcome.message = fault.what();
        outcome.fault = std::make_unique<PackageFault>(fault);
    } catch (const Failure& failure) {
        outcome.nStatus = failure.Status();
        outcome.message = failure.what();
    }
    return outcome;
}

void PrintText(const TestOutcome& outcome, const Arguments& arguments)
{
    if (outcome.nStatus != 0) {
        std::cerr << "msk: " << outcome.message << "\n";
        return;
    }
    if (arguments.Quiet())
        return;
    for (const PackageWarning& warning : outcome.summary.warnings)
        std::cerr << "msk: " << outcome.path << ": WARNING: " << warning.Text() << "\n";
    const PackageSummary& summary = outcome.summary;
    std::cout << "msk: " << outcome.path << ": OK: " << Counted(summary.folders + summary.files, "entry", "entries")
              << " (" << Counted(summary.folders, "folder", "folders") << ", "
              << Counted(summary.files, "file", "files") << "), " << Counted(summary.bytes, "byte", "bytes")
              << ", " << Counted(summary.appFiles, "file", "files") << " inside APP"
              << (outcome.digestFile.empty() ? "" : ", SHA-256 digest as " + outcome.digestFile + " says") << "\n";
}

// "entry": N, "path": "...", "offset": N, with nulls for the package as a whole.
std::string JsonPlace(const EntryPlace& place)
{
    if (place.index == 0)
        return "\"entry\": null, \"path\": null, \"offset\": null";
    return "\"entry\": " + std::to_string(place.index) + ", \"path\": " +
           (place.bRead ? JsonString(place.path) : "null") + ", \"offset\": " + std::to_string(place.offset);
}

void PrintJson(const TestOutcome& outcome)
{
    const PackageSummary& summary = outcome.summary;
    std::string json = "{\"path\": " + JsonString(outcome.path) + ", \"ok\": " + (outcome.nStatus == 0 ? "true" : "false") +
                       ", \"status\": " + std::to_string(outcome.nStatus) + ", \"failure\": ";
    if (outcome.nStatus == 0)
        json += "null";
    else if (outcome.fault)
        json += "{" + JsonPlace(outcome.fault->Place()) + ", \"reason\": " + JsonString(outcome.fault->Why()) +
                ", \"message\": " + JsonString(outcome.message) + "}";
    else
        json += "{" + JsonPlace(EntryPlace()) + ", \"reason\": null, \"message\": " + JsonString(outcome.message) + "}";
    json += ", \"warnings\": [";
    for (size_t i = 0; i < summary.warnings.size(); ++i)
        json += std::string(i == 0 ? "" : ", ") + "{" + JsonPlace(summary.warnings[i].place) +
                ", \"reason\": " + JsonString(summary.warnings[i].why) + "}";
    json += "], \"digest\": " + (outcome.digestFile.empty() ? std::string("null") : JsonString(outcome.digestFile));
    json += ", \"totals\": {\"entries\": " + std::to_string(summary.folders + summary.files) +
            ", \"folders\": " + std::to_string(summary.folders) + ", \"files\": " + std::to_string(summary.files) +
            ", \"bytes\": " + std::to_string(summary.bytes) +
            ", \"filesInsideApp\": " + std::to_string(summary.appFiles) + "}}";
    std::cout << json << "\n";
}

}  // namespace

void TestPackage(const std::string& path, bool bAllowNoApp, int nJobs, const Arguments& arguments)
{
    TestOptions options;
    options.bAllowNoApp = bAllowNoApp;
    options.nJobs = nJobs;
    options.pArguments = &arguments;
    TestOutcome outcome;
    outcome.path = path;
    Check(outcome, options);
}

int RunTest(const Arguments& arguments)
{
    TestOptions options;
    options.nJobs = NumberOption(arguments, "test", "jobs", AllCores(), 1, 1024);
    options.bAllowNoApp = arguments.Has("allow-no-app");
    options.bStrict = arguments.Has("strict");
    options.bJson = arguments.Has("json");
    options.digestFile = arguments.Get("digest", "");
    options.pArguments = &arguments;
    int nStatus = 0;
    for (const std::string& path : arguments.operands) {
        TestOutcome outcome = Judge(path, options);
        if (options.bJson)
            PrintJson(outcome);
        else
            PrintText(outcome, arguments);
        nStatus = std::max(nStatus, outcome.nStatus);
    }
    return nStatus;
}

}  // namespace msk
