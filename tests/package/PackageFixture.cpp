/*
 * Makes package images as byte strings, patches their 32-bit little-endian fields and runs
 * extractions on them. A test describes entries, BuildImage turns them into an image, StoreAt may
 * then damage it, and Extract or PutPackage places it where the reader opens it. LoadAt and
 * StoreAt check no bounds, so four bytes must exist at the offset.
 */
#include "package/PackageFixture.h"

#include <zlib.h>

msk::EntrySource FolderEntry(const std::u16string& path, uint32_t attributes)
{
    msk::EntrySource entry;
    entry.path = path;
    entry.folder = true;
    entry.attributes = attributes;
    return entry;
}

msk::EntrySource FileEntry(const std::u16string& path, const std::string& data, uint32_t attributes)
{
    msk::EntrySource entry;
    entry.path = path;
    entry.attributes = attributes;
    entry.data = data;
    return entry;
}

// The writer takes its check words from the reader's own Checksum16, so these images agree with
// the reader whatever it computes; ChecksumWorkedValuesTest, BlockVerdictTest and
// MskWriterChecksumTest pin the check word with values that do not come from it.
std::string BuildImage(const std::vector<msk::EntrySource>& entries)
{
    return msk::BuildPackage(entries, msk::CountAppFiles(entries));
}

size_t EntryOffset(const std::string& image, int nIndex)
{
    // The header record keeps its next link at the same AT_NEXT as an entry, so index 0 follows
    // one link and index 2 three. The links are followed unchecked: the entry must exist.
    size_t offset = HEADER_OFFSET;
    for (int i = 0; i <= nIndex; ++i)
        offset = LoadAt(image, offset + AT_NEXT);
    return offset;
}

DWORD LoadAt(const std::string& image, size_t offset)
{
    return LoadLE32(reinterpret_cast<const BYTE*>(image.data()) + offset);
}

void StoreAt(std::string& image, size_t offset, DWORD value)
{
    StoreLE32(reinterpret_cast<BYTE*>(&image[offset]), value);
}

std::string TestBlock(const std::string& data, DWORD dwCheckAdd, const std::string& trailing)
{
    uLongf cbStream = compressBound(data.size());
    std::string stream(cbStream, '\0');
    compress2(reinterpret_cast<Bytef*>(&stream[0]), &cbStream,
              reinterpret_cast<const Bytef*>(data.data()), data.size(), Z_BEST_COMPRESSION);
    stream.resize(cbStream);
    stream += trailing;
    // From the reader under test, like the writer's: see BuildImage.
    UINT check = CPackageReader::Checksum16(reinterpret_cast<const BYTE*>(data.data()),
                                            DWORD(data.size()));
    // The stored length counts the trailing bytes too, while the check word covers the data before
    // compression.
    std::string block(BLOCK_HEADER_SIZE, '\0');
    StoreAt(block, 0, DWORD(stream.size()));
    StoreAt(block, 4, check + dwCheckAdd);
    return block + stream;
}

std::string Noise(size_t size, unsigned seed)
{
    std::string bytes(size, '\0');
    unsigned state = seed;
    for (char& ch : bytes) {
        // Unsigned wrap-around is intended, and equal seeds give equal bytes. Seed 1 gives state
        // 0x41C67EA6, so the first byte is 0x41.
        state = state * 1103515245u + 12345u;
        ch = char(state >> 24);
    }
    return bytes;
}

int PackageTest::Extract(const std::string& image, const char16_t* root) const
{
    PutPackage(image);
    CPackageReader reader(nullptr);
    // -1 keeps a failed open apart from the 0 and 1 that tests expect of ExtractAll.
    if (!reader.Open(PACKAGE_PATH16))
        return -1;
    int nResult = reader.ExtractAll(root);
    reader.Close();
    return nResult;
}

DWORD PackageTest::Attributes(const std::u16string& path)
{
    return GetFileAttributesW(path.c_str());
}
