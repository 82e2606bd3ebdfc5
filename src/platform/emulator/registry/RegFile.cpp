#include "platform/emulator/registry/RegFile.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "host/Text.h"

namespace emu {

namespace {

const char16_t HEADER_5[] = u"Windows Registry Editor Version 5.00";
const char16_t HEADER_4[] = u"REGEDIT4";
const char UTF8_MARK[] = "\xEF\xBB\xBF";
const char UTF16LE_MARK[] = "\xFF\xFE";
const char UTF16BE_MARK[] = "\xFE\xFF";
const size_t MARK_UTF8_SIZE = 3;
const size_t MARK_UTF16_SIZE = 2;
const size_t DWORD_DIGITS = 8;
const char16_t DWORD_PREFIX[] = u"dword:";
const char16_t BINARY_PREFIX[] = u"hex:";
const char16_t TYPED_PREFIX[] = u"hex(";
const char16_t TYPED_PREFIX_END[] = u"):";
const size_t HEX_WRAP_COLUMN = 76;       // registry exports keep hex lines within 80 columns
const char16_t HEX_CONTINUATION_INDENT[] = u"  ";
// Limits just past what a registry export can hold, so that no real file is refused: the
// registry nests keys at most 512 deep, and its longest line is a string value of the 1 MB a
// value can hold, each character escaped, behind a value name of at most 16,383 characters.
const size_t MAX_KEY_DEPTH = 512;
const size_t MAX_LINE_UNITS = 2 * 1024 * 1024;
const size_t MAX_QUOTED_UNITS = 80;     // input quoted in a message is cut to a readable length

// A malformed line: its number and why.
struct ParseError {
    int m_nLine = 0;
    std::string m_reason;
};

bool Refuse(ParseError* pError, int nLine, const std::string& reason)
{
    pError->m_nLine = nLine;
    pError->m_reason = reason;
    return false;
}

// The text for a message: whole when short, otherwise its start and "...".
std::string Excerpt(const std::u16string& text)
{
    if (text.size() <= MAX_QUOTED_UNITS)
        return host::Utf8(text);
    size_t nCut = MAX_QUOTED_UNITS;
    if (text[nCut - 1] >= 0xD800 && text[nCut - 1] <= 0xDBFF)
        --nCut;                           // a character is not cut in half
    return host::Utf8(text.substr(0, nCut)) + "...";
}

bool StartsWith(const std::u16string& text, const std::u16string& prefix)
{
    return text.size() >= prefix.size() && host::EqualNoCase(text.substr(0, prefix.size()), prefix);
}

std::u16string Trim(const std::u16string& text)
{
    size_t nStart = text.find_first_not_of(u" \t");
    if (nStart == std::u16string::npos)
        return std::u16string();
    size_t nEnd = text.find_last_not_of(u" \t");
    return text.substr(nStart, nEnd - nStart + 1);
}

int HexDigit(char16_t ch)
{
    if (ch >= u'0' && ch <= u'9')
        return ch - u'0';
    if (ch >= u'a' && ch <= u'f')
        return ch - u'a' + 10;
    if (ch >= u'A' && ch <= u'F')
        return ch - u'A' + 10;
    return -1;
}

// A number of 1 to nMaxDigits hex digits making up the whole text.
bool ParseHex(std::u16string_view text, size_t nMaxDigits, DWORD* pdwValue)
{
    if (text.empty() || text.size() > nMaxDigits)
        return false;
    DWORD dwValue = 0;
    for (char16_t ch : text) {
        int nDigit = HexDigit(ch);
        if (nDigit < 0)
            return false;
        dwValue = (dwValue << 4) | static_cast<DWORD>(nDigit);
    }
    *pdwValue = dwValue;
    return true;
}

// ---- Reading -------------------------------------------------------------------------------

bool AddLine(std::u16string line, std::vector<std::u16string>* pLines, ParseError* pError)
{
    if (line.size() > MAX_LINE_UNITS)
        return Refuse(pError, static_cast<int>(pLines->size()) + 1,
                      "a line longer than " + std::to_string(MAX_LINE_UNITS) + " characters");
    pLines->push_back(std::move(line));
    return true;
}

// The first line's end stands for the file's; a file of one line keeps *pbCrLf as it is.
bool SplitUtf8Lines(const std::string& bytes, std::vector<std::u16string>* pLines, bool* pbCrLf,
                    ParseError* pError)
{
    size_t nStart = 0;
    while (nStart <= bytes.size()) {
        size_t nEnd = bytes.find('\n', nStart);
        if (nEnd == std::string::npos)
            nEnd = bytes.size();
        std::string line = bytes.substr(nStart, nEnd - nStart);
        bool bCr = !line.empty() && line.back() == '\r';
        if (pLines->empty() && nEnd < bytes.size())
            *pbCrLf = bCr;
        if (bCr)
            line.pop_back();
        std::u16string text;
        if (!host::Utf8ToUtf16(line, &text))
            return Refuse(pError, static_cast<int>(pLines->size()) + 1, "not valid UTF-8");
        if (!AddLine(std::move(text), pLines, pError))
            return false;
        nStart = nEnd + 1;
    }
    return true;
}

bool SplitUtf16Lines(const std::string& bytes, std::vector<std::u16string>* pLines, bool* pbCrLf,
                     ParseError* pError)
{
    std::u16string text;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        text += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                      (static_cast<unsigned char>(bytes[i + 1]) << 8));
    std::u16string line;
    for (char16_t ch : text) {
        if (ch != u'\n') {
            line += ch;
            continue;
        }
        bool bCr = !line.empty() && line.back() == u'\r';
        if (pLines->empty())
            *pbCrLf = bCr;
        if (bCr)
            line.pop_back();
        if (!AddLine(std::move(line), pLines, pError))
            return false;
        line.clear();
    }
    if (!line.empty() && line.back() == u'\r')
        line.pop_back();
    if (!AddLine(std::move(line), pLines, pError))
        return false;
    if (bytes.size() % 2 != 0)
        return Refuse(pError, static_cast<int>(pLines->size()), "UTF-16 text with an odd number of bytes");
    return true;
}

bool DecodeLines(const std::string& bytes, RegFileFormat* pFormat, std::vector<std::u16string>* pLines,
                 ParseError* pError)
{
    if (bytes.compare(0, MARK_UTF16_SIZE, UTF16LE_MARK) == 0) {
        pFormat->m_encoding = RegFileEncoding::Utf16;
        return SplitUtf16Lines(bytes.substr(MARK_UTF16_SIZE), pLines, &pFormat->m_bCrLf, pError);
    }
    if (bytes.compare(0, MARK_UTF16_SIZE, UTF16BE_MARK) == 0)
        return Refuse(pError, 1, "UTF-16 big-endian text is not supported");
    if (bytes.compare(0, MARK_UTF8_SIZE, UTF8_MARK) == 0) {
        pFormat->m_encoding = RegFileEncoding::Utf8WithMark;
        return SplitUtf8Lines(bytes.substr(MARK_UTF8_SIZE), pLines, &pFormat->m_bCrLf, pError);
    }
    pFormat->m_encoding = RegFileEncoding::Utf8;
    return SplitUtf8Lines(bytes, pLines, &pFormat->m_bCrLf, pError);
}

// A quoted text at text[*pnPos], with \" and \\ as the only escapes; *pnPos moves past it.
bool ParseQuoted(const std::u16string& text, size_t* pnPos, std::u16string* pOut, std::string* pReason)
{
    pOut->clear();
    for (size_t i = *pnPos + 1; i < text.size(); ++i) {
        char16_t ch = text[i];
        if (ch == u'"') {
            *pnPos = i + 1;
            return true;
        }
        if (ch == u'\\') {
            if (i + 1 >= text.size() || (text[i + 1] != u'"' && text[i + 1] != u'\\')) {
                *pReason = "unknown escape in a quoted text (only \\\" and \\\\ are known)";
                return false;
            }
            ch = text[++i];
        }
        *pOut += ch;
    }
    *pReason = "a quoted text without its closing quote";
    return false;
}

bool ParseSection(const std::u16string& text, int nLine, RegistryTree* pTree, RegistryKey** ppKey,
                  ParseError* pError)
{
    if (text.back() != u']')
        return Refuse(pError, nLine, "a key line must end with ]");
    std::u16string path = text.substr(1, text.size() - 2);
    if (!path.empty() && path[0] == u'-')
        return Refuse(pError, nLine, "deleting a key ([-...]) is not supported");
    size_t nSeparator = path.find(u'\\');
    std::u16string rootName = path.substr(0, nSeparator);
    RegistryKey* pRoot = pTree->Root(rootName);
    if (!pRoot)
        return Refuse(pError, nLine, "unknown root key \"" + Excerpt(rootName) + "\"");
    std::u16string subPath = nSeparator == std::u16string::npos ? std::u16string() : path.substr(nSeparator + 1);
    if (nSeparator != std::u16string::npos &&
        (subPath.empty() || subPath.back() == u'\\' || subPath.find(u"\\\\") != std::u16string::npos))
        return Refuse(pError, nLine, "a key path with an empty name");
    if (SplitKeyPath(subPath).size() > MAX_KEY_DEPTH)
        return Refuse(pError, nLine, "a key more than " + std::to_string(MAX_KEY_DEPTH) + " levels deep");
    *ppKey = pTree->Make(pRoot, subPath);
    pTree->List(*ppKey);
    return true;
}

// The text between first and last, without the blanks around it; copies nothing, as a value
// may hold millions of bytes.
std::u16string_view TrimmedPart(const std::u16string& text, size_t nFirst, size_t nLast)
{
    while (nFirst < nLast && (text[nFirst] == u' ' || text[nFirst] == u'\t'))
        ++nFirst;
    while (nLast > nFirst && (text[nLast - 1] == u' ' || text[nLast - 1] == u'\t'))
        --nLast;
    return std::u16string_view(text).substr(nFirst, nLast - nFirst);
}

// The bytes of a hex value: comma-separated pairs of hex digits, possibly none.
bool ParseHexBytes(const std::u16string& body, std::string* pBytes)
{
    pBytes->clear();
    if (TrimmedPart(body, 0, body.size()).empty())
        return true;
    size_t nStart = 0;
    for (;;) {
        size_t nComma = body.find(u',', nStart);
        DWORD dwByte = 0;
        if (!ParseHex(TrimmedPart(body, nStart, std::min(nComma, body.size())), 2, &dwByte))
            return false;
        *pBytes += static_cast<char>(dwByte);
        if (nComma == std::u16string::npos)
            return true;
        nStart = nComma + 1;
    }
}

// The type of hex: (REG_BINARY) or hex(N): and the text behind the colon.
bool ParseHexPrefix(const std::u16string& data, DWORD* pdwType, std::u16string* pBody)
{
    const size_t nBinaryPrefix = std::char_traits<char16_t>::length(BINARY_PREFIX);
    const size_t nTypedPrefix = std::char_traits<char16_t>::length(TYPED_PREFIX);
    if (StartsWith(data, BINARY_PREFIX)) {
        *pdwType = REG_BINARY;
        *pBody = data.substr(nBinaryPrefix);
        return true;
    }
    size_t nClose = data.find(TYPED_PREFIX_END);
    if (!StartsWith(data, TYPED_PREFIX) || nClose == std::u16string::npos)
        return false;
    *pBody = data.substr(nClose + std::char_traits<char16_t>::length(TYPED_PREFIX_END));
    return ParseHex(data.substr(nTypedPrefix, nClose - nTypedPrefix), DWORD_DIGITS, pdwType);
}

// Parses the value on lines[*pnIndex], and the lines it continues on; *pnIndex ends on its last.
bool ParseValue(const std::vector<std::u16string>& lines, size_t* pnIndex, RegistryKey* pKey,
                ParseError* pError)
{
    int nLine = static_cast<int>(*pnIndex) + 1;
    std::u16string text = Trim(lines[*pnIndex]);
    RegistryValue value;
    std::u16string name;
    size_t nPos = 1;                      // behind the @ of the default value
    std::string reason;
    if (text[0] == u'"') {
        nPos = 0;
        if (!ParseQuoted(text, &nPos, &name, &reason))
            return Refuse(pError, nLine, reason);
    }
    std::u16string rest = Trim(text.substr(nPos));
    if (rest.empty() || rest[0] != u'=')
        return Refuse(pError, nLine, "expected = after the value's name");
    std::u16string data = Trim(rest.substr(1));

    if (!data.empty() && data[0] == u'"') {
        std::u16string string;
        nPos = 0;
        if (!ParseQuoted(data, &nPos, &string, &reason))
            return Refuse(pError, nLine, reason);
        if (!Trim(data.substr(nPos)).empty())
            return Refuse(pError, nLine, "unexpected text after the quoted value");
        value = StringValue(string);
    } else if (StartsWith(data, DWORD_PREFIX)) {
        DWORD dwValue = 0;
        if (!ParseHex(data.substr(std::char_traits<char16_t>::length(DWORD_PREFIX)), DWORD_DIGITS, &dwValue))
            return Refuse(pError, nLine, "a dword value needs 1 to 8 hex digits");
        value = DwordValue(dwValue);
    } else if (StartsWith(data, u"hex")) {
        std::u16string body;
        if (!ParseHexPrefix(data, &value.m_dwType, &body))
            return Refuse(pError, nLine, "a hex value starts with hex: or hex(TYPE):");
        while (!body.empty() && body.back() == u'\\') {
            body.pop_back();
            if (++*pnIndex >= lines.size())
                return Refuse(pError, nLine, "the value continues past the end of the file");
            body += Trim(lines[*pnIndex]);
        }
        if (!ParseHexBytes(body, &value.m_bytes))
            return Refuse(pError, nLine, "hex bytes must be pairs of hex digits separated by commas");
    } else if (data == u"-") {
        return Refuse(pError, nLine, "deleting a value (=-) is not supported");
    } else {
        return Refuse(pError, nLine, "unknown value data (expected \"text\", dword: or hex:)");
    }
    value.m_strName = name;
    pKey->SetValue(value);
    return true;
}

bool ParseLines(const std::vector<std::u16string>& lines, RegistryTree* pTree, RegFileFormat* pFormat,
                ParseError* pError)
{
    bool bEmpty = std::all_of(lines.begin(), lines.end(),
                              [](const std::u16string& line) { return Trim(line).empty(); });
    if (bEmpty)
        return true;
    std::u16string header = Trim(lines[0]);
    if (header == HEADER_4)
        pFormat->m_bRegedit4 = true;
    else if (header != HEADER_5)
        return Refuse(pError, 1, "expected the header \"Windows Registry Editor Version 5.00\" or \"REGEDIT4\"");

    RegistryKey* pKey = nullptr;
    for (size_t i = 1; i < lines.size(); ++i) {
        std::u16string text = Trim(lines[i]);
        int nLine = static_cast<int>(i) + 1;
        if (text.empty() || text[0] == u';')
            continue;
        if (text[0] == u'[') {
            if (!ParseSection(text, nLine, pTree, &pKey, pError))
                return false;
        } else if (text[0] == u'"' || text[0] == u'@') {
            if (!pKey)
                return Refuse(pError, nLine, "a value before the first [key]");
            if (!ParseValue(lines, &i, pKey, pError))
                return false;
        } else {
            return Refuse(pError, nLine, "expected a [key] or a \"name\"=value line");
        }
    }
    return true;
}

// ---- Writing -------------------------------------------------------------------------------

std::u16string Quoted(const std::u16string& text)
{
    std::u16string out = u"\"";
    for (char16_t ch : text) {
        if (ch == u'"' || ch == u'\\')
            out += u'\\';
        out += ch;
    }
    return out + u"\"";
}

// A string value that "text" gives back exactly: one terminating zero, no other zero, no line end.
bool IsPlainString(const RegistryValue& value, std::u16string* pText)
{
    const std::string& bytes = value.m_bytes;
    if (value.m_dwType != REG_SZ || bytes.size() < 2 || bytes.size() % 2 != 0)
        return false;
    pText->clear();
    for (size_t i = 0; i < bytes.size(); i += 2)
        *pText += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                        (static_cast<unsigned char>(bytes[i + 1]) << 8));
    if (pText->back() != 0)
        return false;
    pText->pop_back();
    return pText->find_first_of(std::u16string(u"\0\r\n", 3)) == std::u16string::npos;
}

