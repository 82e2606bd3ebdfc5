// msk as a user runs it: exit statuses, messages, and the files it leaves behind.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <filesystem>
#include <fstream>
#include <algorithm>
#include <functional>

#include <gtest/gtest.h>

#include "msk/PackageWriter.h"
#include "support/ProgramRun.h"
#include "support/TempFolder.h"

namespace {

namespace fs = std::filesystem;

void WriteFile(const std::string& path, const std::string& data)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << data;
}

void Store32(std::string& image, size_t offset, uint32_t value)
{
    StoreLE32(reinterpret_cast<BYTE*>(&image[offset]), value);
}

void Sparse(const std::string& path, uint64_t size)
{
    WriteFile(path, "");
    fs::resize_file(path, size);
}

// Replaces the path of the entry record at offset, zero-filled behind it.
void StorePath(std::string& image, size_t offset, const std::u16string& path)
{
    for (size_t i = 0; i < PATH_UNITS; ++i) {
        char16_t ch = i < path.size() ? path[i] : 0;
        image[offset + LINKS_SIZE + 2 * i] = char(ch & 0xFF);
        image[offset + LINKS_SIZE + 2 * i + 1] = char(ch >> 8);
    }
}

class MskCliTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_dir = m_folder.Path();
        ASSERT_FALSE(m_dir.empty());
        m_tree = m_dir + "/tree";
        m_out = m_dir + "/out";
        fs::create_directories(m_tree);
        fs::create_directories(m_out);
    }

    // Runs build/bin/msk in the test's folder.
    ProgramOutcome Msk(const std::vector<std::string>& words)
    {
        std::vector<std::string> argv = {MSK_BIN_DIR "/msk"};
        argv.insert(argv.end(), words.begin(), words.end());
        return RunProgram(argv, m_dir);
    }

    TempFolder m_folder{"msk-cli"};
    std::string m_dir;
    std::string m_tree;
    std::string m_out;
};

// ---- create refusals -------------------------------------------------------------------------

struct RefusalCase {
    const char* name;
    std::function<void(const std::string& tree)> make;
    const char* message;
};

class MskCreateRefusalTest : public MskCliTest, public testing::WithParamInterface<RefusalCase> {};

TEST_P(MskCreateRefusalTest, NamesTheFileAndWritesNothing)
{
    WriteFile(m_tree + "/APP/ok.txt", "fine");
    GetParam().make(m_tree);

    ProgramOutcome result = Msk({"create", "-o", "out/p.msk", "tree"});

    EXPECT_EQ(result.nStatus, 2);
    EXPECT_NE(result.err.find(GetParam().message), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("msk: tree: nothing written"), std::string::npos) << result.err;
    EXPECT_TRUE(fs::is_empty(m_out));
}

