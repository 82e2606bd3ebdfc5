// Entry paths as users name them on a command line or in a file: '\' or '/' between names, a
// leading or trailing '\' alike, no regard to case (as the device compares names), and Windows'
// wildcards within a name: '*' any run of characters, '?' one character, and a name pattern
// ending in ".*" also names what has no extension ("*.*" names everything, "readme.*" readme).
#pragma once

#include <string>

namespace msk {

class EntryPattern {
public:
    explicit EntryPattern(const std::string& text);

    const std::string& Text() const { return m_text; }
    // Whether the pattern names the entry path itself: as many names, each matching.
    bool Names(const std::u16string& path) const;
    // Whether it names the entry or a folder above it, as tar takes a folder for its contents.
    bool NamesOrHolds(const std::u16string& path) const;

private:
    std::string m_text;
    std::u16string m_pattern;       // names between single backslashes, without the outer ones
};

// A path the way the patterns compare them: '/' as '\', without the leading or trailing '\'.
std::u16string ComparedPath(const std::u16string& path);

}  // namespace msk
