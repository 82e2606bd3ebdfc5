// Files by handle: opening and creating with each disposition, sharing, read-only refusal,
// reading, writing and moving the file pointer.
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "platform/winapi.h"
#include "support/DeviceTest.h"

namespace {

const DWORD READ_WRITE = GENERIC_READ | GENERIC_WRITE;
const char16_t FILE_PATH[] = u"\\SDMMC\\QAVApp.msk";

HANDLE Open(LPCWSTR pszPath, DWORD dwAccess, DWORD dwShare = 0, DWORD dwDisposition = OPEN_EXISTING,
            DWORD dwAttributes = FILE_ATTRIBUTE_NORMAL)
{
    return CreateFileW(pszPath, dwAccess, dwShare, nullptr, dwDisposition, dwAttributes, nullptr);
}

std::string ReadAll(HANDLE hFile)
{
    char buffer[64];
    DWORD dwRead = 0;
    if (!ReadFile(hFile, buffer, sizeof buffer, &dwRead, nullptr))
        return "<failed>";
    return std::string(buffer, dwRead);
}

struct DispositionCase {
    const char* name;
    DWORD disposition;
    DWORD access;
    bool bExists;
    bool bReadOnly;
    DWORD error;                // after the call; a handle is expected unless it is a failure code
    bool bOpens;
    const char* contents;       // on the host afterwards; nullptr: no file
};

class DispositionTest : public DeviceTest, public testing::WithParamInterface<DispositionCase> {};

TEST_P(DispositionTest, OpensCreatesOrRefusesAsTheDeviceDoes)
{
    const DispositionCase& c = GetParam();
    MakeHostFolder("SDMMC");
    if (c.bExists)
        WriteHostFile("SDMMC/QAVApp.msk", "old", c.bReadOnly);

    SetLastError(12345);
    HANDLE hFile = Open(u"\\sdmmc\\qavapp.MSK", c.access, 0, c.disposition);
    EXPECT_EQ(GetLastError(), c.error);
    EXPECT_EQ(hFile != INVALID_HANDLE_VALUE, c.bOpens);
    if (hFile != INVALID_HANDLE_VALUE) {
        EXPECT_TRUE(CloseHandle(hFile));
    }
    if (c.contents) {
        EXPECT_EQ(ReadHostFile("SDMMC/QAVApp.msk"), c.contents);
    } else {
        EXPECT_EQ(ListHostFolder("SDMMC"), std::vector<std::string>{});
    }
}

INSTANTIATE_TEST_SUITE_P(Dispositions, DispositionTest, testing::Values(
    DispositionCase{"OpenExisting", OPEN_EXISTING, READ_WRITE, true, false, ERROR_SUCCESS, true, "old"},
    DispositionCase{"OpenMissing", OPEN_EXISTING, READ_WRITE, false, false, ERROR_FILE_NOT_FOUND, false, nullptr},
    DispositionCase{"CreateAlwaysNew", CREATE_ALWAYS, READ_WRITE, false, false, ERROR_SUCCESS, true, ""},
    DispositionCase{"CreateAlwaysReplaces", CREATE_ALWAYS, GENERIC_WRITE, true, false, ERROR_ALREADY_EXISTS, true, ""},
    DispositionCase{"CreateNew", CREATE_NEW, GENERIC_WRITE, false, false, ERROR_SUCCESS, true, ""},
    DispositionCase{"CreateNewExisting", CREATE_NEW, GENERIC_WRITE, true, false, ERROR_FILE_EXISTS, false, "old"},
    DispositionCase{"OpenAlwaysExisting", OPEN_ALWAYS, GENERIC_READ, true, false, ERROR_ALREADY_EXISTS, true, "old"},
    DispositionCase{"OpenAlwaysNew", OPEN_ALWAYS, GENERIC_READ, false, false, ERROR_SUCCESS, true, ""},
    DispositionCase{"Truncate", TRUNCATE_EXISTING, GENERIC_WRITE, true, false, ERROR_SUCCESS, true, ""},
    DispositionCase{"TruncateMissing", TRUNCATE_EXISTING, GENERIC_WRITE, false, false, ERROR_FILE_NOT_FOUND, false, nullptr},
    DispositionCase{"TruncateReadOnly", TRUNCATE_EXISTING, GENERIC_WRITE, true, true, ERROR_ACCESS_DENIED, false, "old"},
    DispositionCase{"ReadOnlyForReading", OPEN_EXISTING, GENERIC_READ, true, true, ERROR_SUCCESS, true, "old"},
    DispositionCase{"ReadOnlyForWriting", OPEN_EXISTING, READ_WRITE, true, true, ERROR_ACCESS_DENIED, false, "old"},
    DispositionCase{"ReadOnlyReplaced", CREATE_ALWAYS, READ_WRITE, true, true, ERROR_ACCESS_DENIED, false, "old"},
    DispositionCase{"NoDisposition", 0, READ_WRITE, true, false, ERROR_INVALID_PARAMETER, false, "old"}),
    [](const testing::TestParamInfo<DispositionCase>& info) { return std::string(info.param.name); });

struct RefusalCase {
    const char16_t* path;
    DWORD disposition;
    DWORD error;
};

class OpenRefusalTest : public DeviceTest, public testing::WithParamInterface<RefusalCase> {};

TEST_P(OpenRefusalTest, RefusesWhatIsNotAFileThatCanBeThere)
{
    MakeHostFolder("ResidentFlash2/APP");
    EXPECT_EQ(Open(GetParam().path, READ_WRITE, 0, GetParam().disposition), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), GetParam().error);
    EXPECT_EQ(ListHostFolder("ResidentFlash2"), std::vector<std::string>{"APP"});
}

