// Extraction of every entry below a destination root: folders, files, attributes, times, and
// the refusals that keep a hostile package inside the root.
#include <string>

#include "package/PackageFixture.h"

namespace {

const DWORD DIRECTORY = FILE_ATTRIBUTE_DIRECTORY;
const DWORD HIDDEN = FILE_ATTRIBUTE_HIDDEN;
const DWORD ABSENT = INVALID_FILE_ATTRIBUTES;

std::u16string Units(size_t count, char16_t unit)
{
    return std::u16string(count, unit);
}

TEST_F(PackageTest, ExtractsFoldersAndFilesBelowTheRoot)
{
    std::string big = Noise(2 * BLOCK_SIZE + 100);
    EXPECT_EQ(Extract(BuildImage({FolderEntry(u"APP\\"), FileEntry(u"APP\\x.ini", "abc"),
                                  FileEntry(u"APP\\sub\\big.bin", big), FileEntry(u"empty", "")})),
              1);
    EXPECT_EQ(ReadHostFile("\\ResidentFlash2\\APP\\x.ini"), "abc");
    EXPECT_EQ(ReadHostFile("\\ResidentFlash2\\APP\\sub\\big.bin"), big);
    EXPECT_TRUE(HostExists("\\ResidentFlash2\\empty"));
    EXPECT_EQ(ReadHostFile("\\ResidentFlash2\\empty"), "");
}

TEST_F(PackageTest, RefusesWithoutRootOrOpenPackage)
{
    PutPackage(BuildImage({FileEntry(u"x.ini", "abc")}));
    CPackageReader reader(nullptr);
    EXPECT_EQ(reader.ExtractAll(ROOT), 0);
    ASSERT_EQ(reader.Open(PACKAGE_PATH16), 1);
    EXPECT_EQ(reader.ExtractAll(nullptr), 0);
    EXPECT_EQ(reader.ExtractEntry(nullptr), 0);
    reader.Close();
    EXPECT_EQ(ListHostFolder("\\"), std::vector<std::string>{"SDMMC"});
}

TEST_F(PackageTest, EmptyPackageIsRefusedAfterTheRootFolders)
{
    EXPECT_EQ(Extract(BuildImage({})), 0);
    EXPECT_TRUE(HostExists("\\ResidentFlash2"));
    EXPECT_TRUE(ListHostFolder("\\ResidentFlash2").empty());
}

// ---- Root ---------------------------------------------------------------------------------

struct RootCase {
    const char* name;
    std::u16string root;
    std::string hostFolder;     // where x.ini lands
};

class RootTest : public PackageTest, public testing::WithParamInterface<RootCase> {};

TEST_P(RootTest, CreatesTheRootFoldersAndExtractsBelowThem)
{
    EXPECT_EQ(Extract(BuildImage({FileEntry(u"x.ini", "abc")}), GetParam().root.c_str()), 1);
    EXPECT_EQ(ReadHostFile(GetParam().hostFolder + "\\x.ini"), "abc");
}

INSTANTIATE_TEST_SUITE_P(Values, RootTest, testing::Values(
    RootCase{"FinalBackslash", u"\\ResidentFlash2\\", "\\ResidentFlash2"},
    RootCase{"NoFinalBackslash", u"\\ResidentFlash2", "\\ResidentFlash2"},
    RootCase{"Nested", u"\\a\\b\\c", "\\a\\b\\c"},
    RootCase{"DeviceRoot", u"\\", ""}),
    [](const testing::TestParamInfo<RootCase>& info) { return info.param.name; });

struct RootLimitCase {
    const char* name;
    std::u16string root;
    bool bAccepted;
};

class RootLimitTest : public PackageTest, public testing::WithParamInterface<RootLimitCase> {};

// An accepted root is created even though no entry then fits behind it.
TEST_P(RootLimitTest, RefusesARootTheBufferCannotHold)
{
    EXPECT_EQ(Extract(BuildImage({FileEntry(u"x", "abc")}), GetParam().root.c_str()), 0);
    std::vector<std::string> expected{"SDMMC"};
    if (GetParam().bAccepted)
        expected.push_back(std::string(125, 'r'));
    EXPECT_EQ(ListHostFolder("\\"), expected);
}

INSTANTIATE_TEST_SUITE_P(Values, RootLimitTest, testing::Values(
    RootLimitCase{"Units126", u"\\" + Units(125, u'r'), true},
    RootLimitCase{"Units127WithBackslash", u"\\" + Units(125, u'r') + u"\\", true},
    RootLimitCase{"Units127", u"\\" + Units(126, u'r'), false},
    RootLimitCase{"Units128WithBackslash", u"\\" + Units(126, u'r') + u"\\", false},
    RootLimitCase{"Empty", u"", false}),
    [](const testing::TestParamInfo<RootLimitCase>& info) { return info.param.name; });

TEST_F(PackageTest, RootAndPathFillTheTargetBufferExactly)
{
    // The root \R\ has 3 units: a path of 124 fills the 127 units, one more is refused.
    std::u16string fits = u"A\\" + Units(122, u'f');
    std::u16string tooLong = u"B\\" + Units(123, u'f');
    EXPECT_EQ(Extract(BuildImage({FileEntry(fits, "abc")}), u"\\R\\"), 1);
    EXPECT_EQ(ReadHostFile("\\R\\" + U8(fits)), "abc");
    EXPECT_EQ(Extract(BuildImage({FileEntry(tooLong, "abc")}), u"\\R\\"), 0);
    EXPECT_FALSE(HostExists("\\R\\B"));
}

// ---- Folders and attributes ---------------------------------------------------------------

struct FolderCase {
    const char* name;
    const char* existing;           // host folder made first, or nullptr
    msk::EntrySource entry;
    std::u16string path[2];         // below the root
    DWORD attributes[2];            // what the path has afterwards
};

class FolderTest : public PackageTest, public testing::WithParamInterface<FolderCase> {};

TEST_P(FolderTest, OnlyFoldersAFolderEntryCreatesTakeItsAttributes)
{
    if (GetParam().existing)
        MakeHostFolder(GetParam().existing);
    EXPECT_EQ(Extract(BuildImage({GetParam().entry})), 1);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(Attributes(ROOT + GetParam().path[i]), GetParam().attributes[i])
            << U8(GetParam().path[i]);
    }
}