INSTANTIATE_TEST_SUITE_P(Trees, MskCreateRefusalTest, testing::Values(
    RefusalCase{"LongPath",
                [](const std::string& tree) { WriteFile(tree + "/APP/" + std::string(108, 'n'), ""); },
                "entry path of 112 code units exceeds 111"},
    RefusalCase{"ForbiddenCharacter", [](const std::string& tree) { WriteFile(tree + "/APP/a|b", ""); },
                "tree/APP/a|b: name holds '|', which Windows forbids"},
    RefusalCase{"ControlCharacter", [](const std::string& tree) { WriteFile(tree + "/a\tb", ""); },
                "name holds the control character 0x09"},
    RefusalCase{"TrailingSpace", [](const std::string& tree) { fs::create_directories(tree + "/dir "); },
                "tree/dir : name ends in a space or a dot"},
    RefusalCase{"CaseClash", [](const std::string& tree) { WriteFile(tree + "/APP/OK.txt", ""); },
                "tree/APP/ok.txt: differs only in case from \"OK.txt\""},
    RefusalCase{"SymbolicLink",
                [](const std::string& tree) { fs::create_symlink("APP/ok.txt", tree + "/link"); },
                "tree/link: symbolic link"},
    RefusalCase{"Fifo", [](const std::string& tree) { mkfifo((tree + "/pipe").c_str(), 0600); },
                "tree/pipe: special file"},
    // Sparse files: the sizes cost no disk, and nothing is read before the refusal.
    RefusalCase{"FileOf4GiB", [](const std::string& tree) { Sparse(tree + "/big.bin", uint64_t(1) << 32); },
                "tree/big.bin: a file of 4 GiB or more cannot be packed"},
    RefusalCase{"PackageOf2GiB",
                [](const std::string& tree) { Sparse(tree + "/big.bin", (uint64_t(1) << 31) - 4096); },
                "msk: tree: nothing written: the package could reach 2 GiB"}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

// ---- create, list, test ----------------------------------------------------------------------

TEST_F(MskCliTest, ListsWhatCreatePackedInChainOrder)
{
    WriteFile(m_tree + "/APP/x.ini", "abc");
    WriteFile(m_tree + "/readme", "");

    ASSERT_EQ(Msk({"create", "-j", "3", "-o", "out/p.msk", "tree"}).nStatus, 0);
    ProgramOutcome table = Msk({"list", "out/p.msk"});
    ProgramOutcome json = Msk({"list", "--json", "out/p.msk"});

    EXPECT_EQ(table.nStatus, 0);
    size_t folder = table.out.find("folder  00000010           0  ");
    size_t file = table.out.find("file    00000020           3  ");
    EXPECT_NE(folder, std::string::npos) << table.out;
    EXPECT_LT(folder, file) << table.out;
    EXPECT_NE(table.out.find("  APP\\x.ini\n"), std::string::npos) << table.out;
    EXPECT_NE(table.out.find("3 entries: 1 folders, 2 files, 3 bytes; the header counts 1 files inside APP"),
              std::string::npos) << table.out;
    EXPECT_EQ(json.nStatus, 0);
    EXPECT_EQ(json.out.rfind("{\"fileCount\": 1, \"entries\": [", 0), 0u) << json.out;
    EXPECT_NE(json.out.find("{\"path\": \"APP\\\\\", \"folder\": true, \"size\": 0, \"attributes\": 16, "
                            "\"offset\": 160, \"creation\": \""), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("{\"path\": \"APP\\\\x.ini\", \"folder\": false, \"size\": 3, \"attributes\": 32, "
                            "\"offset\": 468, "), std::string::npos) << json.out;
}

struct DamageCase {
    const char* name;
    std::function<void(std::string& image)> damage;
    int status;
    const char* message;
};

class MskTestVerbTest : public MskCliTest, public testing::WithParamInterface<DamageCase> {};

// The package of APP\ and the 3-byte APP\x.ini "abc": entries at 160 and 468, the block at 776.
TEST_P(MskTestVerbTest, ReportsTheFirstProblemWithItsEntryAndOffset)
{
    msk::EntrySource folder;
    folder.path = u"APP\\";
    folder.folder = true;
    msk::EntrySource file;
    file.path = u"APP\\x.ini";
    file.data = "abc";
    std::string image = msk::BuildPackage({folder, file}, 1);
    GetParam().damage(image);
    WriteFile(m_out + "/p.msk", image);

    ProgramOutcome result = Msk({"test", "out/p.msk"});

    EXPECT_EQ(result.nStatus, GetParam().status);
    std::string output = GetParam().status == 0 ? result.out : result.err;
    EXPECT_NE(output.find(GetParam().message), std::string::npos) << result.out << result.err;
}

INSTANTIATE_TEST_SUITE_P(Packages, MskTestVerbTest, testing::Values(
    DamageCase{"Intact", [](std::string&) {}, 0,
               "msk: out/p.msk: OK: 2 entries (1 folders, 1 files), 3 bytes, 1 files inside APP"},
    DamageCase{"ChecksumOff", [](std::string& image) { Store32(image, 780, 0x9D3C); }, 1,
               "msk: out/p.msk: entry 2 \"APP\\x.ini\" at offset 468: block 1 at offset 776: checksum 0x9d3c, "
               "expected 0x9d3b"},
    DamageCase{"Truncated", [](std::string& image) { image.resize(image.size() - 2); }, 1,
               "entry 2 \"APP\\x.ini\" at offset 468: block 1 at offset 776: stored bytes cut short"},
    DamageCase{"WrongMagic", [](std::string& image) { image[1] = 'M'; }, 1,
               "msk: out/p.msk: not an update package (starts with 2E 4D 73 6B)"},
    DamageCase{"ShortHeader", [](std::string& image) { image.resize(100); }, 1,
               "msk: out/p.msk: header cut short: the file has 100 of 160 bytes"},
    DamageCase{"NoEntries", [](std::string& image) { Store32(image, 12, uint32_t(LINK_END)); }, 1,
               "msk: out/p.msk: header: the package holds no entries"},
    DamageCase{"Loop", [](std::string& image) { Store32(image, 476, 160); }, 1,
               "entry 3 \"APP\\\" at offset 160: lPrev 4, expected 468"},
    DamageCase{"WrongSelf", [](std::string& image) { Store32(image, 472, 400); }, 1,
               "entry 2 \"APP\\x.ini\" at offset 468: lSelf 400, expected 468"},
    DamageCase{"SizeOff", [](std::string& image) { Store32(image, 468 + 296, 4); }, 1,
               "entry 2 \"APP\\x.ini\" at offset 468: blocks decode to 3 bytes, dwSize is 4"},
    DamageCase{"ParentPath", [](std::string& image) { StorePath(image, 468, u"..\\x.ini"); }, 1,
               "entry 2 \"..\\x.ini\" at offset 468: path has an empty or dots-only component"},
    DamageCase{"LeadingBackslash", [](std::string& image) { StorePath(image, 468, u"\\x.ini"); }, 1,
               "entry 2 \"\\x.ini\" at offset 468: path starts with a backslash"},
    DamageCase{"PathTooLong", [](std::string& image) { StorePath(image, 468, std::u16string(112, u'n')); }, 1,
               "at offset 468: path of 112 code units exceeds 111"},
    DamageCase{"CountOff", [](std::string& image) { Store32(image, 16, 2); }, 1,
               "header: dwFileCount 2, but 1 files lie inside APP"}),
    [](const testing::TestParamInfo<DamageCase>& info) { return info.param.name; });

// ---- extract -------------------------------------------------------------------------------

TEST_F(MskCliTest, ExtractGivesBackTheTreeWithItsAttributesAndTimes)
{
    std::string data(30000, 'q');
    WriteFile(m_tree + "/APP/Config/data.bin", data);
    WriteFile(m_tree + "/APP/ro.txt", "read only");
    std::string hidden = m_tree + "/APP/Config/data.bin";
    ASSERT_EQ(setxattr(hidden.c_str(), "user.ce.attributes", "0x00000022", 10, 0), 0);
    ASSERT_EQ(setxattr(hidden.c_str(), "user.ce.creation", "130000000000000000", 18, 0), 0);
    struct timespec times[2] = {{1600000000, 123456700}, {1500000000, 987654300}};
    ASSERT_EQ(utimensat(AT_FDCWD, hidden.c_str(), times, 0), 0);
    chmod((m_tree + "/APP/ro.txt").c_str(), 0444);

    ASSERT_EQ(Msk({"create", "-o", "out/p.msk", "tree"}).nStatus, 0);
    fs::create_directories(m_dir + "/dest");
    ProgramOutcome result = Msk({"extract", "-C", "dest", "out/p.msk"});

    EXPECT_EQ(result.nStatus, 0) << result.err;
    std::string extracted = m_dir + "/dest/APP/Config/data.bin";
    struct stat status;
    ASSERT_EQ(stat(extracted.c_str(), &status), 0);     // before a read moves the access time
    EXPECT_EQ(status.st_atim.tv_sec, 1600000000);
    EXPECT_EQ(status.st_atim.tv_nsec, 123456700);
    EXPECT_EQ(status.st_mtim.tv_sec, 1500000000);
    EXPECT_EQ(status.st_mtim.tv_nsec, 987654300);
    EXPECT_EQ(ReadTextFile(extracted), data);
    EXPECT_EQ(ReadTextFile(m_dir + "/dest/APP/ro.txt"), "read only");
    char text[32] = {};
    ASSERT_GT(getxattr(extracted.c_str(), "user.ce.attributes", text, sizeof text - 1), 0);
    EXPECT_EQ(strtoul(text, nullptr, 0) & 0x22, 0x22u) << text;
    char creation[32] = {};
    ASSERT_GT(getxattr(extracted.c_str(), "user.ce.creation", creation, sizeof creation - 1), 0);
    EXPECT_STREQ(creation, "130000000000000000");
    ASSERT_EQ(stat((m_dir + "/dest/APP/ro.txt").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0222, 0u);
}

msk::EntrySource FileSource(const std::u16string& path, const std::string& data)
{
    msk::EntrySource file;
    file.path = path;
    file.data = data;
    return file;
}

struct ExtractFailureCase {
    const char* name;
    std::vector<msk::EntrySource> entries;
    std::function<void(std::string& image, const std::string& dest)> spoil;
    const char* message;
};

class MskExtractFailureTest : public MskCliTest, public testing::WithParamInterface<ExtractFailureCase> {};

// The first entry lies at 160, its block at 468.
TEST_P(MskExtractFailureTest, NamesTheEntryAndWhyAndWritesNothingOutside)
{
    std::string image = msk::BuildPackage(GetParam().entries, 0);
    std::string dest = m_dir + "/dest";
    fs::create_directories(dest);
    GetParam().spoil(image, dest);
    WriteFile(m_out + "/p.msk", image);

    ProgramOutcome result = Msk({"extract", "-C", "dest", "out/p.msk"});

    EXPECT_EQ(result.nStatus, 1);
    EXPECT_NE(result.err.find(GetParam().message), std::string::npos) << result.err;
    EXPECT_EQ(std::vector<std::string>({"dest", "out", "tree"}), [this] {
        std::vector<std::string> names;
        for (const fs::directory_entry& entry : fs::directory_iterator(m_dir))
            names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }());
}

// The second entry follows the first file's one block, whose size the build's encoder decides.
const std::string FOLDER_IN_THE_WAY = [] {
    std::string block;
    std::string error;
    msk::BlockEncoder(msk::WriteOptions().level).Encode("abc", 3, block, error);
    return "msk: out/p.msk: entry 2 \"y.ini\" at offset " + std::to_string(HEADER_END + ENTRY_RECORD_SIZE + block.size()) +
           ": a folder of that name is in the way";
}();

INSTANTIATE_TEST_SUITE_P(Packages, MskExtractFailureTest, testing::Values(
    ExtractFailureCase{"FolderInTheWay", {FileSource(u"x.ini", "abc"), FileSource(u"y.ini", "def")},
                       [](std::string&, const std::string& dest) { fs::create_directories(dest + "/y.ini"); },
                       FOLDER_IN_THE_WAY.c_str()},
    ExtractFailureCase{"DamagedBlock", {FileSource(u"x.ini", "abc")},
                       [](std::string& image, const std::string&) { Store32(image, 160 + 308 + 4, 0x1234); },
                       "entry 1 \"x.ini\" at offset 160: block 1 at offset 468: checksum 0x1234, "
                       "expected 0x9d3b"},
    ExtractFailureCase{"ParentPath", {FileSource(u"x.ini", "abc")},
                       [](std::string& image, const std::string&) { StorePath(image, 160, u"..\\evil.ini"); },
                       "entry 1 \"..\\evil.ini\" at offset 160: path has an empty or dots-only component"}),
    [](const testing::TestParamInfo<ExtractFailureCase>& info) { return info.param.name; });

// ---- usage -----------------------------------------------------------------------------------

struct UsageCase {
    std::vector<std::string> words;
    int status;
    const char* message;        // in standard error, or standard output when the status is 0
};

class MskUsageTest : public MskCliTest, public testing::WithParamInterface<UsageCase> {};

TEST_P(MskUsageTest, AnswersWithTheExitStatusAndMessage)
{
    ProgramOutcome result = Msk(GetParam().words);

    EXPECT_EQ(result.nStatus, GetParam().status);
    const std::string& output = GetParam().status == 0 ? result.out : result.err;
    EXPECT_NE(output.find(GetParam().message), std::string::npos) << result.out << result.err;
}

const std::string LEVEL_OUT_OF_RANGE =
    "msk: create: invalid level '13': expected 0 to " + std::to_string(msk::BlockEncoder::MAX_LEVEL);

INSTANTIATE_TEST_SUITE_P(CommandLines, MskUsageTest, testing::Values(
    UsageCase{{}, 2, "msk: missing verb"},
    UsageCase{{"pack", "tree"}, 2, "msk: unknown verb 'pack'"},
    UsageCase{{"list", "-x", "p.msk"}, 2, "msk: list: invalid option -- 'x'"},
    UsageCase{{"list", "--color", "p.msk"}, 2, "msk: list: unrecognized option '--color'"},
    UsageCase{{"test"}, 2, "msk: test: missing PKG"},
    UsageCase{{"test", "a.msk", "b.msk"}, 2, "msk: test: unexpected operand 'b.msk'"},
    UsageCase{{"create", "-l", "13", "tree"}, 2, LEVEL_OUT_OF_RANGE.c_str()},
    UsageCase{{"create", "-o"}, 2, "msk: create: option '--output' requires PKG"},
    UsageCase{{"create", "missing"}, 2, "msk: missing: cannot open: No such file or directory"},
    UsageCase{{"list", "missing.msk"}, 2, "msk: missing.msk: cannot open: No such file or directory"},
    UsageCase{{"test", "tree"}, 2, "msk: tree: cannot open: not a file"},
    UsageCase{{"extract", "-C", "missing", "p.msk"}, 2, "msk: missing: cannot open"},
    UsageCase{{"create", "tree"}, 2, "msk: tree: nothing written: the folder is empty"},
    UsageCase{{"create", "-o", "out", "tree"}, 2, "msk: out: cannot create: exists and is not a regular file"},
    UsageCase{{"--help"}, 0, "  extract   extract a package as the device does\n"},
    UsageCase{{"create", "--help"}, 0,
              "  -o, --output=PKG        write the package to PKG (default QAVApp.msk)\n"},
    UsageCase{{"list", "-h"}, 0, "Usage: msk list [--json] PKG\n"}));

}  // namespace
