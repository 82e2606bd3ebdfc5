// What the Windows tests share: the device's root on a drive of its own, files and folders made
// and read through the real Windows calls, and packages built in code with the package tool's
// record and block encoding.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/winapi.h"

// The runner maps a fresh, empty host folder as a drive and starts the test program there, so
// that a device path such as \ResidentFlash2\APP lies inside it. Each test finds the root empty
// and leaves it so; nothing is written or deleted unless the current folder is that drive's root.
class DeviceRootTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

private:
    bool m_bRootChecked = false;
};

// Device paths: from the root, with backslashes ("\\SDMMC\\QAVApp.msk").
void WriteFileBytes(const std::wstring& path, const std::string& bytes);
std::string ReadFileBytes(const std::wstring& path);
bool Exists(const std::wstring& path);
void MakeFolders(const std::wstring& path);
// The names in a folder, sorted; empty when it is not there.
std::vector<std::wstring> ListFolder(const std::wstring& path);
// Deletes a file or a folder tree, read-only parts included.
void DeleteTree(const std::wstring& path);

struct TestEntry {
    std::wstring path;                  // a folder's ends with a backslash
    std::string data;                   // a file's contents
    DWORD dwAttributes = 0;
    ULONGLONG ullLastWrite = 0;         // FILETIME value; creation and last access follow it
};
TestEntry FolderEntry(const std::wstring& path, DWORD dwAttributes = 0);
TestEntry FileEntry(const std::wstring& path, const std::string& data, DWORD dwAttributes = 0);

// A package of the entries in this order; its header counts the files below APP.
std::string BuildImage(const std::vector<TestEntry>& entries);
// The offset of the record of entry nIndex (0: the first), through the links.
size_t EntryOffset(const std::string& image, int nIndex);

// Bytes that do not repeat soon, so that blocks do not shrink to nothing.
std::string Noise(size_t size);

const wchar_t PACKAGE_PATH[] = L"\\SDMMC\\QAVApp.msk";
const wchar_t APP_FOLDER[] = L"\\ResidentFlash2\\APP";
