// msk create: packs a host tree. Everything that would make the package unusable is found before
// the first byte is written; the contents are then streamed file by file.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <iostream>

#include "host/HostFile.h"
#include "msk/AttributeFile.h"
#include "msk/BlockEncoder.h"
#include "msk/Commands.h"
#include "msk/Counted.h"
#include "msk/DigestFile.h"
#include "msk/Failure.h"
#include "msk/FileTime.h"
#include "msk/HostTree.h"
#include "msk/NumberOption.h"
#include "msk/OutputFile.h"
#include "msk/PackageCheck.h"
#include "msk/PackageWriter.h"
#include "msk/ProgressBar.h"
#include "msk/Sha256.h"
#include "msk/StandardStreams.h"
#include "msk/TrailingDigest.h"
#include "host/Text.h"

namespace msk {

namespace {

const char* const DEFAULT_PACKAGE = "QAVApp.msk";

host::FileId ExistingFile(const std::string& path)
{
    return path == STANDARD_STREAM ? host::FileId() : host::FileIdAt(path);
}

// SOURCE_DATE_EPOCH, the reproducible-builds convention: no time in the package is later.
uint64_t LatestTime()
{
    const char* text = std::getenv("SOURCE_DATE_EPOCH");
    if (text == nullptr)
        return NO_LATEST_TIME;
    char* end = nullptr;
    errno = 0;
    unsigned long long seconds = std::strtoull(text, &end, 10);
    if (*text < '0' || *text > '9' || *end != '\0' || errno != 0 || seconds > MAX_EPOCH_SECONDS)
        throw Failure(EXIT_USAGE, std::string("SOURCE_DATE_EPOCH: invalid value '") + text +
                                      "': expected seconds since 1970-01-01 UTC");
    return FileTimeOfUnixSeconds(seconds);
}

// The device deletes APP before it installs, and then reports success whatever came.
void RefuseNoApp(const std::string& dir, const HostTree& tree)
{
    const char* const ALLOW = " (or --allow-no-app for a package meant to remove the application)";
    if (!tree.hasAppFolder)
        throw Failure(EXIT_USAGE, dir + ": nothing written: " + dir +
                                      " has no APP folder at its top: the device would delete its application "
                                      "and install nothing into it; pass the folder that holds APP" + ALLOW);
    if (tree.fileCount == 0)
        throw Failure(EXIT_USAGE, dir + ": nothing written: APP holds no file: the device would delete its "
                                      "application and install nothing into it; put the application's files "
                                      "below " + dir + "/APP" + ALLOW);
}

HostTree ScanOrRefuse(const std::string& dir, const std::string& output, bool bAllowNoApp, host::WorkerPool& pool)
{
    host::PathKind kind = host::KindAt(dir);
    if (kind == host::PathKind::Missing)
        throw Failure(EXIT_USAGE, dir + ": cannot open: " + SystemReason());
    if (kind != host::PathKind::Folder)
        throw Failure(EXIT_USAGE, dir + ": cannot open: not a folder");
    std::vector<std::string> problems;
    HostTree tree = ScanTree(dir, ExistingFile(output), problems, pool, LatestTime());
    if (!problems.empty()) {
        for (const std::string& problem : problems)
            std::cerr << "msk: " << problem << "\n";
        throw Failure(EXIT_USAGE, dir + ": nothing written: " + std::to_string(problems.size()) +
                                      (problems.size() == 1 ? " file cannot" : " files cannot") + " be packed");
    }
    if (tree.entries.empty())
        throw Failure(EXIT_USAGE, dir + ": nothing written: the folder is empty");
    if (!bAllowNoApp)
        RefuseNoApp(dir, tree);
    if (tree.worstCaseSize >= PACKAGE_SIZE_LIMIT)
        throw Failure(EXIT_USAGE, dir + ": nothing written: the package could reach 2 GiB (" +
                                      std::to_string(tree.contentBytes) + " bytes of contents)");
    return tree;
}

// The package as written, judged as msk test judges it (its blocks aside): what the device would
// install otherwise than a shipper expects is said, and with --strict nothing is written. Returns
// the package's SHA-256 digest.
std::string JudgeWritten(const std::string& output, const OutputFile& file, TrailingDigest& trailing, bool bStrict)
{
    PackageFile written(host::DescriptorPath(file.Descriptor()), nullptr);
    CheckRules rules;
    rules.verifyBlocks = false;
    PackageSummary summary = CheckPackage(written, rules, [](uint64_t) {});
    for (const PackageWarning& warning : summary.warnings)
        std::cerr << "msk: " << output << ": WARNING: " << warning.Text() << "\n";
    if (bStrict && !summary.warnings.empty())
        throw Failure(EXIT_INVALID, output + ": nothing written: fails under --strict: " +
                                        Counted(summary.warnings.size(), "warning", "warnings"));
    std::string digest = trailing.Finish();
    return digest.empty() ? FileSha256(written.HostFd(), output) : digest;
}

}  // namespace

int RunCreate(const Arguments& arguments)
{
    std::string output = arguments.Get("output", DEFAULT_PACKAGE);
    WriteOptions options;
    options.level = NumberOption(arguments, "create", "level", BlockEncoder::DEFAULT_LEVEL, BlockEncoder::MIN_LEVEL,
                                 BlockEncoder::MAX_LEVEL);
    options.jobs = NumberOption(arguments, "create", "jobs", AllCores(), 1, 1024);

    OutputFile::CheckReplaceable(output);
    std::vector<AttributeRule> attributes;
    if (arguments.Has("attributes"))
        attributes = ReadAttributeFile(arguments.Get("attributes", ""));
    // The tree's folders are read on the threads that then compress its files.
    host::WorkerPool pool(options.jobs);
    options.pool = &pool;
    HostTree tree = ScanOrRefuse(arguments.operand, output, arguments.Has("allow-no-app"), pool);
    ApplyAttributes(arguments.Get("attributes", ""), attributes, tree);
    OutputFile file(output);
    TrailingDigest trailing(file.Descriptor(), output);
    FileSink sink(file.Descriptor(), output, &trailing);
    ProgressBar progress("packing", tree.contentBytes, arguments);
    {
        PackageStream stream(sink, tree.fileCount, options);
        stream.OnProgress([&progress](uint64_t done) { progress.Show(done); });
        // The listing goes beside the package, not into it.
        FILE* listing = output == STANDARD_STREAM ? stderr : stdout;
        if (arguments.Verbose())
            stream.OnEntry([&progress, listing](const EntryRecord& entry) {
                progress.PrintLine(listing, host::Utf8(entry.path));
            });
        for (const HostEntry& entry : tree.entries) {
            if (entry.record.folder)
                stream.AddEntry(entry.record);
            else
                stream.AddHostFile(entry.record, entry.hostPath);
        }
        stream.Finish();
    }
    progress.Clear();
    std::string digest = JudgeWritten(output, file, trailing, arguments.Has("strict"));
    // The old digest goes first and the new one comes last, so that a run killed on the way
    // never leaves a package beside a digest that is not its own. A package on standard output
    // has no place beside it.
    if (output != STANDARD_STREAM)
        RemoveDigestFile(output);
    file.Commit();
    if (output != STANDARD_STREAM)
        WriteDigestFile(output, digest);
    return 0;
}

}  // namespace msk
