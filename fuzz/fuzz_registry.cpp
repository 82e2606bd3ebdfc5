// Arbitrary bytes as a registry file. Whatever parses must come back the same when written and
// read again: the same keys in the same order, the same values with their types and data, and
// the same bytes when written a second time.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "host/Text.h"
#include "platform/emulator/registry/RegFile.h"

namespace {

[[noreturn]] void Fail(const std::string& what, const emu::RegistryKey& key)
{
    fprintf(stderr, "fuzz_registry: %s at [%s]\n", what.c_str(), host::Utf8(key.FullPath()).c_str());
    abort();
}

void CompareValues(const emu::RegistryKey& first, const emu::RegistryKey& second)
{
    if (first.m_values.size() != second.m_values.size())
        Fail("another number of values", first);
    for (size_t n = 0; n < first.m_values.size(); ++n) {
        const emu::RegistryValue& a = first.m_values[n];
        const emu::RegistryValue& b = second.m_values[n];
        if (a.m_strName != b.m_strName || a.m_dwType != b.m_dwType || a.m_bytes != b.m_bytes)
            Fail("value " + std::to_string(n) + " \"" + host::Utf8(a.m_strName) + "\" differs", first);
    }
}

// Walks both trees side by side with a list rather than recursion, since a key can be as deep
// as the file is long. Sections must keep their order relative to each other.
void CompareTrees(const emu::RegistryTree& first, const emu::RegistryTree& second)
{
    std::vector<std::pair<const emu::RegistryKey*, const emu::RegistryKey*>> pending;
    for (int n = emu::RegistryTree::ROOT_COUNT; n-- > 0;)
        pending.emplace_back(&first.RootAt(n), &second.RootAt(n));
    std::vector<std::pair<size_t, size_t>> sections;
    while (!pending.empty()) {
        const emu::RegistryKey& a = *pending.back().first;
        const emu::RegistryKey& b = *pending.back().second;
        pending.pop_back();
        if (a.m_strName != b.m_strName || a.m_bListed != b.m_bListed)
            Fail("another key", a);
        CompareValues(a, b);
        if (a.m_bListed)
            sections.emplace_back(a.m_nOrder, b.m_nOrder);
        if (a.m_subKeys.size() != b.m_subKeys.size())
            Fail("another number of subkeys", a);
        for (size_t n = a.m_subKeys.size(); n-- > 0;)
            pending.emplace_back(a.m_subKeys[n].get(), b.m_subKeys[n].get());
    }
    std::sort(sections.begin(), sections.end());
    for (size_t n = 1; n < sections.size(); ++n) {
        if (sections[n - 1].second >= sections[n].second) {
            fprintf(stderr, "fuzz_registry: the sections stand in another order\n");
            abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string bytes(reinterpret_cast<const char*>(data), size);
    emu::RegistryTree tree;
    emu::RegFileFormat format;
    int nLine = 0;
    std::string reason;
    if (!emu::ParseRegFile(bytes, &tree, &format, &nLine, &reason))
        return 0;

    std::string written = emu::FormatRegFile(tree, format);
    emu::RegistryTree again;
    emu::RegFileFormat formatAgain;
    if (!emu::ParseRegFile(written, &again, &formatAgain, &nLine, &reason)) {
        fprintf(stderr, "fuzz_registry: the written file does not parse: line %d: %s\n", nLine,
                reason.c_str());
        abort();
    }
    CompareTrees(tree, again);
    if (emu::FormatRegFile(again, formatAgain) != written) {
        fprintf(stderr, "fuzz_registry: writing the file again changes it\n");
        abort();
    }
    return 0;
}