std::u16string Ascii(const char* text)
{
    return std::u16string(text, text + strlen(text));
}

std::u16string FormatHex(const std::string& bytes, size_t nColumn, const std::u16string& newline)
{
    static const char16_t DIGITS[] = u"0123456789abcdef";
    std::u16string out;
    for (size_t i = 0; i < bytes.size(); ++i) {
        unsigned char byte = static_cast<unsigned char>(bytes[i]);
        out += DIGITS[byte >> 4];
        out += DIGITS[byte & 0xF];
        nColumn += 2;
        if (i + 1 == bytes.size())
            break;
        out += u',';
        ++nColumn;
        if (nColumn > HEX_WRAP_COLUMN) {
            out += u"\\" + newline + HEX_CONTINUATION_INDENT;
            nColumn = 2;
        }
    }
    return out;
}

std::u16string FormatValue(const RegistryValue& value, const std::u16string& newline)
{
    std::u16string line = value.m_strName.empty() ? u"@" : Quoted(value.m_strName);
    line += u'=';
    std::u16string text;
    if (IsPlainString(value, &text)) {
        std::u16string plain = line + Quoted(text);
        if (plain.size() <= MAX_LINE_UNITS)       // a longer one is written as hex, which wraps
            return plain;
    }
    char prefix[32];
    if (value.m_dwType == REG_DWORD && value.m_bytes.size() == sizeof(DWORD)) {
        DWORD dwValue = 0;
        for (size_t n = sizeof(DWORD); n-- > 0;)
            dwValue = (dwValue << 8) | static_cast<unsigned char>(value.m_bytes[n]);
        snprintf(prefix, sizeof prefix, "dword:%08x", dwValue);
        return line + Ascii(prefix);
    }
    if (value.m_dwType == REG_BINARY)
        snprintf(prefix, sizeof prefix, "hex:");
    else
        snprintf(prefix, sizeof prefix, "hex(%x):", value.m_dwType);
    line += Ascii(prefix);
    return line + FormatHex(value.m_bytes, line.size(), newline);
}

