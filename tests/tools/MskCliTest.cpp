// msk as a user runs it: exit statuses, messages, and the files it leaves behind.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <algorithm>
#include <functional>
#include <random>
#include <sstream>

#include <gtest/gtest.h>

#include "msk/BlockEncoder.h"
#include "msk/PackageWriter.h"
#include "support/PackageImage.h"
#include "support/ProgramRun.h"
#include "support/TempFolder.h"
#include "tools/TestedMsk.h"

extern char** environ;

namespace {

// The bytes a file of one block takes in a package, its block header included, as the build's
// encoder makes them.
size_t OneBlockStored(const std::string& contents)
{
    std::string block;
    std::string error;
    msk::BlockEncoder(msk::WriteOptions().level).Encode(contents.data(), contents.size(), block, error);
    return block.size();
}

namespace fs = std::filesystem;

void WriteFile(const std::string& path, const std::string& data)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << data;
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

    // Runs build/bin/msk in the test's folder; a run that hangs is killed and exits 124.
    ProgramOutcome Msk(const std::vector<std::string>& words)
    {
        std::vector<std::string> argv = {"/usr/bin/timeout", "-k", "5", "20", TestedMsk()};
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
    RefusalCase{"DeviceName", [](const std::string& tree) { WriteFile(tree + "/APP/con.txt", ""); },
                "tree/APP/con.txt: name stands for the device CON, which Windows opens instead of a file"},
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
    EXPECT_NE(table.out.find("3 entries: 1 folder, 2 files, 3 bytes; the header counts 1 file inside APP"),
              std::string::npos) << table.out;
    EXPECT_EQ(json.nStatus, 0);
    EXPECT_EQ(json.out.rfind("{\"package\": \"out/p.msk\", \"fileCount\": 1, \"entries\": [", 0), 0u) << json.out;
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
               "msk: out/p.msk: OK: 2 entries (1 folder, 1 file), 3 bytes, 1 file inside APP"},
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
               "entry 2 \"..\\x.ini\" at offset 468: path has a component of dots alone"},
    DamageCase{"LeadingBackslash", [](std::string& image) { StorePath(image, 468, u"\\x.ini"); }, 1,
               "entry 2 \"\\x.ini\" at offset 468: path starts with a backslash"},
    DamageCase{"PathTooLong", [](std::string& image) { StorePath(image, 468, std::u16string(112, u'n')); }, 1,
               "at offset 468: path of 112 code units exceeds 111"},
    DamageCase{"CountOff", [](std::string& image) { Store32(image, 16, 2); }, 1,
               "header: dwFileCount 2, but 1 file lies inside APP"},
    // The rules create enforces on a tree, applied to the entries read.
    DamageCase{"CaseOnlyDifferentFolder", [](std::string& image) { StorePath(image, 468, u"app\\x.ini"); }, 1,
               "entry 2 \"app\\x.ini\" at offset 468: \"app\\\" differs only in case from \"APP\\\", made for "
               "entry 1 \"APP\\\" at offset 160, which the device cannot tell apart"},
    DamageCase{"FileWhereAFolderIs", [](std::string& image) { StorePath(image, 468, u"APP"); }, 1,
               "entry 2 \"APP\" at offset 468: \"APP\": a folder of that name is made for entry 1"},
    DamageCase{"FolderWithoutBackslash", [](std::string& image) { StorePath(image, 160, u"APP"); }, 1,
               "entry 1 \"APP\" at offset 160: a folder entry's path does not end with a backslash"},
    DamageCase{"TrailingDot", [](std::string& image) { StorePath(image, 468, u"APP\\x."); }, 1,
               "at offset 468: \"x.\": name ends in a space or a dot, which Windows drops"},
    DamageCase{"TrailingSpace", [](std::string& image) { StorePath(image, 160, u"APP \\"); }, 1,
               "at offset 160: \"APP \": name ends in a space or a dot, which Windows drops"},
    DamageCase{"DeviceName", [](std::string& image) { StorePath(image, 468, u"APP\\Con.ini"); }, 1,
               "\"Con.ini\": name stands for the device CON, which Windows opens instead of a file"},
    DamageCase{"WildcardInName", [](std::string& image) { StorePath(image, 468, u"APP\\x?.ini"); }, 1,
               "\"x?.ini\": name holds '?', which Windows forbids"},
    DamageCase{"LoneSurrogate", [](std::string& image) { StorePath(image, 468, u"APP\\x\xD800"); }, 1,
               "name holds the lone surrogate 0xD800, which is no character"}),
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
    // The package records the last write as the last access too.
    EXPECT_EQ(status.st_atim.tv_sec, 1500000000);
    EXPECT_EQ(status.st_atim.tv_nsec, 987654300);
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

