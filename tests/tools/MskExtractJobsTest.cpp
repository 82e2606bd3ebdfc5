// msk extract decodes blocks ahead on other threads, yet the device's extraction on its own
// thread makes the same file-system calls with the same arguments and results, and leaves the
// same tree and messages, as when it decodes every block itself: on sound packages and on each
// of a corpus of damaged ones.

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <regex>
#include <sstream>

#include <gtest/gtest.h>

#include "msk/PackageWriter.h"
#include "support/PackageImage.h"
#include "support/ProgramRun.h"
#include "support/TempFolder.h"
#include "support/TreeNodes.h"
#include "tools/TestedMsk.h"

namespace fs = std::filesystem;

namespace {

const uint64_t TIME = 133000000000000000ull;

// Bytes that compress a little, different for each seed.
std::string Contents(size_t size, unsigned seed)
{
    std::string data;
    unsigned state = seed;
    while (data.size() < size) {
        state = state * 1103515245u + 12345u;
        data += "v" + std::to_string(state >> 16) + (state & 0x100 ? ";" : "\n");
    }
    data.resize(size);
    return data;
}

msk::EntrySource Entry(const std::u16string& path, size_t size, uint32_t attributes, unsigned seed)
{
    msk::EntrySource entry;
    entry.path = path;
    entry.folder = !path.empty() && path.back() == u'\\';
    entry.attributes = attributes;
    entry.creation = TIME + seed;
    entry.lastAccess = TIME + 1000 * seed;
    entry.lastWrite = TIME + 2000 * seed;
    if (!entry.folder) {
        entry.data = Contents(size, seed);
        entry.size = size;
    }
    return entry;
}

// Files of no block but the last, of exactly one and two whole blocks, of many blocks, read-only
// and hidden ones, in nested folders with attributes of their own.
std::string OddPackage()
{
    std::vector<msk::EntrySource> entries = {
        Entry(u"APP\\", 0, FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN, 1),
        Entry(u"APP\\empty.txt", 0, FILE_ATTRIBUTE_ARCHIVE, 2),
        Entry(u"APP\\one.bin", BLOCK_SIZE, FILE_ATTRIBUTE_ARCHIVE, 3),
        Entry(u"APP\\two.bin", 2 * BLOCK_SIZE, FILE_ATTRIBUTE_READONLY, 4),
        Entry(u"APP\\sub\\deep\\big.dat", 7 * BLOCK_SIZE + 5, FILE_ATTRIBUTE_ARCHIVE, 5),
        Entry(u"APP\\sub\\ro.ini", 300, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN, 6),
        Entry(u"APP\\sub\\deep\\", 0, FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_SYSTEM, 7),
        Entry(u"APP\\last.bin", 3 * BLOCK_SIZE + 1, FILE_ATTRIBUTE_NORMAL, 8),
    };
    return msk::BuildPackage(entries, 6);
}

// More blocks than are ever decoded ahead at once, in files of a few blocks and of many.
std::string LongPackage()
{
    std::vector<msk::EntrySource> entries = {Entry(u"APP\\", 0, FILE_ATTRIBUTE_DIRECTORY, 1)};
    for (unsigned n = 0; n < 40; ++n)
        entries.push_back(Entry(u"APP\\f" + std::u16string(1, char16_t(u'a' + n % 26)) +
                                    std::u16string(1, char16_t(u'a' + n / 26)) + u".bin",
                                (n % 5) * BLOCK_SIZE + n, FILE_ATTRIBUTE_ARCHIVE, 10 + n));
    entries.push_back(Entry(u"APP\\big.bin", 150 * BLOCK_SIZE + 7, FILE_ATTRIBUTE_ARCHIVE, 99));
    return msk::BuildPackage(entries, 41);
}

// The extracting thread's file and descriptor calls, from strace -ff's trace files in dir: the
// thread that started the program, from its first look at the package on: what runs before is
// the loader's and the sanitizer's. Addresses, memory mappings (the allocator's), plain writes
// (the terminal's, compared as output, and the sanitizer's probes; files are written at an
// offset), the time stamps of now and the number and times of a child that ended (the one that
// lets the watch queue go) are left out; the tree's comparison holds the times set from the
// package.
std::vector<std::string> ExtractionCalls(const std::string& dir)
{
    static const std::regex now(R"(\{tv_sec=\d+, tv_nsec=\d+\}( /\* [^*]* \*/)?)");
    static const std::regex creation(R"("user.ce.creation", "\d+")");
    static const std::regex address("0x[0-9a-f]+");
    static const std::regex child(R"((si_pid|si_utime|si_stime)=\d+)");
    std::vector<std::string> calls;
    for (const fs::directory_entry& file : fs::directory_iterator(dir)) {
        if (file.path().filename().string().rfind("trace.", 0) != 0)
            continue;
        std::string trace = ReadTextFile(file.path());
        fs::remove(file.path());
        if (trace.rfind("execve(", 0) != 0)
            continue;
        std::istringstream lines(trace);
        std::string line;
        bool bStarted = false;
        while (std::getline(lines, line)) {
            if (line.rfind("execve(", 0) == 0)
                continue;
            bStarted = bStarted || line.find("p.msk") != std::string::npos;
            if (bStarted && line.rfind("mmap(", 0) != 0 && line.rfind("write(", 0) != 0)
                calls.push_back(std::regex_replace(
                    std::regex_replace(std::regex_replace(std::regex_replace(line, now, "{time}"), creation, "{creation}"),
                                       address, "0x"),
                    child, "$1=N"));
        }
    }
    return calls;
}

// The first place where two lists differ, for a message that a reader can follow.
std::string FirstDifference(const std::vector<std::string>& a, const std::vector<std::string>& b)
{
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i])
        ++i;
    if (i == a.size() && i == b.size())
        return "";
    return "at " + std::to_string(i) + ": " + (i < a.size() ? a[i] : "(end)") + "\n    vs " +
           (i < b.size() ? b[i] : "(end)");
}

