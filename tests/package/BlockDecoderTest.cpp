// The block decoder gives zlib's verdict on every stream: the same result as uncompress, the same
// bytes when it decodes. The streams that a faster inflater would take but zlib refuses are
// written here bit by bit.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "decoder/ZlibStreamScan.h"
#include "package/BlockDecoder.h"
#include "package/PackageFormat.h"

namespace {

// Writes deflate's bit stream: fields from their least significant bit, prefix codes from their
// most significant bit.
class BitWriter {
public:
    void Field(unsigned value, unsigned cBits)
    {
        for (unsigned i = 0; i < cBits; ++i)
            Bit((value >> i) & 1);
    }

    void Code(unsigned code, unsigned cBits)
    {
        for (unsigned i = cBits; i > 0; --i)
            Bit((code >> (i - 1)) & 1);
    }

    void ToByte()
    {
        while (m_cBits != 0)
            Bit(0);
    }

    std::string Bytes()
    {
        ToByte();
        return m_bytes;
    }

private:
    std::string m_bytes;
    unsigned m_byte = 0;
    unsigned m_cBits = 0;

    void Bit(unsigned bit)
    {
        m_byte |= bit << m_cBits;
        if (++m_cBits == 8) {
            m_bytes.push_back(char(m_byte));
            m_byte = 0;
            m_cBits = 0;
        }
    }
};

std::string ZlibStream(const std::string& deflate, const std::string& decoded)
{
    uLong adler = adler32(1, reinterpret_cast<const Bytef*>(decoded.data()), uInt(decoded.size()));
    std::string stream = "\x78\x9c" + deflate;
    for (int shift = 24; shift >= 0; shift -= 8)
        stream.push_back(char(adler >> shift));
    return stream;
}

const unsigned LITERAL_A = 'a';
const unsigned END_OF_BLOCK = 256;
const unsigned LENGTH_3 = 257;
const unsigned LENGTH_CODES = 19;
const unsigned LENGTH_CODE_ORDER[LENGTH_CODES] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
const unsigned REPEAT_ZERO = 17;

// The canonical codes of a set of code lengths.
std::vector<unsigned> CanonicalCodes(const std::vector<unsigned>& lengths)
{
    unsigned aCount[16] = {};
    for (unsigned length : lengths)
        ++aCount[length];
    aCount[0] = 0;
    unsigned aNext[16] = {};
    for (unsigned nBits = 1; nBits < 16; ++nBits)
        aNext[nBits] = (aNext[nBits - 1] + aCount[nBits - 1]) << 1;
    std::vector<unsigned> codes(lengths.size());
    for (size_t i = 0; i < lengths.size(); ++i)
        codes[i] = lengths[i] ? aNext[lengths[i]]++ : 0;
    return codes;
}

// A dynamic block with cLiteral literal/length codes and cDistance distance codes (the counts
// as declared, whatever deflate allows), coding 'a' (1 bit), end of block and length 3 (2 bits
// each), distances 1 and 2 (1 bit each). With cOverrun, the last zero lengths are written as one
// repeat that runs that many lengths past the declared counts.
struct DynamicBlock {
    unsigned cLiteral = 257 + 1;
    unsigned cDistance = 2;
    unsigned cOverrun = 0;
    bool final = true;
};

class DynamicWriter {
public:
    DynamicWriter(BitWriter& bits, const DynamicBlock& block) : m_bits(bits)
    {
        std::vector<unsigned> lengths(block.cLiteral + block.cDistance, 0);
        lengths[LITERAL_A] = 1;
        lengths[END_OF_BLOCK] = 2;
        lengths[LENGTH_3] = 2;
        lengths[block.cLiteral] = 1;
        lengths[block.cLiteral + 1] = 1;
        m_literalCodes = CanonicalCodes(std::vector<unsigned>(lengths.begin(), lengths.begin() + block.cLiteral));
        m_distanceCodes = CanonicalCodes(std::vector<unsigned>(lengths.begin() + block.cLiteral, lengths.end()));

        bits.Field(block.final, 1);
        bits.Field(2, 2);
        bits.Field(block.cLiteral - 257, 5);
        bits.Field(block.cDistance - 1, 5);
        bits.Field(LENGTH_CODES - 4, 4);
        // The code-length code: 4 bits for the lengths 0 to 12, 5 bits for the rest.
        std::vector<unsigned> lengthCodeLengths(LENGTH_CODES);
        for (unsigned symbol = 0; symbol < LENGTH_CODES; ++symbol)
            lengthCodeLengths[symbol] = symbol <= 12 ? 4 : 5;
        for (unsigned symbol : LENGTH_CODE_ORDER)
            bits.Field(lengthCodeLengths[symbol], 3);
        std::vector<unsigned> lengthCodes = CanonicalCodes(lengthCodeLengths);

        size_t cPlain = lengths.size() - (block.cOverrun ? 2 : 0);
        for (size_t i = 0; i < cPlain; ++i)
            bits.Code(lengthCodes[lengths[i]], lengthCodeLengths[lengths[i]]);
        if (block.cOverrun) {
            bits.Code(lengthCodes[REPEAT_ZERO], lengthCodeLengths[REPEAT_ZERO]);
            bits.Field(2 + block.cOverrun - 3, 3);
        }
    }