INSTANTIATE_TEST_SUITE_P(Refusals, OpenRefusalTest, testing::Values(
    RefusalCase{u"\\ResidentFlash2\\APP", OPEN_EXISTING, ERROR_ACCESS_DENIED},
    RefusalCase{u"\\ResidentFlash2\\app", CREATE_ALWAYS, ERROR_ACCESS_DENIED},
    RefusalCase{u"\\", CREATE_ALWAYS, ERROR_ACCESS_DENIED},
    RefusalCase{u"\\ResidentFlash2\\Missing\\a.txt", CREATE_ALWAYS, ERROR_PATH_NOT_FOUND},
    RefusalCase{u"\\ResidentFlash2\\Missing\\a.txt", OPEN_EXISTING, ERROR_PATH_NOT_FOUND}));

struct SharingCase {
    DWORD firstAccess;
    DWORD firstShare;
    DWORD secondAccess;
    DWORD secondShare;
    bool bSecondOpens;
};

class SharingTest : public DeviceTest, public testing::WithParamInterface<SharingCase> {};

TEST_P(SharingTest, ASecondOpenByAnySpellingMustFitTheFirst)
{
    const SharingCase& c = GetParam();
    WriteHostFile("SDMMC/QAVApp.msk", "package");
    HANDLE hFirst = Open(FILE_PATH, c.firstAccess, c.firstShare);
    ASSERT_NE(hFirst, INVALID_HANDLE_VALUE);

    HANDLE hSecond = Open(u"sdmmc/QAVAPP.msk", c.secondAccess, c.secondShare);
    EXPECT_EQ(hSecond != INVALID_HANDLE_VALUE, c.bSecondOpens);
    if (!c.bSecondOpens) {
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    }
    CloseHandle(hSecond);

    // Replacing the file is a write as well.
    HANDLE hReplace = Open(FILE_PATH, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, CREATE_ALWAYS);
    EXPECT_EQ(hReplace != INVALID_HANDLE_VALUE, (c.firstShare & FILE_SHARE_WRITE) != 0);
    CloseHandle(hReplace);

    ASSERT_TRUE(CloseHandle(hFirst));
    HANDLE hAfter = Open(FILE_PATH, READ_WRITE);
    EXPECT_NE(hAfter, INVALID_HANDLE_VALUE);
    CloseHandle(hAfter);
}

const DWORD SHARE_BOTH = FILE_SHARE_READ | FILE_SHARE_WRITE;

