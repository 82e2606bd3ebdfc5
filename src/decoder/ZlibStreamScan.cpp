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
    BitReader(const uint8_t* pBytes, size_t cbBytes) : m_pBytes(pBytes), m_cbBytes(cbBytes) {}

    bool Read(unsigned cBits, unsigned& value)
    {
        if (Fill(cBits) < cBits)
            return false;
        value = unsigned(m_buffer & ((1u << cBits) - 1));
        Drop(cBits);
        return true;
    }

    // Makes up to cBits bits ready, fewer at the end of the bytes; returns how many are.
    unsigned Fill(unsigned cBits)
    {
        while (m_cBuffered < cBits && m_nByte < m_cbBytes) {
            m_buffer |= uint64_t(m_pBytes[m_nByte++]) << m_cBuffered;
            m_cBuffered += 8;
        }
        return m_cBuffered;
    }

    // The ready bits, the next one lowest.
    unsigned Peek() const { return unsigned(m_buffer); }

    void Drop(unsigned cBits)
    {
        m_buffer >>= cBits;
        m_cBuffered -= cBits;
    }

    void SkipToByte() { Drop(m_cBuffered % 8); }

private:
    const uint8_t* m_pBytes;
    size_t m_cbBytes;
    size_t m_nByte = 0;
    uint64_t m_buffer = 0;
    unsigned m_cBuffered = 0;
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

// The code-length code, complete, decoded through a table of every 7-bit pattern: the codes
// are stored from their first bit, so each pattern is indexed with its bits reversed.
class LengthCode {
public:
    explicit LengthCode(const uint8_t* pLengths)
    {
        unsigned aCount[MAX_LENGTH_CODE_BITS + 1] = {};
        for (unsigned i = 0; i < LENGTH_CODES; ++i)
            ++aCount[pLengths[i]];
        aCount[0] = 0;
        unsigned aNextCode[MAX_LENGTH_CODE_BITS + 1] = {};
        for (unsigned nBits = 1; nBits <= MAX_LENGTH_CODE_BITS; ++nBits)
            aNextCode[nBits] = (aNextCode[nBits - 1] + aCount[nBits - 1]) << 1;
        for (unsigned symbol = 0; symbol < LENGTH_CODES; ++symbol) {
            unsigned nBits = pLengths[symbol];
            if (nBits == 0)
                continue;
            unsigned code = aNextCode[nBits]++;
            unsigned reversed = 0;
            for (unsigned i = 0; i < nBits; ++i)
                reversed |= ((code >> i) & 1) << (nBits - 1 - i);
            for (unsigned pattern = reversed; pattern < TABLE_SIZE; pattern += 1u << nBits)
                m_aEntry[pattern] = Entry{uint8_t(symbol), uint8_t(nBits)};
        }
    }

    bool Decode(BitReader& bits, unsigned& symbol) const
    {
        unsigned cReady = bits.Fill(MAX_LENGTH_CODE_BITS);
        const Entry& entry = m_aEntry[bits.Peek() & (TABLE_SIZE - 1)];
        if (entry.cBits > cReady)
            return false;
        bits.Drop(entry.cBits);
        symbol = entry.symbol;
        return true;
    }

private:
    static const unsigned TABLE_SIZE = 1u << MAX_LENGTH_CODE_BITS;
    struct Entry {
        uint8_t symbol;
        uint8_t cBits;
    };
    Entry m_aEntry[TABLE_SIZE] = {};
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