    void Literal() { m_bits.Code(m_literalCodes[LITERAL_A], 1); }
    void EndOfBlock() { m_bits.Code(m_literalCodes[END_OF_BLOCK], 2); }
    // Three bytes from nDistance (1 or 2) back.
    void Copy3(unsigned nDistance)
    {
        m_bits.Code(m_literalCodes[LENGTH_3], 2);
        m_bits.Code(m_distanceCodes[nDistance - 1], 1);
    }

private:
    BitWriter& m_bits;
    std::vector<unsigned> m_literalCodes;
    std::vector<unsigned> m_distanceCodes;
};

// "aaaa" as one dynamic block: a literal and a copy.
std::string Dynamic(const DynamicBlock& block)
{
    BitWriter bits;
    DynamicWriter writer(bits, block);
    writer.Literal();
    writer.Copy3(1);
    writer.EndOfBlock();
    return ZlibStream(bits.Bytes(), "aaaa");
}

DynamicBlock Counts(unsigned cLiteral, unsigned cDistance, unsigned cOverrun = 0)
{
    DynamicBlock block;
    block.cLiteral = cLiteral;
    block.cDistance = cDistance;
    block.cOverrun = cOverrun;
    return block;
}

// The fixed codes' literal/length code of a symbol.
void FixedSymbol(BitWriter& bits, unsigned symbol)
{
    if (symbol < 144)
        bits.Code(0x30 + symbol, 8);
    else if (symbol < 256)
        bits.Code(0x190 + symbol - 144, 9);
    else if (symbol < 280)
        bits.Code(symbol - 256, 7);
    else
        bits.Code(0xC0 + symbol - 280, 8);
}

// 'a', then symbol with distance code 0 (distance 1), in a block of the fixed codes. decoded is
// what the stream's Adler-32 is computed over.
std::string FixedCopy(unsigned symbol, const std::string& decoded)
{
    BitWriter bits;
    bits.Field(1, 1);
    bits.Field(1, 2);
    FixedSymbol(bits, LITERAL_A);
    FixedSymbol(bits, symbol);
    bits.Code(0, 5);
    FixedSymbol(bits, END_OF_BLOCK);
    return ZlibStream(bits.Bytes(), decoded);
}

std::string Stored(const std::string& data, unsigned nComplement)
{
    BitWriter bits;
    bits.Field(1, 1);
    bits.Field(0, 2);
    bits.ToByte();
    bits.Field(unsigned(data.size()), 16);
    bits.Field(nComplement, 16);
    return ZlibStream(bits.Bytes() + data, data);
}

std::string Stored(const std::string& data)
{
    return Stored(data, ~unsigned(data.size()) & 0xFFFF);
}

std::string Compressed(const std::string& data)
{
    uLongf cbStream = compressBound(uLong(data.size()));
    std::string stream(cbStream, '\0');
    compress2(reinterpret_cast<Bytef*>(&stream[0]), &cbStream, reinterpret_cast<const Bytef*>(data.data()),
              uLong(data.size()), Z_BEST_COMPRESSION);
    stream.resize(cbStream);
    return stream;
}

std::string Text(size_t size)
{
    std::string text;
    for (unsigned i = 0; text.size() < size; ++i)
        text += "key" + std::to_string(i * 7919 % 1000) + " = value;\r\n";
    text.resize(size);
    return text;
}

std::string WithByte(std::string stream, size_t at, char value)
{
    stream[at] = value;
    return stream;
}

struct DecodeCase {
    const char* name;
    std::string (*stream)();
    int expected;            // uncompress's result
};

class BlockDecoderTest : public testing::TestWithParam<DecodeCase> {};

TEST_P(BlockDecoderTest, GivesZlibsVerdict)
{
    std::string stream = GetParam().stream();
    const BYTE* pSource = reinterpret_cast<const BYTE*>(stream.data());

    BYTE abZlib[BLOCK_SIZE];
    uLongf cbZlib = sizeof abZlib;
    ASSERT_EQ(uncompress(abZlib, &cbZlib, pSource, uLong(stream.size())), GetParam().expected);

    BYTE abOurs[BLOCK_SIZE];
    DWORD cbOurs = sizeof abOurs;
    EXPECT_EQ(UncompressBlock(abOurs, &cbOurs, pSource, DWORD(stream.size())), GetParam().expected);
    if (GetParam().expected != Z_OK) {
        EXPECT_EQ(cbOurs, BLOCK_SIZE);
        return;
    }
    ASSERT_EQ(cbOurs, cbZlib);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(abOurs), cbOurs), std::string(reinterpret_cast<char*>(abZlib), cbZlib));
}