// Every key with a section, parents before their sub keys: the listed ones, those with values,
// and an emptied key that only stood on the way to another, which must stay when that one is
// deleted. The walk keeps its own stack, so that no depth of keys can exhaust the program's.
void CollectSections(const RegistryKey& root, std::vector<const RegistryKey*>* pKeys)
{
    std::vector<const RegistryKey*> pending{&root};
    while (!pending.empty()) {
        const RegistryKey& key = *pending.back();
        pending.pop_back();
        bool bEmptiedPathKey = key.m_pParent && key.m_subKeys.empty();
        if (key.m_bListed || !key.m_values.empty() || bEmptiedPathKey)
            pKeys->push_back(&key);
        for (auto it = key.m_subKeys.rbegin(); it != key.m_subKeys.rend(); ++it)
            pending.push_back(it->get());
    }
}

std::string Encode(const std::u16string& text, RegFileEncoding encoding)
{
    switch (encoding) {
    case RegFileEncoding::Utf16:
        return UTF16LE_MARK + Utf16LeBytes(text);
    case RegFileEncoding::Utf8WithMark:
        return UTF8_MARK + host::Utf8(text);
    case RegFileEncoding::Utf8:
        break;
    }
    return host::Utf8(text);
}

}  // namespace

bool ParseRegFile(const std::string& bytes, RegistryTree* pTree, RegFileFormat* pFormat, int* pnLine,
                  std::string* pReason)
{
    std::vector<std::u16string> lines;
    ParseError error;
    if (DecodeLines(bytes, pFormat, &lines, &error) && ParseLines(lines, pTree, pFormat, &error))
        return true;
    *pnLine = error.m_nLine;
    *pReason = error.m_reason;
    return false;
}

std::string FormatRegFile(const RegistryTree& tree, const RegFileFormat& format)
{
    std::u16string newline = format.m_bCrLf ? u"\r\n" : u"\n";
    std::vector<const RegistryKey*> keys;
    for (int n = 0; n < RegistryTree::ROOT_COUNT; ++n)
        CollectSections(tree.RootAt(n), &keys);
    std::stable_sort(keys.begin(), keys.end(), [](const RegistryKey* a, const RegistryKey* b) {
        return a->m_nOrder < b->m_nOrder;
    });

    std::u16string text = (format.m_bRegedit4 ? HEADER_4 : HEADER_5) + newline + newline;
    for (const RegistryKey* pKey : keys) {
        text += u"[" + pKey->FullPath() + u"]" + newline;
        for (const RegistryValue& value : pKey->m_values)
            text += FormatValue(value, newline) + newline;
        text += newline;
    }
    return Encode(text, format.m_encoding);
}

}  // namespace emu
