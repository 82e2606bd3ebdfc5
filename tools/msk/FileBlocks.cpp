#include "msk/FileBlocks.h"

#include "msk/BlockVerifier.h"
#include "msk/Failure.h"

namespace msk {

FileBlocks::FileBlocks(CPackageReader& reader, DWORD dwFirstBlock, DWORD dwSize)
    : m_reader(reader), m_lBlock(LONG(dwFirstBlock)), m_dwSize(dwSize)
{
}

bool FileBlocks::Next(const BYTE** ppBytes, DWORD* pdwLength)
{
    if (m_bDone)
        return false;
    DWORD dwLength = BLOCK_SIZE;
    DWORD dwNext = m_reader.ReadBlock(m_lBlock, m_abBlock, &dwLength);
    if (dwNext == 0 || dwNext == BLOCK_FAILED || dwLength > m_dwSize - m_dwRead)
        return Fail();
    m_dwRead += dwLength;
    if (dwLength != BLOCK_SIZE) {
        m_bDone = true;
        if (m_dwRead != m_dwSize)
            return Fail();
    }
    m_lBlock = LONG(dwNext);
    *ppBytes = m_abBlock;
    *pdwLength = dwLength;
    return true;
}

bool FileBlocks::Fail()
{
    m_bDone = true;
    m_bFailed = true;
    return false;
}

void WalkTo(PackageFile& package, uint32_t index)
{
    while (package.Index() < index && package.NextEntry()) {
    }
}

void VerifyFileBlocks(PackageFile& package)
{
    BlockVerifier blocks(package, 1, [](uint64_t) {});
    blocks.AddFile();
    blocks.Finish();
}

void ExplainFileBlocks(const std::string& path, uint32_t index)
{
    PackageFile package(path, nullptr);
    WalkTo(package, index);
    VerifyFileBlocks(package);
    package.Invalid(package.Where(), "its blocks do not give its " + std::to_string(package.Reader().m_entry.dwSize) +
                                         " bytes");
}

}  // namespace msk
