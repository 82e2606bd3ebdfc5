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

// The order in which the code lengths of the code-length code are stored.
const uint8_t LENGTH_CODE_ORDER[LENGTH_CODES] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// The three repeat symbols of the code-length code, from REPEAT_PREVIOUS on: the previous
// length 3 to 6 times, then a zero length 3 to 10 times and 11 to 138 times.
struct Repeat {
    unsigned cExtraBits;
    unsigned cLeast;
};
const Repeat REPEATS[3] = {{2, 3}, {3, 3}, {7, 11}};

inline uint64_t LoadLE64(const uint8_t* p)
{
    return uint64_t(p[0]) | uint64_t(p[1]) << 8 | uint64_t(p[2]) << 16 | uint64_t(p[3]) << 24 |
           uint64_t(p[4]) << 32 | uint64_t(p[5]) << 40 | uint64_t(p[6]) << 48 | uint64_t(p[7]) << 56;
}

// Reads bits from the least significant end of each byte, as deflate stores them.
class BitReader {
public:
    BitReader(const uint8_t* pBytes, size_t cbBytes) : m_pBytes(pBytes), m_cbBytes(cbBytes) {}

    // cBits is at most 16.
    bool Read(unsigned cBits, unsigned& value)
    {
        if (Fill(cBits) < cBits)
            return false;
        value = unsigned(m_buffer & ((1u << cBits) - 1));
        Drop(cBits);
        return true;
    }

    // Makes at least cBits bits ready (at most 56), fewer only at the end of the bytes; returns
    // how many are. Where 8 bytes remain they are loaded at once, as many whole bytes counted
    // as fit: the bits above the ready ones are then the stream's next bits, loaded again alike.
    unsigned Fill(unsigned cBits)
    {
        if (m_cBuffered >= cBits)
            return m_cBuffered;
        if (m_cbBytes - m_nByte >= 8) {
            m_buffer |= LoadLE64(m_pBytes + m_nByte) << m_cBuffered;
            unsigned cbTaken = (63 - m_cBuffered) / 8;
            m_nByte += cbTaken;
            m_cBuffered += 8 * cbTaken;
            return m_cBuffered;
        }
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

// The share of the code space that a code of each length takes, in units of a 15-bit code's
// share; length 0 is no code. A prefix code is complete when its codes take the whole space:
// more is over-subscribed, less leaves a bit pattern that names no symbol. Summing the shares
// in a register costs less than counting the lengths by bit count. inflate accepts some
// incomplete codes; those go to inflate.
const unsigned CODE_SPACE[MAX_CODE_BITS + 1] = {0,       1u << 14, 1u << 13, 1u << 12, 1u << 11, 1u << 10,
                                                1u << 9, 1u << 8,  1u << 7,  1u << 6,  1u << 5,  1u << 4,
                                                1u << 3, 1u << 2,  1u << 1,  1u << 0};
const unsigned WHOLE_CODE_SPACE = 1u << MAX_CODE_BITS;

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

// The literal/length and distance code lengths, one sequence across both codes. Only the code
// space that each code's lengths take, and whether end of block has a code, decide the verdict,
// so a run of lengths is summed at once, never stored.
class CodeLengths {
public:
    CodeLengths(unsigned cLiteral, unsigned cDistance) : m_cLiteral(cLiteral), m_cLengths(cLiteral + cDistance) {}

    unsigned Remaining() const { return m_cLengths - m_nNext; }
    bool IsEmpty() const { return m_nNext == 0; }
    unsigned Previous() const { return m_previous; }

    void Append(unsigned length, unsigned cRepeat)
    {
        unsigned nEnd = m_nNext + cRepeat;
        if (m_nNext <= END_OF_BLOCK && END_OF_BLOCK < nEnd)
            m_endOfBlockLength = length;
        // One sum runs over both codes, the literal/length code's part noted where the sequence
        // passes into the distance code: a run may cross there.
        if (m_nNext < m_cLiteral && m_cLiteral <= nEnd)
            m_literalSpace = m_space + (m_cLiteral - m_nNext) * CODE_SPACE[length];
        m_space += cRepeat * CODE_SPACE[length];
        m_nNext = nEnd;
        m_previous = length;
    }

    bool AreComplete() const
    {
        return m_endOfBlockLength != 0 && m_literalSpace == WHOLE_CODE_SPACE &&
               m_space - m_literalSpace == WHOLE_CODE_SPACE;
    }

private:
    unsigned m_cLiteral;
    unsigned m_cLengths;
    unsigned m_nNext = 0;
    unsigned m_previous = 0;
    unsigned m_endOfBlockLength = 0;
    unsigned m_space = 0;
    unsigned m_literalSpace = 0;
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

bool ReadCodeLengths(BitReader& bits, const LengthCode& code, CodeLengths& lengths)
{
    while (lengths.Remaining() > 0) {
        unsigned symbol;
        if (!code.Decode(bits, symbol))
            return false;
        if (symbol < REPEAT_PREVIOUS) {
            lengths.Append(symbol, 1);
            continue;
        }
        if (symbol == REPEAT_PREVIOUS && lengths.IsEmpty())
            return false;
        const Repeat& repeat = REPEATS[symbol - REPEAT_PREVIOUS];
        unsigned cRepeat;
        if (!bits.Read(repeat.cExtraBits, cRepeat))
            return false;
        cRepeat += repeat.cLeast;
        // inflate refuses a repeat that runs past the declared counts.
        if (cRepeat > lengths.Remaining())
            return false;
        lengths.Append(symbol == REPEAT_PREVIOUS ? lengths.Previous() : 0, cRepeat);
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
    unsigned lengthCodeSpace = 0;
    for (unsigned i = 0; i < cLengthCodes; ++i) {
        unsigned length;
        if (!bits.Read(3, length))
            return false;
        aLengthCodeLengths[LENGTH_CODE_ORDER[i]] = uint8_t(length);
        lengthCodeSpace += CODE_SPACE[length];
    }
    if (lengthCodeSpace != WHOLE_CODE_SPACE)
        return false;

    CodeLengths lengths(cLiteral, cDistance);
    return ReadCodeLengths(bits, LengthCode(aLengthCodeLengths), lengths) && lengths.AreComplete();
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
