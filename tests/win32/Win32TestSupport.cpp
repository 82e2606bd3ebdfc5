/*
 * Ties the tests to an empty device drive and builds the packages they read. DeviceRootTest checks
 * the drive before each test and empties it afterwards, but deletes nothing unless the check of
 * the drive passed. The file helpers work on paths from the device root and go through the Windows
 * calls under test. BuildImage chains a header, entry records and encoded blocks through their
 * links, and EntryOffset follows the same links to find a record a test wants to read or damage.
 */
#include "Win32TestSupport.h"

#include <algorithm>
#include <cstdlib>

#include "msk/BlockEncoder.h"
#include "msk/RecordEncoding.h"

namespace {

const ULONGLONG TIME_STEP = 10000000ULL * 3600;   // an hour between an entry's three times

// The drive the runner named, e.g. "E:\\", and only a drive that is neither the system's nor the
// one that holds the whole host.
std::wstring ExpectedRoot()
{
    const wchar_t* pszDrive = _wgetenv(L"MSK_DEVICE_DRIVE");
    // Just a letter and a colon are accepted: "e:" becomes "E:\", while "E:\" is refused for its
    // length. An empty result makes SetUp stop.
    if (!pszDrive || lstrlenW(pszDrive) != 2 || pszDrive[1] != L':')
        return L"";
    wchar_t chDrive = (wchar_t)towupper(pszDrive[0]);
    if (chDrive < L'D' || chDrive > L'Y')
        return L"";
    return std::wstring(1, chDrive) + L":\\";
}

std::wstring CurrentFolder()
{
    wchar_t szFolder[MAX_PATH] = {};
    // At a drive's root this returns "E:\" with the backslash, the form ExpectedRoot builds, so
    // the two compare directly.
    GetCurrentDirectoryW(MAX_PATH, szFolder);
    return szFolder;
}

std::u16string U16(const std::wstring& text)
{
    // Copies unit by unit; on Windows wchar_t has 16 bits, so nothing is cut off.
    return std::u16string(text.begin(), text.end());
}

}  // namespace

void DeviceRootTest::SetUp()
{
    std::wstring root = ExpectedRoot();
    ASSERT_FALSE(root.empty()) << "MSK_DEVICE_DRIVE names no device drive: run through run-wine.sh";
    ASSERT_EQ(CurrentFolder(), root) << "the test program must start at its device drive's root";
    // Set once the drive is known to be the right one and before the check for emptiness.
    // Leftovers thus fail this test, yet TearDown still removes them for the next.
    m_bRootChecked = true;
    ASSERT_TRUE(ListFolder(L"\\").empty()) << "the device root is not empty";
}

void DeviceRootTest::TearDown()
{
    // The lock on the deletion below: without a confirmed drive, the root might belong to
    // something else.
    if (!m_bRootChecked)
        return;
    // A test may have moved into a folder, and Windows does not remove a process's current folder.
    SetCurrentDirectoryW(L"\\");
    for (const std::wstring& name : ListFolder(L"\\"))
        DeleteTree(L"\\" + name);
}

void MakeFolders(const std::wstring& path)
{
    // Starts behind the leading backslash: \A\B\C makes \A, then \A\B, and the last call makes the
    // whole path. Folders that exist already just make the call fail, which is ignored.
    for (size_t at = path.find(L'\\', 1); at != std::wstring::npos; at = path.find(L'\\', at + 1))
        CreateDirectoryW(path.substr(0, at).c_str(), nullptr);
    CreateDirectoryW(path.c_str(), nullptr);
}

void WriteFileBytes(const std::wstring& path, const std::string& bytes)
{
    MakeFolders(path.substr(0, path.rfind(L'\\')));
    HANDLE hFile = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    // Leaves only this helper; the calling test records the failure and goes on.
    ASSERT_NE(hFile, INVALID_HANDLE_VALUE) << "cannot write the test file";
    DWORD cbWritten = 0;
    EXPECT_TRUE(WriteFile(hFile, bytes.data(), (DWORD)bytes.size(), &cbWritten, nullptr));
    CloseHandle(hFile);
}

std::string ReadFileBytes(const std::wstring& path)
{
    HANDLE hFile = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               0, nullptr);
    if (hFile == INVALID_HANDLE_VALUE)
        return "";
    std::string bytes;
    char buffer[65536];
    DWORD cbRead = 0;
    // At the end of the file ReadFile succeeds with 0 bytes, so both conditions are needed.
    while (ReadFile(hFile, buffer, sizeof buffer, &cbRead, nullptr) && cbRead > 0)
        bytes.append(buffer, cbRead);
    CloseHandle(hFile);
    return bytes;
}

