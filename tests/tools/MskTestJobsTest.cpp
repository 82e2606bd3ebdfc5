// msk test verifies blocks on several threads, yet reports what one walk in chain order finds
// first, whatever the number of threads.
#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include "msk/PackageWriter.h"
#include "support/PackageImage.h"
#include "support/ProgramRun.h"
#include "support/TempFolder.h"
#include "tools/TestedMsk.h"

namespace {

// At most 9, as FilePath writes the number as one digit.
const int FILES = 6;
// With blocks of 9216 bytes this is 18532: two full blocks and a last one of 100 bytes.
const size_t FILE_SIZE = 2 * BLOCK_SIZE + 100;     // three blocks

// The seed depends on the file's number alone and unsigned arithmetic wraps, so each file has its
// own contents and they are the same in every run.
std::string Contents(int nFile)
{
    std::string data;
    unsigned state = 12345u + unsigned(nFile);
    while (data.size() < FILE_SIZE) {
        state = state * 1103515245u + 12345u;
        data += "value" + std::to_string(state >> 20) + ";";
    }
    // The last piece added can overshoot the size by a few characters.
    data.resize(FILE_SIZE);
    return data;
}

std::u16string FilePath(int nFile)
{
    return u"APP\\f" + std::u16string(1, char16_t(u'0' + nFile)) + u".bin";
}

// APP\ and FILES files of three blocks each, laid out in chain order.
std::string Package()
{
    // The folder takes index 0, so file n sits at index n and msk's messages, which count from 1,
    // call it entry n + 1.
    std::vector<msk::EntrySource> entries(1);
    entries[0].path = u"APP\\";
    entries[0].folder = true;
    for (int nFile = 1; nFile <= FILES; ++nFile) {
        msk::EntrySource file;
        file.path = FilePath(nFile);
        file.data = Contents(nFile);
        file.size = file.data.size();
        entries.push_back(file);
    }
    return msk::BuildPackage(entries, FILES);
}

// The record of file nFile (from 1), found through the links.
size_t FileRecord(const std::string& image, int nFile)
{
    // Index 0 is APP\, so the file's number is the index. at() throws if the links lead to fewer
    // records.
    return ChainRecords(image).at(size_t(nFile));
}

// Block nBlock (from 1) of file nFile.
size_t FileBlock(const std::string& image, int nFile, int nBlock)
{
    return RecordBlocks(image, FileRecord(image, nFile)).at(size_t(nBlock - 1));
}

// Changes the check word, the second word of the block's header. The length before it and the
// stored bytes stay, so the blocks behind it can still be found.
void SpoilBlock(std::string& image, int nFile, int nBlock)
{
    size_t offset = FileBlock(image, nFile, nBlock);
    Store32(image, offset + 4, Load32(image, offset + 4) + 1);
}

// Overwrites the low byte of the path's first unit, right behind the links: APP\f4.bin becomes
// \PP\f4.bin. The links stay whole, so FileRecord still finds the record, but Where would name the
// old path.
void SpoilPath(std::string& image, int nFile)
{
    image[FileRecord(image, nFile) + LINKS_SIZE] = '\\';
}

std::string Where(const std::string& image, int nFile)
{
    return "entry " + std::to_string(nFile + 1) + " \"APP\\f" + std::to_string(nFile) + ".bin\" at offset " +
           std::to_string(FileRecord(image, nFile));
}

// Stops at the word "checksum", since the test searches for this text inside the message.
std::string BlockWhere(const std::string& image, int nFile, int nBlock)
{
    return Where(image, nFile) + ": block " + std::to_string(nBlock) + " at offset " +
           std::to_string(FileBlock(image, nFile, nBlock)) + ": checksum";
}

struct JobsCase {
    const char* name;
    // Damages the image; returns the part of the message that names the first problem.
    std::function<std::string(std::string& image)> damage;
};

class MskTestJobsTest : public testing::TestWithParam<JobsCase> {};

// The run with one thread sets the reference, and the runs with 2 and 8 must print exactly the
// same text. Finding the expected part alone would miss a difference elsewhere in the output.
TEST_P(MskTestJobsTest, ReportsTheFirstProblemInChainOrderWhateverTheThreads)
{
    TempFolder folder("msk-jobs");
    ASSERT_FALSE(folder.Path().empty());
    std::string image = Package();
    // Must come before the image is written, because it changes the image in place.
    std::string expected = GetParam().damage(image);
    std::string path = folder.Path() + "/p.msk";
    std::ofstream(path, std::ios::binary) << image;

    std::string first;
    for (const char* jobs : {"1", "2", "8"}) {
        ProgramOutcome result = RunProgram({TestedMsk(), "test", "-j", jobs, path});
        // Joined because the OK line goes to standard output and failures to standard error.
        std::string output = result.out + result.err;
        EXPECT_NE(output.find(expected), std::string::npos) << "-j " << jobs << ": " << output;
        if (first.empty())
            first = output;
        EXPECT_EQ(output, first) << "-j " << jobs;
    }
}

INSTANTIATE_TEST_SUITE_P(Damages, MskTestJobsTest, testing::Values(
    JobsCase{"Intact", [](std::string&) { return std::string("OK: 7 entries (1 folder, 6 files)"); }},
    JobsCase{"BlockBeforeAPath",
             [](std::string& image) {
                 // The bad path lies in a later record than the bad block, so a check of all
                 // records ahead of the blocks would name the wrong one.
                 SpoilPath(image, 4);
                 SpoilBlock(image, 2, 2);
                 return BlockWhere(image, 2, 2);
             }},
    JobsCase{"PathBeforeABlock",
             [](std::string& image) {
                 // The reverse: a thread may meet the bad block of file 5 early, but the path of
                 // file 3 comes first in the chain.
                 SpoilBlock(image, 5, 1);
                 SpoilPath(image, 3);
                 return "at offset " + std::to_string(FileRecord(image, 3)) + ": path starts with a backslash";
             }},
    JobsCase{"LastBlockBeforeTheFileCount",
             [](std::string& image) {
                 // The count, just behind the header's links, becomes 7. It can be judged only
                 // after the last record, so even the last block of the last file comes before it.
                 Store32(image, HEADER_OFFSET + LINKS_SIZE, FILES + 1);
                 SpoilBlock(image, FILES, 3);
                 return BlockWhere(image, FILES, 3);
             }},
    JobsCase{"FileCount",
             [](std::string& image) {
                 Store32(image, HEADER_OFFSET + LINKS_SIZE, FILES + 1);
                 return std::string("header: dwFileCount 7, but 6 files lie inside APP");
             }},
    JobsCase{"SizeOneBlockShort",
             [](std::string& image) {
                 // dwSize becomes 9316. Blocks 1 and 2 already decode to 18432 bytes, so the size
                 // fails before the spoiled third block counts.
                 Store32(image, FileRecord(image, 1) + 296, FILE_SIZE - BLOCK_SIZE);
                 SpoilBlock(image, 1, 3);
                 return Where(image, 1) + ": blocks decode to more than dwSize";
             }},
    JobsCase{"SizeFarOver",
             [](std::string& image) {
                 // dwSize becomes 368640, while the short third block ends the file at 18532
                 // bytes. That shows only at the end of file 2, still ahead of file 3.
                 Store32(image, FileRecord(image, 2) + 296, 40 * BLOCK_SIZE);
                 SpoilBlock(image, 3, 1);
                 return Where(image, 2) + ": blocks decode to " + std::to_string(FILE_SIZE) + " bytes, dwSize is " +
                        std::to_string(40 * BLOCK_SIZE);
             }},
    JobsCase{"CutInTheFifthFile",
             [](std::string& image) {
                 // Keeps the block's 8-byte header and 12 stored bytes, so its length can be read
                 // but its data is short. File 6 is lost as well, but comes later in the chain.
                 image.resize(FileBlock(image, 5, 2) + 20);
                 return Where(image, 5) + ": block 2 at offset " + std::to_string(FileBlock(image, 5, 2)) +
                        ": stored bytes cut short";
             }}),
    [](const testing::TestParamInfo<JobsCase>& info) { return info.param.name; });

}  // namespace
