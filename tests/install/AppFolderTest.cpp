// Clearing the old application tree and preparing the destination root before an extraction.
#include <algorithm>
#include <string>
#include <vector>

#include "UpdateDeviceTest.h"

namespace {

// 16 units, or 17 with the closing zero, which makes 34 bytes.
const char16_t kRoot[] = u"\\ResidentFlash2\\";
const WCHAR kGuard = 0xBEEF;            // fills the memory behind the buffer handed over

class AppFolderTest : public DeviceTest {
protected:
    // An old application with a read-only file, a system file and a read-only folder, beside
    // a folder that is not the application's.
    void MakeOldApp() const
    {
        WriteHostFile("ResidentFlash2\\APP\\main.exe", "old", true);
        WriteHostFile("ResidentFlash2\\APP\\config\\settings.ini", "old");
        WriteHostFile("ResidentFlash2\\APP\\system.dat", "old");
        WriteHostFile("ResidentFlash2\\Other\\keep.txt", "keep");
        // The attributes are set only after the files exist. A failed ASSERT leaves just this
        // helper, not the calling test.
        ASSERT_TRUE(SetFileAttributesW(u"\\ResidentFlash2\\APP\\system.dat",
                                       FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_HIDDEN));
        ASSERT_TRUE(SetFileAttributesW(u"\\ResidentFlash2\\APP\\config",
                                       FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY));
    }

