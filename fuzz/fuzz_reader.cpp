// Arbitrary bytes as a package file: open it, walk the chain forwards and decode every block of
// every entry, then walk back to the header.
#include <cstddef>
#include <cstdint>

#include "FuzzDevice.h"
#include "package/PackageReader.h"

namespace {

// Enough records for every path through the reader; walking a looping chain further finds
// nothing new.
const int MAX_STEPS = 64;

void ReadBlocks(CPackageReader& reader)
{
    BYTE abBlock[BLOCK_SIZE];
    LONG lBlock = LONG(reader.m_dwFirstBlock);
    // Every block that decodes ends further into the file, so this ends at the file's end.
    for (;;) {
        DWORD dwLength = BLOCK_SIZE;
        DWORD dwNext = reader.ReadBlock(lBlock, abBlock, &dwLength);
        if (dwNext == 0 || dwNext == BLOCK_FAILED || dwLength < BLOCK_SIZE)
            return;
        lBlock = LONG(dwNext);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::FuzzDevice::Get().WritePackage(data, size);
    CPackageReader reader(nullptr);
    if (reader.Open(fuzz::PACKAGE_PATH)) {
        for (int i = 0; i < MAX_STEPS && reader.NextEntry() > 0; ++i)
            ReadBlocks(reader);
        for (int i = 0; i < MAX_STEPS; ++i) {
            LONG lRecord = reader.PrevRecord();
            if (lRecord == LINK_START || lRecord == 0 || lRecord == RECORD_READ_FAILED)
                break;
        }
    }
    reader.Close();
    return 0;
}