INSTANTIATE_TEST_SUITE_P(Packages, MskExtractFailureTest, testing::Values(
    ExtractFailureCase{"FolderInTheWay", {FileSource(u"x.ini", "abc"), FileSource(u"y.ini", "def")},
                       [](std::string&, const std::string& dest) { fs::create_directories(dest + "/y.ini"); },
                       "msk: dest: y.ini is a folder where the package puts a file; nothing written"},
    ExtractFailureCase{"DamagedBlock", {FileSource(u"x.ini", "abc")},
                       [](std::string& image, const std::string&) { Store32(image, 160 + 308 + 4, 0x1234); },
                       "entry 1 \"x.ini\" at offset 160: block 1 at offset 468: checksum 0x1234, "
                       "expected 0x9d3b"},
    ExtractFailureCase{"ParentPath", {FileSource(u"x.ini", "abc")},
                       [](std::string& image, const std::string&) { StorePath(image, 160, u"..\\evil.ini"); },
                       "entry 1 \"..\\evil.ini\" at offset 160: path has a component of dots alone"},
    ExtractFailureCase{"DamagedBlockLeavesTheFileIncomplete", {FileSource(u"APP\\x.ini", "abc")},
                       [](std::string& image, const std::string&) { Store32(image, 160 + 308 + 4, 0x1234); },
                       "checksum 0x1234, expected 0x9d3b; dest/APP/x.ini is left incomplete"}),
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
    UsageCase{{"extract", "a.msk", "b.msk"}, 2, "msk: extract: unexpected operand 'b.msk'"},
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
              "  -o, --output=PKG        write the package to PKG (default QAVApp.msk; - for standard output)\n"},
    UsageCase{{"list", "-h"}, 0, "Usage: msk list [--json] PKG... [PATTERN]...\n"},
    UsageCase{{"cat", "p.msk"}, 2, "msk: cat: missing PATH"},
    UsageCase{{"diff", "a.msk", "b.msk", "c.msk"}, 2, "msk: diff: unexpected operand 'c.msk'"},
    UsageCase{{"diff", "--help"}, 0, "Usage: msk diff [--json] A B\n"},
    UsageCase{{"--version"}, 0, "msk 1.0.0\n"},
    UsageCase{{"-h"}, 0, "Usage: msk VERB [OPTION]... OPERAND...\n"},
    UsageCase{{"create", "-h"}, 0, "      --allow-no-app      allow a package with no file inside APP (it removes the application)\n"},
    UsageCase{{"test", "--help"}, 0, "      --allow-no-app      allow a package with no file inside APP (it removes the application)\n"},
    UsageCase{{"list", "--allow-no-app", "p.msk"}, 2, "msk: list: unrecognized option '--allow-no-app'"},
    UsageCase{{"test", "-qv", "p.msk"}, 2, "msk: test: --quiet and --verbose exclude each other"},
    UsageCase{{"extract", "-vx", "p.msk"}, 2, "msk: extract: invalid option -- 'x'"},
    UsageCase{{"list", "--quiet=yes", "p.msk"}, 2, "msk: list: option '--quiet' takes no value"},
    UsageCase{{"create", "--progress=sometimes", "tree"}, 2,
              "msk: create: invalid progress 'sometimes': expected auto, always or never"},
    UsageCase{{"extract", "--help"}, 0, "  -v, --verbose           print each entry's path once it is extracted\n"},
    UsageCase{{"list", "--help"}, 0, "      --progress=WHEN     progress bar on standard error: auto (default: a terminal"}));

// ---- packages that install nothing into APP ------------------------------------------------

struct NoAppCase {
    const char* name;
    std::function<void(const std::string& tree)> make;
    const char* refusal;        // of create; empty when the tree is packed without the option
};

class MskNoAppTest : public MskCliTest, public testing::WithParamInterface<NoAppCase> {};

TEST_P(MskNoAppTest, IsRefusedUnlessAllowedAndNeverPassesUnnoticed)
{
    GetParam().make(m_tree);
    bool refused = *GetParam().refusal != '\0';

    ProgramOutcome plain = Msk({"create", "-o", "out/p.msk", "tree"});
    EXPECT_EQ(plain.nStatus, refused ? 2 : 0) << plain.err;
    EXPECT_NE(plain.err.find(GetParam().refusal), std::string::npos) << plain.err;
    EXPECT_EQ(fs::exists(m_out + "/p.msk"), !refused);
    if (!refused)
        return;

    ASSERT_EQ(Msk({"create", "--allow-no-app", "-o", "out/p.msk", "tree"}).nStatus, 0);
    ProgramOutcome tested = Msk({"test", "out/p.msk"});
    ProgramOutcome allowed = Msk({"test", "--allow-no-app", "out/p.msk"});
    ProgramOutcome listed = Msk({"list", "out/p.msk"});
    const char* reason = "installs no file inside APP: the device would delete its application and install "
                         "nothing into it";
    EXPECT_EQ(tested.nStatus, 1);
    EXPECT_NE(tested.err.find(std::string("msk: out/p.msk: ") + reason + "; --allow-no-app accepts it"),
              std::string::npos) << tested.err;
    EXPECT_EQ(tested.out, "");
    EXPECT_EQ(allowed.nStatus, 0);
    EXPECT_NE(allowed.err.find(std::string("msk: out/p.msk: WARNING: ") + reason), std::string::npos)
        << allowed.err;
    EXPECT_NE(allowed.out.find("msk: out/p.msk: OK: "), std::string::npos) << allowed.out;
    EXPECT_EQ(listed.nStatus, 0);
    EXPECT_NE(listed.err.find(std::string("msk: out/p.msk: WARNING: ") + reason), std::string::npos)
        << listed.err;
}