    // No window is created for it; the tests call its methods directly.
    CUpdateDlg m_dialog;
};

struct PrepareCase {
    const char* name;
    const char16_t* text;       // nullptr: a null buffer
    // In bytes, not units, which is why the test divides it by the size of a WCHAR.
    DWORD cbBuffer;
    const char16_t* expected;   // the buffer's text afterwards
    bool bCleared;
};

void PrintTo(const PrepareCase& row, std::ostream* os) { *os << row.name; }

class PrepareDestinationTest : public AppFolderTest,
                               public testing::WithParamInterface<PrepareCase> {};

TEST_P(PrepareDestinationTest, ClearsTheAppAndAppendsTheRootOnlyWhenItFits)
{
    MakeOldApp();
    const PrepareCase& row = GetParam();
    // An odd size rounds down: 35 bytes hold 17 whole units, just enough for the root and its
    // zero.
    size_t nUnits = row.cbBuffer / sizeof(WCHAR);
    std::vector<WCHAR> memory(nUnits + 8, kGuard);
    // Only the part that is handed over gets zeros. The 8 units behind it keep the guard value, so
    // a write past the end shows in the count below.
    std::fill(memory.begin(), memory.begin() + nUnits, 0);
    if (row.text)
        std::u16string(row.text).copy(memory.data(), nUnits);

    // The null row still passes a size of 400, so the pointer itself has to be checked.
    m_dialog.PrepareDestination(row.text ? memory.data() : nullptr, row.cbBuffer);

    if (row.text) {
        // The search is limited to the buffer, so a lost terminator can't lead it into the guard
        // units.
        auto end = std::find(memory.begin(), memory.begin() + nUnits, 0);
        EXPECT_EQ(std::u16string(memory.begin(), end), row.expected);
    }
    EXPECT_EQ(std::count(memory.begin() + nUnits, memory.end(), kGuard), 8);
    // Clearing and appending go together: where the root doesn't fit, the old application must
    // still be there.
    EXPECT_EQ(HostExists(kAppFolder), !row.bCleared);
    EXPECT_EQ(ReadHostFile("ResidentFlash2\\Other\\keep.txt"), "keep");
}

// The limits follow from the 17 units of root and zero. Alone it needs 34 bytes, and 32 leave no
// room for the zero. Behind "ab" it needs 19 units or 38 bytes, and 36 are too few. The rows that
// don't fit expect their text unchanged.
INSTANTIATE_TEST_SUITE_P(Buffers, PrepareDestinationTest, testing::Values(
    PrepareCase{"ZeroFilled", u"", 400, kRoot, true},
    PrepareCase{"TextAlreadyThere", u"X:", 400, u"X:\\ResidentFlash2\\", true},
    PrepareCase{"ExactRoom", u"", 34, kRoot, true},
    PrepareCase{"ExactRoomBehindText", u"ab", 38, u"ab\\ResidentFlash2\\", true},
    PrepareCase{"OddSize", u"", 35, kRoot, true},
    PrepareCase{"NoRoomForTheZero", u"", 32, u"", false},
    PrepareCase{"NoRoomBehindText", u"ab", 36, u"ab", false},
    PrepareCase{"SizeZero", u"", 0, u"", false},
    PrepareCase{"NullBuffer", nullptr, 400, u"", false}),
    [](const testing::TestParamInfo<PrepareCase>& info) { return std::string(info.param.name); });

TEST_F(AppFolderTest, BufferWithoutTerminatorIsLeftAlone)
{
    MakeOldApp();
    std::vector<WCHAR> memory(200 + 8, kGuard);
    // All 200 units of the 400 bytes are filled, so a search for the end of the text finds no zero
    // inside the buffer and has to stop at its size.
    std::fill(memory.begin(), memory.begin() + 200, u'x');

    m_dialog.PrepareDestination(memory.data(), 400);

    EXPECT_EQ(std::u16string(memory.data(), 200), std::u16string(200, u'x'));
    EXPECT_EQ(memory[200], kGuard);
    EXPECT_TRUE(HostExists(kAppFolder));
}

struct OldAppCase {
    const char* name;
    const char* hostPath;       // what stands at the application's place
    bool bFolder;
};

void PrintTo(const OldAppCase& row, std::ostream* os) { *os << row.name; }

class OldAppShapeTest : public AppFolderTest, public testing::WithParamInterface<OldAppCase> {};

TEST_P(OldAppShapeTest, WhateverStandsAtTheAppPathIsDeleted)
{
    // A folder is made by writing a file into it; in the other case the file itself takes the
    // application's name.
    if (GetParam().bFolder)
        WriteHostFile(std::string(GetParam().hostPath) + "\\x.txt", "old");
    else
        WriteHostFile(GetParam().hostPath, "old");
    WCHAR szBuffer[200] = {};

    m_dialog.PrepareDestination(szBuffer, sizeof szBuffer);

    // The "OtherSpelling" row expects the folder to be found whatever the case of its letters.
    EXPECT_FALSE(HostExists(GetParam().hostPath));
    EXPECT_TRUE(HostExists("ResidentFlash2"));
    EXPECT_EQ(std::u16string(szBuffer), kRoot);
}

INSTANTIATE_TEST_SUITE_P(Shapes, OldAppShapeTest, testing::Values(
    OldAppCase{"Folder", "ResidentFlash2\\APP", true},
    OldAppCase{"OtherSpelling", "ResidentFlash2\\app", true},
    OldAppCase{"FileNamedApp", "ResidentFlash2\\APP", false}),
    [](const testing::TestParamInfo<OldAppCase>& info) { return std::string(info.param.name); });

TEST_F(AppFolderTest, WithoutAnAppOnlyTheRootIsWritten)
{
    WriteHostFile("ResidentFlash2\\Other\\keep.txt", "keep");
    // The name begins like the application's, so deleting by prefix would take this folder too.
    WriteHostFile("ResidentFlash2\\APPX\\keep.txt", "keep");
    WCHAR szBuffer[200] = {};

    m_dialog.PrepareDestination(szBuffer, sizeof szBuffer);

    EXPECT_EQ(std::u16string(szBuffer), kRoot);
    EXPECT_EQ(ListHostFolder("ResidentFlash2"), (std::vector<std::string>{"APPX", "Other"}));
    EXPECT_EQ(ReadHostFile("ResidentFlash2\\APPX\\keep.txt"), "keep");
}

TEST_F(AppFolderTest, ClearAppFolderDeletesTheTreeItIsGiven)
{
    MakeOldApp();

    // Names a folder other than the application's, which shows that the argument decides what is
    // deleted.
    m_dialog.ClearAppFolder(u"\\ResidentFlash2\\Other");

    EXPECT_FALSE(HostExists("ResidentFlash2\\Other"));
    EXPECT_EQ(ReadHostFile("ResidentFlash2\\APP\\main.exe"), "old");
}

TEST_F(AppFolderTest, ClearAppFolderRefusesPathsBeyondItsListWithoutOverrun)
{
    MakeOldApp();
    // With 19 units for the application path, the 492 added backslashes make 511 units in all, and
    // the 4000 make 4019.
    for (size_t nExtra : {511u - 19u, 4000u}) {
        // Cut short anywhere, these would name the application folder.
        std::u16string path = kAppFolder16 + std::u16string(nExtra, u'\\');
        m_dialog.ClearAppFolder(path.c_str());
    }
    // A refused path must delete nothing, not even the folder its shortened form would name.
    EXPECT_EQ(ReadHostFile("ResidentFlash2\\APP\\main.exe"), "old");
}

}  // namespace
