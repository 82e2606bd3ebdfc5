// The blocks of one file entry as the device's extraction reads them: each decoded and verified
// by the device's reader, no more bytes than the entry declares, the last block shorter than a
// whole one and the whole exactly the entry's size.
#pragma once

#include <string>

#include "msk/PackageFile.h"

namespace msk {

class FileBlocks {
public:
    FileBlocks(CPackageReader& reader, DWORD dwFirstBlock, DWORD dwSize);

    // The next block's bytes; false at the end, or where the device's extraction would fail
    // (then Failed()).
    bool Next(const BYTE** ppBytes, DWORD* pdwLength);
    bool Failed() const { return m_bFailed; }

private:
    CPackageReader& m_reader;
    LONG m_lBlock;
    DWORD m_dwSize;
    DWORD m_dwRead = 0;
    bool m_bDone = false;
    bool m_bFailed = false;
    BYTE m_abBlock[BLOCK_SIZE];

    bool Fail();
};

// Makes entry index (from 1) the package's current one, or the last when there are fewer.
void WalkTo(PackageFile& package, uint32_t index);

// Decodes and verifies the blocks of the package's current entry, a file; throws msk::Failure
// (EXIT_INVALID) for the first that fails, in msk test's words.
void VerifyFileBlocks(PackageFile& package);

// Throws msk::Failure (EXIT_INVALID) with why the blocks of the file entry index of the package
// at path fail.
[[noreturn]] void ExplainFileBlocks(const std::string& path, uint32_t index);

}  // namespace msk