INSTANTIATE_TEST_SUITE_P(Trees, MskNoAppTest, testing::Values(
    // The folder APP itself given instead of the folder that holds it.
    NoAppCase{"TheAppFolderItself",
              [](const std::string& tree) {
                  WriteFile(tree + "/QAVApp.exe", "exe");
                  WriteFile(tree + "/config/a.ini", "a");
              },
              "msk: tree: nothing written: tree has no APP folder at its top: the device would delete its "
              "application and install nothing into it; pass the folder that holds APP (or --allow-no-app "
              "for a package meant to remove the application)"},
    NoAppCase{"AppBelowTheTop", [](const std::string& tree) { WriteFile(tree + "/x/APP/a.exe", "exe"); },
              "tree has no APP folder at its top"},
    NoAppCase{"AFileNamedApp", [](const std::string& tree) { WriteFile(tree + "/APP", "exe"); },
              "tree has no APP folder at its top"},
    NoAppCase{"EmptyApp", [](const std::string& tree) { fs::create_directories(tree + "/APP"); },
              "msk: tree: nothing written: APP holds no file: the device would delete its application and "
              "install nothing into it; put the application's files below tree/APP"},
    NoAppCase{"AppOfEmptyFolders",
              [](const std::string& tree) {
                  fs::create_directories(tree + "/APP/config");
                  WriteFile(tree + "/other.txt", "x");
              },
              "APP holds no file"},
    NoAppCase{"AppInLowerCase", [](const std::string& tree) { WriteFile(tree + "/app/sub/a.exe", "exe"); }, ""}),
    [](const testing::TestParamInfo<NoAppCase>& info) { return info.param.name; });

// ---- reproducible bytes --------------------------------------------------------------------

void SetTimes(const std::string& path, struct timespec access, struct timespec write)
{
    struct timespec times[2] = {access, write};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

TEST_F(MskCliTest, GivesTheSameBytesWhoeverReadTheTreeLast)
{
    WriteFile(m_tree + "/APP/x.ini", "abc");
    WriteFile(m_tree + "/APP/config/big.bin", std::string(20000, 'b'));
    ASSERT_EQ(Msk({"create", "-o", "out/first.msk", "tree"}).nStatus, 0);

    // Reading moves the access times (whether the mount records them or not, they are moved here).
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(m_tree)) {
        if (entry.is_regular_file())
            ReadTextFile(entry.path());
        SetTimes(entry.path(), {2000000000, 5}, {0, UTIME_OMIT});
    }
    SetTimes(m_tree + "/APP", {2000000001, 0}, {0, UTIME_OMIT});
    ASSERT_EQ(Msk({"create", "-j", "1", "-o", "out/second.msk", "tree"}).nStatus, 0);

    std::string first = ReadTextFile(m_out + "/first.msk");
    EXPECT_FALSE(first.empty());
    EXPECT_TRUE(first == ReadTextFile(m_out + "/second.msk"));
}

struct EpochCase {
    const char* name;
    const char* epoch;
    int status;
    const char* shown;          // in the listing, or in the message when refused
};

class MskSourceDateEpochTest : public MskCliTest, public testing::WithParamInterface<EpochCase> {
protected:
    void TearDown() override { unsetenv("SOURCE_DATE_EPOCH"); }
};

// Every time of the tree is 2020-09-13T12:26:40Z (1600000000).
TEST_P(MskSourceDateEpochTest, RecordsNoTimeLaterThanIt)
{
    std::string file = m_tree + "/APP/x.ini";
    WriteFile(file, "abc");
    ASSERT_EQ(setxattr(file.c_str(), "user.ce.creation", "132444736000000000", 18, 0), 0);
    SetTimes(file, {1600000000, 0}, {1600000000, 0});
    SetTimes(m_tree + "/APP", {1600000000, 0}, {1600000000, 0});
    setenv("SOURCE_DATE_EPOCH", GetParam().epoch, 1);

    ProgramOutcome created = Msk({"create", "-o", "out/p.msk", "tree"});
    unsetenv("SOURCE_DATE_EPOCH");
    ProgramOutcome json = Msk({"list", "--json", "out/p.msk"});

    EXPECT_EQ(created.nStatus, GetParam().status);
    if (GetParam().status != 0) {
        EXPECT_NE(created.err.find(GetParam().shown), std::string::npos) << created.err;
        EXPECT_FALSE(fs::exists(m_out + "/p.msk"));
        return;
    }
    std::string time = GetParam().shown;
    EXPECT_NE(json.out.find("{\"path\": \"APP\\\\x.ini\", \"folder\": false, \"size\": 3, \"attributes\": 32, "
                            "\"offset\": 468, \"creation\": \"" + time + "\", \"lastAccess\": \"" + time +
                            "\", \"lastWrite\": \"" + time + "\""), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("\"lastWrite\": \"" + time + "\", \"stored\": " + std::to_string(OneBlockStored("abc")) + "}"),
              std::string::npos) << json.out;
}

INSTANTIATE_TEST_SUITE_P(Epochs, MskSourceDateEpochTest, testing::Values(
    EpochCase{"Earlier", "1000000000", 0, "2001-09-09T01:46:40Z"},
    EpochCase{"Equal", "1600000000", 0, "2020-09-13T12:26:40Z"},
    EpochCase{"Later", "1700000000", 0, "2020-09-13T12:26:40Z"},
    EpochCase{"Zero", "0", 0, "1970-01-01T00:00:00Z"},
    EpochCase{"NotANumber", "soon", 2, "msk: SOURCE_DATE_EPOCH: invalid value 'soon'"},
    EpochCase{"Negative", "-1", 2, "msk: SOURCE_DATE_EPOCH: invalid value '-1'"},
    EpochCase{"Empty", "", 2, "msk: SOURCE_DATE_EPOCH: invalid value ''"}),
    [](const testing::TestParamInfo<EpochCase>& info) { return info.param.name; });

// ---- several packages, JSON for scripts ------------------------------------------------------

