// The progress bar during an extraction: which messages reach the bar, in which order.
#include <algorithm>
#include <string>
#include <vector>

#include "package/PackageFixture.h"
#include "support/ProgressDialogFixture.h"

namespace {

// Names the files f0, f1 and so on, in the order of the sizes, and seeds each with its index plus
// one so that their contents differ.
std::string Files(const std::vector<size_t>& sizes)
{
    std::vector<msk::EntrySource> entries;
    for (size_t i = 0; i < sizes.size(); ++i)
        entries.push_back(FileEntry(u"f" + U16(std::to_string(i)), Noise(sizes[i], unsigned(i + 1))));
    return BuildImage(entries);
}

struct ProgressCase {
    const char* name;
    std::string (*image)();
    int expected;
    std::vector<std::string> messages;
};

class ProgressTest : public PackageTest, public testing::WithParamInterface<ProgressCase> {};

TEST_P(ProgressTest, SendsTheProgressMessagesInOrder)
{
    PutPackage(GetParam().image());
    // Declared before the reader so that the dialog outlives it.
    ProgressDialogFixture dialog;
    CPackageReader reader(dialog.Dialog());
    ASSERT_EQ(reader.Open(PACKAGE_PATH16), 1);
    EXPECT_EQ(reader.ExtractAll(ROOT), GetParam().expected);
    reader.Close();

    EXPECT_EQ(dialog.Messages(), GetParam().messages);
    // Once shown the bar stays shown; without a creation walk it is never shown.
    const std::vector<std::string>& expected = GetParam().messages;
    bool bShown = std::find(expected.begin(), expected.end(), "shown") != expected.end();
    // Compares the window's real state with the message list, so a "shown" entry without a
    // visible, enabled bar fails.
    EXPECT_EQ(IsWindowEnabled(dialog.Bar()) && IsWindowVisible(dialog.Bar()), bShown);
}

const char* const SHOWN = "shown";
const char* const STEP = "SETSTEP 1";
const char* const STEPIT = "STEPIT";
const char* const GETPOS = "GETPOS";

// The maximum is the total size divided by BLOCK_SIZE, rounded down, while steps come from the
// full blocks of each file. Sizes 10000 and 8432 add up to a maximum of 2, but only the first file
// holds a full block: one STEPIT, then GETPOS finds the bar short and SETPOS 2 fills it. When the
// steps reach the maximum, no SETPOS follows.
INSTANTIATE_TEST_SUITE_P(Values, ProgressTest, testing::Values(
    ProgressCase{"EmptyFile", [] { return Files({0}); }, 1,
                 {"SETRANGE32 0 0", SHOWN, STEP, GETPOS}},
    ProgressCase{"OneFullBlock", [] { return Files({BLOCK_SIZE}); }, 1,
                 {"SETRANGE32 0 1", SHOWN, STEP, STEPIT, GETPOS}},
    ProgressCase{"FullBlockAndOneByte", [] { return Files({BLOCK_SIZE + 1}); }, 1,
                 {"SETRANGE32 0 1", SHOWN, STEP, STEPIT, GETPOS}},
    ProgressCase{"TwoFullBlocks", [] { return Files({2 * BLOCK_SIZE}); }, 1,
                 {"SETRANGE32 0 2", SHOWN, STEP, STEPIT, STEPIT, GETPOS}},
    ProgressCase{"TotalBelowOneBlock", [] { return Files({100, 200}); }, 1,
                 {"SETRANGE32 0 0", SHOWN, STEP, GETPOS}},
    ProgressCase{"ThreeFilesOf10000", [] { return Files({10000, 10000, 10000}); }, 1,
                 {"SETRANGE32 0 3", SHOWN, STEP, STEPIT, STEPIT, STEPIT, GETPOS}},
    ProgressCase{"StepsShortOfTheMaximum", [] { return Files({10000, 8432}); }, 1,
                 {"SETRANGE32 0 2", SHOWN, STEP, STEPIT, GETPOS, "SETPOS 2"}},
    ProgressCase{"FolderSizeCounts",
                 [] {
                     std::string s = BuildImage({FolderEntry(u"APP\\"), FileEntry(u"APP\\x", "abc")});
                     // Gives the folder record a size although it has no blocks: the sizing walk
                     // adds it to the total, but no step ever comes from it, so the closing SETPOS
                     // has to cover both steps.
                     StoreAt(s, FIRST_ENTRY + AT_SIZE, 2 * BLOCK_SIZE);
                     return s;
                 },
                 1, {"SETRANGE32 0 2", SHOWN, STEP, GETPOS, "SETPOS 2"}},
    ProgressCase{"FailedSecondEntryStillFillsTheBar",
                 [] {
                     std::string s = Files({BLOCK_SIZE + 5, 20000, 100});
                     size_t block = EntryOffset(s, 1) + ENTRY_RECORD_SIZE;
                     // Puts the check word of the second file's first block off by one. The first
                     // file has already given its step, and the third is too small to give one, so
                     // the bar stands at 1 of 3 before the closing SETPOS.
                     StoreAt(s, block + 4, LoadAt(s, block + 4) + 1);
                     return s;
                 },
                 0, {"SETRANGE32 0 3", SHOWN, STEP, STEPIT, GETPOS, "SETPOS 3"}},
    ProgressCase{"NoEntries", [] { return BuildImage({}); }, 0, {}},
    // A chain that fails before the creation walk ends the extraction where it fails.
    ProgressCase{"SizingWalkLoops",
                 [] {
                     std::string s = Files({10, 20});
                     // Links the last entry back to the first, so the sizing walk can never meet
                     // LINK_END. It fails before a range is known, hence no message at all.
                     StoreAt(s, EntryOffset(s, 1) + AT_NEXT, DWORD(FIRST_ENTRY));
                     return s;
                 },
                 0, {}},
    ProgressCase{"RewindLoops",
                 [] {
                     std::string s = Files({10, 20});
                     // Makes the last entry its own predecessor. The forward sizing walk is
                     // unharmed and sends its range, 0 for 30 bytes; the way back to the header
                     // then fails before the bar is shown.
                     StoreAt(s, EntryOffset(s, 1) + AT_PREV, DWORD(EntryOffset(s, 1)));
                     return s;
                 },
                 0, {"SETRANGE32 0 0"}}),
    [](const testing::TestParamInfo<ProgressCase>& info) { return info.param.name; });

TEST_F(PackageTest, ExtractsWithoutAProgressBar)
{
    PutPackage(Files({2 * BLOCK_SIZE + 1}));
    // A dialog without a bar, unlike the null dialog used by Extract: progress has nowhere to go,
    // yet the file must come out whole, including the single byte in its last block.
    ProgressDialogFixture dialog(false);
    CPackageReader reader(dialog.Dialog());
    ASSERT_EQ(reader.Open(PACKAGE_PATH16), 1);
    EXPECT_EQ(reader.ExtractAll(ROOT), 1);
    reader.Close();
    EXPECT_EQ(ReadHostFile("\\ResidentFlash2\\f0").size(), 2 * BLOCK_SIZE + 1);
}

}  // namespace
