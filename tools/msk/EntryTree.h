// The folders and files that a package's entries make below the device's root, each name kept
// once as its first entry spelled it, found again without regard to case as the device finds it.
// About 8 bytes a node, 8 to 16 bytes of table and its name: one byte a unit (two where a unit
// lies beyond Latin-1) and one of length, back to back in chunks that never move.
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
    // Adds a child of that name, which parent must not have; returns its node. A name has at
    // most 127 units, as every name of a path that the device can install.
    uint32_t Add(uint32_t parent, const std::u16string& name, bool folder);

    bool IsFolder(uint32_t node) const { return m_nodes[node].m_bFolder; }
    // Whether the node's name is spelled exactly as name.
    bool SpelledAs(uint32_t node, const std::u16string& name) const;

private:
    struct Node {
        uint32_t m_nParent : 31;
        uint32_t m_bFolder : 1;
        uint32_t m_nNameAt;         // its name, in m_chunks
    };
    // A name as kept: its length and whether its units take two bytes, then its units.
    struct StoredName {
        const unsigned char* pBytes;

        size_t Units() const { return pBytes[0] & 0x7F; }
        char16_t Unit(size_t i) const
        {
            return (pBytes[0] & 0x80) ? char16_t(pBytes[1 + 2 * i] | pBytes[2 + 2 * i] << 8) : pBytes[1 + i];
        }
    };

    std::vector<Node> m_nodes;
    std::vector<std::unique_ptr<unsigned char[]>> m_chunks;
    size_t m_nChunkUsed = 0;        // bytes of the last chunk taken
    std::vector<uint32_t> m_slots;  // node numbers; a power of two of them, at most half taken

    StoredName Name(uint32_t node) const;
    uint32_t StoreName(const std::u16string& name);
    // The slot that holds the child of parent named so, or the empty one where it goes.
    size_t SlotOf(uint32_t parent, const std::u16string& name) const;
    void Grow();
};

}  // namespace msk