class MskSeveralPackagesTest : public MskCliTest {
protected:
    void SetUp() override
    {
        MskCliTest::SetUp();
        msk::EntrySource folder;
        folder.path = u"APP\\";
        folder.folder = true;
        msk::EntrySource config = folder;
        config.path = u"APP\\config\\";
        WriteFile(m_out + "/good.msk", msk::BuildPackage({folder, config, FileSource(u"APP\\x.ini", "abc")}, 1));
        WriteFile(m_out + "/bad.msk", "not a package");
    }
};

TEST_F(MskSeveralPackagesTest, TestJudgesEachOnItsOwnWithALineEach)
{
    ProgramOutcome result = Msk({"test", "out/good.msk", "out/bad.msk", "out/missing.msk", "out/good.msk"});

    EXPECT_EQ(result.nStatus, 2);
    EXPECT_EQ(result.out, "msk: out/good.msk: OK: 3 entries (2 folders, 1 file), 3 bytes, 1 file inside APP\n"
                          "msk: out/good.msk: OK: 3 entries (2 folders, 1 file), 3 bytes, 1 file inside APP\n");
    EXPECT_EQ(result.err, "msk: out/bad.msk: not an update package (starts with 6E 6F 74 20)\n"
                          "msk: out/missing.msk: cannot open: No such file or directory\n");
    EXPECT_EQ(Msk({"test", "out/good.msk", "out/bad.msk"}).nStatus, 1);
    EXPECT_EQ(Msk({"test", "out/good.msk", "out/good.msk"}).nStatus, 0);
}

TEST_F(MskSeveralPackagesTest, ListGivesEachItsTableOrItsJsonLine)
{
    ProgramOutcome table = Msk({"list", "out/good.msk", "out/bad.msk", "out/good.msk"});
    ProgramOutcome json = Msk({"list", "--json", "out/good.msk", "out/bad.msk", "out/good.msk"});

    EXPECT_EQ(table.nStatus, 1);
    EXPECT_EQ(table.out.rfind("out/good.msk:\nkind ", 0), 0u) << table.out;
    EXPECT_NE(table.out.find("\n\nout/bad.msk:\n\nout/good.msk:\nkind "), std::string::npos) << table.out;
    EXPECT_EQ(json.nStatus, 1);
    std::string line = "{\"package\": \"out/good.msk\", \"fileCount\": 1, \"entries\": [{\"path\": \"APP\\\\\", "
                       "\"folder\": true, \"size\": 0, \"attributes\": 0, \"offset\": 160, ";
    EXPECT_EQ(json.out.rfind(line, 0), 0u) << json.out;
    // A package that cannot be read has its object too, with its error.
    size_t second = json.out.find('\n') + 1;
    std::string error = "{\"package\": \"out/bad.msk\", \"error\": \"out/bad.msk: not an update package";
    EXPECT_EQ(json.out.find(error, second), second) << json.out;
    size_t third = json.out.find('\n', second) + 1;
    EXPECT_EQ(json.out.find(line, third), third) << json.out;
    EXPECT_EQ(std::count(json.out.begin(), json.out.end(), '\n'), 3) << json.out;
    EXPECT_NE(json.err.find("msk: out/bad.msk: not an update package"), std::string::npos) << json.err;
}

TEST_F(MskSeveralPackagesTest, JsonGivesEachEntrysStoredBytesAndTheTotals)
{
    msk::EntrySource empty = FileSource(u"readme", "");
    std::string big(20000, 'z');
    WriteFile(m_out + "/p.msk", msk::BuildPackage({FileSource(u"APP\\x.ini", "abc"), empty,
                                                   FileSource(u"APP\\big.bin", big)}, 2));

    ProgramOutcome json = Msk({"list", "--json", "out/p.msk"});

    // Each file's stored bytes: its blocks with their 8-byte headers; an empty file has one block.
    size_t abcStored = OneBlockStored("abc");
    size_t emptyStored = OneBlockStored("");
    EXPECT_EQ(json.nStatus, 0);
    EXPECT_NE(json.out.find("\"path\": \"APP\\\\x.ini\""), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("\"stored\": " + std::to_string(abcStored) + "}, {\"path\": \"readme\""), std::string::npos)
        << json.out;
    EXPECT_NE(json.out.find("\"stored\": " + std::to_string(emptyStored) + "}, {\"path\": \"APP\\\\big.bin\""),
              std::string::npos) << json.out;
    std::string image = ReadTextFile(m_out + "/p.msk");
    size_t bigStored = image.size() - (468 + abcStored + 308 + emptyStored + 308);
    EXPECT_NE(json.out.find("\"stored\": " + std::to_string(bigStored) + "}], \"totals\": {\"entries\": 3, "
                            "\"folders\": 0, \"files\": 3, \"size\": 20003, \"stored\": " +
                            std::to_string(bigStored + abcStored + emptyStored) + ", \"filesInsideApp\": 2}, \"warnings\": ["),
              std::string::npos) << json.out;
}

TEST_F(MskSeveralPackagesTest, JsonOfABrokenChainIsNoHalfObject)
{
    std::string image = ReadTextFile(m_out + "/good.msk");
    Store32(image, 468 + 4, 400);
    WriteFile(m_out + "/broken.msk", image);

    ProgramOutcome json = Msk({"list", "--json", "out/broken.msk"});

    // Not a half listing: the object of a package that cannot be listed holds its error alone.
    EXPECT_EQ(json.nStatus, 1);
    EXPECT_EQ(json.out.rfind("{\"package\": \"out/broken.msk\", \"error\": \"out/broken.msk: entry 2 \\\"APP\\\\config\\\\\\\" "
                             "at offset 468: lSelf 400, expected 468\"}\n", 0), 0u) << json.out;
    EXPECT_EQ(std::count(json.out.begin(), json.out.end(), '\n'), 1) << json.out;
    EXPECT_NE(json.err.find("lSelf 400, expected 468"), std::string::npos) << json.err;
}

