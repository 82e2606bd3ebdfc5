// The folders and files that a package's entries make below the device's root, each name kept
// once as its first entry spelled it, found again without regard to case as the device finds it.
// About 8 bytes a node, its name's units and 8 to 16 bytes of table: names lie back to back in
// chunks that never move, and the table holds node numbers alone.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace msk {

class EntryTree {
public:
    static const uint32_t ROOT = 0;
    static const uint32_t NONE = UINT32_MAX;

    EntryTree();

    // The child of parent whose name equals name without regard to case; NONE when there is none.
    uint32_t Child(uint32_t parent, const std::u16string& name) const;
    // Adds a child of that name, which parent must not have; returns its node.
    uint32_t Add(uint32_t parent, const std::u16string& name, bool folder);

    bool IsFolder(uint32_t node) const { return m_nodes[node].m_bFolder; }
    // Whether the node's name is spelled exactly as name.
    bool SpelledAs(uint32_t node, const std::u16string& name) const;

private:
    struct Node {
        uint32_t m_nParent : 31;
        uint32_t m_bFolder : 1;
        uint32_t m_nNameAt;         // its zero-terminated name, in m_chunks
    };

    std::vector<Node> m_nodes;
    std::vector<std::unique_ptr<char16_t[]>> m_chunks;
    size_t m_nChunkUsed = 0;        // units of the last chunk taken
    std::vector<uint32_t> m_slots;  // node numbers; a power of two of them, at most half taken

    const char16_t* Name(uint32_t node) const;
    uint32_t StoreName(const std::u16string& name);
    // The slot that holds the child of parent named so, or the empty one where it goes.
    size_t SlotOf(uint32_t parent, const std::u16string& name) const;
    void Grow();
};

}  // namespace msk
