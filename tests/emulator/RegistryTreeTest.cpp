// The registry in memory and its file text: large and deep registries read, searched, written
// and freed, every name found whatever its case.
#include <gtest/gtest.h>

#include <functional>

#include "host/Text.h"
#include "platform/emulator/registry/RegFile.h"
#include "platform/emulator/registry/RegistryTree.h"

namespace {

using emu::RegistryKey;
using emu::RegistryTree;

const std::string HEADER = "Windows Registry Editor Version 5.00\n\n";
const size_t WIDE = 20000;
const size_t DEEPEST = 512;

std::string Dword(size_t n)
{
    char text[16];
    snprintf(text, sizeof text, "dword:%08zx", n);
    return text;
}

// Names are given from the highest number down, so that the order read is not the order of
// their names.
std::string WideValues()
{
    std::string text = HEADER + "[HKEY_LOCAL_MACHINE\\Wide]\n";
    for (size_t n = WIDE; n-- > 0;)
        text += "\"Value" + std::to_string(n) + "\"=" + Dword(n) + "\n";
    return text + "\n";
}

std::string WideKeys()
{
    std::string text = HEADER;
    for (size_t n = WIDE; n-- > 0;)
        text += "[HKEY_LOCAL_MACHINE\\Wide\\Key" + std::to_string(n) + "]\n\"v\"=" + Dword(n) + "\n\n";
    return text;
}

std::string DeepKey()
{
    std::string text = HEADER + "[HKEY_LOCAL_MACHINE";
    for (size_t n = 0; n < DEEPEST; ++n)
        text += "\\Level" + std::to_string(n);
    return text + "]\n\"v\"=" + Dword(DEEPEST) + "\n\n";
}

std::u16string DeepPath()
{
    std::u16string path;
    for (size_t n = 0; n < DEEPEST; ++n)
        path += u"LEVEL" + host::Utf16(std::to_string(n)) + u"\\";
    return path;
}

struct LargeCase {
    const char* name;
    std::function<std::string()> text;
    std::u16string keyPath;            // below HKEY_LOCAL_MACHINE, spelled in another case
    std::u16string valueName;
    DWORD expected;
};

class LargeRegistryTest : public testing::TestWithParam<LargeCase> {};

TEST_P(LargeRegistryTest, IsReadSearchedAndWrittenBackAsItWas)
{
    std::string text = GetParam().text();
    RegistryTree tree;
    emu::RegFileFormat format;
    int nLine = 0;
    std::string reason;
    ASSERT_TRUE(emu::ParseRegFile(text, &tree, &format, &nLine, &reason)) << nLine << ": " << reason;

    RegistryKey* pKey = RegistryTree::Find(tree.Root(HKEY_LOCAL_MACHINE), GetParam().keyPath);
    ASSERT_NE(pKey, nullptr);
    const emu::RegistryValue* pValue = pKey->FindValue(GetParam().valueName);
    ASSERT_NE(pValue, nullptr);
    EXPECT_EQ(pValue->m_bytes, emu::DwordValue(GetParam().expected).m_bytes);
    EXPECT_EQ(emu::FormatRegFile(tree, format), text);
}

INSTANTIATE_TEST_SUITE_P(Shapes, LargeRegistryTest, testing::Values(
    LargeCase{"ManyValuesInOneKey", WideValues, u"WIDE", u"vALUE12345", 12345},
    LargeCase{"ManySiblingKeys", WideKeys, u"wide\\KEY777", u"V", 777},
    LargeCase{"DeepestKey", DeepKey, DeepPath(), u"V", DEEPEST}),
    [](const testing::TestParamInfo<LargeCase>& info) { return std::string(info.param.name); });

struct OrderCase {
    const char* name;
    std::string sections;
};

class SectionOrderTest : public testing::TestWithParam<OrderCase> {};

// Each section is written back where it stood, also one whose key was already known before it.
TEST_P(SectionOrderTest, SectionsAreWrittenBackInTheOrderRead)
{
    std::string text = HEADER + GetParam().sections;
    RegistryTree tree;
    emu::RegFileFormat format;
    int nLine = 0;
    std::string reason;
    ASSERT_TRUE(emu::ParseRegFile(text, &tree, &format, &nLine, &reason)) << nLine << ": " << reason;
    EXPECT_EQ(emu::FormatRegFile(tree, format), text);
}

INSTANTIATE_TEST_SUITE_P(Files, SectionOrderTest, testing::Values(
    OrderCase{"RootAfterAKey", "[HKEY_LOCAL_MACHINE\\A]\n\"v\"=\"1\"\n\n[HKEY_CLASSES_ROOT]\n\"w\"=\"2\"\n\n"},
    OrderCase{"ParentAfterItsChild", "[HKEY_LOCAL_MACHINE\\A\\B]\n\n[HKEY_LOCAL_MACHINE\\C]\n\n[HKEY_LOCAL_MACHINE\\A]\n\n"},
    OrderCase{"RootAfterItsChild", "[HKEY_USERS\\X]\n\n[HKEY_CURRENT_USER\\Y]\n\n[HKEY_USERS]\n\"z\"=dword:00000001\n\n"}),
    [](const testing::TestParamInfo<OrderCase>& info) { return std::string(info.param.name); });

// Only the emulator's own calls can make a key deeper than a file may hold; writing it and
// freeing it must not use the stack for each level.
TEST(RegistryTreeTest, AKeyOfAnyDepthIsWrittenAndFreed)
{
    const size_t nLevels = 300000;
    std::u16string path;
    std::string expected = HEADER + "[HKEY_CURRENT_USER";
    for (size_t n = 0; n < nLevels; ++n) {
        path += u"k\\";
        expected += "\\k";
    }
    expected += "]\n@=dword:00000001\n\n";
    auto pTree = std::make_unique<RegistryTree>();
    pTree->Make(pTree->Root(HKEY_CURRENT_USER), path)->SetValue(emu::DwordValue(1));

    emu::RegFileFormat format;
    format.m_bCrLf = false;
    EXPECT_EQ(emu::FormatRegFile(*pTree, format), expected);
    pTree.reset();
}

// A text read from hex lines may be too long for one "text" line once its escapes are doubled;
// it is written back as it was read, so that the file can be read again.
TEST(RegistryTreeTest, AStringTooLongForOneLineIsWrittenAsHex)
{
    RegistryTree tree;
    emu::RegistryValue value = emu::StringValue(std::u16string(1024 * 1024 + 1, u'\\'));
    value.m_strName = u"s";
    tree.Make(tree.Root(HKEY_CURRENT_USER), u"Long")->SetValue(value);
    emu::RegFileFormat format;
    std::string text = emu::FormatRegFile(tree, format);
    EXPECT_NE(text.find("\"s\"=hex(1):5c,00,5c,00,"), std::string::npos);

    RegistryTree reread;
    int nLine = 0;
    std::string reason;
    ASSERT_TRUE(emu::ParseRegFile(text, &reread, &format, &nLine, &reason)) << nLine << ": " << reason;
    const emu::RegistryValue* pValue = RegistryTree::Find(reread.Root(HKEY_CURRENT_USER), u"Long")->FindValue(u"s");
    ASSERT_NE(pValue, nullptr);
    EXPECT_EQ(pValue->m_bytes, value.m_bytes);
}

std::vector<std::u16string> Names(const RegistryKey& key)
{
    std::vector<std::u16string> names;
    for (const emu::RegistryValue& value : key.m_values)
        names.push_back(value.m_strName);
    return names;
}

emu::RegistryValue Named(const std::u16string& name, DWORD dwData)
{
    emu::RegistryValue value = emu::DwordValue(dwData);
    value.m_strName = name;
    return value;
}

TEST(RegistryTreeTest, ValuesAreFoundAfterOthersAreRemovedOrReplaced)
{
    RegistryKey key;
    for (const char16_t* pszName : {u"A", u"b", u"C", u"d"})
        key.SetValue(Named(pszName, pszName[0]));
    key.RemoveValue(u"B");
    key.RemoveValue(u"missing");
    key.SetValue(Named(u"a", 1));

    EXPECT_EQ(Names(key), (std::vector<std::u16string>{u"a", u"C", u"d"}));
    EXPECT_EQ(key.FindValue(u"b"), nullptr);
    const std::pair<std::u16string, DWORD> found[] = {{u"A", 1}, {u"c", 'C'}, {u"D", 'd'}};
    for (const auto& expected : found) {
        const emu::RegistryValue* pValue = key.FindValue(expected.first);
        ASSERT_NE(pValue, nullptr) << host::Utf8(expected.first);
        EXPECT_EQ(pValue->m_bytes, emu::DwordValue(expected.second).m_bytes);
    }
}

}  // namespace
