// msk's inspection as a user scripts it: "-" for standard input and output, cat, list's
// patterns, diff, and create's attribute file.
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include <gtest/gtest.h>

#include "msk/PackageWriter.h"
#include "support/PackageImage.h"
#include "support/ProgramRun.h"
#include "support/TempFolder.h"
#include "UpdaterProcess.h"
#include "tools/TestedMsk.h"

namespace fs = std::filesystem;

namespace {

const std::string MSK = TestedMsk();

// Missing parent folders are made first, and a file already there is replaced. The stream is a
// temporary that closes at the end of its statement, so the bytes are on disk before a test starts
// msk. Binary mode keeps "\r\n" as given.
void WriteFile(const std::string& path, const std::string& data)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << data;
}

// A folder's path ends in a backslash, and its times stay unset: the Kind row of the diff cases
// sees them as 1601-01-01T00:00:00Z.
msk::EntrySource Folder(const std::u16string& path)
{
    msk::EntrySource folder;
    folder.path = path;
    folder.folder = true;
    folder.attributes = FILE_ATTRIBUTE_DIRECTORY;
    return folder;
}

// The three times count 100 ns steps from 1601, so 130000000000000000 is 13000000000 seconds,
// which msk prints as 2012-12-14T23:06:40Z. The diff rows spell that date out, so they change with
// this number.
msk::EntrySource File(const std::u16string& path, const std::string& data)
{
    msk::EntrySource file;
    file.path = path;
    file.data = data;
    file.attributes = FILE_ATTRIBUTE_ARCHIVE;
    file.creation = file.lastAccess = file.lastWrite = 130000000000000000ULL;
    return file;
}

// Two blocks and a bit: a file whose blocks follow one another.
std::string LongContents()
{
    std::string contents;
    // Rising numbers, "0 1 2 ...", make the text of one block differ from that of the next, so
    // blocks written twice or out of order would show. The result is the same at each call, which
    // lets a cat row name it as the expected output.
    for (size_t i = 0; contents.size() < 2 * BLOCK_SIZE + 100; ++i)
        contents += std::to_string(i) + " ";
    return contents;
}

std::vector<msk::EntrySource> Entries()
{
    return {Folder(u"APP\\"), File(u"APP\\long.bin", LongContents()), Folder(u"APP\\sub\\"),
            File(u"APP\\sub\\y.txt", "why"), File(u"APP\\x.ini", "abc"), File(u"readme", "read me"),
            Folder(u"APP\\config\\")};
}

class MskInspectTest : public testing::Test {
protected:
    // p.msk comes straight from the library and not from msk create, so the tests that read it do
    // not depend on that command. The 3 is the header's file count, passed separately from the
    // entries, of which four are files. The folder tree is what the create tests pack; its config
    // folder is empty on purpose, since create must list it too.
    void SetUp() override
    {
        m_dir = m_folder.Path();
        // An empty path would turn "/p.msk" into a file at the root of the host. A fatal failure
        // here also keeps gtest from running the test's body.
        ASSERT_FALSE(m_dir.empty());
        WriteFile(m_dir + "/p.msk", msk::BuildPackage(Entries(), 3));
        WriteFile(m_dir + "/tree/APP/x.ini", "abc");
        fs::create_directories(m_dir + "/tree/APP/config");
        WriteFile(m_dir + "/tree/APP/sub/y.sys", "why");
        WriteFile(m_dir + "/tree/APP/sub/z.sys", "zed");
    }

    // No shell comes between, so backslashes and wildcards reach msk as written. It runs in the
    // test's folder, which is why messages can be compared with bare names such as bad.msk. A
    // hanging msk gets a TERM after 20 seconds and a KILL 5 seconds later; timeout then ends with
    // a status that no case expects.
    ProgramOutcome Msk(const std::vector<std::string>& words, const std::string& input = "")
    {
        std::vector<std::string> argv = {"/usr/bin/timeout", "-k", "5", "20", MSK};
        argv.insert(argv.end(), words.begin(), words.end());
        return RunProgram(argv, m_dir, input);
    }

