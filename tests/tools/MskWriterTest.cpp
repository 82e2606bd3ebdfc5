// The package writer, read back through the device's own reader, the host tree it packs, and what
// msk test and msk extract say of a package.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "msk/Commands.h"
#include "msk/Failure.h"
#include "msk/HostTree.h"
#include "msk/PackageWriter.h"
#include "package/PackageReader.h"
#include "support/DeviceTest.h"
#include "support/HostFilePacking.h"
#include "support/TempFolder.h"

namespace {

namespace fs = std::filesystem;

// Entries made by Folder and File are built into an image, which is then taken apart: at fixed
// offsets through LinkAt, or by CPackageReader from a file on the device. The verdict tests patch
// a built image with Put, then test and extract the same file and compare the failure texts. The
// last fixtures work on host folders: one checks the order and the rejects of ScanTree, the other
// swaps a file before PackageStream opens it. Many offsets are literal and rest on a header that
// ends at 160 and entry records of 308 bytes.
const uint64_t CREATION = 0x01D9A1B2C3D4E5F6ULL;
const uint64_t LAST_ACCESS = 0x01DA000011112222ULL;
const uint64_t LAST_WRITE = 0x01DB123456789ABCULL;

// The product alone would repeat every 251 bytes; adding i / 977 shifts the pattern by one every
// 977 bytes, so misplaced pieces are less likely to go unnoticed. The first values are 0, 138 and
// 25.
std::string Contents(size_t size)
{
    std::string data(size, '\0');
    for (size_t i = 0; i < size; ++i)
        data[i] = char((i * 7919 + i / 977) % 251);
    return data;
}

msk::EntrySource Folder(const std::u16string& path)
{
    msk::EntrySource entry;
    entry.path = path;
    entry.folder = true;
    entry.attributes = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN;
    return entry;
}

// Leaves size unset: the tests below still expect dwSize to match, so they rely on BuildPackage
// taking it from data. The three times differ from each other and in their two halves, which
// exposes swapped fields or words.
msk::EntrySource File(const std::u16string& path, const std::string& data)
{
    msk::EntrySource entry;
    entry.path = path;
    entry.attributes = FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY;
    entry.creation = CREATION;
    entry.lastAccess = LAST_ACCESS;
    entry.lastWrite = LAST_WRITE;
    entry.data = data;
    return entry;
}

uint64_t Time(const FILETIME& ft)
{
    return (uint64_t(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

// Reads four little-endian bytes as a signed number, since links can be negative. There is no
// bounds check, so the caller must know that the image reaches past offset + 4.
LONG LinkAt(const std::string& package, size_t offset)
{
    return LONG(LoadLE32(reinterpret_cast<const BYTE*>(package.data()) + offset));
}

class MskWriterTest : public DeviceTest {
protected:
    // Opens the package image as a file on the device.
    void OpenPackage(const std::string& image)
    {
        WriteHostFile("pkg.msk", image);
        // A failed ASSERT here leaves only this helper; the calling test goes on with a reader
        // that is not open.
        ASSERT_EQ(m_reader.Open(u"\\pkg.msk"), 1);
    }
    void TearDown() override
    {
        // The reader lets go of its file before the base class takes down the device below it.
        m_reader.Close();
        DeviceTest::TearDown();
    }

    // The current file entry's blocks: their decoded lengths, and the contents they carry.
    std::vector<DWORD> ReadBlocks(std::string& contents)
    {
        // Follows the blocks from the entry's first one until a block decodes to less than
        // BLOCK_SIZE, which marks the end of the file. A file of 9216 bytes therefore gives 9216
        // and 0. The contents are appended, not replaced, and a failed read returns what came
        // before it. NextEntry must have made the file the current entry.
        std::vector<DWORD> lengths;
        LONG lBlock = LONG(m_reader.m_dwFirstBlock);
        for (;;) {
            BYTE abBlock[BLOCK_SIZE];
            // In: the room in abBlock; out: the decoded length. It has to be set again for each
            // block, since the call overwrites it.
            DWORD dwLength = BLOCK_SIZE;
            DWORD dwNext = m_reader.ReadBlock(lBlock, abBlock, &dwLength);
            // Even the last block must return an offset behind itself; 0 and BLOCK_FAILED are both
            // failures here, not an end mark.
            EXPECT_NE(dwNext, 0u);
            EXPECT_NE(dwNext, BLOCK_FAILED);
            if (dwNext == 0 || dwNext == BLOCK_FAILED)
                return lengths;
            lengths.push_back(dwLength);
            contents.append(reinterpret_cast<const char*>(abBlock), dwLength);
            if (dwLength < BLOCK_SIZE)
                return lengths;
            lBlock = LONG(dwNext);
        }
    }

    CPackageReader m_reader{nullptr};
};

TEST_F(MskWriterTest, LaysOutTheRecordsAndTheBlockAsTheFormatPlacesThem)
{
    std::string image = msk::BuildPackage({Folder(u"APP\\"), File(u"APP\\x.ini", "abc")}, 1);

    // 160 for the header, two records of 308 and a block header of 8 make 784. The check stops the
    // test before LinkAt could read past a shorter image.
    ASSERT_GT(image.size(), 784u);
    EXPECT_EQ(image.substr(0, 4), ".msk");
    // The header and each entry record start with lPrev, lSelf and lNext. The header's own three
    // lie at 4, behind the four magic bytes, so the folder at 160 names 4 as its lPrev and the
    // file at 468 as its lNext.
    EXPECT_EQ(LinkAt(image, 4), LINK_START);
    EXPECT_EQ(LinkAt(image, 8), 4);
    EXPECT_EQ(LinkAt(image, 12), 160);
    EXPECT_EQ(LinkAt(image, 16), 1);                            // dwFileCount
    EXPECT_EQ(image.substr(20, 140), std::string(140, '\0'));   // reserved
    EXPECT_EQ(LinkAt(image, 160), 4);
    EXPECT_EQ(LinkAt(image, 164), 160);
    EXPECT_EQ(LinkAt(image, 168), 468);
    EXPECT_EQ(LinkAt(image, 160 + 304), LONG(ENTRY_FOLDER));
    EXPECT_EQ(LinkAt(image, 468), 160);
    EXPECT_EQ(LinkAt(image, 472), 468);
    EXPECT_EQ(LinkAt(image, 476), LINK_END);
    EXPECT_EQ(LinkAt(image, 468 + 272), LONG(CREATION >> 32));  // high word first
    EXPECT_EQ(LinkAt(image, 468 + 276), LONG(uint32_t(CREATION)));
    EXPECT_EQ(LinkAt(image, 468 + 296), 3);                     // dwSize
    EXPECT_EQ(LinkAt(image, 468 + 300), 0);                     // dwReserved
    EXPECT_EQ(LinkAt(image, 780) & 0xFFFF, 0x9D3B);             // Checksum16 of "abc"
    // The block header holds the stored length at 776 and the check word at 780. A file of three
    // bytes has one block, so the image ends right behind its stored bytes.
    EXPECT_EQ(image.size(), 784u + LinkAt(image, 776));
}

struct SizeCase {
    size_t size;
    std::vector<DWORD> blocks;
};

// The fixture already derives from testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in Test a second time.
class MskWriterSizeTest : public MskWriterTest, public testing::WithParamInterface<SizeCase> {};

TEST_P(MskWriterSizeTest, ReadsBackEveryFieldAndTheContentsBlockByBlock)
{
    std::string data = Contents(GetParam().size);
    // A name's units take two bytes each, the high one too.
    const std::u16string path = u"APP\\Sub dir\\data \u03A9\u4E2D.bin";
    OpenPackage(msk::BuildPackage({Folder(u"APP\\"), File(path, data)}, 1));

    EXPECT_EQ(m_reader.m_header.dwFileCount, 1u);
    ASSERT_EQ(m_reader.NextEntry(), 160);
    EXPECT_EQ(std::u16string(m_reader.m_entry.wszPath), u"APP\\");
    EXPECT_EQ(m_reader.m_entry.dwFlags, ENTRY_FOLDER);
    EXPECT_EQ(m_reader.m_entry.dwAttributes, FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN);

    ASSERT_EQ(m_reader.NextEntry(), 468);
    const PackageEntry& entry = m_reader.m_entry;
    EXPECT_EQ(std::u16string(entry.wszPath), path);
    EXPECT_EQ(entry.dwFlags, 0u);
    EXPECT_EQ(entry.dwAttributes, FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(Time(entry.ftCreation), CREATION);
    EXPECT_EQ(Time(entry.ftLastAccess), LAST_ACCESS);
    EXPECT_EQ(Time(entry.ftLastWrite), LAST_WRITE);
    EXPECT_EQ(entry.dwSize, GetParam().size);
    std::string contents;
    EXPECT_EQ(ReadBlocks(contents), GetParam().blocks);
    EXPECT_EQ(contents, data);
    EXPECT_EQ(m_reader.NextEntry(), LINK_END);
}

// The sizes lie on both sides of a block's end. A multiple of 9216 gets an empty block behind its
// full ones, and an empty file still has one block, of length 0.
INSTANTIATE_TEST_SUITE_P(Sizes, MskWriterSizeTest, testing::Values(
    SizeCase{0, {0}}, SizeCase{1, {1}}, SizeCase{9215, {9215}}, SizeCase{9216, {9216, 0}},
    SizeCase{9217, {9216, 1}}, SizeCase{18432, {9216, 9216, 0}}));

TEST(MskWriter, GivesTheSameBytesWhateverTheThreadsAndTheWayTheContentsArrive)
{
    // The 2500000 bytes of APP\c make 272 blocks, far more than the sixteen threads. The file d
    // lies outside APP, so the file count passed on below is 3, not 4.
    std::vector<msk::EntrySource> entries = {Folder(u"APP\\"), File(u"APP\\a", Contents(100000)),
                                             File(u"APP\\b", ""), File(u"APP\\c", Contents(2500000)),
                                             File(u"d", Contents(9216))};
    msk::WriteOptions one;
    msk::WriteOptions sixteen;
    sixteen.jobs = 16;
    std::string image = msk::BuildPackage(entries, 3, one);
    // Compared with == inside EXPECT_TRUE, so that a failure does not print two whole images.
    EXPECT_TRUE(msk::BuildPackage(entries, 3, sixteen) == image);

    // Streamed to a file in small uneven pieces: the buffered file patches links it already wrote.
    char szPath[] = "/tmp/msk-writer-XXXXXX";
    int fd = mkstemp(szPath);
    ASSERT_GE(fd, 0);
    {
        // The inner scope destroys the stream and then the sink before the descriptor is closed
        // and the file is read back.
        msk::FileSink sink(fd, szPath);
        msk::PackageStream stream(sink, 3, sixteen);
        for (const msk::EntrySource& source : entries) {
            msk::EntryRecord record;
            record.path = source.path;
            record.folder = source.folder;
            record.attributes = source.attributes;
            record.creation = source.creation;
            record.lastAccess = source.lastAccess;
            record.lastWrite = source.lastWrite;
            // The size is announced with the record, ahead of the contents. The pieces must add up
            // to it.
            record.size = source.data.size();
            stream.AddEntry(record);
            // Pieces of 1000 do not divide a block of 9216: the tenth piece carries its last 784
            // bytes over into the next block. For a folder or an empty file the loop does not run
            // at all.
            for (size_t at = 0; at < source.data.size(); at += 1000)
                stream.AddContents(source.data.data() + at, std::min<size_t>(1000, source.data.size() - at));
        }
        stream.Finish();
    }
    close(fd);
    std::ifstream file(szPath, std::ios::binary);
    std::string streamed((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    unlink(szPath);
    EXPECT_EQ(streamed.size(), image.size());
    EXPECT_TRUE(streamed == image);
}

struct CountCase {
    const char16_t* path;
    bool folder;
    uint32_t counted;
};

class MskAppCountTest : public testing::TestWithParam<CountCase> {};

TEST_P(MskAppCountTest, CountsTheFilesInsideApp)
{
    msk::EntrySource entry = GetParam().folder ? Folder(GetParam().path) : File(GetParam().path, "x");
    EXPECT_EQ(msk::CountAppFiles({entry}), GetParam().counted) << U8(GetParam().path);
}

// Only files below a top folder APP count, in either case of its letters. Folders, a file that is
// itself named APP, the longer name APPX and an APP deeper down do not.
INSTANTIATE_TEST_SUITE_P(Paths, MskAppCountTest, testing::Values(
    CountCase{u"APP\\x.ini", false, 1}, CountCase{u"app\\Config\\y", false, 1},
    CountCase{u"APP\\", true, 0}, CountCase{u"APP\\Config\\", true, 0}, CountCase{u"APP", false, 0},
    CountCase{u"APPX\\z", false, 0}, CountCase{u"Other\\APP\\z", false, 0}));

// ---- What msk test and msk extract say of a package -----------------------------------------

void Put(std::string& image, size_t offset, uint32_t value)
{
    StoreLE32(reinterpret_cast<BYTE*>(&image[offset]), value);
}

// APP\ at 160, APP\x.ini at 468, then APP\y.bin with a full block and a short one.
const size_t X_INI = 468;

// The offset depends on how small "abc" is stored, so it is read from the lNext of x.ini. Call it
// before that link is overwritten.
size_t YBin(const std::string& image)
{
    return size_t(LinkAt(image, X_INI + 8));
}

// The one entry x, its record lying in the header's reserved bytes.
void IntoTheHeader(std::string& image)
{
    // Cuts out the 140 reserved bytes, which moves the record of x from 160 to 20. The header's
    // lNext and the record's lSelf are set to 20 to match; its lPrev of 4 and its end link stay
    // right. The image passed in is replaced altogether.
    std::string alone = msk::BuildPackage({File(u"x", "abc")}, 0);
    image = alone.substr(0, 20) + alone.substr(HEADER_END);
    Put(image, 12, 20);
    Put(image, 20 + 4, 20);
}

struct VerdictCase {
    const char* name;
    void (*damage)(std::string& image);
    const char* tested;             // part of msk test's message; empty: valid
    const char* extracted;          // part of msk extract's message; empty: extracted
};

class MskVerdictTest : public testing::TestWithParam<VerdictCase> {
protected:
    void SetUp() override
    {
        m_dir = m_folder.Path();
        ASSERT_FALSE(m_dir.empty());
        fs::create_directories(m_dir + "/out");
    }

    // The message of the verb's failure; empty when it succeeds.
    static std::string Verdict(const std::function<int()>& run)
    {
        // Only msk::Failure is caught, and its status must be EXIT_INVALID; any other exception
        // escapes and fails the test.
        try {
            EXPECT_EQ(run(), 0);
            return "";
        } catch (const msk::Failure& failure) {
            EXPECT_EQ(failure.Status(), msk::EXIT_INVALID);
            return failure.what();
        }
    }

    static bool Says(const std::string& said, const std::string& expected)
    {
        // An empty expected text needs a branch of its own, because find would locate it in every
        // message.
        return expected.empty() ? said.empty() : said.find(expected) != std::string::npos;
    }

    TempFolder m_folder{"msk-verdict"};
    std::string m_dir;
};

TEST_P(MskVerdictTest, NamesWhatTheDeviceTripsOver)
{
    std::string image = msk::BuildPackage(
        {Folder(u"APP\\"), File(u"APP\\x.ini", "abc"), File(u"APP\\y.bin", Contents(10000))}, 2);
    GetParam().damage(image);
    // The temporary stream is destroyed at the end of the statement, so the file is complete
    // before either verb opens it.
    std::ofstream(m_dir + "/p.msk", std::ios::binary) << image;
    std::string path = m_dir + "/p.msk";
    // The device's verdict alone: a package without files inside APP is not refused here.
    std::string tested = Verdict([&path] {
        msk::TestPackage(path, true, 1);
        return 0;
    });
    msk::Arguments arguments;
    arguments.operand = path;
    arguments.operands = {path};
    arguments.options["directory"] = m_dir + "/out";
    std::string extracted = Verdict([&arguments] { return msk::RunExtract(arguments); });
    EXPECT_TRUE(Says(tested, GetParam().tested)) << tested;
    EXPECT_TRUE(Says(extracted, GetParam().extracted)) << extracted;
}

INSTANTIATE_TEST_SUITE_P(Values, MskVerdictTest, testing::Values(
    // The device reads such a record, but a package that create makes never holds one.
    VerdictCase{"RecordInTheHeaderReservedBytes", IntoTheHeader,
                "entry 1 \"x\" at offset 20: its record and blocks (offsets 20 to 350) overlap the header",
                "entry 1 \"x\" at offset 20: its record and blocks (offsets 20 to 350) overlap the header"},
    VerdictCase{"NextNegative", [](std::string& s) { Put(s, X_INI + 8, uint32_t(-5)); },
                "lNext -5 is not the offset of an entry", "lNext -5 is not the offset of an entry"},
    // The device fails while it walks the links, before it creates anything.
    VerdictCase{"NextPastTheEnd", [](std::string& s) { Put(s, X_INI + 8, uint32_t(s.size() + 100)); },
                "record cut short", "record cut short"},
    VerdictCase{"NextBackToTheFirst", [](std::string& s) { Put(s, YBin(s) + 8, HEADER_END); },
                "lPrev 4, expected", "lPrev 4, expected"},
    // The failed entry is the one read, whatever its lSelf names.
    VerdictCase{"SelfWrongBeforeABadBlock",
                [](std::string& s) {
                    size_t y = YBin(s);
                    Put(s, y + 4, HEADER_END);
                    Put(s, y + ENTRY_RECORD_SIZE + 4, LinkAt(s, y + ENTRY_RECORD_SIZE + 4) + 1);
                },
                "lSelf 160, expected", "lSelf 160, expected"},
    VerdictCase{"FilePathEndsInABackslash", [](std::string& s) { s[X_INI + 12 + 2 * 8] = '\\'; },
                "ends with a backslash", "ends with a backslash"},
    VerdictCase{"PresetDictionary", [](std::string& s) { s[YBin(s) + ENTRY_RECORD_SIZE + 9] = char(0xBB); },
                "needs a preset dictionary", "needs a preset dictionary"},
    // "APP\\.ini": the empty component names nothing, the device installs APP\.ini.
    VerdictCase{"EmptyComponentInThePath", [](std::string& s) { s[X_INI + 12 + 2 * 4] = '\\'; }, "", ""},
    VerdictCase{"EscapeInThePath", [](std::string& s) { s[X_INI + 12 + 2 * 4] = 0x1B; },
                "\"APP\\?.ini\" at offset 468: path holds the control character 0x001b",
                "\"APP\\?.ini\" at offset 468: path holds the control character 0x001b"}),
    [](const testing::TestParamInfo<VerdictCase>& info) { return info.param.name; });

// The host tree below a temporary folder, as msk create sees it.
class MskHostTreeTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_dir = m_folder.Path();
        ASSERT_FALSE(m_dir.empty());
    }

    void Write(const std::string& relative, const std::string& data = "")
    {
        fs::create_directories(fs::path(m_dir + "/" + relative).parent_path());
        std::ofstream(m_dir + "/" + relative, std::ios::binary) << data;
    }
    std::vector<std::string> Paths(std::vector<std::string>& problems, int nWorkers = 3)
    {
        host::WorkerPool pool(nWorkers);
        msk::HostTree tree = msk::ScanTree(m_dir, host::FileId(), problems, pool);
        std::vector<std::string> paths;
        for (const msk::HostEntry& entry : tree.entries)
            paths.push_back(U8(entry.record.path));
        m_fileCount = tree.fileCount;
        return paths;
    }
    // The tree scanned again with 1, 4 and 16 workers gives the same paths and problems.
    void ExpectTheSameOnMoreWorkers(const std::vector<std::string>& paths, const std::vector<std::string>& problems)
    {
        for (int nWorkers : {1, 4, 16}) {
            std::vector<std::string> again;
            EXPECT_EQ(Paths(again, nWorkers), paths) << nWorkers;
            EXPECT_EQ(again, problems) << nWorkers;
        }
    }

    TempFolder m_folder{"msk-tree"};
    std::string m_dir;
    uint32_t m_fileCount = 0;
};

TEST_F(MskHostTreeTest, PutsFoldersBeforeTheirContentsAndSortsNamesWithoutCase)
{
    Write("b.txt");
    Write("APP/config/z.ini", "z");
    Write("APP/Config2/a.ini");
    Write("app2/x");
    Write("APP/a.exe", "exe");
    Write("_first");
    std::vector<std::string> problems;
    // The order is that of upper-cased names: the underscore (5F) sorts behind Z (5A), so _first
    // comes last; lower-casing would put it first. CONFIG precedes CONFIG2, though plain byte
    // order would reverse them. Three files lie inside APP; app2\x is not one of them.
    EXPECT_EQ(Paths(problems), (std::vector<std::string>{
        "APP\\", "APP\\a.exe", "APP\\config\\", "APP\\config\\z.ini", "APP\\Config2\\",
        "APP\\Config2\\a.ini", "app2\\", "app2\\x", "b.txt", "_first"}));
    EXPECT_TRUE(problems.empty());
    EXPECT_EQ(m_fileCount, 3u);
}

TEST_F(MskHostTreeTest, ReportsEveryFileThatCannotBePacked)
{
    Write("ok.txt");
    Write("a<b");
    Write("dir/Same");
    Write("dir/same");
    Write("trailing.");
    std::vector<std::string> problems;
    std::vector<std::string> paths = Paths(problems);
    // Of two names that differ only in case the first is kept and the second reported. A rejected
    // file does not stop the scan or drop its folder.
    EXPECT_EQ(paths, (std::vector<std::string>{"dir\\", "dir\\Same", "ok.txt"}));
    ASSERT_EQ(problems.size(), 3u);
    EXPECT_EQ(problems[0], m_dir + "/a<b: name holds '<', which Windows forbids");
    EXPECT_NE(problems[1].find(m_dir + "/dir/same: differs only in case from \"Same\""), std::string::npos);
    EXPECT_NE(problems[2].find(m_dir + "/trailing.: name ends in a space or a dot"), std::string::npos);
}

// The folders are read on the pool's threads as they are found: the entries and the problems
// still come in the order of a walk of the tree, whichever thread read which folder first.
TEST_F(MskHostTreeTest, EntriesAndProblemsComeInTreeOrderAtEveryNumberOfThreads)
{
    for (int top = 0; top < 6; ++top) {
        std::string folder = "APP/t" + std::to_string(top);
        for (int depth = 0; depth < 4; ++depth) {
            folder += "/d" + std::to_string(depth);
            Write(folder + "/ok.ini", "x");
            if ((top + depth) % 3 == 0) {
                Write(folder + "/Same.ini");
                Write(folder + "/same.INI");
            }
            if ((top + depth) % 4 == 1)
                Write(folder + "/bad<name");
            if ((top + depth) % 5 == 2)
                symlink("ok.ini", (m_dir + "/" + folder + "/link").c_str());
            if (depth == 3 && top % 2 == 0)
                Write(folder + "/" + std::string(110, 'n') + ".txt");
        }
        // A folder refused for its name, first of its folder, is not read: nothing below it is said.
        Write("APP/t" + std::to_string(top) + "/0nope./below<", "x");
    }
    std::vector<std::string> problems;
    std::vector<std::string> paths = Paths(problems, 0);
    // APP, and for each of the six: its folder, four below it, their ok.ini, one of each pair.
    ASSERT_EQ(paths.size(), 1u + 6 * 9 + 8);
    // 8 names equal but for case, 6 bad names, 5 links, 3 paths too long, 6 folders refused.
    ASSERT_EQ(problems.size(), 8u + 6 + 5 + 3 + 6);
    // A folder's contents come before the names that follow it.
    EXPECT_EQ(problems[0], m_dir + "/APP/t0/0nope.: name ends in a space or a dot, which Windows drops");
    EXPECT_EQ(problems[1], m_dir + "/APP/t0/d0/d1/bad<name: name holds '<', which Windows forbids");
    EXPECT_EQ(problems.back(), m_dir + "/APP/t5/d0/d1/same.INI: differs only in case from \"Same.ini\", which the "
                                       "device cannot tell apart");
    ExpectTheSameOnMoreWorkers(paths, problems);
}

// A folder of more names than one job describes is described in runs on the pool: the names that
// cannot be read are said in the order the host lists them, whichever run met them, before the
// verdicts on the rest in name order, and its folders are read after it.
TEST_F(MskHostTreeTest, ALargeFolderSaysItsProblemsInOrderWhicheverRunMetThem)
{
    size_t nBadName = 0;
    for (int i = 0; i < 1500; ++i) {
        std::string name = "f" + std::to_string(i);
        if (i % 97 == 5)
            name += "\xff";
        if (i % 89 == 7) {
            name += "<";
            ++nBadName;
        }
        Write("APP/many/" + name, "x");
    }
    Write("APP/many/Same.ini");
    Write("APP/many/same.INI");
    Write("APP/many/zz/inner.ini", "y");
    std::vector<std::string> unreadable;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir((m_dir + "/APP/many").c_str()), closedir);
    ASSERT_TRUE(dir);
    while (const dirent* found = readdir(dir.get())) {
        std::string name = found->d_name;
        if (name.back() == '\xff')
            unreadable.push_back(m_dir + "/APP/many/" + name + ": name is not UTF-8");
    }
    ASSERT_EQ(unreadable.size(), 16u);

    std::vector<std::string> problems;
    std::vector<std::string> paths = Paths(problems, 0);
    ASSERT_EQ(paths.size(), 2 + (1500 - unreadable.size() - nBadName) + 1 + 2);
    EXPECT_EQ(paths.back(), "APP\\many\\zz\\inner.ini");
    ASSERT_EQ(problems.size(), unreadable.size() + nBadName + 1);
    EXPECT_EQ(std::vector<std::string>(problems.begin(), problems.begin() + unreadable.size()), unreadable);
    EXPECT_EQ(problems.back(), m_dir + "/APP/many/same.INI: differs only in case from \"Same.ini\", which the "
                                       "device cannot tell apart");
    ExpectTheSameOnMoreWorkers(paths, problems);
}

// ---- a host file replaced after the scan -----------------------------------------------------

struct ReplacedCase {
    const char* name;
    std::function<void(const std::string& path)> replace;
    const char* message;
};

class MskReplacedFileTest : public testing::TestWithParam<ReplacedCase> {
protected:
    void SetUp() override
    {
        m_dir = m_folder.Path();
        ASSERT_FALSE(m_dir.empty());
        // A read that blocks ends the test program instead of stalling the run.
        alarm(20);
    }
    // The alarm belongs to the whole process, so one left running would end a later test.
    void TearDown() override { alarm(0); }

    TempFolder m_folder{"msk-replaced"};
    std::string m_dir;
};

TEST_P(MskReplacedFileTest, FailsTheRunWithoutReadingIt)
{
    std::string path = m_dir + "/x.ini";
    std::ofstream(path, std::ios::binary) << "abc";
    msk::EntryRecord record;
    record.path = u"APP\\x.ini";
    record.size = 3;
    fs::remove(path);
    GetParam().replace(path);

    msk::MemorySink sink;
    EXPECT_EQ(PackingFailure(sink, record, path), path + ": " + GetParam().message);
}

// Opening a FIFO for reading can wait for a writer, and /dev/zero never ends, so following either
// could hang. The link's message is the system's text for ELOOP, which an open that refuses links
// returns. In Gone nothing takes the place of the removed file.
INSTANTIATE_TEST_SUITE_P(Replacements, MskReplacedFileTest, testing::Values(
    ReplacedCase{"Fifo", [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); },
                 "was replaced by a FIFO while it was packed"},
    ReplacedCase{"Folder", [](const std::string& path) { fs::create_directory(path); },
                 "was replaced by a folder while it was packed"},
    ReplacedCase{"Link", [](const std::string& path) { fs::create_symlink("/dev/zero", path); },
                 "cannot open: Too many levels of symbolic links"},
    ReplacedCase{"Gone", [](const std::string&) {}, "cannot open: No such file or directory"}),
    [](const testing::TestParamInfo<ReplacedCase>& info) { return info.param.name; });

}  // namespace
