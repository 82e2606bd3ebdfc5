#include "platform/emulator/registry/RegistryTree.h"

#include "platform/emulator/device/TextCodec.h"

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

RegistryKey* RegistryKey::FindSubKey(const std::u16string& name) const
{
    for (const auto& pKey : m_subKeys) {
        if (EqualNoCase(pKey->m_strName, name))
            return pKey.get();
    }
    return nullptr;
}

RegistryKey* RegistryKey::MakeSubKey(const std::u16string& name, size_t nOrder)
{
    if (RegistryKey* pKey = FindSubKey(name))
        return pKey;
    auto pKey = std::make_unique<RegistryKey>();
    pKey->m_strName = name;
    pKey->m_pParent = this;
    pKey->m_nOrder = nOrder;
    m_subKeys.push_back(std::move(pKey));
    return m_subKeys.back().get();
}

const RegistryValue* RegistryKey::FindValue(const std::u16string& name) const
{
    for (const RegistryValue& value : m_values) {
        if (EqualNoCase(value.m_strName, name))
            return &value;
    }
    return nullptr;
}

void RegistryKey::SetValue(const RegistryValue& value)
{
    for (RegistryValue& existing : m_values) {
        if (EqualNoCase(existing.m_strName, value.m_strName)) {
            existing = value;
            return;
        }
    }
    m_values.push_back(value);
}

void RegistryKey::RemoveValue(const std::u16string& name)
{
    for (auto it = m_values.begin(); it != m_values.end(); ++it) {
        if (EqualNoCase(it->m_strName, name)) {
            m_values.erase(it);
            return;
        }
    }
}

std::u16string RegistryKey::FullPath() const
{
    if (!m_pParent)
        return m_strName;
    return m_pParent->FullPath() + u"\\" + m_strName;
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
        if (EqualNoCase(m_roots[n]->m_strName, name))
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