// ---- extract into a folder that holds something ------------------------------------------

struct ExistingCase {
    const char* name;
    std::function<void(const std::string& dest)> prepare;
    std::vector<std::string> options;
    int status;
    const char* message;        // in standard error; empty: none
    std::function<void(const std::string& dest)> check;
};

class MskExtractExistingTest : public MskCliTest, public testing::WithParamInterface<ExistingCase> {};

// The package: APP\, APP\x.ini "new", APP\sub\y.bin "yyy".
TEST_P(MskExtractExistingTest, RefusesBeforeWritingOrReplacesOrKeeps)
{
    msk::EntrySource folder;
    folder.path = u"APP\\";
    folder.folder = true;
    WriteFile(m_out + "/p.msk", msk::BuildPackage({folder, FileSource(u"APP\\x.ini", "new"),
                                                   FileSource(u"APP\\sub\\y.bin", "yyy")}, 2));
    std::string dest = m_dir + "/dest";
    fs::create_directories(dest);
    fs::create_directories(m_dir + "/outside");
    GetParam().prepare(dest);
    std::vector<std::string> words = {"extract", "-C", "dest"};
    words.insert(words.end(), GetParam().options.begin(), GetParam().options.end());
    words.push_back("out/p.msk");

    ProgramOutcome result = Msk(words);

    EXPECT_EQ(result.nStatus, GetParam().status) << result.err;
    EXPECT_NE(result.err.find(GetParam().message), std::string::npos) << result.err;
    GetParam().check(dest);
    std::vector<std::string> beside;
    for (const fs::directory_entry& entry : fs::directory_iterator(m_dir))
        beside.push_back(entry.path().filename());
    std::sort(beside.begin(), beside.end());
    EXPECT_EQ(beside, (std::vector<std::string>{"dest", "out", "outside", "tree"}));
}

void OldFile(const std::string& dest)
{
    WriteFile(dest + "/APP/x.ini", "old");
    chmod((dest + "/APP/x.ini").c_str(), 0444);
}

void HasOldFileAlone(const std::string& dest)
{
    EXPECT_EQ(ReadTextFile(dest + "/APP/x.ini"), "old");
    EXPECT_FALSE(fs::exists(dest + "/APP/sub"));
}

void HasThePackage(const std::string& dest)
{
    EXPECT_EQ(ReadTextFile(dest + "/APP/x.ini"), "new");
    EXPECT_EQ(ReadTextFile(dest + "/APP/sub/y.bin"), "yyy");
}

void Nothing(const std::string&) {}

// A link planted in the target points here; nothing may reach it.
void LinkedApp(const std::string& dest)
{
    std::string outside = fs::path(dest).parent_path() / "outside";
    WriteFile(outside + "/x.ini", "outside");
    fs::create_symlink(outside, dest + "/APP");
}

void OutsideUntouched(const std::string& dest)
{
    std::string outside = fs::path(dest).parent_path() / "outside";
    EXPECT_EQ(ReadTextFile(outside + "/x.ini"), "outside");
    EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 1);
}

INSTANTIATE_TEST_SUITE_P(Targets, MskExtractExistingTest, testing::Values(
    ExistingCase{"Empty", Nothing, {}, 0, "", HasThePackage},
    ExistingCase{"FoldersAlone",
                 [](const std::string& dest) {
                     fs::create_directories(dest + "/app/Sub");
                     WriteFile(dest + "/app/other", "mine");
                 },
                 {}, 0, "",
                 [](const std::string& dest) {
                     EXPECT_EQ(ReadTextFile(dest + "/app/x.ini"), "new");
                     EXPECT_EQ(ReadTextFile(dest + "/app/Sub/y.bin"), "yyy");
                     EXPECT_EQ(ReadTextFile(dest + "/app/other"), "mine");
                 }},
    ExistingCase{"FileExists", OldFile, {}, 1,
                 "msk: dest: APP\\x.ini already exists; nothing written: --overwrite replaces what exists, "
                 "--keep keeps it\n",
                 HasOldFileAlone},
    ExistingCase{"FilesExistInOtherCase",
                 [](const std::string& dest) {
                     WriteFile(dest + "/app/X.INI", "old");
                     WriteFile(dest + "/app/SUB/y.bin", "old");
                 },
                 {}, 1, "msk: dest: APP\\x.ini already exists (and 1 other in the way); nothing written",
                 [](const std::string& dest) { EXPECT_EQ(ReadTextFile(dest + "/app/SUB/y.bin"), "old"); }},
    ExistingCase{"FileWhereAFolderGoes", [](const std::string& dest) { WriteFile(dest + "/APP", "old"); }, {}, 1,
                 "msk: dest: APP is a file where the package puts a folder; nothing written",
                 [](const std::string& dest) { EXPECT_EQ(ReadTextFile(dest + "/APP"), "old"); }},
    ExistingCase{"FolderWhereAFileGoes",
                 [](const std::string& dest) { fs::create_directories(dest + "/APP/x.ini"); }, {"--overwrite"}, 1,
                 "msk: dest: APP\\x.ini is a folder where the package puts a file; nothing written\n",
                 [](const std::string& dest) { EXPECT_FALSE(fs::exists(dest + "/APP/sub")); }},
    ExistingCase{"OverwriteReplacesReadOnlyFiles", OldFile, {"--overwrite"}, 0, "", HasThePackage},
    ExistingCase{"OverwriteReplacesAFileWhereAFolderGoes",
                 [](const std::string& dest) { WriteFile(dest + "/APP", "old"); }, {"--overwrite"}, 0, "",
                 HasThePackage},
    ExistingCase{"KeepSkipsExistingFiles", OldFile, {"--keep"}, 0, "",
                 [](const std::string& dest) {
                     EXPECT_EQ(ReadTextFile(dest + "/APP/x.ini"), "old");
                     EXPECT_EQ(ReadTextFile(dest + "/APP/sub/y.bin"), "yyy");
                 }},
    ExistingCase{"KeepCannotKeepAFileWhereAFolderGoes",
                 [](const std::string& dest) { WriteFile(dest + "/APP/sub", "old"); }, {"--keep"}, 1,
                 "msk: dest: APP\\sub is a file where the package puts a folder; nothing written: --overwrite "
                 "replaces it\n",
                 [](const std::string& dest) { EXPECT_FALSE(fs::exists(dest + "/APP/x.ini")); }},
    ExistingCase{"BothOptions", OldFile, {"--keep", "--overwrite"}, 2,
                 "msk: extract: --overwrite and --keep exclude each other", HasOldFileAlone},
    ExistingCase{"LinkInTheWay", LinkedApp, {}, 1, "msk: dest: APP is a file where the package puts a folder",
                 OutsideUntouched},
    ExistingCase{"OverwriteRemovesTheLinkItself", LinkedApp, {"--overwrite"}, 0, "",
                 [](const std::string& dest) {
                     OutsideUntouched(dest);
                     EXPECT_FALSE(fs::is_symlink(dest + "/APP"));
                     HasThePackage(dest);
                 }}),
    [](const testing::TestParamInfo<ExistingCase>& info) { return info.param.name; });

