#include "msk/EntryPattern.h"

#include <vector>

#include "platform/emulator/device/TextCodec.h"

namespace msk {

namespace {

std::vector<std::u16string> Split(const std::u16string& path)
{
    std::vector<std::u16string> names;
    size_t from = 0;
    for (size_t at = path.find(u'\\'); ; at = path.find(u'\\', from)) {
        names.push_back(path.substr(from, at == std::u16string::npos ? at : at - from));
        if (at == std::u16string::npos)
            return names;
        from = at + 1;
    }
}

// '*' and '?' against one name, already upper-cased; the stars backtrack to the latest one, so
// the cost stays within the lengths' product.
bool MatchesWildcards(const std::u16string& pattern, const std::u16string& name)
{
    size_t p = 0;
    size_t n = 0;
    size_t star = std::u16string::npos;
    size_t starName = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == u'?' || pattern[p] == name[n])) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == u'*') {
            star = p++;
            starName = n;
        } else if (star != std::u16string::npos) {
            p = star + 1;
            n = ++starName;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == u'*')
        ++p;
    return p == pattern.size();
}

bool MatchesName(const std::u16string& pattern, const std::u16string& name)
{
    std::u16string upperPattern = emu::Folded(pattern);
    std::u16string upperName = emu::Folded(name);
    if (MatchesWildcards(upperPattern, upperName))
        return true;
    // "name.*" names "name" as well, as Windows has it.
    const std::u16string ANY_EXTENSION = u".*";
    return upperPattern.size() >= 2 && upperPattern.compare(upperPattern.size() - 2, 2, ANY_EXTENSION) == 0 &&
           upperName.find(u'.') == std::u16string::npos &&
           MatchesWildcards(upperPattern.substr(0, upperPattern.size() - 2), upperName);
}

bool MatchesNames(const std::vector<std::u16string>& patterns, const std::vector<std::u16string>& names,
                  size_t count)
{
    if (patterns.size() != count)
        return false;
    for (size_t i = 0; i < count; ++i) {
        if (!MatchesName(patterns[i], names[i]))
            return false;
    }
    return true;
}

}  // namespace

std::u16string ComparedPath(const std::u16string& path)
{
    std::u16string compared = path;
    for (char16_t& ch : compared) {
        if (ch == u'/')
            ch = u'\\';
    }
    while (!compared.empty() && compared.front() == u'\\')
        compared.erase(0, 1);
    while (!compared.empty() && compared.back() == u'\\')
        compared.pop_back();
    return compared;
}

EntryPattern::EntryPattern(const std::string& text) : m_text(text), m_pattern(ComparedPath(emu::Utf16(text)))
{
}

bool EntryPattern::Names(const std::u16string& path) const
{
    std::vector<std::u16string> names = Split(ComparedPath(path));
    return MatchesNames(Split(m_pattern), names, names.size());
}

bool EntryPattern::NamesOrHolds(const std::u16string& path) const
{
    std::vector<std::u16string> patterns = Split(m_pattern);
    std::vector<std::u16string> names = Split(ComparedPath(path));
    return patterns.size() <= names.size() && MatchesNames(patterns, names, patterns.size());
}

}  // namespace msk
