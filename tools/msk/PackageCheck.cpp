#include "msk/PackageCheck.h"

#include <zlib.h>

#include "msk/Counted.h"
#include "msk/PackageWriter.h"
#include "package/EntryPath.h"

namespace msk {

const char* const NO_APP_FILE_REASON =
    "installs no file inside APP: the device would delete its application and install nothing into it";

namespace {

const WCHAR FIRST_PRINTABLE = 0x20;

// Why the device refuses the path; the verdict itself is the device's own.
std::string UnsafeReason(const std::u16string& path)
{
    if (!path.empty() && path[0] == u'\\')
        return "path starts with a backslash";
    for (char16_t ch : path) {
        if (ch == u':')
            return "path holds a colon";
        if (ch == u'/')
            return "path holds a slash";
        if (ch < FIRST_PRINTABLE)
            return "path holds the control character " + Hex16(ch);
    }
    return "path has a component of dots alone";
}

// uncompress reports a stream that asks for a preset dictionary as damaged data: the FDICT bit of
// an otherwise sound zlib header tells the two apart.
bool NeedsDictionary(const std::string& stored)
{
    if (stored.size() < 2)
        return false;
    unsigned cmf = (unsigned char)stored[0];
    unsigned flg = (unsigned char)stored[1];
    return (cmf & 0x0F) == Z_DEFLATED && (cmf * 256 + flg) % 31 == 0 && (flg & 0x20) != 0;
}

std::string BlockWhere(const PackageFile& package, uint32_t nBlock, uint64_t offset)
{
    return package.Where() + ": block " + std::to_string(nBlock) + " at offset " + std::to_string(offset);
}

// ReadBlock says only that a block failed; this reads it again directly to say why.
std::string WhyBlockFailed(const PackageFile& package, uint64_t offset)
{
    std::string header = package.ReadRaw(offset, BLOCK_HEADER_SIZE);
    if (header.size() < BLOCK_HEADER_SIZE)
        return "block header cut short by the end of the file";
    const BYTE* pHeader = reinterpret_cast<const BYTE*>(header.data());
    DWORD dwStored = LoadLE32(pHeader);
    DWORD dwCheck = LoadLE32(pHeader + 4);
    if (dwStored > MAX_STORED_LENGTH)
        return "stored length " + std::to_string(dwStored) + " exceeds " + std::to_string(MAX_STORED_LENGTH);
    std::string stored = package.ReadRaw(offset + BLOCK_HEADER_SIZE, dwStored);
    if (stored.size() < dwStored)
        return "stored bytes cut short by the end of the file (" + std::to_string(stored.size()) + " of " +
               std::to_string(dwStored) + ")";
    BYTE abDecoded[BLOCK_SIZE];
    uLongf decoded = sizeof abDecoded;
    int result = uncompress(abDecoded, &decoded, reinterpret_cast<const Bytef*>(stored.data()), dwStored);
    if (result == Z_BUF_ERROR)
        return "zlib stream cut short, or decodes to more than " + std::to_string(BLOCK_SIZE) + " bytes";
    if (result == Z_DATA_ERROR && NeedsDictionary(stored))
        return "zlib stream needs a preset dictionary";
    if (result != Z_OK)
        return std::string("zlib: ") + zError(result);
    UINT nCheck = CPackageReader::Checksum16(abDecoded, DWORD(decoded));
    if ((dwCheck & 0xFFFF) != nCheck)
        return "checksum " + Hex16(dwCheck) + ", expected " + Hex16(nCheck);
    return "cannot be read";
}

uint64_t CheckBlocks(PackageFile& package, const std::function<void(uint64_t)>& progress)
{
    CPackageReader& reader = package.Reader();
    DWORD dwSize = reader.m_entry.dwSize;
    uint64_t offset = reader.m_dwFirstBlock;
    uint64_t total = 0;
    BYTE abBlock[BLOCK_SIZE];
    for (uint32_t nBlock = 1;; ++nBlock) {
        DWORD dwLength = BLOCK_SIZE;
        DWORD dwNext = reader.ReadBlock(LONG(offset), abBlock, &dwLength);
        if (dwNext == 0 || dwNext == BLOCK_FAILED)
            package.Invalid(BlockWhere(package, nBlock, offset), WhyBlockFailed(package, offset));
        total += dwLength;
        if (total > dwSize)
            package.Invalid(package.Where(), "blocks decode to more than dwSize " + std::to_string(dwSize) +
                                                 " bytes");
        offset = dwNext;
        progress(offset);
        if (dwLength < BLOCK_SIZE)
            break;
    }
    if (total != dwSize)
        package.Invalid(package.Where(), "blocks decode to " + std::to_string(total) + " bytes, dwSize is " +
                                             std::to_string(dwSize));
    return total;
}

void CheckEntryPath(const PackageFile& package, size_t maxPathUnits)
{
    const WCHAR* pszPath = package.Reader().m_entry.wszPath;
    std::u16string path = package.EntryPath();
    if (path.size() == PATH_UNITS)
        package.Invalid(package.Where(), "path is not zero-terminated within " + std::to_string(PATH_UNITS) +
                                             " code units");
    if (path.size() > maxPathUnits)
        package.Invalid(package.Where(), "path of " + std::to_string(path.size()) + " code units exceeds " +
                                             std::to_string(maxPathUnits));
    if (!IsSafeEntryPath(pszPath))
        package.Invalid(package.Where(), UnsafeReason(path));
    // The device would make the path's folders and then fail to create the file.
    if (package.Reader().m_entry.dwFlags & ENTRY_FOLDER)
        return;
    if (path.empty())
        package.Invalid(package.Where(), "a file entry's path is empty: it names no file");
    if (path.back() == u'\\')
        package.Invalid(package.Where(), "a file entry's path ends with a backslash: it names no file");
}

}  // namespace

PackageSummary CheckPackage(PackageFile& package, const CheckRules& rules,
                            const std::function<void(uint64_t)>& progress)
{
    PackageSummary summary;
    const CPackageReader& reader = package.Reader();
    while (package.NextEntry()) {
        if (rules.linksOnly)
            continue;
        CheckEntryPath(package, rules.maxPathUnits);
        if (reader.m_entry.dwFlags & ENTRY_FOLDER) {
            ++summary.folders;
        } else {
            ++summary.files;
            summary.bytes += CheckBlocks(package, progress);
            if (IsAppFile(package.EntryPath(), false))
                ++summary.appFiles;
        }
        if (package.Offset() == rules.lLastEntry)
            return summary;
    }
    if (package.Index() == 0)
        package.Invalid("header", "the package holds no entries");
    if (rules.countAppFiles && reader.m_header.dwFileCount != summary.appFiles)
        package.Invalid("header", "dwFileCount " + std::to_string(reader.m_header.dwFileCount) + ", but " +
                                      Counted(summary.appFiles, "file lies", "files lie") + " inside APP");
    return summary;
}

}  // namespace msk