    // p.msk with the checksum of APP\x.ini's block spoiled, as bad.msk: what msk says of it.
    std::string WriteDamagedPackage()
    {
        std::string image = msk::BuildPackage(Entries(), 3);
        // Index 4 is the fifth record, APP\x.ini, which the message counts as entry 5. Its three
        // bytes fit in one block, hence index 0 below and "block 1" in the message.
        size_t record = ChainRecords(image)[4];
        size_t block = RecordBlocks(image, record)[0];
        // The checksum lies 4 bytes into the block. Only that field is changed, so the record
        // chain still leads to the entries after it. The message names the spoiled value first and
        // then the one msk works out, 0x9d3b, which belongs to this block: other contents for
        // x.ini would need another number here.
        Store32(image, block + 4, 0x1234);
        WriteFile(m_dir + "/bad.msk", image);
        // The offsets are taken from the image and not written as numbers, so they follow the
        // layout. The text ends with its newline, as msk prints it.
        return "msk: bad.msk: entry 5 \"APP\\x.ini\" at offset " + std::to_string(record) + ": block 1 at offset " +
               std::to_string(block) + ": checksum 0x1234, expected 0x9d3b\n";
    }

    // A shell line in the test's folder, msk's path in $MSK.
    ProgramOutcome Shell(const std::string& line)
    {
        // The shell line can use relative names, since it runs in the test's folder, and the time
        // limit covers the whole pipeline.
        return RunProgram({"/usr/bin/timeout", "-k", "5", "20", "/bin/sh", "-c", "MSK=" + MSK + "; " + line}, m_dir);
    }

    TempFolder m_folder{"msk-inspect"};
    std::string m_dir;
};

// ---- "-" -----------------------------------------------------------------------------------

struct StreamCase {
    // Becomes part of the gtest name through the lambda at the end of the list, so it must be
    // unique there and hold just letters, digits and underscores.
    const char* name;
    std::string line;               // for /bin/sh, in the test's folder
    // The shell reports the last command of a pipeline: in "create ... | wc -c" the 0 is that of
    // wc, although create fails.
    int nStatus;
    std::string out;                // how standard output starts
    // Compared whole, and shared by all programs of the line: an empty one means that none of them
    // may complain.
    std::string err;
};

class MskStandardStreamTest : public MskInspectTest, public testing::WithParamInterface<StreamCase> {};

TEST_P(MskStandardStreamTest, TakesTheStreamWhereAFileWouldBe)
{
    ProgramOutcome result = Shell(GetParam().line);

    EXPECT_EQ(result.nStatus, GetParam().nStatus) << result.err;
    // Just the start is compared, so that rows can stop before sizes and other details. An empty
    // expectation therefore accepts any output; such rows rest on the status, as with cmp, or on
    // standard error.
    EXPECT_EQ(result.out.substr(0, GetParam().out.size()), GetParam().out) << result.out;
    EXPECT_EQ(result.err, GetParam().err);
}

// Stops before the part that depends on sizes. The counts are those of Entries(), and "-" stands
// where the package's name would be.
const char OK_LINE[] = "msk: -: OK: 7 entries (3 folders, 4 files), ";