INSTANTIATE_TEST_SUITE_P(Modes, SharingTest, testing::Values(
    SharingCase{READ_WRITE, 0, GENERIC_READ, SHARE_BOTH, false},
    SharingCase{GENERIC_READ, 0, 0, SHARE_BOTH, true},               // asking for neither conflicts with nothing
    SharingCase{GENERIC_READ, FILE_SHARE_READ, GENERIC_READ, FILE_SHARE_READ, true},
    SharingCase{GENERIC_READ, FILE_SHARE_READ, READ_WRITE, SHARE_BOTH, false},
    SharingCase{GENERIC_READ, FILE_SHARE_READ, GENERIC_READ, 0, false},
    SharingCase{READ_WRITE, SHARE_BOTH, READ_WRITE, SHARE_BOTH, true},
    SharingCase{GENERIC_WRITE, SHARE_BOTH, GENERIC_READ, FILE_SHARE_READ, false}));

class FileHandleTest : public DeviceTest {};

TEST_F(FileHandleTest, ANewReadOnlyFileCanStillBeWrittenThroughItsHandle)
{
    MakeHostFolder("ResidentFlash2");
    HANDLE hFile = Open(u"\\ResidentFlash2\\Fixed.dat", READ_WRITE, 0, CREATE_ALWAYS,
                        FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
    ASSERT_NE(hFile, INVALID_HANDLE_VALUE);
    DWORD dwWritten = 0;
    EXPECT_TRUE(WriteFile(hFile, "data", 4, &dwWritten, nullptr));
    EXPECT_EQ(dwWritten, 4u);
    EXPECT_TRUE(CloseHandle(hFile));

    EXPECT_EQ(ReadHostFile("ResidentFlash2/Fixed.dat"), "data");
    EXPECT_EQ(GetFileAttributesW(u"\\ResidentFlash2\\Fixed.dat"),
              FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE);
    struct stat st;
    ASSERT_EQ(stat(HostPath("ResidentFlash2/Fixed.dat").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0222, 0u);
    EXPECT_EQ(Open(u"\\ResidentFlash2\\Fixed.dat", GENERIC_WRITE), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

TEST_F(FileHandleTest, ReadsAndWritesWhereThePointerIs)
{
    MakeHostFolder("SDMMC");
    HANDLE hFile = Open(FILE_PATH, READ_WRITE, 0, CREATE_ALWAYS);
    DWORD dwCount = 0;
    ASSERT_TRUE(WriteFile(hFile, "hello world", 11, &dwCount, nullptr));
    EXPECT_EQ(SetFilePointer(hFile, 6, nullptr, FILE_BEGIN), 6u);
    EXPECT_EQ(ReadAll(hFile), "world");
    EXPECT_EQ(ReadAll(hFile), "");                               // the end: success, no bytes
    EXPECT_EQ(SetFilePointer(hFile, -5, nullptr, FILE_END), 6u);
    ASSERT_TRUE(WriteFile(hFile, "W", 1, &dwCount, nullptr));
    EXPECT_EQ(SetFilePointer(hFile, 0, nullptr, FILE_CURRENT), 7u);

    // A write is seen by the next read, whatever was read before it.
    char ch = 0;
    EXPECT_EQ(SetFilePointer(hFile, 0, nullptr, FILE_BEGIN), 0u);
    ASSERT_TRUE(ReadFile(hFile, &ch, 1, &dwCount, nullptr));
    EXPECT_EQ(SetFilePointer(hFile, 0, nullptr, FILE_BEGIN), 0u);
    ASSERT_TRUE(WriteFile(hFile, "J", 1, &dwCount, nullptr));
    EXPECT_EQ(SetFilePointer(hFile, 0, nullptr, FILE_BEGIN), 0u);
    EXPECT_EQ(ReadAll(hFile), "Jello World");
    EXPECT_TRUE(CloseHandle(hFile));
    EXPECT_EQ(ReadHostFile("SDMMC/QAVApp.msk"), "Jello World");
}

struct SeekCase {
    LONG distance;
    bool bHighPart;
    LONG high;
    DWORD method;
    DWORD result;
    LONG resultHigh;
    DWORD error;
};

class SeekTest : public DeviceTest, public testing::WithParamInterface<SeekCase> {};

TEST_P(SeekTest, MovesThePointerOrLeavesItWhereItWas)
{
    const SeekCase& c = GetParam();
    WriteHostFile("SDMMC/QAVApp.msk", "0123456789");
    HANDLE hFile = Open(FILE_PATH, GENERIC_READ);
    ASSERT_EQ(SetFilePointer(hFile, 4, nullptr, FILE_BEGIN), 4u);

    LONG lHigh = c.high;
    SetLastError(12345);
    EXPECT_EQ(SetFilePointer(hFile, c.distance, c.bHighPart ? &lHigh : nullptr, c.method), c.result);
    EXPECT_EQ(GetLastError(), c.error);
    if (c.bHighPart) {
        EXPECT_EQ(lHigh, c.resultHigh);
    }
    if (c.error != ERROR_SUCCESS) {
        EXPECT_EQ(SetFilePointer(hFile, 0, nullptr, FILE_CURRENT), 4u);
    }
}

INSTANTIATE_TEST_SUITE_P(Moves, SeekTest, testing::Values(
    SeekCase{2, false, 0, FILE_BEGIN, 2, 0, ERROR_SUCCESS},
    SeekCase{3, false, 0, FILE_CURRENT, 7, 0, ERROR_SUCCESS},
    SeekCase{-4, false, 0, FILE_CURRENT, 0, 0, ERROR_SUCCESS},
    SeekCase{-10, false, 0, FILE_END, 0, 0, ERROR_SUCCESS},
    SeekCase{20, false, 0, FILE_END, 30, 0, ERROR_SUCCESS},      // past the end is allowed
    SeekCase{-1, false, 0, FILE_BEGIN, INVALID_SET_FILE_POINTER, 0, ERROR_NEGATIVE_SEEK},
    SeekCase{-5, false, 0, FILE_CURRENT, INVALID_SET_FILE_POINTER, 0, ERROR_NEGATIVE_SEEK},
    SeekCase{-11, false, 0, FILE_END, INVALID_SET_FILE_POINTER, 0, ERROR_NEGATIVE_SEEK},
    SeekCase{-1, true, -1, FILE_BEGIN, INVALID_SET_FILE_POINTER, -1, ERROR_NEGATIVE_SEEK},
    SeekCase{0, true, 1, FILE_BEGIN, 0, 1, ERROR_SUCCESS},        // 4 GiB, told by the high part
    SeekCase{-1, true, 0, FILE_BEGIN, 0xFFFFFFFF, 0, ERROR_SUCCESS},
    SeekCase{0, false, 0, 7, INVALID_SET_FILE_POINTER, 0, ERROR_INVALID_PARAMETER}));

TEST_F(FileHandleTest, RefusesWhatTheHandleWasNotOpenedFor)
{
    WriteHostFile("SDMMC/QAVApp.msk", "package");
    HANDLE hRead = Open(FILE_PATH, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE);
    HANDLE hWrite = Open(FILE_PATH, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
    char buffer[4];
    DWORD dwCount = 99;
    FILETIME ft = {1, 1};

    EXPECT_FALSE(WriteFile(hRead, "x", 1, &dwCount, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(dwCount, 0u);
    EXPECT_FALSE(SetFileTime(hRead, &ft, &ft, &ft));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(ReadFile(hWrite, buffer, sizeof buffer, &dwCount, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(ReadHostFile("SDMMC/QAVApp.msk"), "package");
}

TEST_F(FileHandleTest, EveryCallRefusesAHandleThatIsNotAnOpenFile)
{
    WriteHostFile("SDMMC/QAVApp.msk", "package");
    HANDLE hClosed = Open(FILE_PATH, GENERIC_READ);
    ASSERT_TRUE(CloseHandle(hClosed));
    WIN32_FIND_DATAW data;
    HANDLE hFind = FindFirstFileW(u"\\SDMMC\\*.*", &data);
    ASSERT_NE(hFind, INVALID_HANDLE_VALUE);

    for (HANDLE hBad : {hClosed, INVALID_HANDLE_VALUE, static_cast<HANDLE>(nullptr), hFind}) {
        char buffer[4];
        DWORD dwCount = 0;
        FILETIME ft = {1, 1};
        EXPECT_FALSE(ReadFile(hBad, buffer, sizeof buffer, &dwCount, nullptr));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
        EXPECT_FALSE(WriteFile(hBad, "x", 1, &dwCount, nullptr));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
        EXPECT_EQ(SetFilePointer(hBad, 0, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
        EXPECT_FALSE(SetFileTime(hBad, &ft, &ft, &ft));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
        EXPECT_FALSE(CloseHandle(hBad));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    }
    EXPECT_TRUE(FindClose(hFind));
}

}  // namespace

namespace {

// Reads of a file bigger than any read ahead, each at an offset after a seek (or where the last
// one ended: -1), give exactly the file's bytes, however the reads before them went.
struct ReadRun {
    const char* name;
    std::vector<std::pair<LONG, DWORD>> reads;   // offset (-1: on from the last read), length
};

class ReadPatternTest : public DeviceTest, public testing::WithParamInterface<ReadRun> {};

TEST_P(ReadPatternTest, GivesTheFilesBytesWhateverTheOrderOfReads)
{
    const size_t FILE_SIZE = 300 * 1024 + 7;
    std::string bytes(FILE_SIZE, '\0');
    for (size_t i = 0; i < FILE_SIZE; ++i)
        bytes[i] = static_cast<char>((i * 131 + i / 251) & 0xFF);
    WriteHostFile("big.bin", bytes);
    HANDLE hFile = Open(u"\\big.bin", GENERIC_READ);
    ASSERT_NE(hFile, INVALID_HANDLE_VALUE);
    size_t nPosition = 0;
    for (const auto& read : GetParam().reads) {
        if (read.first >= 0) {
            ASSERT_EQ(SetFilePointer(hFile, read.first, nullptr, FILE_BEGIN), static_cast<DWORD>(read.first));
            nPosition = static_cast<size_t>(read.first);
        }
        std::string buffer(read.second, '\0');
        DWORD dwRead = 0;
        ASSERT_TRUE(ReadFile(hFile, &buffer[0], read.second, &dwRead, nullptr));
        size_t nExpected = std::min<size_t>(read.second, FILE_SIZE - std::min(nPosition, FILE_SIZE));
        ASSERT_EQ(dwRead, nExpected) << "at " << nPosition;
        EXPECT_EQ(buffer.substr(0, dwRead), bytes.substr(nPosition, dwRead)) << "at " << nPosition;
        nPosition += dwRead;
    }
    CloseHandle(hFile);
}

INSTANTIATE_TEST_SUITE_P(Runs, ReadPatternTest, testing::Values(
    ReadRun{"SmallRecordsFarApart", {{0, 12}, {-1, 224}, {-1, 72}, {100000, 12}, {-1, 296}, {250000, 308}}},
    ReadRun{"OnAndOnInGrowingSteps", {{0, 308}, {-1, 8}, {-1, 13824}, {-1, 8}, {-1, 13824}, {-1, 100000}, {-1, 9000}}},
    ReadRun{"BackwardsAndInsideWhatWasRead", {{200000, 600}, {199990, 20}, {200100, 1000}, {511, 2}, {0, 512}, {512, 1}}},
    ReadRun{"MoreThanTheMostReadAhead", {{5, 200000}, {-1, 200000}}},
    ReadRun{"RecordsWalkedBackwards", {{250000, 12}, {-1, 296}, {249600, 12}, {-1, 296}, {249000, 12}, {-1, 296},
                                      {248990, 8}, {-1, 9216}, {180000, 12}, {-1, 296}, {179700, 308}}},
    ReadRun{"BackwardsToTheStart", {{600, 12}, {100, 308}, {0, 12}, {-1, 900}, {700, 12}, {1, 1}}},
    ReadRun{"AcrossTheEnd", {{307000, 400}, {-1, 10}, {307200, 7}, {307206, 100}}}),
    [](const testing::TestParamInfo<ReadRun>& info) { return std::string(info.param.name); });

}  // namespace
