#include "decoder/ZlibStreamScan.h"

namespace decoder {

namespace {

const unsigned DEFLATE_METHOD = 8;
const unsigned MAX_WINDOW_INFO = 7;         // a 32 KiB window, the most inflateInit allows
const unsigned PRESET_DICTIONARY = 0x20;
const unsigned HEADER_DIVISOR = 31;

const unsigned BLOCK_STORED = 0;
const unsigned BLOCK_DYNAMIC = 2;

const unsigned MAX_LITERAL_CODES = 286;     // inflate refuses 287 and 288
const unsigned MAX_DISTANCE_CODES = 30;     // and 31 and 32
const unsigned LENGTH_CODES = 19;
const unsigned END_OF_BLOCK = 256;
const unsigned MAX_CODE_BITS = 15;
const unsigned MAX_LENGTH_CODE_BITS = 7;

const unsigned REPEAT_PREVIOUS = 16;
const unsigned REPEAT_ZERO = 17;

// The order in which the code lengths of the code-length code are stored.
const uint8_t LENGTH_CODE_ORDER[LENGTH_CODES] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// Reads bits from the least significant end of each byte, as deflate stores them.
class BitReader {
public:
    BitReader(const uint8_t* pBytes, size_t cbBytes) : m_pBytes(pBytes), m_cBits(cbBytes * 8) {}

    bool Read(unsigned cBits, unsigned& value)
    {
        if (m_cBits - m_nBit < cBits)
            return false;
        value = 0;
        for (unsigned i = 0; i < cBits; ++i, ++m_nBit)
            value |= unsigned((m_pBytes[m_nBit / 8] >> (m_nBit % 8)) & 1) << i;
        return true;
    }

    void SkipToByte() { m_nBit = (m_nBit + 7) / 8 * 8; }

private:
    const uint8_t* m_pBytes;
    size_t m_cBits;
    size_t m_nBit = 0;
};

// True when the code lengths make a complete prefix code: neither over-subscribed nor leaving a
// bit pattern that names no symbol. inflate accepts some incomplete codes; those go to inflate.
bool IsCompleteCode(const uint8_t* pLengths, unsigned cLengths, unsigned maxBits)
{
    unsigned aCount[MAX_CODE_BITS + 1] = {};
    for (unsigned i = 0; i < cLengths; ++i)
        ++aCount[pLengths[i]];
    long left = 1;
    for (unsigned nBits = 1; nBits <= maxBits; ++nBits) {
        left = 2 * left - long(aCount[nBits]);
        if (left < 0)
            return false;
    }
    return left == 0;
}

// The code-length code, complete, decoded one bit at a time: it codes at most 316 lengths.
class LengthCode {
public:
    explicit LengthCode(const uint8_t* pLengths)
    {
        for (unsigned i = 0; i < LENGTH_CODES; ++i)
            ++m_aCount[pLengths[i]];
        m_aCount[0] = 0;
        unsigned aNext[MAX_LENGTH_CODE_BITS + 1] = {};
        for (unsigned nBits = 1; nBits < MAX_LENGTH_CODE_BITS; ++nBits)
            aNext[nBits + 1] = aNext[nBits] + m_aCount[nBits];
        for (unsigned symbol = 0; symbol < LENGTH_CODES; ++symbol) {
            if (pLengths[symbol] != 0)
                m_aSymbol[aNext[pLengths[symbol]]++] = uint8_t(symbol);
        }
    }

