// Folder enumeration: wildcards, no "." or ".." entries, and the end of a search.
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <tuple>

#include "host/posix/FileMetadata.h"
#include "platform/winapi.h"
#include "support/DeviceTest.h"

namespace {

struct PatternCase {
    const char16_t* pattern;
    std::vector<std::string> names;      // sorted; empty: the search fails
    DWORD error;
};

class FindPatternTest : public DeviceTest, public testing::WithParamInterface<PatternCase> {
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        for (const char* name : {"a.txt", "B.TXT", "readme", "x.ini", ".hidden"})
            WriteHostFile(std::string("APP/") + name, "x");
        MakeHostFolder("APP/sub");
        MakeHostFolder("Empty");
        ASSERT_EQ(symlink("/", HostPath("APP/root-link").c_str()), 0);
    }
};

TEST_P(FindPatternTest, YieldsTheMatchingNamesAndNothingElse)
{
    WIN32_FIND_DATAW data;
    HANDLE hFind = FindFirstFileW(GetParam().pattern, &data);
    std::vector<std::string> names;
    if (hFind != INVALID_HANDLE_VALUE) {
        do {
            names.push_back(U8(data.cFileName));
        } while (FindNextFileW(hFind, &data));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
        EXPECT_FALSE(FindNextFileW(hFind, &data));
        EXPECT_TRUE(FindClose(hFind));
    } else {
        EXPECT_EQ(GetLastError(), GetParam().error);
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, GetParam().names);
}

const std::vector<std::string> EVERY_NAME = {".hidden", "B.TXT", "a.txt", "readme", "sub", "x.ini"};

INSTANTIATE_TEST_SUITE_P(Patterns, FindPatternTest, testing::Values(
    PatternCase{u"\\APP\\*.*", EVERY_NAME, 0},
    PatternCase{u"APP/*", EVERY_NAME, 0},
    PatternCase{u"\\app\\*.TXT", {"B.TXT", "a.txt"}, 0},
    PatternCase{u"\\APP\\?.txt", {"B.TXT", "a.txt"}, 0},
    PatternCase{u"\\APP\\*e*", {".hidden", "readme"}, 0},
    PatternCase{u"\\APP\\READ?E", {"readme"}, 0},
    PatternCase{u"\\APP\\*.", {}, ERROR_FILE_NOT_FOUND},
    PatternCase{u"\\APP\\SUB", {"sub"}, 0},
    PatternCase{u"\\APP\\root-link", {}, ERROR_FILE_NOT_FOUND},
    PatternCase{u"\\APP\\q*", {}, ERROR_FILE_NOT_FOUND},
    PatternCase{u"\\Empty\\*.*", {}, ERROR_FILE_NOT_FOUND},
    PatternCase{u"\\Missing\\*.*", {}, ERROR_PATH_NOT_FOUND},
    PatternCase{u"\\APP\\a.txt\\*.*", {}, ERROR_PATH_NOT_FOUND},
    PatternCase{u"\\A*\\*.*", {}, ERROR_INVALID_NAME}));

class FindFileTest : public DeviceTest {};

TEST_F(FindFileTest, TellsEachEntrysAttributesAndSize)
{
    WriteHostFile("APP/big.bin", std::string(70000, 'x'), true);
    MakeHostFolder("APP/Config");
    WIN32_FIND_DATAW data;
    HANDLE hFind = FindFirstFileW(u"\\APP\\*.*", &data);
    ASSERT_NE(hFind, INVALID_HANDLE_VALUE);
    EXPECT_EQ(std::u16string(data.cFileName), u"big.bin");
    EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(data.nFileSizeLow, 70000u);
    ASSERT_TRUE(FindNextFileW(hFind, &data));
    EXPECT_EQ(std::u16string(data.cFileName), u"Config");
    EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(data.nFileSizeLow, 0u);
    EXPECT_TRUE(FindClose(hFind));
    EXPECT_FALSE(FindClose(hFind));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(FindNextFileW(hFind, &data));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

// Each entry's metadata the same whether the host reads it by name or through a descriptor:
// stored bits and creation time, none stored, read-only as a permission, a folder's own.
class FindMetadataTest : public DeviceTest, public testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        host::UseReadsByName(GetParam());
        DeviceTest::SetUp();
    }
    void TearDown() override
    {
        host::UseReadsByName(true);
        DeviceTest::TearDown();
    }
};