// With -o - the package itself takes standard output, so the names of -v have to go to standard
// error. The four bytes quoted for "echo hello" are "hell", 68 65 6C 6C. The last row shows that
// ./- is a plain file: just the bare "-" means the stream.
INSTANTIATE_TEST_SUITE_P(Lines, MskStandardStreamTest, testing::Values(
    StreamCase{"ListFromAPipe", "cat p.msk | $MSK list -", 0, "kind    attribs         size  last write", ""},
    StreamCase{"ListFromAFile", "$MSK list --json - < p.msk", 0, "{\"package\": \"-\", \"fileCount\": 3, \"entries\": [", ""},
    StreamCase{"TestFromAPipe", "cat p.msk | $MSK test -", 0, OK_LINE, ""},
    StreamCase{"CatFromAPipe", "cat p.msk | $MSK cat - APP/x.ini readme", 0, "abcread me", ""},
    StreamCase{"ExtractFromAPipe", "mkdir x && cat p.msk | $MSK extract -C x - && cat x/APP/x.ini", 0, "abc", ""},
    StreamCase{"CreateToAPipe", "$MSK create -o - tree | $MSK list -", 0, "kind    attribs", ""},
    StreamCase{"CreateToAPipeIsTheFilesBytes", "$MSK create -o f.msk tree && $MSK create -o - tree | cmp - f.msk", 0,
               "", ""},
    StreamCase{"CreateVerboseListsOnStandardError", "$MSK create -v -o - tree > s.msk", 0, "",
               "APP\\\nAPP\\config\\\nAPP\\sub\\\nAPP\\sub\\y.sys\nAPP\\sub\\z.sys\nAPP\\x.ini\n"},
    StreamCase{"CreateFailingWritesNothing", "$MSK create -o - tree/APP | wc -c", 0, "0\n",
               "msk: tree/APP: nothing written: tree/APP has no APP folder at its top: the device would delete its "
               "application and install nothing into it; pass the folder that holds APP (or --allow-no-app for a "
               "package meant to remove the application)\n"},
    StreamCase{"NotAPackage", "echo hello | $MSK test -", 1, "",
               "msk: -: not an update package (starts with 68 65 6C 6C)\n"},
    StreamCase{"NothingAtAll", "$MSK list - < /dev/null", 1, "",
               "msk: -: not an update package (starts with nothing)\n"},
    StreamCase{"AFileNamedDash", "cp p.msk ./- && $MSK test ./-", 0, "msk: ./-: OK", ""}),
    [](const testing::TestParamInfo<StreamCase>& info) { return info.param.name; });

// A package would garble a terminal, as tar and gzip refuse too.
TEST_F(MskInspectTest, CreateRefusesATerminalForStandardOutput)
{
    RunningProgram msk;
    // The word after the script is the shell's $0, so m_dir is $1 and msk's path $2. With exec msk
    // takes the shell's place, and the status waited for is its own.
    ASSERT_TRUE(msk.StartOnTerminal({"/bin/sh", "-c", "cd \"$1\" && exec \"$2\" create -o - tree", "sh", m_dir, MSK},
                                    80, 24));
    int nStatus = msk.Wait(15000);

    // Wait gives a raw wait status, in which the exit code may be read only after WIFEXITED has
    // held; a signal would end the test here.
    ASSERT_TRUE(WIFEXITED(nStatus)) << nStatus;
    EXPECT_EQ(WEXITSTATUS(nStatus), 2);
    // The message was written with a plain newline; the terminal turns it into "\r\n" on output.
    EXPECT_EQ(msk.Out(), "msk: -: cannot write: standard output is a terminal; redirect it or give -o PKG\r\n");
}

// ---- cat -----------------------------------------------------------------------------------

struct CatCase {
    const char* name;
    std::vector<std::string> paths;
    int nStatus;
    // Compared whole, unlike in the stream cases: cat must add nothing between entries or after
    // the last.
    std::string out;
    std::string err;
};

class MskCatTest : public MskInspectTest, public testing::WithParamInterface<CatCase> {};

TEST_P(MskCatTest, WritesTheEntriesAsTheDeviceWould)
{
    std::vector<std::string> words = {"cat", "p.msk"};
    words.insert(words.end(), GetParam().paths.begin(), GetParam().paths.end());

    ProgramOutcome result = Msk(words);

    EXPECT_EQ(result.nStatus, GetParam().nStatus);
    EXPECT_EQ(result.out, GetParam().out);
    EXPECT_EQ(result.err, GetParam().err);
}

