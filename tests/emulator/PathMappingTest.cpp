// How device paths reach host files: any case, either separator, from the root with or without
// a leading backslash, and never outside the device's fs/ folder.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <unordered_map>

#include "platform/emulator/device/TextCodec.h"
#include "platform/winapi.h"
#include "support/DeviceTest.h"

namespace {

// The error is compared only in rows that expect INVALID_FILE_ATTRIBUTES; the 0 in the others is a
// filler.
struct PathCase {
    const char16_t* path;
    DWORD attributes;           // INVALID_FILE_ATTRIBUTES: not found
    DWORD error;
};

class PathFixture : public DeviceTest {
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        WriteHostFile("ResidentFlash2/APP/Config/a.ini", "a");
        WriteHostFile("äpfel/x.txt", "x");
        // Lies inside fs/ in spite of its name. Finding it by "\..\outside.txt" shows that ".."
        // stops at the device's root.
        WriteHostFile("outside.txt", "");
        // Links out of fs/ and inside it: neither is ever followed.
        ASSERT_EQ(symlink(DeviceDir().c_str(), HostPath("out").c_str()), 0);
        // The target doesn't exist yet, which symlink allows; it is written below, before any
        // lookup.
        ASSERT_EQ(symlink((DeviceDir() + "/secret.txt").c_str(), HostPath("ResidentFlash2/link.ini").c_str()), 0);
        // A relative target is resolved from the folder of the link, so this one stays within fs/.
        ASSERT_EQ(symlink("ResidentFlash2", HostPath("inlink").c_str()), 0);
        std::string secret = DeviceDir() + "/secret.txt";
        // Opened directly because it belongs beside fs/, not in it. Its six bytes are what the
        // write test later measures.
        FILE* pFile = fopen(secret.c_str(), "w");
        ASSERT_NE(pFile, nullptr);
        fputs("secret", pFile);
        fclose(pFile);
    }
};

class PathMappingTest : public PathFixture, public testing::WithParamInterface<PathCase> {};

TEST_P(PathMappingTest, FindsTheHostNodeOrTellsWhyNot)
{
    // Cleared so that an error left by an earlier call can't pass for this one's.
    SetLastError(0);
    EXPECT_EQ(GetFileAttributesW(GetParam().path), GetParam().attributes);
    if (GetParam().attributes == INVALID_FILE_ATTRIBUTES) {
        EXPECT_EQ(GetLastError(), GetParam().error);
    }
}

const DWORD FILE_FOUND = FILE_ATTRIBUTE_ARCHIVE;
const DWORD FOLDER_FOUND = FILE_ATTRIBUTE_DIRECTORY;
const DWORD NOT_FOUND = INVALID_FILE_ATTRIBUTES;