struct Extraction {
    ProgramOutcome outcome;
    std::vector<std::string> tree;
    std::vector<std::string> calls;
};

// Whether strace can trace here: a sandbox may forbid tracing.
bool CanTrace()
{
    static const bool bCan = RunProgram({"/usr/bin/strace", "-qq", "-o", "/dev/null", "/bin/true"}).nStatus == 0;
    return bCan;
}

// msk extract -j JOBS of the image into an empty folder out, under strace where it can trace, in
// dir: both runs use the same paths.
Extraction Extract(const std::string& dir, const std::string& image, const char* jobs)
{
    std::ofstream(dir + "/p.msk", std::ios::binary) << image;
    std::error_code error;
    fs::remove_all(dir + "/out", error);
    fs::create_directory(dir + "/out");
    // The leak checker of a sanitizer build cannot run under a tracer.
    const char* asan = getenv("ASAN_OPTIONS");
    std::string options = "ASAN_OPTIONS=" + std::string(asan ? asan : "") + (asan ? ":" : "") + "detect_leaks=0";
    std::vector<std::string> command = {TestedMsk(), "extract", "-j", jobs, "-C", "out", "p.msk"};
    if (CanTrace()) {
        command.insert(command.begin(), {"/usr/bin/env", options, "/usr/bin/strace", "-ff", "-qq", "-o", "trace",
                                         "-e", "trace=%file,%desc"});
    }
    Extraction extraction;
    extraction.outcome = RunProgram(command, dir);
    extraction.tree = TreeNodes(dir + "/out");
    extraction.calls = ExtractionCalls(dir);
    return extraction;
}

// The extraction with blocks decoded ahead against the one that decodes each block itself; the
// latter's exit status.
int ExpectSameExtraction(const std::string& image)
{
    TempFolder folder("msk-extract-jobs");
    Extraction alone = Extract(folder.Path(), image, "1");
    if (!CanTrace())
        std::cout << "[   NOTE   ] strace cannot trace here: the file-system calls are not compared\n";
    EXPECT_EQ(alone.calls.empty(), !CanTrace()) << alone.outcome.err;
    Extraction ahead = Extract(folder.Path(), image, "4");
    EXPECT_EQ(ahead.outcome.nStatus, alone.outcome.nStatus);
    EXPECT_EQ(ahead.outcome.out, alone.outcome.out);
    EXPECT_EQ(ahead.outcome.err, alone.outcome.err);
    EXPECT_EQ(FirstDifference(ahead.tree, alone.tree), "");
#ifndef __SANITIZE_ADDRESS__
    // A sanitizer opens descriptors of its own as threads start, which renumbers the device's.
    EXPECT_EQ(FirstDifference(ahead.calls, alone.calls), "");
#endif
    return alone.outcome.nStatus;
}

TEST(MskExtractJobsTest, SoundPackagesAreExtractedAlikeWhateverTheThreads)
{
    EXPECT_EQ(ExpectSameExtraction(OddPackage()), 0);
    EXPECT_EQ(ExpectSameExtraction(LongPackage()), 0);
}

class MskExtractDamageTest : public testing::TestWithParam<unsigned> {};

TEST_P(MskExtractDamageTest, DamagedPackageIsExtractedAlikeWhateverTheThreads)
{
    ExpectSameExtraction(DamagedImage(OddPackage(), GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Seeds, MskExtractDamageTest, testing::Range(0u, 36u));

}  // namespace