TEST_F(MskCliTest, ExtractRefusesAFolderAnotherExtractionHolds)
{
    WriteFile(m_out + "/p.msk", msk::BuildPackage({FileSource(u"APP\\x.ini", "abc")}, 1));
    fs::create_directories(m_dir + "/dest");
    int held = open((m_dir + "/dest").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);

    ProgramOutcome second = Msk({"extract", "-C", "dest", "out/p.msk"});
    close(held);
    ProgramOutcome after = Msk({"extract", "-C", "dest", "out/p.msk"});

    EXPECT_EQ(second.nStatus, 2);
    EXPECT_EQ(second.err, "msk: dest: another msk extract is extracting into this folder; try again when it "
                          "has ended\n");
    EXPECT_EQ(after.nStatus, 0) << after.err;
    EXPECT_EQ(ReadTextFile(m_dir + "/dest/APP/x.ini"), "abc");
}

// Empty components name nothing: the device installs APP\\x.ini as APP\x.ini, and an empty
// folder path creates nothing.
TEST_F(MskCliTest, ExtractTakesEmptyPathComponents)
{
    msk::EntrySource root;
    root.folder = true;
    msk::EntrySource sub;
    sub.path = u"APP\\\\sub\\\\";
    sub.folder = true;
    WriteFile(m_out + "/p.msk", msk::BuildPackage({root, FileSource(u"APP\\\\x.ini", "abc"), sub,
                                                   FileSource(u"APP\\sub\\\\y.ini", "def")}, 2));
    fs::create_directories(m_dir + "/dest");

    ProgramOutcome tested = Msk({"test", "out/p.msk"});
    ProgramOutcome result = Msk({"extract", "-C", "dest", "out/p.msk"});

    EXPECT_EQ(tested.nStatus, 0) << tested.err;
    EXPECT_EQ(result.nStatus, 0) << result.err;
    EXPECT_EQ(ReadTextFile(m_dir + "/dest/APP/x.ini"), "abc");
    EXPECT_EQ(ReadTextFile(m_dir + "/dest/APP/sub/y.ini"), "def");
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(m_dir + "/dest"))
        names.push_back(fs::relative(entry.path(), m_dir + "/dest"));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"APP", "APP/sub", "APP/sub/y.ini", "APP/x.ini"}));
}

// ---- special files and killed runs --------------------------------------------------------

class MskFifoTest : public MskCliTest, public testing::WithParamInterface<UsageCase> {
protected:
    void SetUp() override
    {
        MskCliTest::SetUp();
        ASSERT_EQ(mkfifo((m_dir + "/pipe").c_str(), 0600), 0);
        WriteFile(m_tree + "/APP/x.ini", "abc");
    }
};

// Nobody writes to the FIFO: an open that waited for a writer would hang until the time limit.
TEST_P(MskFifoTest, IsRefusedWithoutBlocking)
{
    ProgramOutcome result = Msk(GetParam().words);

    EXPECT_EQ(result.nStatus, GetParam().status);
    EXPECT_NE(result.err.find(GetParam().message), std::string::npos) << result.err;
}

INSTANTIATE_TEST_SUITE_P(CommandLines, MskFifoTest, testing::Values(
    UsageCase{{"list", "pipe"}, 2, "msk: pipe: cannot open: not a regular file but a FIFO\n"},
    UsageCase{{"list", "--json", "pipe"}, 2, "msk: pipe: cannot open: not a regular file but a FIFO\n"},
    UsageCase{{"test", "pipe"}, 2, "msk: pipe: cannot open: not a regular file but a FIFO\n"},
    UsageCase{{"extract", "-C", "out", "pipe"}, 2, "msk: pipe: cannot open: not a regular file but a FIFO\n"},
    UsageCase{{"extract", "-C", "pipe", "p.msk"}, 2, "msk: pipe: cannot open: Not a directory\n"},
    UsageCase{{"create", "-o", "pipe", "tree"}, 2, "msk: pipe: cannot create: exists and is not a regular file"}));