// Output follows the command line and not the package: readme is the sixth entry, yet comes first
// when named first. A missing path gives status 1 but does not stop the paths after it, so "read
// me" still follows "abc". APP without its backslash finds the folder entry APP\.
INSTANTIATE_TEST_SUITE_P(Paths, MskCatTest, testing::Values(
    CatCase{"One", {"APP\\x.ini"}, 0, "abc", ""},
    CatCase{"NoCaseEitherSlash", {"app/X.INI"}, 0, "abc", ""},
    CatCase{"InTheOrderGiven", {"readme", "APP\\sub\\y.txt", "APP\\x.ini"}, 0, "read mewhyabc", ""},
    CatCase{"SeveralBlocks", {"APP\\long.bin"}, 0, LongContents(), ""},
    CatCase{"Missing", {"APP\\x.ini", "APP\\none", "readme"}, 1, "abcread me",
            "msk: p.msk: APP\\none: no such entry\n"},
    CatCase{"Folder", {"APP"}, 1, "",
            "msk: p.msk: entry 1 \"APP\\\" at offset 160: a folder, which has no contents\n"}),
    [](const testing::TestParamInfo<CatCase>& info) { return info.param.name; });

// The blocks are checked before the first byte goes out: a damaged entry writes nothing.
TEST_F(MskInspectTest, CatOfADamagedEntryWritesNothingAndSaysWhy)
{
    std::string message = WriteDamagedPackage();

    ProgramOutcome result = Msk({"cat", "bad.msk", "APP\\x.ini"});

    EXPECT_EQ(result.nStatus, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, message);
}

// -v names what the device's extraction wrote whole: the entries before the one it failed at.
TEST_F(MskInspectTest, ExtractVerboseNamesTheEntriesWrittenBeforeAFailure)
{
    std::string message = WriteDamagedPackage();
    // The target folder for -C, made before the run.
    fs::create_directories(m_dir + "/x");

    ProgramOutcome result = Msk({"extract", "-v", "-C", "x", "bad.msk"});

    EXPECT_EQ(result.nStatus, 1);
    // Entries 1 to 4. The damaged x.ini is entry 5, and neither it nor readme and config after it
    // may be named.
    EXPECT_EQ(result.out, "APP\\\nAPP\\long.bin\nAPP\\sub\\\nAPP\\sub\\y.txt\n");
    // rfind from position 0 tests for a prefix. The message's newline is cut off first, since
    // extract may go on after it on the same line.
    EXPECT_EQ(result.err.rfind(message.substr(0, message.size() - 1), 0), 0u) << result.err;
}

// ---- list's patterns -------------------------------------------------------------------------

struct PatternListCase {
    const char* name;
    std::vector<std::string> patterns;
    int nStatus;
    // Paths as JSON spells them, with each backslash doubled: APP\x.ini appears as APP\\x.ini,
    // which takes four backslashes in C++.
    std::vector<std::string> listed;
    std::string err;
};

class MskListPatternTest : public MskInspectTest, public testing::WithParamInterface<PatternListCase> {};

// Here a file "readme" lies beside the package: as an operand it would be a package.
TEST_P(MskListPatternTest, ListsTheEntriesThePatternsName)
{
    WriteFile(m_dir + "/readme", "a file of the host");
    std::vector<std::string> words = {"list", "--json", "p.msk"};
    words.insert(words.end(), GetParam().patterns.begin(), GetParam().patterns.end());

    ProgramOutcome result = Msk(words);

    EXPECT_EQ(result.nStatus, GetParam().nStatus);
    std::vector<std::string> listed;
    // Collects the paths in the order msk prints them. Starting the next search at + 1 leaves the
    // present match behind, or the loop would never end.
    for (size_t at = result.out.find("{\"path\": \""); at != std::string::npos;
         at = result.out.find("{\"path\": \"", at + 1)) {
        // The marker {"path": " is 10 characters long, so the path starts there and runs to the
        // next quote. Nothing is unescaped, which is why the expected paths keep their doubled
        // backslashes.
        size_t from = at + 10;
        listed.push_back(result.out.substr(from, result.out.find('"', from) - from));
    }
    EXPECT_EQ(listed, GetParam().listed) << result.out;
    EXPECT_EQ(result.err, GetParam().err);
}

