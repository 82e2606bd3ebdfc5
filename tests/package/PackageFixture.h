// Packages built in code with the package writer, damaged where a test needs it, and placed on
// a temporary device as the card's package file.
#pragma once

#include <string>
#include <vector>

#include "msk/PackageWriter.h"
#include "package/PackageReader.h"
#include "support/DeviceTest.h"

// Where the fields lie inside a record.
const size_t AT_PREV = 0;
const size_t AT_SELF = 4;
const size_t AT_NEXT = 8;
const size_t AT_PATH = 12;
const size_t AT_TIMES = 272;    // dwAttributes lies just before
const size_t AT_SIZE = 296;

const LONG FIRST_ENTRY = HEADER_END;
const DWORD FIRST_BLOCK = HEADER_END + ENTRY_RECORD_SIZE;

msk::EntrySource FolderEntry(const std::u16string& path, uint32_t attributes = 0);
msk::EntrySource FileEntry(const std::u16string& path, const std::string& data,
                           uint32_t attributes = 0);
std::string BuildImage(const std::vector<msk::EntrySource>& entries);

// The offset of the record of entry nIndex (0: the first) in an image, found through the links.
size_t EntryOffset(const std::string& image, int nIndex);
DWORD LoadAt(const std::string& image, size_t offset);
void StoreAt(std::string& image, size_t offset, DWORD value);

// One block as it lies in a package: its header, then the zlib stream of data, then trailing.
// dwCheckAdd is added to the right check word.
std::string TestBlock(const std::string& data, DWORD dwCheckAdd = 0,
                      const std::string& trailing = std::string());

// Bytes that do not repeat soon, so that blocks do not shrink to nothing.
std::string Noise(size_t size, unsigned seed = 1);

class PackageTest : public DeviceTest {
protected:
    static constexpr const char* PACKAGE_PATH = "\\SDMMC\\QAVApp.msk";
    static constexpr const char16_t* PACKAGE_PATH16 = u"\\SDMMC\\QAVApp.msk";
    static constexpr const char16_t* ROOT = u"\\ResidentFlash2\\";

    void PutPackage(const std::string& image) const { WriteHostFile(PACKAGE_PATH, image); }

    // Opens the package with a reader without dialog and extracts it below root.
    int Extract(const std::string& image, const char16_t* root = ROOT) const;

    // The attributes of a device path; INVALID_FILE_ATTRIBUTES when it is absent.
    static DWORD Attributes(const std::u16string& path);
};