INSTANTIATE_TEST_SUITE_P(Values, FolderTest, testing::Values(
    FolderCase{"MissingLevelsOfAFolder", "\\ResidentFlash2\\APP", FolderEntry(u"APP\\config\\", HIDDEN),
               {u"APP", u"APP\\config"}, {DIRECTORY, DIRECTORY | HIDDEN}},
    FolderCase{"EveryLevelOfANewFolder", nullptr, FolderEntry(u"APP\\config\\", HIDDEN),
               {u"APP", u"APP\\config"}, {DIRECTORY | HIDDEN, DIRECTORY | HIDDEN}},
    FolderCase{"ExistingFolderUntouched", "\\ResidentFlash2\\APP", FolderEntry(u"APP\\", HIDDEN),
               {u"APP", u"APP\\none"}, {DIRECTORY, ABSENT}},
    FolderCase{"NothingAfterTheLastBackslash", nullptr, FolderEntry(u"APP\\config", HIDDEN),
               {u"APP", u"APP\\config"}, {DIRECTORY | HIDDEN, ABSENT}},
    FolderCase{"FoldersOfAFileKeepTheirOwn", nullptr,
               FileEntry(u"APP\\x.ini", "abc", HIDDEN | FILE_ATTRIBUTE_ARCHIVE), {u"APP", u"APP\\x.ini"},
               {DIRECTORY, HIDDEN | FILE_ATTRIBUTE_ARCHIVE}},
    // A file entry's attributes go to CreateFileW whole, where the bits above 0xFFFF are the
    // FILE_FLAG_ options (here write-through, delete on close and one above 0xFFFF): they make
    // no attribute, and the file stays.
    FolderCase{"FlagBitsOfAFileMakeNoAttribute", nullptr, FileEntry(u"APP\\x.ini", "abc", 0x84010000 | HIDDEN),
               {u"APP", u"APP\\x.ini"}, {DIRECTORY, HIDDEN | FILE_ATTRIBUTE_ARCHIVE}}),
    [](const testing::TestParamInfo<FolderCase>& info) { return info.param.name; });

TEST_F(PackageTest, FileTakesItsAttributesAndTimes)
{
    const DWORD attributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    msk::EntrySource file = FileEntry(u"APP\\x.ini", Noise(BLOCK_SIZE + 5), attributes);
    file.creation = 0x01D5C0F3A1B2C3D4ull;
    file.lastAccess = 0x01D6000011223344ull;
    file.lastWrite = 0x01D7000055667788ull;
    ASSERT_EQ(Extract(BuildImage({file})), 1);

    EXPECT_EQ(ReadHostFile("\\ResidentFlash2\\APP\\x.ini"), file.data);
    WIN32_FIND_DATAW found;
    HANDLE hFind = FindFirstFileW(u"\\ResidentFlash2\\APP\\x.ini", &found);
    ASSERT_NE(hFind, INVALID_HANDLE_VALUE);
    FindClose(hFind);
    EXPECT_EQ(found.dwFileAttributes & (attributes | DIRECTORY), attributes);
    auto time = [](const FILETIME& ft) { return uint64_t(ft.dwHighDateTime) << 32 | ft.dwLowDateTime; };
    EXPECT_EQ(time(found.ftCreationTime), file.creation);
    EXPECT_EQ(time(found.ftLastAccessTime), file.lastAccess);
    EXPECT_EQ(time(found.ftLastWriteTime), file.lastWrite);
}

