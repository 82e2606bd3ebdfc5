#include "msk/BlockEncoder.h"

#include "package/PackageReader.h"

namespace msk {

bool FinishBlock(const char* data, size_t size, size_t stored, std::string& out, size_t start, std::string& error)
{
    if (stored > MAX_STORED_LENGTH) {
        error = "compressed block of " + std::to_string(stored) + " bytes exceeds " +
                std::to_string(MAX_STORED_LENGTH);
        return false;
    }
    out.resize(start + BLOCK_HEADER_SIZE + stored);
    BYTE* pHeader = reinterpret_cast<BYTE*>(&out[start]);
    StoreLE32(pHeader, DWORD(stored));
    // The check word comes from the reader's own Checksum16, so a package from this writer cannot
    // show a fault in it; MskWriterChecksumTest pins the words against worked values.
    StoreLE32(pHeader + 4, CPackageReader::Checksum16(reinterpret_cast<const BYTE*>(data), DWORD(size)));
    return true;
}

}  // namespace msk