INSTANTIATE_TEST_SUITE_P(Values, BlockDecoderTest, testing::Values(
    // Streams that zlib refuses and libdeflate decodes.
    DecodeCase{"LiteralCodes287", [] { return Dynamic(Counts(287, 2)); }, Z_DATA_ERROR},
    DecodeCase{"LiteralCodes288", [] { return Dynamic(Counts(288, 2)); }, Z_DATA_ERROR},
    DecodeCase{"DistanceCodes31", [] { return Dynamic(Counts(258, 31)); }, Z_DATA_ERROR},
    DecodeCase{"DistanceCodes32", [] { return Dynamic(Counts(258, 32)); }, Z_DATA_ERROR},
    DecodeCase{"LengthRepeatPastTheCounts", [] { return Dynamic(Counts(258, 4, 1)); }, Z_DATA_ERROR},
    // libdeflate reads the fixed codes' undefined symbols 286 and 287 as a length of 258.
    DecodeCase{"FixedLiteral286", [] { return FixedCopy(286, std::string(259, 'a')); }, Z_DATA_ERROR},
    DecodeCase{"FixedLiteral287", [] { return FixedCopy(287, std::string(259, 'a')); }, Z_DATA_ERROR},

    // Sound streams, and damage that both refuse.
    DecodeCase{"Dynamic", [] { return Dynamic(DynamicBlock()); }, Z_OK},
    DecodeCase{"DynamicMostCodes", [] { return Dynamic(Counts(286, 30)); }, Z_OK},
    DecodeCase{"DynamicNotFinal",
               [] {
                   DynamicBlock block;
                   block.final = false;
                   return Dynamic(block);
               },
               Z_DATA_ERROR},
    DecodeCase{"DistanceTooFarBack",
               [] {
                   BitWriter bits;
                   DynamicWriter writer(bits, DynamicBlock());
                   writer.Literal();
                   writer.Copy3(2);
                   writer.EndOfBlock();
                   return ZlibStream(bits.Bytes(), "aaaa");
               },
               Z_DATA_ERROR},
    DecodeCase{"FixedCopy", [] { return FixedCopy(LENGTH_3, "aaaa"); }, Z_OK},
    DecodeCase{"Stored", [] { return Stored("stored bytes"); }, Z_OK},
    DecodeCase{"StoredLengthsDiffer", [] { return Stored("stored bytes", 0x1234); }, Z_DATA_ERROR},
    DecodeCase{"StoredFullBlock", [] { return Stored(Text(BLOCK_SIZE)); }, Z_OK},
    DecodeCase{"StoredOneByteOver", [] { return Stored(Text(BLOCK_SIZE + 1)); }, Z_BUF_ERROR},
    DecodeCase{"Empty", [] { return Compressed(""); }, Z_OK},
    DecodeCase{"CompressedFullBlock", [] { return Compressed(Text(BLOCK_SIZE)); }, Z_OK},
    DecodeCase{"CompressedOneByteOver", [] { return Compressed(Text(BLOCK_SIZE + 1)); }, Z_BUF_ERROR},
    DecodeCase{"TrailingBytes", [] { return Compressed(Text(5000)) + "trailing"; }, Z_OK},
    DecodeCase{"CutShort", [] { return Compressed(Text(5000)).substr(0, 100); }, Z_DATA_ERROR},
    DecodeCase{"AdlerCutShort",
               [] {
                   std::string stream = Compressed(Text(5000));
                   return stream.substr(0, stream.size() - 1);
               },
               Z_DATA_ERROR},
    DecodeCase{"WrongAdler",
               [] {
                   std::string stream = Compressed(Text(5000));
                   return WithByte(stream, stream.size() - 1, char(stream.back() ^ 1));
               },
               Z_DATA_ERROR},
    DecodeCase{"HeaderCheckWrong", [] { return WithByte(Compressed(Text(100)), 1, '\x9d'); }, Z_DATA_ERROR},
    DecodeCase{"PresetDictionary", [] { return WithByte(Compressed(Text(100)), 1, '\xbb'); }, Z_DATA_ERROR},
    DecodeCase{"NoInput", [] { return std::string(); }, Z_DATA_ERROR}),
    [](const testing::TestParamInfo<DecodeCase>& info) { return info.param.name; });

