// msk create reads, stamps and encodes many small files together on its workers: the package is
// the same at every number of threads, and of the files that cannot be read, the first in entry
// order is the one named, whichever thread met which first.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "msk/BlockPipeline.h"
#include "msk/Failure.h"
#include "msk/PackageSink.h"
#include "msk/PackageWriter.h"
#include "support/HostFilePacking.h"
#include "support/ProgramRun.h"
#include "support/TempFolder.h"
#include "tools/TestedMsk.h"

namespace {

namespace fs = std::filesystem;

const std::string kMsk = TestedMsk();

std::string Contents(size_t size, size_t seed)
{
    std::string data(size, '\0');
    for (size_t i = 0; i < size; ++i)
        data[i] = char("update device config value "[(i * 7 + seed) % 27]);
    return data;
}

// 3,000 files of 0 to 300 bytes in 30 folders, with files of several runs and of a block's
// boundaries among them, so that a worker's stretch of small files ends at a large one.
void WriteManySmallFiles(const fs::path& tree)
{
    fs::create_directories(tree / "APP" / "config");
    for (size_t i = 0; i < 3000; ++i) {
        fs::path folder = tree / "APP" / ("dir" + std::to_string(i % 30));
        fs::create_directories(folder);
        size_t size = i * 37 % 301;
        if (i % 500 == 7)
            size = 2 * msk::RUN_SIZE + 5;
        if (i % 700 == 3)
            size = i % 2 == 0 ? 9216 : 9217;
        std::ofstream(folder / ("f" + std::to_string(i) + ".ini"), std::ios::binary) << Contents(size, i);
    }
}

TEST(MskCreateJobsTest, ManySmallFilesGiveTheSameBytesAtEveryNumberOfThreads)
{
    TempFolder folder("msk-create-jobs");
    ASSERT_FALSE(folder.Path().empty());
    fs::path root = folder.Path();
    WriteManySmallFiles(root / "tree");
    std::string one = (root / "one.msk").string();
    ProgramOutcome single = RunProgram({kMsk, "create", "-q", "-j", "1", "-o", one, (root / "tree").string()});
    ASSERT_EQ(single.nStatus, 0) << single.err;
    std::string expected = ReadTextFile(one);
    ASSERT_GT(expected.size(), 3000u * 308);

    for (const char* jobs : {"2", "5", "16"}) {
        std::string many = (root / (std::string(jobs) + ".msk")).string();
        ProgramOutcome run = RunProgram({kMsk, "create", "-q", "-j", jobs, "-o", many, (root / "tree").string()});
        ASSERT_EQ(run.nStatus, 0) << jobs << ": " << run.err;
        EXPECT_TRUE(ReadTextFile(many) == expected) << "-j " << jobs;
    }
}

// Contents that compress little, so that a package of a few files spans several MiB.
std::string Noise(size_t size, uint32_t seed)
{
    std::string data(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        seed = seed * 1103515245u + 12345u;
        data[i] = char(seed >> 24);
    }
    return data;
}

// The digest is read back behind the writer while the package is written: the package's records
// wait for the links that follow their contents, the largest file's past a flushed buffer, and
// the digest beside it must still be that of the bytes the package ends with.
TEST(MskCreateJobsTest, TheDigestBesideThePackageIsItsOwnAtEveryNumberOfThreads)
{
    TempFolder folder("msk-create-digest");
    ASSERT_FALSE(folder.Path().empty());
    fs::path root = folder.Path();
    fs::create_directories(root / "tree" / "APP" / "bin");
    const size_t sizes[] = {0, 5, 9216, 700000, 1 << 20, 3 << 20, 123457, 2 * msk::RUN_SIZE + 1};
    for (size_t i = 0; i < sizeof sizes / sizeof sizes[0]; ++i)
        std::ofstream(root / "tree" / "APP" / "bin" / ("f" + std::to_string(i)), std::ios::binary)
            << Noise(sizes[i], uint32_t(i));
    WriteManySmallFiles(root / "tree");

    for (const char* jobs : {"1", "2", "16"}) {
        std::string name = std::string(jobs) + ".msk";
        ProgramOutcome run = RunProgram({kMsk, "create", "-q", "-j", jobs, "-o", (root / name).string(),
                                         (root / "tree").string()});
        ASSERT_EQ(run.nStatus, 0) << jobs << ": " << run.err;
        ASSERT_GT(fs::file_size(root / name), 5u << 20);
        ProgramOutcome checked = RunProgram({"/usr/bin/timeout", "20", "sha256sum", "-c", name + ".sha256"}, root.string());
        EXPECT_EQ(checked.nStatus, 0) << "-j " << jobs << ": " << checked.out << checked.err;
    }
}

// Two files of a long stretch fail their reads; the earlier one in entry order is named.
struct FirstFailureCase {
    const char* name;
    size_t nFirst;              // of the files, the one that fails first in entry order
    size_t nSecond;
    const char* firstMessage;
};

class MskCreateFirstFailureTest : public testing::TestWithParam<FirstFailureCase> {};

TEST_P(MskCreateFirstFailureTest, NamesTheFirstFileInEntryOrder)
{
    TempFolder folder("msk-create-first");
    ASSERT_FALSE(folder.Path().empty());
    const FirstFailureCase& row = GetParam();
    const size_t nFiles = 400;
    std::vector<msk::EntryRecord> records(nFiles);
    std::vector<std::string> paths(nFiles);
    for (size_t i = 0; i < nFiles; ++i) {
        paths[i] = folder.Path() + "/f" + std::to_string(i);
        records[i].path = u"APP\\f" + std::u16string(1, char16_t(u'a' + i % 26)) + char16_t(u'0' + i / 26 % 10) +
                          char16_t(u'0' + i / 260);
        records[i].size = 10 + i % 50;
        std::ofstream(paths[i], std::ios::binary) << Contents(records[i].size, i);
    }
    // The first one vanishes or turns into a FIFO; the second one shrinks.
    fs::remove(paths[row.nFirst]);
    if (std::string(row.firstMessage).find("FIFO") != std::string::npos) {
        ASSERT_EQ(mkfifo(paths[row.nFirst].c_str(), 0600), 0);
    }
    std::ofstream(paths[row.nSecond], std::ios::binary) << "x";

    for (int jobs : {1, 3, 8}) {
        msk::MemorySink sink;
        std::string message;
        try {
            msk::WriteOptions options;
            options.jobs = jobs;
            msk::PackageStream stream(sink, uint32_t(nFiles), options);
            for (size_t i = 0; i < nFiles; ++i)
                stream.AddHostFile(records[i], paths[i]);
            stream.Finish();
        } catch (const msk::Failure& failure) {
            message = failure.what();
        }
        EXPECT_EQ(message, paths[row.nFirst] + ": " + row.firstMessage) << jobs << " jobs";
    }
}

INSTANTIATE_TEST_SUITE_P(Failures, MskCreateFirstFailureTest, testing::Values(
    FirstFailureCase{"GoneBeforeShrunk", 5, 6, "cannot open: No such file or directory"},
    FirstFailureCase{"FifoLongBeforeShrunk", 100, 390, "was replaced by a FIFO while it was packed"},
    FirstFailureCase{"GoneLastOfAStretch", 63, 64, "cannot open: No such file or directory"}),
    [](const testing::TestParamInfo<FirstFailureCase>& info) { return std::string(info.param.name); });

TEST(MskCreateFirstFailureTest, AShrunkFileIsNamedAsOne)
{
    TempFolder folder("msk-create-shrunk");
    ASSERT_FALSE(folder.Path().empty());
    std::string path = folder.Path() + "/x";
    std::ofstream(path, std::ios::binary) << "x";
    msk::EntryRecord record;
    record.path = u"APP\\x";
    record.size = 30;
    msk::MemorySink sink;
    EXPECT_EQ(PackingFailure(sink, record, path), path + ": the file shrank while it was packed");
}

}  // namespace
