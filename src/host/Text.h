// UTF-16 text of the device and UTF-8 text of the host, and the device's way of comparing names.
#pragma once

#include <string>

namespace host {

// Strict conversions: false for a lone surrogate or a malformed UTF-8 sequence.
bool Utf16ToUtf8(const std::u16string& text, std::string* out);
bool Utf8ToUtf16(const std::string& text, std::u16string* out);

// Lenient conversions for messages and the journal: a unit that cannot be converted becomes
// U+FFFD.
std::string Utf8(const std::u16string& text);
std::u16string Utf16(const std::string& text);

// Upper case of one UTF-16 code unit, as names are compared: unit by unit, simple one-to-one
// mappings only, so that a name and its upper case have the same length.
char16_t UpperUnit(char16_t ch);
// A name as indexes of names hold it: upper-cased unit by unit, as names are compared.
std::u16string Folded(const std::u16string& name);
bool EqualNoCase(const std::u16string& a, const std::u16string& b);
// Ordinal comparison of the upper-cased units: negative, zero or positive.
int CompareNoCase(const char16_t* a, const char16_t* b);

}  // namespace host