// ---- What is in the way -------------------------------------------------------------------

enum InTheWay { WRITABLE_FILE, READ_ONLY_FILE, OPEN_FILE, FOLDER };

struct InTheWayCase {
    const char* name;
    InTheWay what;
    int expected;
};

class InTheWayTest : public PackageTest, public testing::WithParamInterface<InTheWayCase> {};

TEST_P(InTheWayTest, ReplacesOnlyAFileItMayWrite)
{
    const char* host = "\\ResidentFlash2\\x.ini";
    if (GetParam().what == FOLDER)
        MakeHostFolder(host);
    else
        WriteHostFile(host, "old", GetParam().what == READ_ONLY_FILE);
    HANDLE hHolder = INVALID_HANDLE_VALUE;
    if (GetParam().what == OPEN_FILE)
        hHolder = CreateFileW(u"\\ResidentFlash2\\x.ini", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0,
                              nullptr);

    EXPECT_EQ(Extract(BuildImage({FileEntry(u"x.ini", "new")})), GetParam().expected);
    if (hHolder != INVALID_HANDLE_VALUE)
        CloseHandle(hHolder);
    if (GetParam().what != FOLDER) {
        EXPECT_EQ(ReadHostFile(host), GetParam().expected ? "new" : "old");
    }
}

INSTANTIATE_TEST_SUITE_P(Values, InTheWayTest, testing::Values(
    InTheWayCase{"WritableFile", WRITABLE_FILE, 1},
    InTheWayCase{"ReadOnlyFile", READ_ONLY_FILE, 0},
    InTheWayCase{"OpenFile", OPEN_FILE, 0},
    InTheWayCase{"Folder", FOLDER, 0}),
    [](const testing::TestParamInfo<InTheWayCase>& info) { return info.param.name; });

// ---- Contents that do not add up ----------------------------------------------------------

struct SizeCase {
    const char* name;
    size_t cbData;
    DWORD dwDeclared;
    size_t cbLeft;      // what the file holds afterwards
};

class SizeTest : public PackageTest, public testing::WithParamInterface<SizeCase> {};

TEST_P(SizeTest, FailsWhenTheBlocksDoNotDecodeToTheSize)
{
    std::string data = Noise(GetParam().cbData);
    std::string image = BuildImage({FileEntry(u"x.bin", data)});
    StoreAt(image, FIRST_ENTRY + AT_SIZE, GetParam().dwDeclared);
    EXPECT_EQ(Extract(image), 0);
    EXPECT_EQ(ReadHostFile("\\ResidentFlash2\\x.bin"), data.substr(0, GetParam().cbLeft));
}

INSTANTIATE_TEST_SUITE_P(Values, SizeTest, testing::Values(
    SizeCase{"FewerBytes", 100, 101, 100},
    // More than declared is refused before it is written.
    SizeCase{"MoreBytes", 101, 100, 0},
    SizeCase{"MoreBlocks", BLOCK_SIZE + 10, BLOCK_SIZE, BLOCK_SIZE}),
    [](const testing::TestParamInfo<SizeCase>& info) { return info.param.name; });

TEST_F(PackageTest, FailedEntryStopsTheEntriesBehindIt)
{
    std::string b = Noise(BLOCK_SIZE + 50);
    std::string image = BuildImage(
        {FileEntry(u"a.bin", "first"), FileEntry(u"b.bin", b), FileEntry(u"c.bin", "third")});
    // Damage the check word of b's second block: its first block stays written.
    size_t second = EntryOffset(image, 1) + ENTRY_RECORD_SIZE;
    second += BLOCK_HEADER_SIZE + LoadAt(image, second);
    StoreAt(image, second + 4, LoadAt(image, second + 4) + 1);

    EXPECT_EQ(Extract(image), 0);
    EXPECT_EQ(ReadHostFile("\\ResidentFlash2\\a.bin"), "first");
    EXPECT_EQ(ReadHostFile("\\ResidentFlash2\\b.bin"), b.substr(0, BLOCK_SIZE));
    EXPECT_FALSE(HostExists("\\ResidentFlash2\\c.bin"));
}

// ---- Hostile paths ------------------------------------------------------------------------

struct PathCase {
    const char* name;
    std::u16string path;
    bool bFolder;
    bool bAccepted;
};

class PathTest : public PackageTest, public testing::WithParamInterface<PathCase> {};