INSTANTIATE_TEST_SUITE_P(Paths, PathMappingTest, testing::Values(
    PathCase{u"\\ResidentFlash2\\APP\\Config\\a.ini", FILE_FOUND, 0},
    PathCase{u"\\residentflash2\\app\\CONFIG\\A.INI", FILE_FOUND, 0},
    PathCase{u"ResidentFlash2\\APP\\Config\\a.ini", FILE_FOUND, 0},
    PathCase{u"/ResidentFlash2/APP//Config\\a.ini", FILE_FOUND, 0},
    PathCase{u"\\ResidentFlash2\\.\\APP\\Config\\..\\Config\\a.ini", FILE_FOUND, 0},
    PathCase{u"\\ÄPFEL\\X.TXT", FILE_FOUND, 0},
    PathCase{u"\\", FOLDER_FOUND, 0},
    PathCase{u"\\ResidentFlash2\\APP\\", FOLDER_FOUND, 0},
    PathCase{u"\\..\\..\\..\\ResidentFlash2", FOLDER_FOUND, 0},
    PathCase{u"\\..\\outside.txt", FILE_FOUND, 0},                 // stays in fs/ at the root
    PathCase{u"\\..\\..\\secret.txt", NOT_FOUND, ERROR_FILE_NOT_FOUND},
    PathCase{u"\\out\\secret.txt", NOT_FOUND, ERROR_PATH_NOT_FOUND},
    PathCase{u"\\out", NOT_FOUND, ERROR_FILE_NOT_FOUND},
    PathCase{u"\\ResidentFlash2\\link.ini", NOT_FOUND, ERROR_FILE_NOT_FOUND},
    PathCase{u"\\inlink\\APP", NOT_FOUND, ERROR_PATH_NOT_FOUND},
    PathCase{u"C:\\ResidentFlash2", NOT_FOUND, ERROR_INVALID_NAME},
    PathCase{u"\\ResidentFlash2\\a*.ini", NOT_FOUND, ERROR_INVALID_NAME},
    PathCase{u"\\ResidentFlash2\\a\x01.ini", NOT_FOUND, ERROR_INVALID_NAME},
    PathCase{u"\\ResidentFlash2\\\xD800.ini", NOT_FOUND, ERROR_INVALID_NAME},
    PathCase{u"\\ResidentFlash2\\APP\\Config\\a.ini\\b", NOT_FOUND, ERROR_PATH_NOT_FOUND},
    PathCase{u"\\ResidentFlash2\\missing.ini", NOT_FOUND, ERROR_FILE_NOT_FOUND},
    PathCase{u"\\missing\\a.ini", NOT_FOUND, ERROR_PATH_NOT_FOUND},
    PathCase{u"\\\\outside.txt", NOT_FOUND, ERROR_BAD_NETPATH},        // a file at the root, named as a network path
    PathCase{u"//server/share/a.ini", NOT_FOUND, ERROR_BAD_NETPATH},
    PathCase{u"\\/ResidentFlash2", NOT_FOUND, ERROR_BAD_NETPATH},
    PathCase{u"", NOT_FOUND, ERROR_PATH_NOT_FOUND},
    PathCase{nullptr, NOT_FOUND, ERROR_INVALID_PARAMETER}));