// The head of a final dynamic block behind a zlib header, written as the scan that picks the
// fast decoder reads it: the counts, the code-length code, then its symbols as given.
class HeadWriter {
public:
    HeadWriter(unsigned cLiteral, unsigned cDistance, const std::vector<unsigned>& lengthCodeLengths)
        : m_lengthCodeLengths(lengthCodeLengths), m_lengthCodes(CanonicalCodes(lengthCodeLengths))
    {
        m_bits.Field(0x78, 8);
        m_bits.Field(0x9c, 8);
        m_bits.Field(1, 1);
        m_bits.Field(2, 2);
        m_bits.Field(cLiteral - 257, 5);
        m_bits.Field(cDistance - 1, 5);
        m_bits.Field(LENGTH_CODES - 4, 4);
        for (unsigned symbol : LENGTH_CODE_ORDER)
            m_bits.Field(m_lengthCodeLengths[symbol], 3);
    }

    // cCodes codes of one length, each with a symbol of its own.
    HeadWriter& Lengths(unsigned length, unsigned cCodes)
    {
        for (unsigned i = 0; i < cCodes; ++i)
            Symbol(length);
        return *this;
    }

    // The literal/length lengths up to end of block: 'a' in 1 bit, no other literal.
    HeadWriter& LiteralAOnly()
    {
        return Repeat(REPEAT_LONG_ZERO, LITERAL_A)
            .Lengths(1, 1)
            .Repeat(REPEAT_LONG_ZERO, 138)
            .Repeat(REPEAT_ZERO, 10)
            .Repeat(REPEAT_ZERO, 10);
    }

