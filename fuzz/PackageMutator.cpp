// The structure-aware mutator of the package targets. Most mutations parse the input into its
// records, change a field, an entry, the chain or the layout, and write the package again with
// valid zlib blocks and checks, so that the inputs get past the reader's tests and into the
// extraction; damage is put in on purpose (a bent link, a faulty block), and now and then the raw
// bytes are mutated, so that damaged forms stay covered too.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "PackageImage.h"

// Supplied by libFuzzer: changes the bytes in place and returns the new size, at most maxSize.
extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

namespace fuzz {

namespace {

using Random = std::minstd_rand;

const uint32_t RAW_MUTATION_ONE_IN = 8;
const uint32_t CUT_ONE_IN = 12;
const uint32_t MAX_STACKED_MUTATIONS = 3;
// Enough for four blocks, since a file has one block more than its full ones.
const size_t MAX_CONTENTS = 3 * BLOCK_SIZE + 1;
const size_t MAX_GAP = 600;
// The two halves differ, so exchanging them gives another time.
const uint64_t SEED_TIME = 0x01D5C0F3A1B2C3D4ull;

// Gives 0 to nChoices - 1. With no choices it returns 0 rather than divide by zero, and the caller
// must not use that as an index.
uint32_t Pick(Random& random, size_t nChoices)
{
    return nChoices == 0 ? 0 : uint32_t(random() % nChoices);
}

bool OneIn(Random& random, uint32_t n)
{
    return Pick(random, n) == 0;
}

// A choice listed more than once is drawn more often: three of the nine prefixes in RandomPath are
// empty, so about a third of its paths have none.
template <typename T, size_t N>
T PickFrom(Random& random, const T (&choices)[N])
{
    return choices[Pick(random, N)];
}

// Names are spelled by code unit because a universal character name cannot stand for a lone
// surrogate such as 0xD800.
std::u16string Units(std::initializer_list<char16_t> units)
{
    return std::u16string(units);
}

// Ordinary names, the folder the count check looks at in both cases, and names of the device.
const char16_t* const PLAIN_NAMES[] = {u"APP", u"app", u"App", u"x.ini", u"X.INI", u"config",
                                       u"sub", u"a", u"A", u"b.bin", u"ResidentFlash2", u"card",
                                       u"out", u"p.msk", u"readme.txt"};

// Components that a path must not be able to abuse: dots, drives, other separators, control
// units, surrogates, names that fold to others, reserved and wildcard names.
const std::vector<std::u16string>& DangerousNames()
{
    // The empty name lets two separators meet. The name of 200 units is longer than a record's
    // path, so RandomPath cuts it.
    static const std::vector<std::u16string> names = {
        u"..", u".", u"...", u"", u"C:", u"a:b", u":", u"/", u"a/b", u"..\\..", u"./.",
        Units({0x01}), Units({0x1F}), Units({u'a', 0x09, u'b'}), Units({0x0A}), Units({0x7F}),
        u"a ", u"a.", u" ", u"*", u"a?b", u"<>|\"", u"CON", u"nul", u"COM1",
        Units({0xD800}), Units({0xDC00}), Units({0xD83D, 0xDE00}), Units({0xDE00, 0xD83D}),
        Units({u'a', 0xD800, u'b'}), Units({0xFEFF}), Units({0xFFFF}), Units({0xFFFE}),
        Units({0x00E9}), Units({0x00C9}), Units({0x0130}), Units({0x0131}), Units({0x00DF}),
        Units({0x212A}), Units({u'K'}), Units({0x017F}), Units({0x0085}), Units({0x2028}),
        std::u16string(200, u'a'),
    };
    return names;
}

std::u16string Component(Random& random)
{
    if (OneIn(random, 2))
        return PickFrom(random, PLAIN_NAMES);
    const std::vector<std::u16string>& names = DangerousNames();
    return names[Pick(random, names.size())];
}

// Pads or cuts the path to the lengths around the limits: the extraction's 111, the record's
// 127, and all 128 units with no terminator.
void SetEdgeLength(Random& random, std::u16string* pPath)
{
    const size_t LENGTHS[] = {110, 111, 112, 113, 126, 127, 128};
    size_t nLength = PickFrom(random, LENGTHS);
    // A closing separator is taken off before the resize and put back after it, so it survives and
    // counts towards the length: for 110, 109 units and the separator.
    bool bFolder = !pPath->empty() && pPath->back() == u'\\';
    if (bFolder)
        pPath->pop_back();
    pPath->resize(nLength - (bFolder ? 1 : 0), u'n');
    if (bFolder)
        *pPath += u'\\';
}

std::u16string RandomPath(Random& random, bool bFolder)
{
    const char16_t* const PREFIXES[] = {u"", u"", u"", u"APP\\", u"APP\\", u"\\", u"C:", u"/", u"\\\\"};
    const char16_t* const SEPARATORS[] = {u"\\", u"\\", u"\\", u"\\", u"/", u"\\\\"};
    std::u16string path = PickFrom(random, PREFIXES);
    size_t nComponents = 1 + Pick(random, 4);
    for (size_t n = 0; n < nComponents; ++n) {
        if (n > 0)
            path += PickFrom(random, SEPARATORS);
        path += Component(random);
    }
    // A folder gets its closing separator five times in six, a file one time in six, so path and
    // folder flag sometimes disagree.
    if (bFolder != OneIn(random, 6))
        path += u'\\';
    if (OneIn(random, 8))
        SetEdgeLength(random, &path);
    // A record has no room for more than PATH_UNITS units; longer joins lose their end, perhaps
    // with the closing separator.
    return path.substr(0, PATH_UNITS);
}

// The same name in other letters: ASCII case swapped, and the units whose folding is not ASCII's.
std::u16string CaseTwin(const std::u16string& path)
{
    std::u16string twin = path;
    for (char16_t& ch : twin) {
        // The tests must stay one else-if chain, or a letter just raised would be lowered again.
        // The path App\x.ini becomes aPP\X.INI.
        if (ch >= u'a' && ch <= u'z')
            ch = char16_t(ch - u'a' + u'A');
        else if (ch >= u'A' && ch <= u'Z')
            ch = char16_t(ch - u'A' + u'a');
        else if (ch == 0x00E9)
            ch = 0x00C9;
        else if (ch == 0x0131)
            ch = u'I';
    }
    return twin;
}

size_t EdgeSize(Random& random)
{
    // The number of blocks changes at these sizes: BLOCK_SIZE - 1 needs one block, BLOCK_SIZE a
    // second, empty one. One time in four the size is drawn freely, up to 3 * BLOCK_SIZE.
    const size_t SIZES[] = {0, 1, 2, 3, BLOCK_SIZE - 1, BLOCK_SIZE, BLOCK_SIZE + 1,
                            2 * BLOCK_SIZE - 1, 2 * BLOCK_SIZE, 2 * BLOCK_SIZE + 1};
    if (OneIn(random, 4))
        return Pick(random, MAX_CONTENTS);
    return PickFrom(random, SIZES);
}

// Contents of the size: text that compresses well, or noise that does not.
std::string Contents(Random& random, size_t nSize)
{
    std::string data(nSize, '\0');
    bool bNoise = OneIn(random, 3);
    for (size_t n = 0; n < nSize; ++n)
        data[n] = bNoise ? char(random()) : "line of text\n"[n % 13];
    return data;
}

ImageEntry NewEntry(Random& random)
{
    ImageEntry entry;
    bool bFolder = OneIn(random, 3);
    entry.dwFlags = bFolder ? ENTRY_FOLDER : 0;
    entry.path = RandomPath(random, bFolder);
    entry.dwAttributes = bFolder ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
    // The three times differ, so that fields exchanged by mistake can be told apart.
    entry.creation = SEED_TIME;
    entry.lastAccess = SEED_TIME + 1;
    entry.lastWrite = SEED_TIME + 2;
    // Half of the files stay below 64 bytes, which keeps them quick to compress; the others take a
    // size near a block boundary or a free one.
    if (!bFolder)
        entry.data = Contents(random, OneIn(random, 2) ? Pick(random, 64) : EdgeSize(random));
    return entry;
}

uint32_t Attributes(Random& random, uint32_t dwCurrent)
{
    // The attributes, bits the device knows less well, and open flags beyond the attribute bits
    // (delete on close, overlapped, write through).
    const uint32_t BITS[] = {FILE_ATTRIBUTE_READONLY, FILE_ATTRIBUTE_HIDDEN, FILE_ATTRIBUTE_SYSTEM,
                             FILE_ATTRIBUTE_DIRECTORY, FILE_ATTRIBUTE_ARCHIVE, FILE_ATTRIBUTE_NORMAL,
                             FILE_ATTRIBUTE_TEMPORARY, 0x800, 0x4000, 0x8000, 0x10000, 0x04000000,
                             0x40000000, 0x80000000};
    // Flips one value in the current attributes, replaces them with one, clears or sets all bits,
    // or draws them at random.
    switch (Pick(random, 4)) {
    case 0:
        return dwCurrent ^ PickFrom(random, BITS);
    case 1:
        return PickFrom(random, BITS);
    case 2:
        return OneIn(random, 2) ? 0 : 0xFFFFFFFF;
    default:
        // One draw stays below 2^31, so the second, shifted, is needed to reach the top bit.
        return uint32_t(random()) ^ (uint32_t(random()) << 16);
    }
}

uint64_t Time(Random& random, uint64_t current)
{
    const uint64_t TIMES[] = {0, 1, SEED_TIME, 0xFFFFFFFFull, 0x100000000ull, 0x7FFFFFFFFFFFFFFFull,
                              0x8000000000000000ull, 0xFFFFFFFFFFFFFFFFull};
    switch (Pick(random, 3)) {
    case 0:
        // For instance 0x0000000100000002 becomes 0x0000000200000001, the value a reader that
        // mixes up the stored halves would get.
        return (current << 32) | (current >> 32);     // the halves exchanged
    case 1:
        return PickFrom(random, TIMES);
    default:
        // The draws have 31 bits and cover bits 33 to 63, 11 to 41 and 0 to 30, so together the
        // whole value.
        return (uint64_t(random()) << 33) ^ (uint64_t(random()) << 11) ^ random();
    }
}

std::optional<uint32_t> StoredSize(Random& random, const ImageEntry& entry)
{
    uint32_t dwSize = uint32_t(entry.data.size());
    const uint32_t SIZES[] = {0, 1, BLOCK_SIZE, BLOCK_SIZE + 1, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
    switch (Pick(random, 4)) {
    case 0:
        // Takes an earlier false size off again, so the written size follows the contents.
        return std::nullopt;
    case 1:
        // Unsigned arithmetic wraps: one less than an empty file's size is 0xFFFFFFFF.
        return dwSize + (OneIn(random, 2) ? 1 : -1);
    case 2:
        return PickFrom(random, SIZES);
    default:
        return uint32_t(random());
    }
}

// The contents through libFuzzer's own byte mutations.
void MutateContents(std::string* pData)
{
    if (pData->empty())
        *pData = "x";
    size_t nSize = pData->size();
    // Room to grow: 5 bytes get 64, 100 bytes get 200, up to MAX_CONTENTS.
    size_t nMax = std::min(std::max<size_t>(2 * nSize, 64), MAX_CONTENTS);
    // Contents already longer than MAX_CONTENTS keep their length here, so that nSize stays within
    // the buffer. The resize after the mutation drops the unused padding.
    pData->resize(std::max(nMax, nSize));
    pData->resize(LLVMFuzzerMutate(reinterpret_cast<uint8_t*>(&(*pData)[0]), nSize, pData->size()));
}

// nAt is a place in the chain; in the file the new entry goes last. Inserting at 1 turns placement
// {0, 1, 2} into {0, 2, 3, 1}. The entry is taken by value, so a copy of one already in the image
// can be passed although the vector may reallocate.
void InsertEntry(PackageImage* pImage, size_t nAt, ImageEntry entry)
{
    pImage->entries.insert(pImage->entries.begin() + long(nAt), std::move(entry));
    for (size_t& n : pImage->placement) {
        if (n >= nAt)
            ++n;
    }
    pImage->placement.push_back(nAt);
}

// Later indexes move down by one: removing 0 turns placement {2, 0, 1} into {1, 0}. Link faults
// keep their numbers, and WriteImage skips those beyond the last entry.
void RemoveEntry(PackageImage* pImage, size_t nAt)
{
    pImage->entries.erase(pImage->entries.begin() + long(nAt));
    std::vector<size_t> placement;
    for (size_t n : pImage->placement) {
        if (n != nAt)
            placement.push_back(n > nAt ? n - 1 : n);
    }
    pImage->placement = placement;
}

LinkFault RandomLinkFault(Random& random, size_t nEntries)
{
    LinkFault fault;
    // With 3 entries this gives -1 to 2, where -1 is the header.
    fault.nRecord = int(Pick(random, nEntries + 1)) - 1;
    fault.field = LinkField(Pick(random, size_t(LinkField::Count)));
    fault.target = LinkTarget(Pick(random, size_t(LinkTarget::Count)));
    fault.uPick = uint32_t(random());
    return fault;
}

// Count must stay last, since the mutator draws from the values below it. A new value needs a case
// in MutateImage or MutateEntry, or it falls to a default branch and leaves existing entries
// unchanged.
enum class Mutation {
    NewPath,
    DangerousComponent,
    CaseTwin,
    PathLength,
    FolderFlag,
    Attributes,
    Times,
    OtherFlags,
    StoredSize,
    Contents,
    ContentsSize,
    Level,
    BlockFault,
    InsertEntry,
    RemoveEntry,
    DuplicateEntry,
    MoveEntry,
    Layout,
    Gap,
    Trailer,
    LinkFault,
    FileCount,
    Count
};

void MutateEntry(Random& random, Mutation mutation, PackageImage* pImage, size_t nAt)
{
    // This reference dies when the entries vector grows or shrinks, so the cases that insert or
    // remove hand over a copy and do not use it afterwards.
    ImageEntry& entry = pImage->entries[nAt];
    switch (mutation) {
    case Mutation::NewPath:
        entry.path = RandomPath(random, entry.IsFolder());
        break;
    case Mutation::DangerousComponent: {
        // The cut may lie at either end or within a name: ab cut at 1 with the component ..
        // becomes a\..b.
        size_t nCut = Pick(random, entry.path.size() + 1);
        entry.path = (entry.path.substr(0, nCut) + u"\\" + Component(random) + entry.path.substr(nCut))
                         .substr(0, PATH_UNITS);
        break;
    }
    case Mutation::CaseTwin: {
        ImageEntry twin = entry;
        twin.path = CaseTwin(entry.path);
        // The twin lands behind its original in the chain: with 3 entries and nAt 1, at place 2 or
        // 3.
        InsertEntry(pImage, nAt + 1 + Pick(random, pImage->entries.size() - nAt), twin);
        break;
    }
    case Mutation::PathLength:
        SetEdgeLength(random, &entry.path);
        break;
    case Mutation::FolderFlag:
        // The contents stay in the entry, so a second flip brings the file back with its blocks.
        // The path's closing separator is changed independently of the flag's new value.
        entry.dwFlags ^= ENTRY_FOLDER;
        if (OneIn(random, 2))
            entry.path += u'\\';
        else if (!entry.path.empty() && entry.path.back() == u'\\')
            entry.path.pop_back();
        entry.path = entry.path.substr(0, PATH_UNITS);
        break;
    case Mutation::Attributes:
        entry.dwAttributes = Attributes(random, entry.dwAttributes);
        break;
    case Mutation::Times: {
        uint64_t* times[] = {&entry.creation, &entry.lastAccess, &entry.lastWrite};
        uint64_t* pTime = PickFrom(random, times);
        *pTime = Time(random, *pTime);
        break;
    }
    case Mutation::OtherFlags:
        // Both forms leave bit 0 alone: the mask lacks it, and the shift runs from 1 to 31.
        entry.dwFlags ^= OneIn(random, 4) ? 0xFFFFFFFE : 1u << (1 + Pick(random, 31));
        if (OneIn(random, 4))
            entry.dwReserved = uint32_t(random());
        break;
    case Mutation::StoredSize:
        entry.storedSize = StoredSize(random, entry);
        break;
    case Mutation::Contents:
        MutateContents(&entry.data);
        break;
    case Mutation::ContentsSize: {
        size_t nSize = EdgeSize(random);
        // Longer contents keep their old bytes and get new ones behind them; shorter ones are cut,
        // with nothing generated.
        std::string more = Contents(random, nSize > entry.data.size() ? nSize - entry.data.size() : 0);
        entry.data = (entry.data + more).substr(0, nSize);
        break;
    }
    case Mutation::Level:
        entry.nLevel = int(Pick(random, 10));
        break;
    case Mutation::BlockFault:
        // None can be drawn too, which takes a fault off. The block number may be any value, as
        // WriteBlocks reduces it modulo the block count.
        entry.fault = fuzz::BlockFault(Pick(random, size_t(fuzz::BlockFault::Count)));
        entry.uFaultBlock = uint32_t(random());
        break;
    case Mutation::RemoveEntry:
        RemoveEntry(pImage, nAt);
        break;
    case Mutation::DuplicateEntry:
        InsertEntry(pImage, Pick(random, pImage->entries.size() + 1), ImageEntry(entry));
        break;
    case Mutation::MoveEntry: {
        // Copied before the removal destroys it. The new place is drawn from the shortened chain,
        // and the entry also moves to the end of the file order.
        ImageEntry moved = entry;
        RemoveEntry(pImage, nAt);
        InsertEntry(pImage, Pick(random, pImage->entries.size() + 1), moved);
        break;
    }
    case Mutation::Gap:
        entry.gapBefore = OneIn(random, 3) ? std::string() : Contents(random, 1 + Pick(random, MAX_GAP));
        break;
    default:
        break;
    }
}

void MutateImage(Random& random, Mutation mutation, PackageImage* pImage)
{
    // Handles what concerns the package as a whole; the other mutations need an entry and go on
    // below the switch.
    switch (mutation) {
    case Mutation::InsertEntry:
        InsertEntry(pImage, Pick(random, pImage->entries.size() + 1), NewEntry(random));
        return;
    case Mutation::Layout:
        // Just the order in the file changes. The chain stays as it is, so its links then jump
        // back and forth.
        if (OneIn(random, 3))
            std::reverse(pImage->placement.begin(), pImage->placement.end());
        else
            std::shuffle(pImage->placement.begin(), pImage->placement.end(), random);
        return;
    case Mutation::Trailer:
        pImage->trailer = OneIn(random, 3) ? std::string() : Contents(random, 1 + Pick(random, MAX_GAP));
        return;
    case Mutation::LinkFault:
        // Faults add up over stacked mutations; about one time in three existing ones are cleared
        // instead.
        if (!pImage->linkFaults.empty() && OneIn(random, 3))
            pImage->linkFaults.clear();
        else
            pImage->linkFaults.push_back(RandomLinkFault(random, pImage->entries.size()));
        return;
    case Mutation::FileCount:
        pImage->dwFileCount = OneIn(random, 2) ? pImage->dwFileCount + 1 : uint32_t(random());
        return;
    default:
        break;
    }
    // Without an entry to change, the mutation becomes an insertion, so MutateEntry gets a valid
    // index.
    if (pImage->entries.empty()) {
        InsertEntry(pImage, 0, NewEntry(random));
        return;
    }
    MutateEntry(random, mutation, pImage, Pick(random, pImage->entries.size()));
}

// A package of a few new entries, for inputs that are no package at all.
PackageImage NewImage(Random& random)
{
    // The file count stays 0 here, whatever the entries are, until a mutation changes it.
    PackageImage image;
    size_t nEntries = 1 + Pick(random, 3);
    for (size_t n = 0; n < nEntries; ++n)
        InsertEntry(&image, n, NewEntry(random));
    return image;
}

// A file cut short anywhere, or a magic with one letter in the other case.
void Damage(Random& random, std::string* pBytes)
{
    // The new length is at least one byte shorter and may be 0, in which case the caller falls
    // back to a raw mutation. Otherwise bit 0x20, in which ASCII cases differ, is flipped: K,
    // 0x4B, becomes k, 0x6B.
    if (OneIn(random, 2))
        pBytes->resize(Pick(random, pBytes->size()));
    else
        (*pBytes)[Pick(random, sizeof PACKAGE_MAGIC)] ^= 0x20;
}

// Copies the whole package or nothing. On 0 the buffer is untouched, so the mutator can still work
// on the input it was given.
size_t Store(const std::string& bytes, uint8_t* data, size_t maxSize)
{
    if (bytes.size() > maxSize)
        return 0;
    memcpy(data, bytes.data(), bytes.size());
    return bytes.size();
}

}  // namespace

}  // namespace fuzz

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned int seed)
{
    using namespace fuzz;
    Random random(seed);
    PackageImage image;
    bool bPackage = ParseImage(data, size, &image);
    // One input in eight is mutated raw. Of the rest, those that are no package go raw three times
    // in four, so about 7 in 32 of them are replaced by a new image.
    if (OneIn(random, RAW_MUTATION_ONE_IN) || (!bPackage && !OneIn(random, 4)))
        return LLVMFuzzerMutate(data, size, maxSize);
    if (!bPackage)
        image = NewImage(random);
    size_t nMutations = 1 + Pick(random, MAX_STACKED_MUTATIONS);
    // Each mutation works on the result of the one before, so an entry just inserted can be
    // changed or removed again.
    for (size_t n = 0; n < nMutations; ++n)
        MutateImage(random, Mutation(Pick(random, size_t(Mutation::Count))), &image);
    std::string bytes = WriteImage(image);
    if (OneIn(random, CUT_ONE_IN))
        Damage(random, &bytes);
    size_t nSize = Store(bytes, data, maxSize);
    return nSize > 0 ? nSize : LLVMFuzzerMutate(data, size, maxSize);
}

