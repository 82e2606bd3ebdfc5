// The reader's results and sentinels: opening, walking the chain both ways, decoding blocks.
#include <string>

#include "package/PackageFixture.h"

namespace {

// The smallest chain with a link between two entries: header, entry 0, entry 1. The damage
// functions below rely on this shape, with entry 1 as the last record.
std::string TwoFiles()
{
    return BuildImage({FileEntry(u"APP\\a.txt", "abc"), FileEntry(u"APP\\b.txt", "xyz")});
}

DWORD FilePosition(const CPackageReader& reader)
{
    // Moving by 0 from the current position returns the position and leaves it where it was, so a
    // test can call this between reader calls without disturbing them.
    return SetFilePointer(reader.m_hFile, 0, nullptr, FILE_CURRENT);
}

// ---- Open ---------------------------------------------------------------------------------

enum PackageState { PRESENT, MISSING, READ_ONLY, HELD };

// A null damage leaves the image intact. The lambdas in the table capture nothing, which is what
// lets them convert to the plain function pointer.
struct OpenCase {
    const char* name;
    void (*damage)(std::string& image);
    PackageState state;
    int expected;
};

class OpenTest : public PackageTest, public testing::WithParamInterface<OpenCase> {};

TEST_P(OpenTest, OpensOnlyAPackageItCanHoldAlone)
{
    std::string image = TwoFiles();
    if (GetParam().damage)
        GetParam().damage(image);
    if (GetParam().state != MISSING)
        WriteHostFile(PACKAGE_PATH, image, GetParam().state == READ_ONLY);
    // The holder opens with share mode 0, so as long as its handle lives every other open of the
    // package fails. It must therefore stay open across reader.Open and be closed only afterwards.
    HANDLE hHolder = INVALID_HANDLE_VALUE;
    if (GetParam().state == HELD) {
        hHolder = CreateFileW(PACKAGE_PATH16, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(hHolder, INVALID_HANDLE_VALUE);
    }

    CPackageReader reader(nullptr);
    EXPECT_EQ(reader.Open(PACKAGE_PATH16), GetParam().expected);
    // Close runs after failed opens too, and must leave m_hFile null rather than
    // INVALID_HANDLE_VALUE or a stale handle.
    reader.Close();
    EXPECT_EQ(reader.m_hFile, nullptr);
    if (hHolder != INVALID_HANDLE_VALUE)
        CloseHandle(hHolder);

    // Whatever the outcome, Close has released the package.
    if (GetParam().state == PRESENT) {
        // Asking for share mode 0 makes this open fail if the reader still has a handle on the
        // package, so success shows that the handle was really closed. That matters most in the
        // cases where Open got as far as reading the file and then refused it.
        HANDLE hAgain = CreateFileW(PACKAGE_PATH16, GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
        EXPECT_NE(hAgain, INVALID_HANDLE_VALUE);
        CloseHandle(hAgain);
    }
}

// The sizes HEADER_END and HEADER_END - 1 pin the boundary: a header with no entry after it opens,
// one byte less does not. Flipping the lowest bit of each magic byte in turn shows that all four
// are compared, and the upper case form that the comparison is exact. ReadOnly and HeldByAnother
// carry an intact image and fail by the state of the file alone.
INSTANTIATE_TEST_SUITE_P(Values, OpenTest, testing::Values(
    OpenCase{"Package", nullptr, PRESENT, 1},
    OpenCase{"HeaderAlone", [](std::string& s) { s.resize(HEADER_END); }, PRESENT, 1},
    OpenCase{"MagicByte0", [](std::string& s) { s[0] ^= 1; }, PRESENT, 0},
    OpenCase{"MagicByte1", [](std::string& s) { s[1] ^= 1; }, PRESENT, 0},
    OpenCase{"MagicByte2", [](std::string& s) { s[2] ^= 1; }, PRESENT, 0},
    OpenCase{"MagicByte3", [](std::string& s) { s[3] ^= 1; }, PRESENT, 0},
    OpenCase{"MagicInUpperCase", [](std::string& s) { s.replace(0, 4, ".MSK"); }, PRESENT, 0},
    OpenCase{"ShortHeader", [](std::string& s) { s.resize(HEADER_END - 1); }, PRESENT, 0},
    OpenCase{"MagicAlone", [](std::string& s) { s.resize(4); }, PRESENT, 0},
    OpenCase{"EmptyFile", [](std::string& s) { s.clear(); }, PRESENT, 0},
    OpenCase{"Missing", nullptr, MISSING, 0},
    OpenCase{"ReadOnly", nullptr, READ_ONLY, 0},
    OpenCase{"HeldByAnother", nullptr, HELD, 0}),
    [](const testing::TestParamInfo<OpenCase>& info) { return info.param.name; });

TEST_F(PackageTest, OpenReadsTheMagicAndHeader)
{
    std::string image = TwoFiles();
    // The count follows the four magic bytes and the three 4-byte links, hence offset 16. The
    // value 7 in an image of two files shows that Open reports the stored count as it stands and
    // does not check it against the chain.
    StoreAt(image, 16, 7);
    PutPackage(image);
    CPackageReader reader(nullptr);
    ASSERT_EQ(reader.Open(PACKAGE_PATH16), 1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(reader.m_abMagic), 4), ".msk");
    EXPECT_EQ(reader.m_links.lPrev, LINK_START);
    EXPECT_EQ(reader.m_links.lSelf, HEADER_OFFSET);
    EXPECT_EQ(reader.m_links.lNext, FIRST_ENTRY);
    EXPECT_EQ(reader.m_header.dwFileCount, 7u);
    EXPECT_EQ(FilePosition(reader), HEADER_END);
    reader.Close();
}

TEST_F(PackageTest, NullPathAndNullHandleChangeNothing)
{
    PutPackage(TwoFiles());
    CPackageReader reader(nullptr);
    // First with nothing open, then below with a package held. In the second case a null argument
    // must not overwrite m_hFile, or the open handle would be lost and Close could no longer
    // release it.
    EXPECT_EQ(reader.Open(nullptr), 0);
    EXPECT_EQ(reader.m_hFile, nullptr);
    ASSERT_EQ(reader.Open(PACKAGE_PATH16), 1);
    HANDLE hOpen = reader.m_hFile;
    EXPECT_EQ(reader.ReadHeader(nullptr), 0);
    EXPECT_EQ(reader.m_hFile, hOpen);
    reader.Close();
}

TEST_F(PackageTest, SecondCloseLeavesOtherHandlesAlone)
{
    PutPackage(TwoFiles());
    WriteHostFile("\\other.bin", "other");
    CPackageReader reader(nullptr);
    ASSERT_EQ(reader.Open(PACKAGE_PATH16), 1);
    reader.Close();
    // The handle value may be given out again; a second Close must not close the new owner's.
    HANDLE hOther = CreateFileW(u"\\other.bin", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(hOther, INVALID_HANDLE_VALUE);
    reader.Close();
    // Exactly the length of "other", so a full read shows that the handle survived the second
    // Close.
    char ab[5];
    DWORD cbRead = 0;
    EXPECT_TRUE(ReadFile(hOther, ab, sizeof ab, &cbRead, nullptr));
    EXPECT_EQ(cbRead, sizeof ab);
    CloseHandle(hOther);
}

// ---- Walking ------------------------------------------------------------------------------

TEST_F(PackageTest, WalksForwardsAndBackwards)
{
    std::string image = BuildImage(
        {FolderEntry(u"APP\\"), FileEntry(u"APP\\a.txt", "abc"), FileEntry(u"APP\\b.txt", "xyz")});
    // The expected offsets come from the links in the image, not from the reader, so the walk is
    // compared with something it did not compute.
    const LONG lSecond = LONG(EntryOffset(image, 1));
    const LONG lThird = LONG(EntryOffset(image, 2));
    PutPackage(image);
    CPackageReader reader(nullptr);
    ASSERT_EQ(reader.Open(PACKAGE_PATH16), 1);

    ASSERT_EQ(reader.NextEntry(), FIRST_ENTRY);
    EXPECT_EQ(std::u16string(reader.m_entry.wszPath), u"APP\\");
    EXPECT_EQ(reader.m_entry.dwFlags & ENTRY_FOLDER, ENTRY_FOLDER);
    EXPECT_EQ(reader.m_dwFirstBlock, FIRST_BLOCK);
    // After a step the file stands at the start of the record just read, not behind it. Code that
    // wants the data has to go through m_dwFirstBlock, which lies ENTRY_RECORD_SIZE further on.
    EXPECT_EQ(FilePosition(reader), DWORD(FIRST_ENTRY));
    ASSERT_EQ(reader.NextEntry(), lSecond);
    ASSERT_EQ(reader.NextEntry(), lThird);
    EXPECT_EQ(std::u16string(reader.m_entry.wszPath), u"APP\\b.txt");
    EXPECT_EQ(reader.m_entry.dwSize, 3u);
    EXPECT_EQ(reader.m_dwFirstBlock, DWORD(lThird) + ENTRY_RECORD_SIZE);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(reader.NextEntry(), LINK_END);
    // Hitting the end, even repeatedly, keeps the last record current. That is why the next
    // PrevRecord yields the second entry and not the third again.
    EXPECT_EQ(reader.m_links.lSelf, lThird);

    EXPECT_EQ(reader.PrevRecord(), lSecond);
    EXPECT_EQ(std::u16string(reader.m_entry.wszPath), u"APP\\a.txt");
    EXPECT_EQ(reader.PrevRecord(), FIRST_ENTRY);
    // Reading the header keeps the entry read last.
    EXPECT_EQ(reader.PrevRecord(), HEADER_OFFSET);
    EXPECT_EQ(std::u16string(reader.m_entry.wszPath), u"APP\\");
    EXPECT_EQ(reader.m_dwFirstBlock, FIRST_BLOCK);
    EXPECT_EQ(reader.m_links.lNext, FIRST_ENTRY);
    EXPECT_EQ(FilePosition(reader), DWORD(HEADER_OFFSET));
    // The start behaves like the end: the sentinel comes back on each call and the header stays
    // current.
    EXPECT_EQ(reader.PrevRecord(), LINK_START);
    EXPECT_EQ(reader.PrevRecord(), LINK_START);
    reader.Close();
}

// The damage function is called without a null check, so every case must supply one.
struct WalkCase {
    const char* name;
    void (*damage)(std::string& image);
    int nEntriesBefore;     // NextEntry calls before the one under test
    bool bBackwards;        // PrevRecord under test, else NextEntry
    LONG expected;
};

class WalkFailureTest : public PackageTest, public testing::WithParamInterface<WalkCase> {};

TEST_P(WalkFailureTest, FailsWithItsResult)
{
    std::string image = TwoFiles();
    GetParam().damage(image);
    PutPackage(image);
    CPackageReader reader(nullptr);
    ASSERT_EQ(reader.Open(PACKAGE_PATH16), 1);
    // The records ahead of the damaged link have to read normally; otherwise the case would pass
    // or fail for the wrong step.
    for (int i = 0; i < GetParam().nEntriesBefore; ++i)
        ASSERT_GT(reader.NextEntry(), 0);
    EXPECT_EQ(GetParam().bBackwards ? reader.PrevRecord() : reader.NextEntry(), GetParam().expected);
    reader.Close();
}

// Entry -1 stands for the header record. Entries are found through the next links of the image, so
// a case that damages several links must set those of later entries first.
void SetLink(std::string& image, int nEntry, size_t at, LONG lValue)
{
    size_t record = nEntry < 0 ? HEADER_OFFSET : EntryOffset(image, nEntry);
    StoreAt(image, record + at, DWORD(lValue));
}

// Walking forwards, a bad link and a failed read both give 0. Walking backwards they differ: a
// link that cannot be an offset gives 0, while a plausible offset without a whole record behind it
// gives RECORD_READ_FAILED. In PrevRecordCutShort, for instance, the link points 20 bytes before
// the end, far less than a record. PrevHeaderSelfNegative takes one NextEntry because the header
// is what precedes the first entry; its damage does not stop Open.
INSTANTIATE_TEST_SUITE_P(Values, WalkFailureTest, testing::Values(
    WalkCase{"NextPastTheEnd", [](std::string& s) { SetLink(s, -1, AT_NEXT, LONG(s.size()) + 100); },
             0, false, 0},
    WalkCase{"NextNegative", [](std::string& s) { SetLink(s, -1, AT_NEXT, -5); }, 0, false, 0},
    WalkCase{"NextToTheStartSentinel", [](std::string& s) { SetLink(s, -1, AT_NEXT, LINK_START); },
             0, false, 0},
    WalkCase{"NextRecordCutShort", [](std::string& s) { s.resize(FIRST_ENTRY + 100); }, 0, false, 0},
    WalkCase{"NextSelfNegative", [](std::string& s) { SetLink(s, 0, AT_SELF, -7); }, 0, false, 0},
    WalkCase{"PrevNegative", [](std::string& s) { SetLink(s, 1, AT_PREV, -5); }, 2, true, 0},
    WalkCase{"PrevToTheEndSentinel", [](std::string& s) { SetLink(s, 1, AT_PREV, LINK_END); },
             2, true, 0},
    WalkCase{"PrevPastTheEnd", [](std::string& s) { SetLink(s, 1, AT_PREV, LONG(s.size()) + 100); },
             2, true, RECORD_READ_FAILED},
    WalkCase{"PrevRecordCutShort", [](std::string& s) { SetLink(s, 1, AT_PREV, LONG(s.size()) - 20); },
             2, true, RECORD_READ_FAILED},
    WalkCase{"PrevHeaderSelfNegative", [](std::string& s) { SetLink(s, -1, AT_SELF, -7); }, 1, true,
             0}),
    [](const testing::TestParamInfo<WalkCase>& info) { return info.param.name; });

TEST_F(PackageTest, TimesAreStoredHighWordFirst)
{
    std::string image = BuildImage({FileEntry(u"a.txt", "abc")});
    // Six distinct words fill the room from AT_TIMES up to AT_SIZE: i = 0 stores 0x11111111 at the
    // start and i = 5 stores 0x66666666 at AT_TIMES + 20. A FILETIME in memory has its low word
    // first, so copying the bytes straight into the structure would swap each pair and fail here.
    for (DWORD i = 0; i < 6; ++i)
        StoreAt(image, FIRST_ENTRY + AT_TIMES + 4 * i, 0x11111111u * (i + 1));
    PutPackage(image);
    CPackageReader reader(nullptr);
    ASSERT_EQ(reader.Open(PACKAGE_PATH16), 1);
    ASSERT_EQ(reader.NextEntry(), FIRST_ENTRY);
    EXPECT_EQ(reader.m_entry.ftCreation.dwHighDateTime, 0x11111111u);
    EXPECT_EQ(reader.m_entry.ftCreation.dwLowDateTime, 0x22222222u);
    EXPECT_EQ(reader.m_entry.ftLastAccess.dwHighDateTime, 0x33333333u);
    EXPECT_EQ(reader.m_entry.ftLastAccess.dwLowDateTime, 0x44444444u);
    EXPECT_EQ(reader.m_entry.ftLastWrite.dwHighDateTime, 0x55555555u);
    EXPECT_EQ(reader.m_entry.ftLastWrite.dwLowDateTime, 0x66666666u);
    reader.Close();
}

// ---- Blocks -------------------------------------------------------------------------------

enum BlockOutcome { NEXT_BLOCK, NOT_READ, REFUSED };

// Signed because ReadBlock takes a signed offset, which is what makes the NegativeOffset case
// possible.
const LONG AT_THE_BLOCK = LONG(FIRST_BLOCK);
const DWORD SOMEWHERE = 77;     // a file position no operation leaves behind

// The length argument of ReadBlock goes in as the capacity of the buffer and comes back as the
// decoded count. Where nothing was decoded to the end, the expected length equals the capacity.
struct BlockCase {
    const char* name;
    std::string (*block)();     // the bytes from the block's offset to the end of the file
    DWORD capacity;
    LONG lOffset;
    bool bNullBuffer;
    BlockOutcome outcome;
    DWORD length;               // the length argument afterwards
};

class ReadBlockTest : public PackageTest, public testing::WithParamInterface<BlockCase> {};

TEST_P(ReadBlockTest, DecodesOrRefusesTheBlock)
{
    const BlockCase& c = GetParam();
    std::string block = c.block();
    std::string image = BuildImage({FileEntry(u"x.bin", "")});
    // Drops whatever the writer put after the record, so the block under test starts exactly at
    // FIRST_BLOCK and ends with the file. The cut-short cases depend on nothing following it.
    image.resize(FIRST_BLOCK);
    PutPackage(image + block);
    CPackageReader reader(nullptr);
    ASSERT_EQ(reader.Open(PACKAGE_PATH16), 1);
    ASSERT_EQ(reader.NextEntry(), FIRST_ENTRY);
    // Moved away from the record after NextEntry, so that a position still at SOMEWHERE shows that
    // ReadBlock never touched the file.
    SetFilePointer(reader.m_hFile, SOMEWHERE, nullptr, FILE_BEGIN);

    // Twice the capacity handed over, so that a decoder running a little past BLOCK_SIZE still
    // writes inside the array and the test can report it.
    BYTE abBuffer[2 * BLOCK_SIZE];
    DWORD dwLength = c.capacity;
    DWORD dwResult = reader.ReadBlock(c.lOffset, c.bNullBuffer ? nullptr : abBuffer, &dwLength);
    EXPECT_EQ(dwLength, c.length);
    switch (c.outcome) {
    case NEXT_BLOCK:
        // The result is the offset just behind the block: its start, the header, and the stored
        // length from the block's first word. Padding after the stream is counted, since the
        // stored length includes it.
        EXPECT_EQ(dwResult, FIRST_BLOCK + BLOCK_HEADER_SIZE + LoadAt(block, 0));
        // A successful read returns the file to the start of the current entry's record, the same
        // place NextEntry leaves it.
        EXPECT_EQ(FilePosition(reader), DWORD(FIRST_ENTRY));
        break;
    case NOT_READ:
        // A null buffer is told apart from a refusal: the result is 0 instead of BLOCK_FAILED.
        EXPECT_EQ(dwResult, 0u);
        EXPECT_EQ(FilePosition(reader), SOMEWHERE);
        break;
    case REFUSED:
        EXPECT_EQ(dwResult, BLOCK_FAILED);
        // Refused by its arguments alone, without touching the file.
        if (c.capacity < BLOCK_SIZE || c.lOffset < 0) {
            EXPECT_EQ(FilePosition(reader), SOMEWHERE);
        }
        break;
    }
    reader.Close();
}

// A valid stream for "abc" filled up with 'p' to the stored length asked for. The stream itself
// stays whole only while cbStored is at least its length. This lets the two limit cases differ in
// nothing but the length: MAX_STORED_LENGTH decodes to 3 bytes, one more is refused.
std::string Padded(size_t cbStored)
{
    std::string block = TestBlock("abc");
    block.resize(BLOCK_HEADER_SIZE + cbStored, 'p');
    StoreAt(block, 0, DWORD(cbStored));
    return block;
}

// CheckHighHalfSet adds 0xABCD0000, which leaves the low 16 bits of the check word right, and the
// block is accepted: only that half is compared. StoredBytesCutShort loses a byte that the stored
// length still promises, so reading fails before decoding matters. BadZlibHeader changes byte 8,
// the first after the block header, and AdlerMismatch the last byte of the stream, which belongs
// to zlib's own checksum.
INSTANTIATE_TEST_SUITE_P(Values, ReadBlockTest, testing::Values(
    BlockCase{"ThreeBytes", [] { return TestBlock("abc"); }, BLOCK_SIZE, AT_THE_BLOCK, false,
              NEXT_BLOCK, 3},
    BlockCase{"Empty", [] { return TestBlock(""); }, BLOCK_SIZE, AT_THE_BLOCK, false, NEXT_BLOCK, 0},
    BlockCase{"Full", [] { return TestBlock(Noise(BLOCK_SIZE)); }, BLOCK_SIZE, AT_THE_BLOCK, false,
              NEXT_BLOCK, BLOCK_SIZE},
    BlockCase{"CheckHighHalfSet", [] { return TestBlock("abc", 0xABCD0000); }, BLOCK_SIZE,
              AT_THE_BLOCK, false, NEXT_BLOCK, 3},
    BlockCase{"BytesAfterTheStream", [] { return TestBlock("abc", 0, "trailing"); }, BLOCK_SIZE,
              AT_THE_BLOCK, false, NEXT_BLOCK, 3},
    BlockCase{"StoredLengthAtTheLimit", [] { return Padded(MAX_STORED_LENGTH); }, BLOCK_SIZE,
              AT_THE_BLOCK, false, NEXT_BLOCK, 3},
    BlockCase{"NullBuffer", [] { return TestBlock("abc"); }, BLOCK_SIZE, AT_THE_BLOCK, true,
              NOT_READ, BLOCK_SIZE},
    BlockCase{"CapacityBelowBlockSize", [] { return TestBlock("abc"); }, BLOCK_SIZE - 1,
              AT_THE_BLOCK, false, REFUSED, BLOCK_SIZE - 1},
    BlockCase{"NegativeOffset", [] { return TestBlock("abc"); }, BLOCK_SIZE, -8, false, REFUSED,
              BLOCK_SIZE},
    BlockCase{"OffsetPastTheEnd", [] { return TestBlock("abc"); }, BLOCK_SIZE, AT_THE_BLOCK + 1000,
              false, REFUSED, BLOCK_SIZE},
    BlockCase{"HeaderCutShort", [] { return TestBlock("abc").substr(0, 6); }, BLOCK_SIZE,
              AT_THE_BLOCK, false, REFUSED, BLOCK_SIZE},
    BlockCase{"StoredBytesCutShort", [] { std::string s = TestBlock("abc"); s.pop_back(); return s; },
              BLOCK_SIZE, AT_THE_BLOCK, false, REFUSED, BLOCK_SIZE},
    BlockCase{"StoredLengthOverTheLimit", [] { return Padded(MAX_STORED_LENGTH + 1); }, BLOCK_SIZE,
              AT_THE_BLOCK, false, REFUSED, BLOCK_SIZE},
    BlockCase{"StreamCutShort",
              [] {
                  std::string s = TestBlock("abc");
                  s.resize(s.size() - 2);
                  // Lowering the stored length along with the bytes keeps the block consistent, so
                  // the read succeeds and the decoder is what finds the stream unfinished, two
                  // bytes short of its checksum.
                  StoreAt(s, 0, LoadAt(s, 0) - 2);
                  return s;
              },
              BLOCK_SIZE, AT_THE_BLOCK, false, REFUSED, BLOCK_SIZE},
    BlockCase{"BadZlibHeader", [] { std::string s = TestBlock("abc"); s[8] ^= 1; return s; },
              BLOCK_SIZE, AT_THE_BLOCK, false, REFUSED, BLOCK_SIZE},
    BlockCase{"AdlerMismatch", [] { std::string s = TestBlock("abc"); s.back() ^= 1; return s; },
              BLOCK_SIZE, AT_THE_BLOCK, false, REFUSED, BLOCK_SIZE},
    BlockCase{"DecodesPastTheCapacity", [] { return TestBlock(Noise(BLOCK_SIZE + 1)); }, BLOCK_SIZE,
              AT_THE_BLOCK, false, REFUSED, BLOCK_SIZE},
    // The decoded bytes stay in the buffer and their count in the length.
    BlockCase{"CheckOffByOne", [] { return TestBlock("abc", 1); }, BLOCK_SIZE, AT_THE_BLOCK, false,
              REFUSED, 3}),
    [](const testing::TestParamInfo<BlockCase>& info) { return info.param.name; });

TEST_F(PackageTest, LastBlocksOfFilesJustOverAndAtTheBlockSize)
{
    std::string image = BuildImage({FileEntry(u"a.bin", Noise(BLOCK_SIZE + 1)),
                                    FileEntry(u"b.bin", Noise(BLOCK_SIZE))});
    PutPackage(image);
    CPackageReader reader(nullptr);
    ASSERT_EQ(reader.Open(PACKAGE_PATH16), 1);
    BYTE abBuffer[BLOCK_SIZE];
    // A file of BLOCK_SIZE + 1 bytes has a full block and one of 1 byte. A file of exactly
    // BLOCK_SIZE has a full block and then an empty one, so its data still ends with a block
    // shorter than BLOCK_SIZE.
    for (DWORD dwLastLength : {1u, 0u}) {
        ASSERT_GT(reader.NextEntry(), 0);
        DWORD dwLength = BLOCK_SIZE;
        DWORD dwSecond = reader.ReadBlock(LONG(reader.m_dwFirstBlock), abBuffer, &dwLength);
        EXPECT_EQ(dwLength, BLOCK_SIZE);
        // The length is not set again here: the first read left it at BLOCK_SIZE, which is just
        // the capacity ReadBlock demands. After a shorter block it would have to be reset.
        DWORD dwEnd = reader.ReadBlock(LONG(dwSecond), abBuffer, &dwLength);
        EXPECT_EQ(dwLength, dwLastLength);
        // The last block ends where the next record, or the file, begins.
        DWORD dwNextRecord = reader.m_links.lNext == LINK_END ? DWORD(image.size())
                                                               : DWORD(reader.m_links.lNext);
        EXPECT_EQ(dwEnd, dwNextRecord);
    }
    reader.Close();
}

}  // namespace
