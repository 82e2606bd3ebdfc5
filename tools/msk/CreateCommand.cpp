// msk create: packs a host tree. Everything that would make the package unusable is found before
// the first byte is written; the contents are then streamed file by file.
#include <sys/stat.h>

#include <iostream>

#include "msk/BlockEncoder.h"
#include "msk/Commands.h"
#include "msk/Failure.h"
#include "msk/HostTree.h"
#include "msk/NumberOption.h"
#include "msk/OutputFile.h"
#include "msk/PackageWriter.h"
#include "msk/ProgressBar.h"

namespace msk {

namespace {

const char* const DEFAULT_PACKAGE = "QAVApp.msk";

HostFileId ExistingFile(const std::string& path)
{
    struct stat status;
    HostFileId id;
    if (stat(path.c_str(), &status) == 0) {
        id.device = status.st_dev;
        id.inode = status.st_ino;
    }
    return id;
}

HostTree ScanOrRefuse(const std::string& dir, const std::string& output)
{
    struct stat status;
    if (stat(dir.c_str(), &status) != 0)
        throw Failure(EXIT_USAGE, dir + ": cannot open: " + SystemReason());
    if (!S_ISDIR(status.st_mode))
        throw Failure(EXIT_USAGE, dir + ": cannot open: not a folder");
    std::vector<std::string> problems;
    HostTree tree = ScanTree(dir, ExistingFile(output), problems);
    if (!problems.empty()) {
        for (const std::string& problem : problems)
            std::cerr << "msk: " << problem << "\n";
        throw Failure(EXIT_USAGE, dir + ": nothing written: " + std::to_string(problems.size()) +
                                      (problems.size() == 1 ? " file cannot" : " files cannot") + " be packed");
    }
    if (tree.entries.empty())
        throw Failure(EXIT_USAGE, dir + ": nothing written: the folder is empty");
    if (tree.worstCaseSize >= PACKAGE_SIZE_LIMIT)
        throw Failure(EXIT_USAGE, dir + ": nothing written: the package could reach 2 GiB (" +
                                      std::to_string(tree.contentBytes) + " bytes of contents)");
    return tree;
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
    HostTree tree = ScanOrRefuse(arguments.operand, output);
    OutputFile file(output);
    FileSink sink(file.Descriptor(), output);
    ProgressBar progress("packing", tree.contentBytes);
    {
        PackageStream stream(sink, tree.fileCount, options);
        stream.OnProgress([&progress](uint64_t done) { progress.Show(done); });
        for (const HostEntry& entry : tree.entries) {
            if (entry.record.folder)
                stream.AddEntry(entry.record);
            else
                stream.AddHostFile(entry.record, entry.hostPath);
        }
        stream.Finish();
    }
    file.Commit();
    progress.Clear();
    return 0;
}

}  // namespace msk
