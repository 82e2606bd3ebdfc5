#include "msk/EntryTree.h"

#include <algorithm>

#include "host/Text.h"

namespace msk {

namespace {

// Units in a chunk of names; a name of at most 127 units and its zero never spans two.
const size_t CHUNK_UNITS = 32 * 1024;
const uint32_t EMPTY_SLOT = UINT32_MAX;

// FNV-1a over the parent and the name's units folded to upper case, so that names equal without
// regard to case meet in one place.
uint32_t HashOf(uint32_t parent, const char16_t* pName)
{
    uint32_t nHash = 2166136261u ^ parent;
    for (; *pName; ++pName)
        nHash = (nHash ^ host::UpperUnit(*pName)) * 16777619u;
    return nHash;
}

bool EqualNoCase(const char16_t* pA, const char16_t* pB)
{
    for (; *pA && *pB; ++pA, ++pB) {
        if (host::UpperUnit(*pA) != host::UpperUnit(*pB))
            return false;
    }
    return *pA == *pB;
}

}  // namespace

EntryTree::EntryTree()
{
    m_nodes.push_back(Node{0, 1, StoreName(u"")});
}

const char16_t* EntryTree::Name(uint32_t node) const
{
    uint32_t nAt = m_nodes[node].m_nNameAt;
    return m_chunks[nAt / CHUNK_UNITS].get() + nAt % CHUNK_UNITS;
}

uint32_t EntryTree::StoreName(const std::u16string& name)
{
    if (m_chunks.empty() || m_nChunkUsed + name.size() + 1 > CHUNK_UNITS) {
        m_chunks.push_back(std::make_unique<char16_t[]>(CHUNK_UNITS));
        m_nChunkUsed = 0;
    }
    char16_t* pName = m_chunks.back().get() + m_nChunkUsed;
    name.copy(pName, name.size());
    pName[name.size()] = 0;
    uint32_t nAt = uint32_t((m_chunks.size() - 1) * CHUNK_UNITS + m_nChunkUsed);
    m_nChunkUsed += name.size() + 1;
    return nAt;
}

size_t EntryTree::SlotOf(uint32_t parent, const std::u16string& name) const
{
    size_t nMask = m_slots.size() - 1;
    for (size_t i = HashOf(parent, name.c_str()) & nMask;; i = (i + 1) & nMask) {
        uint32_t node = m_slots[i];
        if (node == EMPTY_SLOT || (m_nodes[node].m_nParent == parent && EqualNoCase(Name(node), name.c_str())))
            return i;
    }
}

uint32_t EntryTree::Child(uint32_t parent, const std::u16string& name) const
{
    if (m_slots.empty())
        return NONE;
    uint32_t node = m_slots[SlotOf(parent, name)];
    return node == EMPTY_SLOT ? NONE : node;
}

uint32_t EntryTree::Add(uint32_t parent, const std::u16string& name, bool folder)
{
    if (2 * m_nodes.size() > m_slots.size())
        Grow();
    uint32_t node = uint32_t(m_nodes.size());
    m_nodes.push_back(Node{parent, folder, StoreName(name)});
    m_slots[SlotOf(parent, name)] = node;
    return node;
}

bool EntryTree::SpelledAs(uint32_t node, const std::u16string& name) const
{
    return name == Name(node);
}

void EntryTree::Grow()
{
    std::vector<uint32_t> old(std::max<size_t>(64, 2 * m_slots.size()), EMPTY_SLOT);
    old.swap(m_slots);
    size_t nMask = m_slots.size() - 1;
    for (uint32_t node : old) {
        if (node == EMPTY_SLOT)
            continue;
        size_t i = HashOf(m_nodes[node].m_nParent, Name(node)) & nMask;
        while (m_slots[i] != EMPTY_SLOT)
            i = (i + 1) & nMask;
        m_slots[i] = node;
    }
}

}  // namespace msk