    // A repeat symbol and its count, in its extra bits.
    HeadWriter& Repeat(unsigned symbol, unsigned cRepeat)
    {
        Symbol(symbol);
        if (symbol == REPEAT_PREVIOUS)
            m_bits.Field(cRepeat - 3, 2);
        else if (symbol == REPEAT_ZERO)
            m_bits.Field(cRepeat - 3, 3);
        else
            m_bits.Field(cRepeat - 11, 7);
        return *this;
    }

    std::string Bytes() { return m_bits.Bytes(); }

    static const unsigned REPEAT_PREVIOUS = 16;
    static const unsigned REPEAT_LONG_ZERO = 18;

private:
    BitWriter m_bits;
    std::vector<unsigned> m_lengthCodeLengths;
    std::vector<unsigned> m_lengthCodes;

    void Symbol(unsigned symbol) { m_bits.Code(m_lengthCodes[symbol], m_lengthCodeLengths[symbol]); }
};

// 4 bits for the lengths 0 to 12, 5 bits for the rest.
std::vector<unsigned> ShortLengthCode()
{
    std::vector<unsigned> lengths(LENGTH_CODES);
    for (unsigned symbol = 0; symbol < LENGTH_CODES; ++symbol)
        lengths[symbol] = symbol <= 12 ? 4 : 5;
    return lengths;
}

// Codes of 1 to 7 bits, two of 7, for the symbols that SoundHead uses and two more.
std::vector<unsigned> DeepLengthCode()
{
    std::vector<unsigned> lengths(LENGTH_CODES);
    lengths[0] = 1;
    lengths[HeadWriter::REPEAT_LONG_ZERO] = 2;
    lengths[1] = 3;
    lengths[2] = 4;
    lengths[REPEAT_ZERO] = 5;
    lengths[HeadWriter::REPEAT_PREVIOUS] = 6;
    lengths[3] = 7;
    lengths[15] = 7;
    return lengths;
}

std::vector<unsigned> WithLength(std::vector<unsigned> lengths, unsigned symbol, unsigned length)
{
    lengths[symbol] = length;
    return lengths;
}

// 'a' in 1 bit, end of block and length 3 in 2 bits each, two distances of 1 bit.
std::string SoundHead(const std::vector<unsigned>& lengthCode)
{
    return HeadWriter(258, 2, lengthCode)
        .LiteralAOnly()
        .Lengths(2, 2)
        .Lengths(1, 2)
        .Bytes();
}

struct HeadCase {
    const char* name;
    std::string (*stream)();
    bool expected;           // whether the fast decoder may take the stream
};

class StreamScanTest : public testing::TestWithParam<HeadCase> {};