// A folder's name brings its contents along, in any case and with either slash. Matches come in
// package order: long.bin is listed before x.ini although its pattern is given second. A pattern
// that names nothing gives status 1, but what the others matched is still listed.
INSTANTIATE_TEST_SUITE_P(Patterns, MskListPatternTest, testing::Values(
    PatternListCase{"Wildcards", {"APP\\*.ini"}, 0, {"APP\\\\x.ini"}, ""},
    PatternListCase{"FolderWithContents", {"app/SUB"}, 0, {"APP\\\\sub\\\\", "APP\\\\sub\\\\y.txt"}, ""},
    PatternListCase{"Several", {"APP\\x.ini", "APP\\?ong.*"}, 0, {"APP\\\\long.bin", "APP\\\\x.ini"}, ""},
    PatternListCase{"RootNamedAsSuch", {"\\readme"}, 0, {"readme"}, ""},
    PatternListCase{"OneNamesNothing", {"APP\\x.ini", "APP\\*.dll"}, 1, {"APP\\\\x.ini"},
                    "msk: p.msk: APP\\*.dll: no entry of that name\n"}),
    [](const testing::TestParamInfo<PatternListCase>& info) { return info.param.name; });

// ---- diff ----------------------------------------------------------------------------------

struct DiffCase {
    const char* name;
    // Edits a copy of Entries() before q.msk is built from it, so the old side, p.msk, stays the
    // same for all rows.
    std::function<void(std::vector<msk::EntrySource>& entries)> change;
    // The count in q.msk's header, against 3 in p.msk. It is independent of the entries, so a row
    // can change it alone.
    uint32_t fileCount;
    // 0 for packages that are alike, 1 for a difference. The three forms of output must agree on
    // it.
    int nStatus;
    std::string table;
    std::string json;               // in the JSON object
};

class MskDiffTest : public MskInspectTest, public testing::WithParamInterface<DiffCase> {};

TEST_P(MskDiffTest, NamesWhatChangedInEachField)
{
    std::vector<msk::EntrySource> entries = Entries();
    GetParam().change(entries);
    WriteFile(m_dir + "/q.msk", msk::BuildPackage(entries, GetParam().fileCount));

    ProgramOutcome table = Msk({"diff", "p.msk", "q.msk"});
    ProgramOutcome json = Msk({"diff", "--json", "p.msk", "q.msk"});
    ProgramOutcome quiet = Msk({"diff", "-q", "p.msk", "q.msk"});

    EXPECT_EQ(table.nStatus, GetParam().nStatus) << table.err;
    EXPECT_EQ(table.out, GetParam().table);
    EXPECT_EQ(json.nStatus, GetParam().nStatus);
    // A search within the output, so a row gives just the fields it is about; the table above is
    // compared whole and would show a field too many.
    EXPECT_NE(json.out.find(GetParam().json), std::string::npos) << json.out;
    EXPECT_EQ(quiet.nStatus, GetParam().nStatus);
    // With -q the status is the whole answer, even when the packages differ.
    EXPECT_EQ(quiet.out + quiet.err, "");
}

// Returns a reference into the vector, so that a row can assign through it; it holds as long as
// the vector is not resized. The path is compared exactly, case included, unlike in msk itself.
// The paths the rows ask for are all in Entries(), so the fallback below serves to give the
// function a result.
msk::EntrySource& Entry(std::vector<msk::EntrySource>& entries, const std::u16string& path)
{
    for (msk::EntrySource& entry : entries) {
        if (entry.path == path)
            return entry;
    }
    return entries.front();
}