bool Exists(const std::wstring& path)
{
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::vector<std::wstring> ListFolder(const std::wstring& path)
{
    std::vector<std::wstring> names;
    // Avoids a doubled backslash for the root: "\" gives "\*.*" and "\APP" gives "\APP\*.*". The
    // path must not be empty.
    std::wstring pattern = path + (path.back() == L'\\' ? L"*.*" : L"\\*.*");
    WIN32_FIND_DATAW entry;
    HANDLE hFind = FindFirstFileW(pattern.c_str(), &entry);
    // A missing folder and an empty one both give an empty list.
    if (hFind == INVALID_HANDLE_VALUE)
        return names;
    // Filtered here too, so that a fault in the layer under test cannot send a clean-up upwards.
    do {
        std::wstring name = entry.cFileName;
        if (name != L"." && name != L"..")
            names.push_back(name);
    } while (FindNextFileW(hFind, &entry));
    FindClose(hFind);
    // Sorted so that tests can compare against a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

void DeleteTree(const std::wstring& path)
{
    DWORD dwAttributes = GetFileAttributesW(path.c_str());
    if (dwAttributes == INVALID_FILE_ATTRIBUTES)
        return;
    // Windows refuses to delete a read-only file, so the attributes are cleared first. The
    // directory bit was read before that.
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (!(dwAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        DeleteFileW(path.c_str());
        return;
    }
    // ListFolder has closed its search before the first deletion, and the folder must be empty
    // before it can be removed.
    for (const std::wstring& name : ListFolder(path))
        DeleteTree(path + L"\\" + name);
    RemoveDirectoryW(path.c_str());
}

TestEntry FolderEntry(const std::wstring& path, DWORD dwAttributes)
{
    TestEntry entry;
    entry.path = path;
    entry.dwAttributes = dwAttributes;
    return entry;
}

TestEntry FileEntry(const std::wstring& path, const std::string& data, DWORD dwAttributes)
{
    // Files and folders share one structure; only a closing backslash in the path makes an entry a
    // folder.
    TestEntry entry = FolderEntry(path, dwAttributes);
    entry.data = data;
    return entry;
}

namespace {

bool IsFolder(const TestEntry& entry)
{
    return !entry.path.empty() && entry.path.back() == L'\\';
}

DWORD AppFileCount(const std::vector<TestEntry>& entries)
{
    return (DWORD)std::count_if(entries.begin(), entries.end(), [](const TestEntry& entry) {
        // More than four characters means there is a name behind the prefix. Case does not matter:
        // app\x.ini counts, top.txt does not.
        return !IsFolder(entry) && entry.path.size() > 4 &&
               CompareStringOrdinal(entry.path.c_str(), 4, L"APP\\", 4, TRUE) == CSTR_EQUAL;
    });
}

std::string EncodeBlocks(const std::string& data)
{
    msk::BlockEncoder encoder(9);
    std::string blocks, error;
    // An empty file still has its one, empty, block.
    for (size_t at = 0; at == 0 || at < data.size(); at += BLOCK_SIZE) {
        // The last block takes what is left: 2 * BLOCK_SIZE + 7 bytes end in a block of 7.
        size_t size = std::min<size_t>(BLOCK_SIZE, data.size() - at);
        EXPECT_TRUE(encoder.Encode(data.data() + at, size, blocks, error)) << error;
    }
    return blocks;
}

}  // namespace

std::string BuildImage(const std::vector<TestEntry>& entries)
{
    // The header starts with no next record, and its link is filled in when the first entry is
    // added.
    std::string image = msk::EncodeHeader(LINK_END, AppFileCount(entries));
    LONG lPrev = HEADER_OFFSET;
    for (const TestEntry& entry : entries) {
        msk::EntryRecord record;
        record.path = U16(entry.path);
        record.folder = IsFolder(entry);
        record.attributes = entry.dwAttributes;
        record.lastWrite = entry.ullLastWrite;
        // A zero last write leaves all three times at zero; subtracting from it would wrap around.
        record.creation = entry.ullLastWrite ? entry.ullLastWrite - 2 * TIME_STEP : 0;
        record.lastAccess = entry.ullLastWrite ? entry.ullLastWrite + TIME_STEP : 0;
        record.size = record.folder ? 0 : entry.data.size();
        LONG lSelf = (LONG)image.size();
        std::string bytes;
        EXPECT_TRUE(msk::EncodeEntry(RecordLinks{lPrev, lSelf, LINK_END}, record, bytes));
        // Each record is written as the last one, then the record before it, or the header, is
        // pointed at it. This comes before the append, while lSelf is still the end of the image.
        image.replace((size_t)lPrev + msk::LINK_NEXT_POSITION, 4, msk::EncodeLink(lSelf));
        image += bytes;
        if (!record.folder)
            image += EncodeBlocks(entry.data);
        lPrev = lSelf;
    }
    return image;
}

// Counts from 0 and follows one link more than the index, as the first link leads from the header
// to entry 0. The index must be below the number of entries, for the end mark is not checked.
size_t EntryOffset(const std::string& image, int nIndex)
{
    size_t offset = HEADER_OFFSET;
    for (int i = 0; i <= nIndex; ++i)
        offset = LoadLE32((const BYTE*)image.data() + offset + msk::LINK_NEXT_POSITION);
    return offset;
}

std::string Noise(size_t size)
{
    // A fixed start value gives the same bytes on each run, and a shorter result is the beginning
    // of a longer one. The first state is 0x41C67EA6, whose bits 16 to 23 give the byte 0xC6.
    std::string bytes(size, '\0');
    unsigned state = 1;
    for (char& ch : bytes) {
        state = state * 1103515245u + 12345u;
        ch = (char)(state >> 16);
    }
    return bytes;
}