// Whether the process has a file open in the folder, named or not ("/dir/#123 (deleted)").
bool HoldsAFileBelow(pid_t pid, const std::string& dir)
{
    std::error_code error;
    for (const fs::directory_entry& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        std::string target = fs::read_symlink(fd.path(), error).string();
        if (target.rfind(dir + "/", 0) == 0)
            return true;
    }
    return false;
}

// create of 24 MB of noise into out/p.msk, which takes long enough to be caught at it; -1 when it
// cannot start.
pid_t StartLargeCreate(const std::string& tree, const std::string& out)
{
    std::mt19937 random(7);
    std::string noise(24 << 20, '\0');
    for (char& ch : noise)
        ch = char(random());
    WriteFile(tree + "/APP/noise.bin", noise);
    std::string msk = TestedMsk();
    std::vector<std::string> words = {msk, "create", "-j", "1", "-o", out + "/p.msk", tree};
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(&word[0]);
    argv.push_back(nullptr);
    pid_t pid = -1;
    return posix_spawn(&pid, msk.c_str(), nullptr, nullptr, argv.data(), environ) == 0 ? pid : -1;
}

// The package is written without a name until it is complete, so a killed run leaves nothing.
TEST_F(MskCliTest, CreateKilledMidwayLeavesNothingBehind)
{
    pid_t pid = StartLargeCreate(m_tree, m_out);
    ASSERT_GT(pid, 0);

    // Killed the moment it holds its output open, long before it can have packed 24 MB.
    bool seen = false;
    bool holding = false;
    for (int i = 0; i < 5000 && !holding; ++i) {
        holding = HoldsAFileBelow(pid, m_out);
        seen = seen || !fs::is_empty(m_out);
        if (!holding)
            usleep(1000);
    }
    int status = 0;
    bool running = waitpid(pid, &status, WNOHANG) == 0;
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);

    EXPECT_TRUE(holding);
    EXPECT_TRUE(running);
    EXPECT_FALSE(seen);
    EXPECT_TRUE(fs::is_empty(m_out));
}

// Ctrl+C on a terminal (SIGINT; Wine hands it to a Windows program as CTRL_C_EVENT) ends the run,
// and what it was writing goes with it, named or not.
TEST_F(MskCliTest, CreateInterruptedLeavesNothingBehind)
{
    pid_t pid = StartLargeCreate(m_tree, m_out);
    ASSERT_GT(pid, 0);

    bool writing = false;
    for (int i = 0; i < 5000 && !writing; ++i) {
        writing = HoldsAFileBelow(pid, m_out) || !fs::is_empty(m_out);
        if (!writing)
            usleep(1000);
    }
    int status = 0;
    bool running = waitpid(pid, &status, WNOHANG) == 0;
    kill(pid, SIGINT);
    pid_t ended = 0;
    for (int i = 0; i < 10000 && ended == 0; ++i) {
        ended = waitpid(pid, &status, WNOHANG);
        if (ended == 0)
            usleep(1000);
    }
    if (ended == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }

    EXPECT_TRUE(writing);
    EXPECT_TRUE(running);
    EXPECT_EQ(ended, pid) << "still running 10 s after the interrupt";
    EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(fs::is_empty(m_out));
}


// ---- the package's digest, JSON verdicts ---------------------------------------------------

class MskDigestTest : public MskCliTest {
protected:
    void SetUp() override
    {
        MskCliTest::SetUp();
        WriteFile(m_tree + "/APP/config/x.ini", "abc");
        ASSERT_EQ(Msk({"create", "-o", "out/p.msk", "tree"}).nStatus, 0);
    }

    ProgramOutcome Sha256Check()
    {
        return RunProgram({"/usr/bin/timeout", "20", "sha256sum", "-c", "p.msk.sha256"}, m_out);
    }
};

TEST_F(MskDigestTest, StandardToolsAndTestCheckTheWholePackage)
{
    ProgramOutcome checked = Sha256Check();
    ProgramOutcome tested = Msk({"test", "out/p.msk"});

    EXPECT_EQ(checked.nStatus, 0) << checked.out << checked.err;
    EXPECT_EQ(checked.out, "p.msk: OK\n");
    EXPECT_EQ(tested.nStatus, 0) << tested.err;
    EXPECT_NE(tested.out.find(", SHA-256 digest as out/p.msk.sha256 says\n"), std::string::npos) << tested.out;
}

// A path unit flipped on the card breaks no rule of the format: only the digest shows it.
TEST_F(MskDigestTest, AFlippedPathByteFailsBothChecks)
{
    std::string image = ReadTextFile(m_out + "/p.msk");
    size_t at = image.find(std::string("x\0.\0i\0n\0i", 9));
    ASSERT_NE(at, std::string::npos);
    image[at] = 'y';
    WriteFile(m_out + "/p.msk", image);

    ProgramOutcome checked = Sha256Check();
    ProgramOutcome tested = Msk({"test", "out/p.msk"});
    ProgramOutcome elsewhere = Msk({"test", "--digest", "out/missing.sha256", "out/p.msk"});

    EXPECT_EQ(checked.nStatus, 1);
    EXPECT_EQ(tested.nStatus, 1);
    EXPECT_NE(tested.err.find("msk: out/p.msk: SHA-256 digest "), std::string::npos) << tested.err;
    EXPECT_NE(tested.err.find(", but out/p.msk.sha256 says "), std::string::npos) << tested.err;
    EXPECT_EQ(elsewhere.nStatus, 2);
    EXPECT_NE(elsewhere.err.find("msk: out/missing.sha256: cannot open"), std::string::npos) << elsewhere.err;
}

