#include "msk/EntryTree.h"

#include <algorithm>

#include "host/Text.h"

namespace msk {

namespace {

// Bytes in a chunk of names; a name of at most 127 units never spans two.
const size_t CHUNK_BYTES = 64 * 1024;
const uint32_t EMPTY_SLOT = UINT32_MAX;

// FNV-1a over the parent and the name's units folded to upper case, so that names equal without
// regard to case meet in one place.
template <class Name>
uint32_t HashOf(uint32_t parent, const Name& name, size_t nUnits)
{
    uint32_t nHash = 2166136261u ^ parent;
    for (size_t i = 0; i < nUnits; ++i)
        nHash = (nHash ^ host::UpperUnit(name(i))) * 16777619u;
    return nHash;
}

}  // namespace

EntryTree::EntryTree()
{
    m_nodes.push_back(Node{0, 1, StoreName(u"")});
}

EntryTree::StoredName EntryTree::Name(uint32_t node) const
{
    uint32_t nAt = m_nodes[node].m_nNameAt;
    return StoredName{m_chunks[nAt / CHUNK_BYTES].get() + nAt % CHUNK_BYTES};
}

uint32_t EntryTree::StoreName(const std::u16string& name)
{
    bool bWide = std::any_of(name.begin(), name.end(), [](char16_t ch) { return ch > 0xFF; });
    size_t nBytes = 1 + name.size() * (bWide ? 2 : 1);
    if (m_chunks.empty() || m_nChunkUsed + nBytes > CHUNK_BYTES) {
        m_chunks.emplace_back(new unsigned char[CHUNK_BYTES]);
        m_nChunkUsed = 0;
    }
    unsigned char* pBytes = m_chunks.back().get() + m_nChunkUsed;
    pBytes[0] = static_cast<unsigned char>(name.size() | (bWide ? 0x80 : 0));
    for (size_t i = 0; i < name.size(); ++i) {
        if (bWide) {
            pBytes[1 + 2 * i] = static_cast<unsigned char>(name[i]);
            pBytes[2 + 2 * i] = static_cast<unsigned char>(name[i] >> 8);
        } else {
            pBytes[1 + i] = static_cast<unsigned char>(name[i]);
        }
    }
    uint32_t nAt = uint32_t((m_chunks.size() - 1) * CHUNK_BYTES + m_nChunkUsed);
    m_nChunkUsed += nBytes;
    return nAt;
}

size_t EntryTree::SlotOf(uint32_t parent, const std::u16string& name) const
{
    size_t nMask = m_slots.size() - 1;
    auto unit = [&name](size_t i) { return name[i]; };
    for (size_t i = HashOf(parent, unit, name.size()) & nMask;; i = (i + 1) & nMask) {
        uint32_t node = m_slots[i];
        if (node == EMPTY_SLOT)
            return i;
        StoredName stored = Name(node);
        if (m_nodes[node].m_nParent != parent || stored.Units() != name.size())
            continue;
        size_t nSame = 0;
        while (nSame < name.size() && host::UpperUnit(stored.Unit(nSame)) == host::UpperUnit(name[nSame]))
            ++nSame;
        if (nSame == name.size())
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
    StoredName stored = Name(node);
    if (stored.Units() != name.size())
        return false;
    for (size_t i = 0; i < name.size(); ++i) {
        if (stored.Unit(i) != name[i])
            return false;
    }
    return true;
}

void EntryTree::Grow()
{
    std::vector<uint32_t> old(std::max<size_t>(64, 2 * m_slots.size()), EMPTY_SLOT);
    old.swap(m_slots);
    size_t nMask = m_slots.size() - 1;
    for (uint32_t node : old) {
        if (node == EMPTY_SLOT)
            continue;
        StoredName stored = Name(node);
        auto unit = [&stored](size_t i) { return stored.Unit(i); };
        size_t i = HashOf(m_nodes[node].m_nParent, unit, stored.Units()) & nMask;
        while (m_slots[i] != EMPTY_SLOT)
            i = (i + 1) & nMask;
        m_slots[i] = node;
    }
}

}  // namespace msk
