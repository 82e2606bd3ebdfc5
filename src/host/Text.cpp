#include "host/Text.h"

namespace host {

namespace {

const char32_t REPLACEMENT = 0xFFFD;

bool IsHighSurrogate(char32_t ch) { return ch >= 0xD800 && ch <= 0xDBFF; }
bool IsLowSurrogate(char32_t ch) { return ch >= 0xDC00 && ch <= 0xDFFF; }

void AppendUtf8(std::string& out, char32_t ch)
{
    if (ch < 0x80) {
        out += static_cast<char>(ch);
    } else if (ch < 0x800) {
        out += static_cast<char>(0xC0 | (ch >> 6));
        out += static_cast<char>(0x80 | (ch & 0x3F));
    } else if (ch < 0x10000) {
        out += static_cast<char>(0xE0 | (ch >> 12));
        out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (ch & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (ch >> 18));
        out += static_cast<char>(0x80 | ((ch >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (ch & 0x3F));
    }
}

void AppendUtf16(std::u16string& out, char32_t ch)
{
    if (ch < 0x10000) {
        out += static_cast<char16_t>(ch);
        return;
    }
    ch -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (ch >> 10));
    out += static_cast<char16_t>(0xDC00 + (ch & 0x3FF));
}

// Decodes the code point at text[i] and moves i past it; REPLACEMENT and false when malformed
// (overlong forms, surrogates and values above U+10FFFF included).
bool NextUtf8(const std::string& text, size_t& i, char32_t* ch)
{
    unsigned char lead = static_cast<unsigned char>(text[i++]);
    *ch = REPLACEMENT;
    if (lead < 0x80) {
        *ch = lead;
        return true;
    }
    int nMore = 0;
    char32_t value = 0;
    char32_t minimum = 0;
    if ((lead & 0xE0) == 0xC0) {
        nMore = 1, value = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        nMore = 2, value = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        nMore = 3, value = lead & 0x07, minimum = 0x10000;
    } else {
        return false;
    }
    for (int n = 0; n < nMore; ++n) {
        if (i >= text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80)
            return false;
        value = (value << 6) | (static_cast<unsigned char>(text[i++]) & 0x3F);
    }
    if (value < minimum || value > 0x10FFFF || IsHighSurrogate(value) || IsLowSurrogate(value))
        return false;
    *ch = value;
    return true;
}

// Decodes the code point at text[i] and moves i past it; REPLACEMENT and false for a lone
// surrogate.
bool NextUtf16(const std::u16string& text, size_t& i, char32_t* ch)
{
    char32_t unit = text[i++];
    *ch = unit;
    if (IsLowSurrogate(unit)) {
        *ch = REPLACEMENT;
        return false;
    }
    if (!IsHighSurrogate(unit))
        return true;
    if (i >= text.size() || !IsLowSurrogate(text[i])) {
        *ch = REPLACEMENT;
        return false;
    }
    *ch = 0x10000 + ((unit - 0xD800) << 10) + (text[i++] - 0xDC00);
    return true;
}

}  // namespace

bool Utf16ToUtf8(const std::u16string& text, std::string* out)
{
    out->clear();
    bool bValid = true;
    for (size_t i = 0; i < text.size();) {
        char32_t ch;
        bValid = NextUtf16(text, i, &ch) && bValid;
        AppendUtf8(*out, ch);
    }
    return bValid;
}

bool Utf8ToUtf16(const std::string& text, std::u16string* out)
{
    out->clear();
    bool bValid = true;
    for (size_t i = 0; i < text.size();) {
        char32_t ch;
        bValid = NextUtf8(text, i, &ch) && bValid;
        AppendUtf16(*out, ch);
    }
    return bValid;
}

std::string Utf8(const std::u16string& text)
{
    std::string out;
    Utf16ToUtf8(text, &out);
    return out;
}

std::u16string Utf16(const std::string& text)
{
    std::u16string out;
    Utf8ToUtf16(text, &out);
    return out;
}

// Covers the letters of the Latin, Greek and Cyrillic blocks and the full-width Latin forms;
// every other unit is its own upper case.
char16_t UpperUnit(char16_t ch)
{
    if (ch >= u'a' && ch <= u'z')
        return ch - 0x20;
    if (ch < 0x80)
        return ch;
    if ((ch >= 0xE0 && ch <= 0xFE && ch != 0xF7) || (ch >= 0x3B1 && ch <= 0x3CB && ch != 0x3C2) ||
        (ch >= 0x430 && ch <= 0x44F) || (ch >= 0xFF41 && ch <= 0xFF5A))
        return ch - 0x20;
    if (ch == 0xFF)
        return 0x178;
    if (ch == 0x3C2)                              // final sigma
        return 0x3A3;
    if (ch >= 0x450 && ch <= 0x45F)
        return ch - 0x50;
    bool bOddIsLower = (ch >= 0x100 && ch <= 0x12F) || (ch >= 0x132 && ch <= 0x137) ||
                       (ch >= 0x14A && ch <= 0x177) || (ch >= 0x460 && ch <= 0x481) ||
                       (ch >= 0x48A && ch <= 0x4BF) || (ch >= 0x4D0 && ch <= 0x52F);
    bool bEvenIsLower = (ch >= 0x139 && ch <= 0x148) || (ch >= 0x179 && ch <= 0x17E) ||
                        (ch >= 0x4C1 && ch <= 0x4CE);
    if ((bOddIsLower && (ch & 1)) || (bEvenIsLower && !(ch & 1)))
        return ch - 1;
    return ch;
}

std::u16string Folded(const std::u16string& name)
{
    std::u16string folded(name);
    for (char16_t& ch : folded)
        ch = UpperUnit(ch);
    return folded;
}

bool EqualNoCase(const std::u16string& a, const std::u16string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (UpperUnit(a[i]) != UpperUnit(b[i]))
            return false;
    }
    return true;
}

int CompareNoCase(const char16_t* a, const char16_t* b)
{
    for (;; ++a, ++b) {
        char16_t ua = UpperUnit(*a);
        char16_t ub = UpperUnit(*b);
        if (ua != ub)
            return ua < ub ? -1 : 1;
        if (!ua)
            return 0;
    }
}

}  // namespace host