INSTANTIATE_TEST_SUITE_P(Fields, MskDiffTest, testing::Values(
    DiffCase{"Same", [](std::vector<msk::EntrySource>&) {}, 3, 0, "", "{\"differ\": false, \"fileCount\": [3, 3], "
             "\"entries\": []}"},
    DiffCase{"Size", [](std::vector<msk::EntrySource>& e) { Entry(e, u"APP\\x.ini").data = "abcd"; }, 3, 1,
             "changed  APP\\x.ini: size 3 -> 4, contents\n", "\"size\": [3, 4], \"contents\": true"},
    DiffCase{"ContentsAlone", [](std::vector<msk::EntrySource>& e) { Entry(e, u"APP\\long.bin").data[9300] = '#'; },
             3, 1, "changed  APP\\long.bin: contents\n", "{\"path\": \"APP\\\\long.bin\", \"change\": \"changed\", "
             "\"contents\": true}"},
    DiffCase{"Attributes", [](std::vector<msk::EntrySource>& e) { Entry(e, u"APP\\x.ini").attributes = 0x22; }, 3, 1,
             "changed  APP\\x.ini: attributes 00000020 -> 00000022\n", "\"attributes\": [32, 34]"},
    DiffCase{"Creation", [](std::vector<msk::EntrySource>& e) { Entry(e, u"readme").creation += 10000000; }, 3, 1,
             "changed  readme: creation 2012-12-14T23:06:40Z -> 2012-12-14T23:06:41Z\n",
             "\"creation\": [\"2012-12-14T23:06:40Z\", \"2012-12-14T23:06:41Z\"]"},
    DiffCase{"LastAccess", [](std::vector<msk::EntrySource>& e) { Entry(e, u"readme").lastAccess += 1; }, 3, 1,
             "changed  readme: last access 2012-12-14T23:06:40Z -> 2012-12-14T23:06:40.0000001Z\n",
             "\"lastAccess\": ["},
    DiffCase{"LastWrite", [](std::vector<msk::EntrySource>& e) { Entry(e, u"readme").lastWrite -= 10000000; }, 3, 1,
             "changed  readme: last write 2012-12-14T23:06:40Z -> 2012-12-14T23:06:39Z\n", "\"lastWrite\": ["},
    DiffCase{"NameSpelling", [](std::vector<msk::EntrySource>& e) { Entry(e, u"readme").path = u"README"; }, 3, 1,
             "changed  README: name readme -> README\n", "\"name\": [\"readme\", \"README\"]"},
    DiffCase{"Kind", [](std::vector<msk::EntrySource>& e) { Entry(e, u"readme") = Folder(u"readme\\"); }, 3, 1,
             "changed  readme\\: kind file -> folder, size 7 -> 0, attributes 00000020 -> 00000010, creation "
             "2012-12-14T23:06:40Z -> 1601-01-01T00:00:00Z, last access 2012-12-14T23:06:40Z -> "
             "1601-01-01T00:00:00Z, last write 2012-12-14T23:06:40Z -> 1601-01-01T00:00:00Z\n",
             "\"folder\": [false, true]"},
    DiffCase{"AddedAndRemoved",
             [](std::vector<msk::EntrySource>& e) {
                 // The contents stay "why", but entries are paired by name alone, so this is a
                 // removal and an addition.
                 Entry(e, u"APP\\sub\\y.txt").path = u"APP\\sub\\z.txt";
             },
             3, 1, "removed  APP\\sub\\y.txt\nadded    APP\\sub\\z.txt\n",
             "{\"path\": \"APP\\\\sub\\\\y.txt\", \"change\": \"removed\"}, {\"path\": \"APP\\\\sub\\\\z.txt\", "
             "\"change\": \"added\"}"},
    DiffCase{"FileCount", [](std::vector<msk::EntrySource>&) {}, 2, 1, "changed  header: file count 3 -> 2\n",
             "\"fileCount\": [3, 2]"}),
    [](const testing::TestParamInfo<DiffCase>& info) { return info.param.name; });