TEST_P(StreamScanTest, PassesOnlyCompleteCheckedCodes)
{
    std::string stream = GetParam().stream();
    EXPECT_EQ(decoder::IsSingleCheckedBlock(reinterpret_cast<const uint8_t*>(stream.data()), stream.size()),
              GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Values, StreamScanTest, testing::Values(
    HeadCase{"Sound", [] { return SoundHead(ShortLengthCode()); }, true},
    HeadCase{"SoundWithCodeLengthCodesOf7Bits", [] { return SoundHead(DeepLengthCode()); }, true},
    HeadCase{"CodeLengthCodeOverSubscribed", [] { return SoundHead(WithLength(ShortLengthCode(), 15, 4)); }, false},
    HeadCase{"CodeLengthCodeIncomplete", [] { return SoundHead(WithLength(ShortLengthCode(), 15, 0)); }, false},
    HeadCase{"CompressedText", [] { return Compressed(Text(BLOCK_SIZE)); }, true},
    // Literal/length codes of every length up to 15 bits.
    HeadCase{"LongestCodes",
             [] {
                 HeadWriter head(258, 2, ShortLengthCode());
                 for (unsigned length = 1; length <= 14; ++length)
                     head.Lengths(length, 1);
                 return head.Repeat(HeadWriter::REPEAT_LONG_ZERO, 138)
                     .Repeat(HeadWriter::REPEAT_LONG_ZERO, 104)
                     .Lengths(15, 2)
                     .Lengths(1, 2)
                     .Bytes();
             },
             true},
    HeadCase{"EndOfBlockFromRepeat",
             [] {
                 return HeadWriter(258, 2, ShortLengthCode())
                     .Repeat(HeadWriter::REPEAT_LONG_ZERO, 138)
                     .Repeat(HeadWriter::REPEAT_LONG_ZERO, 116)
                     .Lengths(2, 1)
                     .Repeat(HeadWriter::REPEAT_PREVIOUS, 3)
                     .Lengths(1, 2)
                     .Bytes();
             },
             true},
    HeadCase{"EndOfBlockInZeroRun",
             [] {
                 return HeadWriter(259, 2, ShortLengthCode())
                     .Repeat(HeadWriter::REPEAT_LONG_ZERO, LITERAL_A)
                     .Lengths(1, 1)
                     .Repeat(HeadWriter::REPEAT_LONG_ZERO, 138)
                     .Repeat(HeadWriter::REPEAT_LONG_ZERO, 21)
                     .Lengths(2, 2)
                     .Lengths(1, 2)
                     .Bytes();
             },
             false},
    // The previous length repeated from the literal/length codes into the distance codes.
    HeadCase{"RepeatAcrossTheCodes",
             [] {
                 return HeadWriter(259, 8, ShortLengthCode())
                     .LiteralAOnly()
                     .Lengths(2, 1)
                     .Lengths(3, 1)
                     .Repeat(HeadWriter::REPEAT_PREVIOUS, 6)
                     .Repeat(HeadWriter::REPEAT_PREVIOUS, 3)
                     .Bytes();
             },
             true},
    HeadCase{"RepeatEndsWithTheLiteralCodes",
             [] {
                 return HeadWriter(260, 2, ShortLengthCode())
                     .LiteralAOnly()
                     .Lengths(3, 1)
                     .Repeat(HeadWriter::REPEAT_PREVIOUS, 3)
                     .Lengths(1, 2)
                     .Bytes();
             },
             true},
    // Sound but for its first symbol, a repeat with no length before it.
    HeadCase{"RepeatOfNoPreviousLength",
             [] {
                 return HeadWriter(258, 2, ShortLengthCode())
                     .Repeat(HeadWriter::REPEAT_PREVIOUS, 3)
                     .Repeat(HeadWriter::REPEAT_LONG_ZERO, LITERAL_A - 3)
                     .Lengths(1, 1)
                     .Repeat(HeadWriter::REPEAT_LONG_ZERO, 138)
                     .Repeat(REPEAT_ZERO, 10)
                     .Repeat(REPEAT_ZERO, 10)
                     .Lengths(2, 2)
                     .Lengths(1, 2)
                     .Bytes();
             },
             false},
    HeadCase{"LiteralCodesOverSubscribed",
             [] {
                 return HeadWriter(258, 2, ShortLengthCode())
                     .LiteralAOnly()
                     .Lengths(1, 2)
                     .Lengths(1, 2)
                     .Bytes();
             },
             false},
    // One distance code of 1 bit, as zlib writes a block of a single distance.
    HeadCase{"DistanceCodesIncomplete",
             [] {
                 return HeadWriter(258, 2, ShortLengthCode())
                     .LiteralAOnly()
                     .Lengths(2, 2)
                     .Lengths(1, 1)
                     .Lengths(0, 1)
                     .Bytes();
             },
             false}),
    [](const testing::TestParamInfo<HeadCase>& info) { return info.param.name; });

// Each cut is a buffer of its own size, so that a read past its end is a fault under ASan.
TEST(StreamScanCutTest, PassesNoStreamCutWithinTheHead)
{
    std::string head = SoundHead(DeepLengthCode());
    std::string stream = head + Text(20);
    for (size_t cb = 0; cb <= stream.size(); ++cb) {
        std::vector<uint8_t> cut(stream.begin(), stream.begin() + cb);
        EXPECT_EQ(decoder::IsSingleCheckedBlock(cut.data(), cut.size()), cb >= head.size()) << cb << " bytes";
    }
}

}  // namespace