    bool Decode(BitReader& bits, unsigned& symbol) const
    {
        unsigned code = 0;
        unsigned first = 0;
        unsigned index = 0;
        for (unsigned nBits = 1; nBits <= MAX_LENGTH_CODE_BITS; ++nBits) {
            unsigned bit;
            if (!bits.Read(1, bit))
                return false;
            code |= bit;
            if (code - first < m_aCount[nBits]) {
                symbol = m_aSymbol[index + code - first];
                return true;
            }
            index += m_aCount[nBits];
            first = (first + m_aCount[nBits]) << 1;
            code <<= 1;
        }
        return false;
    }

private:
    unsigned m_aCount[MAX_LENGTH_CODE_BITS + 1] = {};
    uint8_t m_aSymbol[LENGTH_CODES] = {};
};

bool IsAcceptedZlibHeader(BitReader& bits)
{
    unsigned cmf, flg;
    if (!bits.Read(8, cmf) || !bits.Read(8, flg))
        return false;
    return (cmf & 0x0F) == DEFLATE_METHOD && (cmf >> 4) <= MAX_WINDOW_INFO && (cmf * 256 + flg) % HEADER_DIVISOR == 0 &&
           (flg & PRESET_DICTIONARY) == 0;
}

bool IsCheckedStoredBlock(BitReader& bits)
{
    bits.SkipToByte();
    unsigned length, complement;
    return bits.Read(16, length) && bits.Read(16, complement) && length == (~complement & 0xFFFF);
}

// The literal/length and distance code lengths, one sequence across both codes.
bool ReadCodeLengths(BitReader& bits, const LengthCode& code, uint8_t* pLengths, unsigned cLengths)
{
    unsigned i = 0;
    while (i < cLengths) {
        unsigned symbol;
        if (!code.Decode(bits, symbol))
            return false;
        if (symbol < REPEAT_PREVIOUS) {
            pLengths[i++] = uint8_t(symbol);
            continue;
        }
        unsigned repeat, length = 0;
        if (symbol == REPEAT_PREVIOUS) {
            if (i == 0 || !bits.Read(2, repeat))
                return false;
            length = pLengths[i - 1];
            repeat += 3;
        } else if (symbol == REPEAT_ZERO) {
            if (!bits.Read(3, repeat))
                return false;
            repeat += 3;
        } else {                            // the long repeat of zeros
            if (!bits.Read(7, repeat))
                return false;
            repeat += 11;
        }
        // inflate refuses a repeat that runs past the declared counts.
        if (repeat > cLengths - i)
            return false;
        for (; repeat > 0; --repeat)
            pLengths[i++] = uint8_t(length);
    }
    return true;
}

bool IsCheckedDynamicBlock(BitReader& bits)
{
    unsigned cLiteral, cDistance, cLengthCodes;
    if (!bits.Read(5, cLiteral) || !bits.Read(5, cDistance) || !bits.Read(4, cLengthCodes))
        return false;
    cLiteral += 257;
    cDistance += 1;
    cLengthCodes += 4;
    if (cLiteral > MAX_LITERAL_CODES || cDistance > MAX_DISTANCE_CODES)
        return false;

    uint8_t aLengthCodeLengths[LENGTH_CODES] = {};
    for (unsigned i = 0; i < cLengthCodes; ++i) {
        unsigned length;
        if (!bits.Read(3, length))
            return false;
        aLengthCodeLengths[LENGTH_CODE_ORDER[i]] = uint8_t(length);
    }
    if (!IsCompleteCode(aLengthCodeLengths, LENGTH_CODES, MAX_LENGTH_CODE_BITS))
        return false;

    uint8_t aLengths[MAX_LITERAL_CODES + MAX_DISTANCE_CODES] = {};
    if (!ReadCodeLengths(bits, LengthCode(aLengthCodeLengths), aLengths, cLiteral + cDistance))
        return false;
    return aLengths[END_OF_BLOCK] != 0 && IsCompleteCode(aLengths, cLiteral, MAX_CODE_BITS) &&
           IsCompleteCode(aLengths + cLiteral, cDistance, MAX_CODE_BITS);
}

}  // namespace

bool IsSingleCheckedBlock(const uint8_t* pStream, size_t cbStream)
{
    BitReader bits(pStream, cbStream);
    if (!IsAcceptedZlibHeader(bits))
        return false;
    unsigned final, type;
    if (!bits.Read(1, final) || !bits.Read(2, type) || !final)
        return false;
    // A block of the fixed codes may use two literal/length codes and two distance codes that
    // inflate refuses; only decoding the block would find them.
    if (type == BLOCK_STORED)
        return IsCheckedStoredBlock(bits);
    return type == BLOCK_DYNAMIC && IsCheckedDynamicBlock(bits);
}

}  // namespace decoder