// A block that cannot be decoded is trouble, as diff has it, not a difference.
TEST_F(MskInspectTest, DiffOfADamagedBlockIsTrouble)
{
    std::string message = WriteDamagedPackage();

    ProgramOutcome result = Msk({"diff", "p.msk", "bad.msk"});

    // Status 1 would claim a difference, so trouble has its own status, and the table stays empty.
    EXPECT_EQ(result.nStatus, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, message);
}

// ---- create --attributes -------------------------------------------------------------------

struct AttributeCase {
    const char* name;
    std::string file;
    int nStatus;
    // In the order of list, with the attributes as eight hex digits. Empty where create must
    // refuse, since a.msk then does not exist and list prints no rows.
    std::vector<std::string> listed;    // "attributes path" of each entry
    std::string err;
};

class MskAttributeFileTest : public MskInspectTest, public testing::WithParamInterface<AttributeCase> {};

TEST_P(MskAttributeFileTest, SetsTheBitsTheLinesName)
{
    // The text goes in unchanged, so a row can mix "\n" and "\r\n" line ends.
    WriteFile(m_dir + "/attributes.txt", GetParam().file);

    ProgramOutcome created = Msk({"create", "--attributes", "attributes.txt", "-o", "a.msk", "tree"});

    EXPECT_EQ(created.nStatus, GetParam().nStatus);
    EXPECT_EQ(created.err, GetParam().err);
    ProgramOutcome listed = Msk({"list", "a.msk"});
    std::vector<std::string> rows;
    std::istringstream lines(listed.out);
    std::string line;
    // Drops the heading; if list printed nothing, this fails and the loop below ends at once.
    std::getline(lines, line);
    // Stops at the first line that is not an entry. The kind column is 8 characters wide, so the
    // attributes are the 8 characters after it, and the path is what follows the last blank: paths
    // in the tree must hold no blanks.
    while (std::getline(lines, line) && (line.rfind("folder", 0) == 0 || line.rfind("file", 0) == 0))
        rows.push_back(line.substr(8, 8) + " " + line.substr(line.rfind(' ') + 1));
    EXPECT_EQ(rows, GetParam().listed);
}

INSTANTIATE_TEST_SUITE_P(Files, MskAttributeFileTest, testing::Values(
    AttributeCase{"SetAndCleared",
                  "# drivers\n"
                  "APP\\sub\\*.sys   hidden,system\n"
                  "\n"
                  "app/sub/z.sys  -archive,readonly\r\n"
                  "APP  hidden\n",
                  0,
                  {"00000012 APP\\", "00000010 APP\\config\\", "00000010 APP\\sub\\", "00000026 APP\\sub\\y.sys", "00000007 APP\\sub\\z.sys",
                   "00000020 APP\\x.ini"},
                  ""},
    AttributeCase{"UnknownAttribute", "APP\\x.ini hiden\n", 2, {},
                  "msk: attributes.txt: line 1: unknown attribute 'hiden' (readonly, hidden, system, archive, each "
                  "perhaps after '-')\n"},
    AttributeCase{"NamesNothing", "APP\\x.ini hidden\nAPP\\*.dll system\n", 2, {},
                  "msk: attributes.txt: line 2: APP\\*.dll names no entry of the tree; nothing written\n"},
    AttributeCase{"NoAttributes", "\n  APP\\x.ini\n", 2, {},
                  "msk: attributes.txt: line 2: expected PATTERN ATTRIBUTES\n"}),
    [](const testing::TestParamInfo<AttributeCase>& info) { return info.param.name; });

}  // namespace