// The digest is taken beside the check when the check shows nothing as it goes, and before it
// when it lists the entries or draws a bar: the verdicts are the same, on a package long enough
// that the digest's thread reads it in several pieces.
TEST_F(MskDigestTest, TheVerdictIsTheSameWithTheDigestTakenBesideTheCheckOrBeforeIt)
{
    std::string noise(3 << 20, '\0');
    uint32_t seed = 7;
    for (char& ch : noise) {
        seed = seed * 1103515245u + 12345u;
        ch = char(seed >> 24);
    }
    WriteFile(m_tree + "/APP/bin/noise.bin", noise);
    ASSERT_EQ(Msk({"create", "-o", "out/p.msk", "tree"}).nStatus, 0);
    std::string sound = ReadTextFile(m_out + "/p.msk");
    std::string path = sound;
    size_t at = path.find(std::string("x\0.\0i\0n\0i", 9));
    ASSERT_NE(at, std::string::npos);
    path[at] = 'y';
    std::string block = sound;
    block[sound.size() - 2000] ^= 0x40;
    struct Row { const char* name; const std::string& image; int nStatus; const char* said; };
    const Row rows[] = {
        {"sound", sound, 0, ""},
        {"path", path, 1, ", but out/p.msk.sha256 says "},
        {"block", block, 1, "; the SHA-256 digest differs from out/p.msk.sha256\n"},
    };
    for (const Row& row : rows) {
        WriteFile(m_out + "/p.msk", row.image);
        ProgramOutcome beside = Msk({"test", "out/p.msk"});
        ProgramOutcome listed = Msk({"test", "-v", "out/p.msk"});
        ProgramOutcome drawn = Msk({"test", "--progress", "always", "out/p.msk"});
        EXPECT_EQ(beside.nStatus, row.nStatus) << row.name << ": " << beside.err;
        EXPECT_NE(beside.err.find(row.said), std::string::npos) << row.name << ": " << beside.err;
        EXPECT_EQ(listed.nStatus, beside.nStatus) << row.name;
        EXPECT_EQ(listed.err, beside.err) << row.name;
        EXPECT_EQ(drawn.nStatus, beside.nStatus) << row.name;
        // The bar is drawn over and taken away before the verdict.
        ASSERT_GE(drawn.err.size(), beside.err.size()) << row.name;
        EXPECT_EQ(drawn.err.substr(drawn.err.size() - beside.err.size()), beside.err) << row.name;
        EXPECT_NE(drawn.err.find("testing"), std::string::npos) << row.name;
        EXPECT_EQ(drawn.out, beside.out) << row.name;
    }
}

TEST_F(MskCliTest, TestJsonGivesEachPackageAnObjectWithItsFailureAndWarnings)
{
    msk::EntrySource folder;
    folder.path = u"APP\\";
    folder.folder = true;
    WriteFile(m_out + "/good.msk", msk::BuildPackage({folder, FileSource(u"APP\\x.ini", "abc")}, 1));
    WriteFile(m_out + "/case.msk", msk::BuildPackage({folder, FileSource(u"APP\\a", "1"), FileSource(u"APP\\A", "2")}, 2));

    ProgramOutcome json = Msk({"test", "--json", "out/good.msk", "out/case.msk", "out/missing.msk"});
    ProgramOutcome strict = Msk({"test", "--strict", "out/good.msk"});

    EXPECT_EQ(json.nStatus, 2);
    EXPECT_EQ(json.err, "");
    std::istringstream lines(json.out);
    std::string good, clash, missing;
    std::getline(lines, good);
    std::getline(lines, clash);
    std::getline(lines, missing);
    EXPECT_EQ(good, "{\"path\": \"out/good.msk\", \"ok\": true, \"status\": 0, \"failure\": null, \"warnings\": "
                    "[{\"entry\": null, \"path\": null, \"offset\": null, \"reason\": \"no APP\\\\config folder: the "
                    "device cannot copy FactoryConfig.xml into it, and says nothing\"}], \"digest\": null, "
                    "\"totals\": {\"entries\": 2, \"folders\": 1, \"files\": 1, \"bytes\": 3, \"filesInsideApp\": 1}}");
    std::string third = std::to_string(468 + 308 + OneBlockStored("1"));
    EXPECT_EQ(clash.rfind("{\"path\": \"out/case.msk\", \"ok\": false, \"status\": 1, \"failure\": {\"entry\": 3, "
                          "\"path\": \"APP\\\\A\", \"offset\": " + third + ", \"reason\": \"\\\"APP\\\\A\\\" differs only in case "
                          "from \\\"APP\\\\a\\\"", 0), 0u) << clash;
    EXPECT_EQ(missing.rfind("{\"path\": \"out/missing.msk\", \"ok\": false, \"status\": 2, \"failure\": {\"entry\": "
                            "null, \"path\": null, \"offset\": null, \"reason\": null, \"message\": \"out/missing.msk: "
                            "cannot open: No such file or directory\"}", 0), 0u) << missing;
    EXPECT_EQ(strict.nStatus, 1);
    EXPECT_NE(strict.err.find("msk: out/good.msk: fails under --strict: 1 warning\n"), std::string::npos) << strict.err;
}

}  // namespace
