#include "msk/AttributeFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <sstream>

#include "msk/Failure.h"
#include "msk/RegularFile.h"

namespace msk {

namespace {

// Far beyond any list of patterns a tree needs.
const size_t MAX_FILE_SIZE = 1 << 20;

const struct {
    const char* name;
    DWORD dwBit;
} ATTRIBUTES[] = {
    {"readonly", FILE_ATTRIBUTE_READONLY},
    {"hidden", FILE_ATTRIBUTE_HIDDEN},
    {"system", FILE_ATTRIBUTE_SYSTEM},
    {"archive", FILE_ATTRIBUTE_ARCHIVE},
};

std::string ReadAll(const std::string& path)
{
    std::string notRegular;
    int fd = OpenRegularFile(path, Links::Follow, notRegular);
    if (fd < 0 && !notRegular.empty())
        throw Failure(EXIT_USAGE, path + ": cannot open: not a regular file but " + notRegular);
    if (fd < 0)
        throw Failure(EXIT_USAGE, path + ": cannot open: " + SystemReason());
    std::string text;
    char buffer[4096];
    ssize_t got = 0;
    while ((got = read(fd, buffer, sizeof buffer)) > 0 && text.size() <= MAX_FILE_SIZE)
        text.append(buffer, size_t(got));
    std::string reason = got < 0 ? SystemReason() : "";
    close(fd);
    if (!reason.empty())
        throw Failure(EXIT_USAGE, path + ": cannot read: " + reason);
    if (text.size() > MAX_FILE_SIZE)
        throw Failure(EXIT_USAGE, path + ": more than " + std::to_string(MAX_FILE_SIZE) + " bytes");
    return text;
}

// "hidden,-archive" into the bits to set and to clear.
void ReadNames(const std::string& where, const std::string& names, AttributeRule& rule)
{
    std::istringstream list(names);
    std::string name;
    while (std::getline(list, name, ',')) {
        bool bClear = !name.empty() && name[0] == '-';
        std::string bare = bClear ? name.substr(1) : name;
        DWORD dwBit = 0;
        for (const auto& attribute : ATTRIBUTES) {
            if (bare == attribute.name)
                dwBit = attribute.dwBit;
        }
        if (dwBit == 0)
            throw Failure(EXIT_USAGE, where + ": unknown attribute '" + name +
                                          "' (readonly, hidden, system, archive, each perhaps after '-')");
        (bClear ? rule.dwClear : rule.dwSet) |= dwBit;
        (bClear ? rule.dwSet : rule.dwClear) &= ~dwBit;
    }
}

}  // namespace

std::vector<AttributeRule> ReadAttributeFile(const std::string& path)
{
    std::istringstream text(ReadAll(path));
    std::vector<AttributeRule> rules;
    std::string line;
    for (int nLine = 1; std::getline(text, line); ++nLine) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line[start] == '#')
            continue;
        std::string where = path + ": line " + std::to_string(nLine);
        // The pattern may hold spaces; the attributes, last on the line, hold none.
        size_t end = line.find_last_not_of(" \t");
        size_t gap = line.find_last_of(" \t", end);
        if (gap == std::string::npos || gap < start)
            throw Failure(EXIT_USAGE, where + ": expected PATTERN ATTRIBUTES");
        size_t patternEnd = line.find_last_not_of(" \t", gap);
        AttributeRule rule{EntryPattern(line.substr(start, patternEnd + 1 - start)), 0, 0, nLine};
        ReadNames(where, line.substr(gap + 1, end - gap), rule);
        rules.push_back(rule);
    }
    return rules;
}

void ApplyAttributes(const std::string& path, const std::vector<AttributeRule>& rules, HostTree& tree)
{
    for (const AttributeRule& rule : rules) {
        bool bNamed = false;
        for (HostEntry& entry : tree.entries) {
            if (!rule.pattern.Names(entry.record.path))
                continue;
            bNamed = true;
            entry.record.attributes = (entry.record.attributes | rule.dwSet) & ~rule.dwClear;
        }
        if (!bNamed)
            throw Failure(EXIT_USAGE, path + ": line " + std::to_string(rule.nLine) + ": " + rule.pattern.Text() +
                                          " names no entry of the tree; nothing written");
    }
}

}  // namespace msk