TEST_F(PathFixture, WritesNothingThroughALink)
{
    std::string secret = DeviceDir() + "/secret.txt";
    // CREATE_ALWAYS would empty the target if the link were followed. Lookups report the link as
    // not found, yet its name is taken, so creating a file there is denied.
    HANDLE hFile = CreateFileW(u"\\ResidentFlash2\\link.ini", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    EXPECT_EQ(hFile, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(CreateDirectoryW(u"\\out\\made", nullptr));
    // The other spelling still meets link.ini, so the copy can't slip past it as a new name.
    EXPECT_FALSE(CopyFileW(u"\\outside.txt", u"\\ResidentFlash2\\LINK.INI", FALSE));
    EXPECT_FALSE(CopyFileW(u"\\outside.txt", u"\\out\\secret.txt", FALSE));

    struct stat st;
    // Uses lstat, so that even a link left at this place would be noticed.
    EXPECT_NE(lstat((DeviceDir() + "/made").c_str(), &st), 0);
    EXPECT_EQ(lstat(secret.c_str(), &st), 0);
    // "secret" has six bytes. A copy of the empty outside.txt, or a truncation, would have left 0.
    EXPECT_EQ(st.st_size, 6);
}

}  // namespace

class NewNameTest : public DeviceTest {};

TEST_F(NewNameTest, KeepsTheCallersSpellingInTheFoldersThatAreThere)
{
    MakeHostFolder("ResidentFlash2/APP");
    ASSERT_TRUE(CreateDirectoryW(u"\\residentflash2\\app\\NewFolder", nullptr));
    // Each existing folder is spelt differently from its host name, and the path has forward
    // slashes and no leading one. Only the last name is new, so only that one is taken as written.
    HANDLE hFile = CreateFileW(u"residentFLASH2/App/newfolder/Ünï €.txt", GENERIC_WRITE, 0, nullptr,
                               CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(hFile, INVALID_HANDLE_VALUE);
    CloseHandle(hFile);

    // One entry at each level shows that no second folder was made for another spelling.
    EXPECT_EQ(ListHostFolder(""), std::vector<std::string>{"ResidentFlash2"});
    EXPECT_EQ(ListHostFolder("ResidentFlash2/APP"), std::vector<std::string>{"NewFolder"});
    EXPECT_EQ(ListHostFolder("ResidentFlash2/APP/NewFolder"), std::vector<std::string>{"Ünï €.txt"});
}

TEST_F(NewNameTest, PrefersTheExactSpellingWhenTwoHostNamesDifferOnlyInCase)
{
    WriteHostFile("Readme", "lower");
    WriteHostFile("README", "upper");
    for (const char16_t* pszPath : {u"\\Readme", u"\\README"}) {
        HANDLE hFile = CreateFileW(pszPath, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(hFile, INVALID_HANDLE_VALUE);
        char text[8] = {};
        DWORD dwRead = 0;
        ReadFile(hFile, text, sizeof text, &dwRead, nullptr);
        CloseHandle(hFile);
        // Index 0 is the backslash and 1 the R, so index 2 is the first letter in which the two
        // names differ: 'e' in Readme, 'E' in README.
        EXPECT_EQ(std::string(text, dwRead), pszPath[2] == u'e' ? "lower" : "upper");
    }
}

TEST_F(NewNameTest, TakesTheFirstHostNameInByteOrderWhenNoSpellingIsExact)
{
    WriteHostFile("Readme", "lower");
    WriteHostFile("README", "upper");
    HANDLE hFile = CreateFileW(u"\\readMe", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(hFile, INVALID_HANDLE_VALUE);
    char text[8] = {};
    DWORD dwRead = 0;
    ReadFile(hFile, text, sizeof text, &dwRead, nullptr);
    CloseHandle(hFile);
    // README comes first because 'E' (0x45) sorts before 'e' (0x65) in byte order.
    EXPECT_EQ(std::string(text, dwRead), "upper");
}

TEST_F(NewNameTest, FindsEveryNameItMadeInAnySpelling)
{
    const int FILES = 300;
    for (int i = 0; i < FILES; ++i) {
        std::u16string path = U16("\\APP\\file" + std::to_string(i) + ".txt");
        // The folder is made as App, while files are created under APP and looked up under app.
        if (i == 0) {
            ASSERT_TRUE(CreateDirectoryW(u"\\App", nullptr));
        }
        // CREATE_NEW fails on a name that is already there, so each number must be seen as new.
        HANDLE hFile = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
        ASSERT_NE(hFile, INVALID_HANDLE_VALUE) << i;
        CloseHandle(hFile);
        // Each creation is followed by a lookup of an earlier file, the one just made when i is 0
        // and FILE149 when i is 299. Names added since the folder was first read must therefore be
        // found as well.
        ASSERT_NE(GetFileAttributesW(U16("\\app\\FILE" + std::to_string(i / 2) + ".TXT").c_str()), INVALID_FILE_ATTRIBUTES) << i;
    }
    // Exactly 300 entries: no file was lost, and none was made twice under another spelling.
    EXPECT_EQ(ListHostFolder("App").size(), static_cast<size_t>(FILES));
}

// Two names whose folded forms share the 32-bit hash the folder listings keep are told apart by
// the names themselves: each finds its own file.
TEST_F(NewNameTest, NamesOfTheSameHashFindTheirOwnFiles)
{
    std::unordered_map<uint32_t, std::u16string> seen;
    std::u16string first;
    std::u16string second;
    for (int i = 0; i < 1000000 && second.empty(); ++i) {
        std::u16string name = U16("n" + std::to_string(i));
        auto inserted = seen.emplace(static_cast<uint32_t>(std::hash<std::u16string>()(emu::Folded(name))), name);
        if (!inserted.second) {
            first = inserted.first->second;
            second = name;
        }
    }
    ASSERT_FALSE(second.empty());
    ASSERT_TRUE(CreateDirectoryW(u"\\d", nullptr));
    for (const std::u16string& name : {first, second}) {
        HANDLE hFile = CreateFileW((u"\\d\\" + name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
        ASSERT_NE(hFile, INVALID_HANDLE_VALUE) << U8(name);
        std::string text = U8(name);
        DWORD dwWritten = 0;
        WriteFile(hFile, text.data(), DWORD(text.size()), &dwWritten, nullptr);
        CloseHandle(hFile);
    }
    for (const std::u16string& name : {first, second})
        EXPECT_EQ(ReadHostFile("d/" + U8(name)), U8(name));
    for (const std::u16string& name : {second, first}) {
        HANDLE hFile = CreateFileW((u"\\D\\" + name).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(hFile, INVALID_HANDLE_VALUE) << U8(name);
        char text[32] = {};
        DWORD dwRead = 0;
        ReadFile(hFile, text, sizeof text, &dwRead, nullptr);
        CloseHandle(hFile);
        EXPECT_EQ(std::string(text, dwRead), U8(name));
    }
}

// What the host does to a folder between two lookups in it, and what the second one finds.
class HostChangeTest;
// The table entry takes the fixture by reference, so the declaration above is enough here.
struct HostChangeCase {
    const char* name;
    std::function<void(const HostChangeTest&)> change;
    const char16_t* path;
    bool bFound;
};

// The helpers are public because the rows' lambdas call them from outside the class, and const
// because they get a const fixture.
class HostChangeTest : public DeviceTest, public testing::WithParamInterface<HostChangeCase> {
public:
    void Write(const std::string& path) const { WriteHostFile(path, "x"); }
    void Remove(const std::string& path) const { unlink(HostPath(path).c_str()); }
    void Rename(const std::string& from, const std::string& to) const
    {
        rename(HostPath(from).c_str(), HostPath(to).c_str());
    }
};

TEST_P(HostChangeTest, SeesWhatTheHostChangedSinceTheFolderWasListed)
{
    WriteHostFile("dir/Alpha", "a");
    MakeHostFolder("dir/Sub");
    ASSERT_EQ(GetFileAttributesW(u"\\DIR\\missing"), INVALID_FILE_ATTRIBUTES);   // lists dir
    // Finds Alpha before the change, so the rows that remove or rename it start from a name
    // already looked up.
    ASSERT_NE(GetFileAttributesW(u"\\dir\\ALPHA"), INVALID_FILE_ATTRIBUTES);
    GetParam().change(*this);
    // Only found or not found is compared, since the rows don't say which error is expected.
    EXPECT_EQ(GetFileAttributesW(GetParam().path) != INVALID_FILE_ATTRIBUTES, GetParam().bFound);
}

// AddedBelow changes dir/Sub and leaves the entries of dir itself as they were, so the change has
// to be noticed at the level where it happens.
INSTANTIATE_TEST_SUITE_P(Changes, HostChangeTest, testing::Values(
    HostChangeCase{"Added", [](const HostChangeTest& t) { t.Write("dir/beta"); }, u"\\dir\\BETA", true},
    HostChangeCase{"AddedBelow", [](const HostChangeTest& t) { t.Write("dir/Sub/gamma"); }, u"\\dir\\sub\\GAMMA", true},
    HostChangeCase{"Removed", [](const HostChangeTest& t) { t.Remove("dir/Alpha"); }, u"\\dir\\ALPHA", false},
    HostChangeCase{"Renamed", [](const HostChangeTest& t) { t.Rename("dir/Alpha", "dir/Omega"); }, u"\\dir\\omega", true},
    HostChangeCase{"FolderReplaced", [](const HostChangeTest& t) {
        // The listed folder lives on as "old" and a new one takes its name. Delta exists only in
        // the new one, so names remembered from the first folder would miss it.
        t.Rename("dir", "old");
        t.Write("dir/Delta");
    }, u"\\dir\\DELTA", true}),
    [](const testing::TestParamInfo<HostChangeCase>& info) { return std::string(info.param.name); });
