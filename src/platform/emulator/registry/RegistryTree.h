// The device registry in memory: four root keys, each a tree of keys holding named values.
// Keys and values keep the order in which the registry file gave them, so that writing the
// file back changes nothing but what was changed.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/winapi.h"

namespace emu {

struct RegistryValue {
    std::u16string m_strName;   // empty: the key's default value
    DWORD m_dwType = REG_NONE;
    std::string m_bytes;        // the data as the registry stores it (strings UTF-16LE)
};

// Sub keys and values are kept in the order read, each list with an index by upper-cased name
// beside it, so that a key of many names is read and searched in time that grows with the
// names, not with their square.
struct RegistryKey {
    std::u16string m_strName;
    RegistryKey* m_pParent = nullptr;
    std::vector<RegistryValue> m_values;
    std::vector<std::unique_ptr<RegistryKey>> m_subKeys;
    size_t m_nOrder = 0;        // where the key's section stands in the file
    bool m_bListed = false;     // the file gives the key a section of its own

    RegistryKey() = default;
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;
    // Frees the keys below one by one, so that no depth of keys can exhaust the stack.
    ~RegistryKey();

    // Names are compared without regard to case.
    RegistryKey* FindSubKey(const std::u16string& name) const;
    RegistryKey* MakeSubKey(const std::u16string& name, size_t nOrder);
    // Takes the sub key out of the list and gives it back where it stood.
    std::unique_ptr<RegistryKey> DetachSubKey(RegistryKey* pSubKey, size_t* pnIndex);
    void AttachSubKey(std::unique_ptr<RegistryKey> pSubKey, size_t nIndex);
    const RegistryValue* FindValue(const std::u16string& name) const;
    // Replaces the value of that name, or adds it behind the others.
    void SetValue(const RegistryValue& value);
    void RemoveValue(const std::u16string& name);
    // "HKEY_CURRENT_USER\OEM\ShellEx" for the key OEM\ShellEx of HKEY_CURRENT_USER.
    std::u16string FullPath() const;
    bool IsWithin(const RegistryKey* pAncestor) const;

private:
    // An ordered index keeps its worst case at a logarithm whatever names a file holds.
    std::map<std::u16string, RegistryKey*> m_subKeyIndex;
    std::map<std::u16string, size_t> m_valueIndex;       // position in m_values
};

class RegistryTree {
public:
    static const int ROOT_COUNT = 4;

    RegistryTree();

    // The root for a predefined key handle or a root name; null for anything else.
    RegistryKey* Root(HKEY hKey);
    RegistryKey* Root(const std::u16string& name);
    const RegistryKey& RootAt(int nRoot) const { return *m_roots[nRoot]; }

    // The key below start at a backslash-separated path; null when one is missing.
    static RegistryKey* Find(RegistryKey* pStart, const std::u16string& path);
    // Makes the keys of the path as needed; a new key is put behind every section so far.
    RegistryKey* Make(RegistryKey* pStart, const std::u16string& path);
    // Gives the key a section of its own behind every section so far, unless it has one: a root
    // key, or a key first made as the parent of another, takes its place where its section is.
    void List(RegistryKey* pKey);

private:
    // Held by pointer, so that a tree can be moved without moving the keys its keys point to.
    std::unique_ptr<RegistryKey> m_roots[ROOT_COUNT];
    size_t m_nNextOrder = 0;
};

// A REG_SZ value of the text with its terminating zero, and a REG_DWORD value, as stored.
RegistryValue StringValue(const std::u16string& text);
RegistryValue DwordValue(DWORD dwValue);
std::string Utf16LeBytes(const std::u16string& text);

// The names of a backslash-separated key path; empty names are skipped.
std::vector<std::u16string> SplitKeyPath(const std::u16string& path);

}  // namespace emu