TEST_P(FindMetadataTest, TellsWhatIsStoredForEachEntry)
{
    if (GetParam() && !host::ReadsByName())
        GTEST_SKIP() << "this host reads no extended attributes by name";
    WriteHostFile("APP/a.txt", "x");
    WriteHostFile("APP/b.txt", "xy", true);
    WriteHostFile("APP/c.txt", "xyz");
    MakeHostFolder("APP/d");
    ASSERT_EQ(setxattr(HostPath("APP/c.txt").c_str(), "user.ce.attributes", "0x00000006", 10, 0), 0);
    ASSERT_EQ(setxattr(HostPath("APP/c.txt").c_str(), "user.ce.creation", "130000000000000000", 18, 0), 0);
    ASSERT_EQ(setxattr(HostPath("APP/d").c_str(), "user.ce.attributes", "0x00000002", 10, 0), 0);

    struct Expected {
        const char16_t* name;
        DWORD attributes;
        DWORD size;
        uint64_t creation;     // 0: none stored, the last write time stands in
    };
    const Expected expected[] = {
        {u"a.txt", FILE_ATTRIBUTE_ARCHIVE, 1, 0},
        {u"b.txt", FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY, 2, 0},
        {u"c.txt", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM, 3, 130000000000000000ULL},
        {u"d", FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN, 0, 0},
    };
    auto ticks = [](const FILETIME& ft) { return (uint64_t(ft.dwHighDateTime) << 32) | ft.dwLowDateTime; };
    WIN32_FIND_DATAW data;
    HANDLE hFind = FindFirstFileW(u"\\APP\\*.*", &data);
    ASSERT_NE(hFind, INVALID_HANDLE_VALUE);
    for (size_t i = 0; i < std::size(expected); ++i) {
        if (i > 0) {
            ASSERT_TRUE(FindNextFileW(hFind, &data));
        }
        const Expected& entry = expected[i];
        EXPECT_EQ(std::u16string(data.cFileName), entry.name);
        EXPECT_EQ(data.dwFileAttributes, entry.attributes) << "entry " << i;
        EXPECT_EQ(data.nFileSizeLow, entry.size) << "entry " << i;
        EXPECT_EQ(ticks(data.ftCreationTime), entry.creation ? entry.creation : ticks(data.ftLastWriteTime))
            << "entry " << i;
    }
    EXPECT_FALSE(FindNextFileW(hFind, &data));
    FindClose(hFind);
}

INSTANTIATE_TEST_SUITE_P(Reads, FindMetadataTest, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "ByName" : "ThroughADescriptor");
                         });

}  // namespace

namespace {

// A search yields its names by their units folded to upper case, a shorter name before the
// longer one it begins, and names equal without regard to case by their units; names of units
// beyond Latin-1 among them.
TEST_F(FindFileTest, YieldsTheNamesInTheirOrder)
{
    const std::vector<std::string> sorted = {"a", "a.txt", "AB", "Ab", "ab", "B", "b", "z", "_", "~",
                                             "\u00c4", "\u00e4", "\u0436", "\u0416x", "\u0436x"};
    for (auto it = sorted.rbegin(); it != sorted.rend(); ++it)
        WriteHostFile("Order/" + *it, "x");
    WIN32_FIND_DATAW data;
    HANDLE hFind = FindFirstFileW(u"\\Order\\*", &data);
    ASSERT_NE(hFind, INVALID_HANDLE_VALUE);
    std::vector<std::string> names;
    do {
        names.push_back(U8(data.cFileName));
    } while (FindNextFileW(hFind, &data));
    FindClose(hFind);
    EXPECT_EQ(names, sorted);
}

}  // namespace

namespace {

// A folder of more names than one thread describes at a time: each name still comes with its own
// size and stored attributes, in order, those the search leaves out left out, whichever thread
// described it. Every third name holds a unit beyond Latin-1, so names of one byte a unit and of
// two lie side by side.
TEST_F(FindFileTest, AFolderOfManyNamesYieldsEachWithItsOwnMetadata)
{
    using Entry = std::tuple<std::string, DWORD, DWORD>;     // name, size, attributes
    const int NAMES = 1300;
    std::vector<Entry> plain;
    std::vector<Entry> wide;
    for (int i = 0; i < NAMES; ++i) {
        char digits[8];
        snprintf(digits, sizeof digits, "%04d", i);
        std::string name = (i % 3 == 0 ? "\u0436" : "f") + std::string(digits) + ".txt";
        DWORD size = DWORD(i % 97 + 1);
        WriteHostFile("Many/" + name, std::string(size, 'x'));
        DWORD attributes = FILE_ATTRIBUTE_ARCHIVE;
        if (i % 100 == 7) {
            ASSERT_EQ(setxattr(HostPath("Many/" + name).c_str(), "user.ce.attributes", "0x00000022", 10, 0), 0);
            attributes |= FILE_ATTRIBUTE_HIDDEN;
        }
        (i % 3 == 0 ? wide : plain).emplace_back(name, size, attributes);
        if (i % 250 == 0) {
            ASSERT_EQ(mkfifo(HostPath("Many/pipe" + std::string(digits)).c_str(), 0600), 0);
        }
    }
    WriteHostFile("Many/not utf-8 \xff", "x");

    auto search = [](const char16_t* pattern) {
        std::vector<Entry> found;
        WIN32_FIND_DATAW data;
        HANDLE hFind = FindFirstFileW(pattern, &data);
        if (hFind == INVALID_HANDLE_VALUE)
            return found;
        do {
            found.emplace_back(U8(data.cFileName), data.nFileSizeLow, data.dwFileAttributes);
        } while (FindNextFileW(hFind, &data));
        FindClose(hFind);
        return found;
    };
    std::vector<Entry> every = plain;
    every.insert(every.end(), wide.begin(), wide.end());
    EXPECT_EQ(search(u"\\Many\\*"), every);
    EXPECT_EQ(search(u"\\Many\\f*"), plain);
}

}  // namespace
