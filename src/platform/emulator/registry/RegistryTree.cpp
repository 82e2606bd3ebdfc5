#include "platform/emulator/registry/RegistryTree.h"

#include "host/Text.h"

namespace emu {

namespace {

struct RootKey {
    HKEY m_hKey;
    const char16_t* m_pszName;
};

const RootKey ROOTS[RegistryTree::ROOT_COUNT] = {
    {HKEY_CLASSES_ROOT, u"HKEY_CLASSES_ROOT"},
    {HKEY_CURRENT_USER, u"HKEY_CURRENT_USER"},
    {HKEY_LOCAL_MACHINE, u"HKEY_LOCAL_MACHINE"},
    {HKEY_USERS, u"HKEY_USERS"},
};

}  // namespace

RegistryKey::~RegistryKey()
{
    std::vector<std::unique_ptr<RegistryKey>> pending = std::move(m_subKeys);
    while (!pending.empty()) {
        std::unique_ptr<RegistryKey> pKey = std::move(pending.back());
        pending.pop_back();
        for (auto& pSubKey : pKey->m_subKeys)
            pending.push_back(std::move(pSubKey));
        pKey->m_subKeys.clear();
    }
}

RegistryKey* RegistryKey::FindSubKey(const std::u16string& name) const
{
    auto it = m_subKeyIndex.find(host::Folded(name));
    return it == m_subKeyIndex.end() ? nullptr : it->second;
}

RegistryKey* RegistryKey::MakeSubKey(const std::u16string& name, size_t nOrder)
{
    RegistryKey*& pIndexed = m_subKeyIndex[host::Folded(name)];
    if (pIndexed)
        return pIndexed;
    auto pKey = std::make_unique<RegistryKey>();
    pKey->m_strName = name;
    pKey->m_pParent = this;
    pKey->m_nOrder = nOrder;
    pIndexed = pKey.get();
    m_subKeys.push_back(std::move(pKey));
    return pIndexed;
}

std::unique_ptr<RegistryKey> RegistryKey::DetachSubKey(RegistryKey* pSubKey, size_t* pnIndex)
{
    size_t nIndex = 0;
    while (m_subKeys[nIndex].get() != pSubKey)
        ++nIndex;
    std::unique_ptr<RegistryKey> pDetached = std::move(m_subKeys[nIndex]);
    m_subKeys.erase(m_subKeys.begin() + static_cast<std::ptrdiff_t>(nIndex));
    m_subKeyIndex.erase(host::Folded(pSubKey->m_strName));
    *pnIndex = nIndex;
    return pDetached;
}

void RegistryKey::AttachSubKey(std::unique_ptr<RegistryKey> pSubKey, size_t nIndex)
{
    m_subKeyIndex[host::Folded(pSubKey->m_strName)] = pSubKey.get();
    m_subKeys.insert(m_subKeys.begin() + static_cast<std::ptrdiff_t>(nIndex), std::move(pSubKey));
}

const RegistryValue* RegistryKey::FindValue(const std::u16string& name) const
{
    auto it = m_valueIndex.find(host::Folded(name));
    return it == m_valueIndex.end() ? nullptr : &m_values[it->second];
}

void RegistryKey::SetValue(const RegistryValue& value)
{
    auto inserted = m_valueIndex.emplace(host::Folded(value.m_strName), m_values.size());
    if (!inserted.second) {
        m_values[inserted.first->second] = value;
        return;
    }
    m_values.push_back(value);
}

void RegistryKey::RemoveValue(const std::u16string& name)
{
    auto it = m_valueIndex.find(host::Folded(name));
    if (it == m_valueIndex.end())
        return;
    size_t nRemoved = it->second;
    m_valueIndex.erase(it);
    m_values.erase(m_values.begin() + static_cast<std::ptrdiff_t>(nRemoved));
    for (auto& entry : m_valueIndex) {
        if (entry.second > nRemoved)
            --entry.second;
    }
}

std::u16string RegistryKey::FullPath() const
{
    std::vector<const std::u16string*> names;
    for (const RegistryKey* pKey = this; pKey; pKey = pKey->m_pParent)
        names.push_back(&pKey->m_strName);
    std::u16string path = *names.back();
    for (size_t n = names.size() - 1; n-- > 0;)
        path += u"\\" + *names[n];
    return path;
}

bool RegistryKey::IsWithin(const RegistryKey* pAncestor) const
{
    for (const RegistryKey* pKey = this; pKey; pKey = pKey->m_pParent) {
        if (pKey == pAncestor)
            return true;
    }
    return false;
}

RegistryTree::RegistryTree()
{
    for (int n = 0; n < ROOT_COUNT; ++n) {
        m_roots[n] = std::make_unique<RegistryKey>();
        m_roots[n]->m_strName = ROOTS[n].m_pszName;
    }
}

RegistryKey* RegistryTree::Root(HKEY hKey)
{
    for (int n = 0; n < ROOT_COUNT; ++n) {
        if (ROOTS[n].m_hKey == hKey)
            return m_roots[n].get();
    }
    return nullptr;
}

RegistryKey* RegistryTree::Root(const std::u16string& name)
{
    for (int n = 0; n < ROOT_COUNT; ++n) {
        if (host::EqualNoCase(m_roots[n]->m_strName, name))
            return m_roots[n].get();
    }
    return nullptr;
}

RegistryKey* RegistryTree::Find(RegistryKey* pStart, const std::u16string& path)
{
    RegistryKey* pKey = pStart;
    for (const std::u16string& name : SplitKeyPath(path)) {
        pKey = pKey->FindSubKey(name);
        if (!pKey)
            return nullptr;
    }
    return pKey;
}

RegistryKey* RegistryTree::Make(RegistryKey* pStart, const std::u16string& path)
{
    RegistryKey* pKey = pStart;
    for (const std::u16string& name : SplitKeyPath(path))
        pKey = pKey->MakeSubKey(name, m_nNextOrder);
    ++m_nNextOrder;
    return pKey;
}

void RegistryTree::List(RegistryKey* pKey)
{
    if (pKey->m_bListed)
        return;
    pKey->m_bListed = true;
    pKey->m_nOrder = m_nNextOrder++;
}

RegistryValue StringValue(const std::u16string& text)
{
    RegistryValue value;
    value.m_dwType = REG_SZ;
    value.m_bytes = Utf16LeBytes(text + u'\0');
    return value;
}

RegistryValue DwordValue(DWORD dwValue)
{
    RegistryValue value;
    value.m_dwType = REG_DWORD;
    for (size_t n = 0; n < sizeof dwValue; ++n)
        value.m_bytes += static_cast<char>((dwValue >> (8 * n)) & 0xFF);
    return value;
}

std::string Utf16LeBytes(const std::u16string& text)
{
    std::string bytes;
    for (char16_t ch : text) {
        bytes += static_cast<char>(ch & 0xFF);
        bytes += static_cast<char>(ch >> 8);
    }
    return bytes;
}

std::vector<std::u16string> SplitKeyPath(const std::u16string& path)
{
    std::vector<std::u16string> names;
    std::u16string name;
    for (char16_t ch : path) {
        if (ch != u'\\') {
            name += ch;
            continue;
        }
        if (!name.empty())
            names.push_back(name);
        name.clear();
    }
    if (!name.empty())
        names.push_back(name);
    return names;
}

}  // namespace emu