TEST_P(PathTest, RefusesAPathThatCouldLeaveTheRoot)
{
    const PathCase& c = GetParam();
    msk::EntrySource entry = c.bFolder ? FolderEntry(c.path) : FileEntry(c.path, "evil");
    EXPECT_EQ(Extract(BuildImage({FileEntry(u"before", "1"), entry, FileEntry(u"after", "2")})),
              c.bAccepted ? 1 : 0);
    EXPECT_EQ(ListHostFolder("\\"), (std::vector<std::string>{"ResidentFlash2", "SDMMC"}));
    if (!c.bAccepted) {
        EXPECT_EQ(ListHostFolder("\\ResidentFlash2"), std::vector<std::string>{"before"});
    }
}

INSTANTIATE_TEST_SUITE_P(Values, PathTest, testing::Values(
    PathCase{"LeadingBackslash", u"\\evil", false, false},
    PathCase{"Parent", u"..\\evil", false, false},
    PathCase{"ParentInside", u"APP\\..\\..\\evil", false, false},
    PathCase{"ParentFolder", u"APP\\..\\", true, false},
    PathCase{"ParentAtTheEnd", u"APP\\..", true, false},
    PathCase{"Current", u".\\evil", false, false},
    PathCase{"CurrentAtTheEnd", u"APP\\.", false, false},
    PathCase{"OnlyDots", u"...\\evil", false, false},
    PathCase{"EmptyComponent", u"APP\\\\evil", false, true},
    PathCase{"EmptyComponentInAFolder", u"APP\\\\sub\\", true, true},
    PathCase{"Drive", u"C:evil", false, false},
    PathCase{"Stream", u"APP\\x.ini:evil", false, false},
    PathCase{"Slash", u"APP/evil", false, false},
    PathCase{"ControlUnit", u"APP\\e\x01vil", false, false},
    PathCase{"Tab", u"APP\\e\tvil", false, false},
    PathCase{"Empty", u"", false, false},
    PathCase{"EmptyFolder", u"", true, true},
    PathCase{"DotsInsideNames", u"APP\\a..b\\.config\\x...y", false, true},
    PathCase{"Spaces", u"APP\\my file.txt", false, true}),
    [](const testing::TestParamInfo<PathCase>& info) { return info.param.name; });

TEST_F(PackageTest, RefusesAPathWithoutTerminator)
{
    std::string image = BuildImage({FileEntry(u"x", "abc")});
    for (size_t i = 0; i < 2 * PATH_UNITS; i += 2)
        image.replace(FIRST_ENTRY + AT_PATH + i, 2, std::string("a\0", 2));
    EXPECT_EQ(Extract(image), 0);
    EXPECT_TRUE(ListHostFolder("\\ResidentFlash2").empty());
}

// ---- Chains that loop ---------------------------------------------------------------------

struct ChainCase {
    const char* name;
    void (*damage)(std::string& image);
    int expected;
};

class ChainTest : public PackageTest, public testing::WithParamInterface<ChainCase> {};

TEST_P(ChainTest, EndsEveryWalk)
{
    std::string image = BuildImage(
        {FileEntry(u"a.bin", "a"), FileEntry(u"b.bin", "b"), FileEntry(u"c.bin", "c")});
    GetParam().damage(image);
    EXPECT_EQ(Extract(image), GetParam().expected);
}

void Link(std::string& image, int nRecord, size_t at, int nTarget)
{
    size_t record = nRecord < 0 ? HEADER_OFFSET : EntryOffset(image, nRecord);
    DWORD target = nTarget < 0 ? DWORD(HEADER_OFFSET) : DWORD(EntryOffset(image, nTarget));
    StoreAt(image, record + at, target);
}

INSTANTIATE_TEST_SUITE_P(Values, ChainTest, testing::Values(
    ChainCase{"NextBackToTheFirst", [](std::string& s) { Link(s, 2, AT_NEXT, 0); }, 0},
    ChainCase{"NextToItself", [](std::string& s) { Link(s, 0, AT_NEXT, 0); }, 0},
    ChainCase{"HeaderBeforeItself", [](std::string& s) { Link(s, -1, AT_PREV, -1); }, 0},
    ChainCase{"PrevToItself", [](std::string& s) { Link(s, 2, AT_PREV, 2); }, 0},
    ChainCase{"PrevCycle",
              [](std::string& s) {
                  Link(s, 1, AT_PREV, 2);
                  Link(s, 2, AT_PREV, 1);
              },
              0},
    // Only where the reader waits depends on lSelf, so a wrong one breaks nothing.
    ChainCase{"SelfNamesAnotherRecord", [](std::string& s) { Link(s, 1, AT_SELF, 0); }, 1}),
    [](const testing::TestParamInfo<ChainCase>& info) { return info.param.name; });

}  // namespace