// The first entries of one package followed by the last of another.
extern "C" size_t LLVMFuzzerCustomCrossOver(const uint8_t* data1, size_t size1, const uint8_t* data2,
                                            size_t size2, uint8_t* out, size_t maxOutSize,
                                            unsigned int seed)
{
    using namespace fuzz;
    Random random(seed);
    PackageImage first;
    PackageImage second;
    if (!ParseImage(data1, size1, &first) || !ParseImage(data2, size2, &second))
        return 0;
    PackageImage image;
    image.dwFileCount = first.dwFileCount;
    // Both draws include the size itself, so either package may give no entries. With 2 from the
    // first, and 3 as the start in a second of 4 entries, the result has 3.
    size_t nFirst = Pick(random, first.entries.size() + 1);
    size_t nSecond = Pick(random, second.entries.size() + 1);
    // Appending makes the file order equal to the chain order. Gaps travel with their entries, but
    // the layouts and trailers of the two packages are not taken over.
    for (size_t n = 0; n < nFirst; ++n)
        InsertEntry(&image, image.entries.size(), first.entries[n]);
    for (size_t n = nSecond; n < second.entries.size(); ++n)
        InsertEntry(&image, image.entries.size(), second.entries[n]);
    return Store(WriteImage(image), out, maxOutSize);
}
