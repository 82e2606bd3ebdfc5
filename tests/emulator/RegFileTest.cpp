// The registry file: what is read, what is refused with its line, and what is written back.
#include <fstream>

#include "platform/emulator/device/Device.h"
#include "platform/winapi.h"
#include "support/DeviceTest.h"

namespace {

// Registry files are written as exact bytes and a device is opened on them, to see whether it
// refuses them with a line number, accepts them, or writes them back unchanged in meaning. The
// refusal and acceptance tests put the file in place first and then reopen the device. The
// write-back tests supply their starting file through RegistryText, delete a key to force a
// rewrite, and compare the whole file text.
const std::string HEADER = "Windows Registry Editor Version 5.00\n";

std::string Utf16Le(const std::u16string& text)
{
    // The text starts with the byte order mark FF FE, and each unit follows low byte first: the
    // euro sign, U+20AC, becomes AC 20.
    std::string bytes = "\xFF\xFE";
    for (char16_t ch : text) {
        bytes += static_cast<char>(ch & 0xFF);
        bytes += static_cast<char>(ch >> 8);
    }
    return bytes;
}

class RegFileTest : public DeviceTest {
protected:
    void WriteRegistry(const std::string& bytes) const
    {
        // Binary mode keeps line ends and null bytes as given. The temporary stream is closed at
        // the end of the statement, so the bytes are in the file before the caller reopens the
        // device.
        std::ofstream(DeviceDir() + "/registry.reg", std::ios::binary | std::ios::trunc) << bytes;
    }

    // A value of HKEY_CURRENT_USER\Keep as the device reads it, after a rewrite of the file.
    std::string ReadValue(LPCWSTR pszName, DWORD* pdwType)
    {
        HKEY hKey = nullptr;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, u"Keep", 0, KEY_READ, &hKey) != ERROR_SUCCESS)
            return "<no key>";
        BYTE buffer[256];
        DWORD cbData = sizeof buffer;
        LONG lResult = RegQueryValueExW(hKey, pszName, nullptr, pdwType, buffer, &cbData);
        RegCloseKey(hKey);
        // The data is returned as raw bytes, with any string terminator included. The bracketed
        // texts make a missing key or value show up in the failed comparison.
        return lResult == ERROR_SUCCESS ? std::string(reinterpret_cast<char*>(buffer), cbData) : "<no value>";
    }
};

struct MalformedCase {
    const char* name;
    std::string text;
    // Counted from 1, as in the error message.
    int line;
};

class MalformedRegFileTest : public RegFileTest, public testing::WithParamInterface<MalformedCase> {};

TEST_P(MalformedRegFileTest, IsRefusedWithItsLineAndTouchesNothing)
{
    emu::Device::Close();
    // rmdir removes only an empty folder. It must be gone before the reopen, or the last check
    // could not tell whether the refused device made it.
    ASSERT_EQ(rmdir(HostPath("").c_str()), 0);
    WriteRegistry(GetParam().text);

    std::string error;
    EXPECT_FALSE(ReopenDevice(&error));
    std::string where = DeviceDir() + "/registry.reg:" + std::to_string(GetParam().line) + ": ";
    // Only the path and line are fixed here; the next check merely asks that some reason follows
    // them.
    EXPECT_EQ(error.substr(0, where.size()), where) << error;
    EXPECT_GT(error.size(), where.size());
    EXPECT_FALSE(emu::Device::IsOpen());
    EXPECT_FALSE(HostExists(""));                        // fs/ is not made for a refused device
}

const std::string KEY = HEADER + "[HKEY_CURRENT_USER\\Key]\n";
const size_t DEEPEST = 512;                     // levels of keys below a root
const size_t LONGEST = 2 * 1024 * 1024;         // characters of a line

// A key line of that many levels below HKEY_CURRENT_USER.
std::string KeyLevels(size_t nLevels)
{
    std::string line = "[HKEY_CURRENT_USER";
    // KeyLevels(2) gives [HKEY_CURRENT_USER\k\k]; the root does not count as a level.
    for (size_t n = 0; n < nLevels; ++n)
        line += "\\k";
    return line + "]\n";
}

// A string value line of exactly nUnits characters.
std::string ValueLine(size_t nUnits)
{
    // The name, equals sign and quotes take 6 characters, so ValueLine(10) holds four x. The line
    // end is not counted, and nUnits must be at least 6 or the subtraction wraps around.
    return "\"a\"=\"" + std::string(nUnits - 6, 'x') + "\"\n";
}

INSTANTIATE_TEST_SUITE_P(Files, MalformedRegFileTest, testing::Values(
    MalformedCase{"NoHeader", "[HKEY_CURRENT_USER\\Key]\n", 1},
    MalformedCase{"WrongHeader", "Windows Registry Editor Version 6.00\n", 1},
    MalformedCase{"ValueBeforeKey", HEADER + "\"a\"=\"b\"\n", 2},
    MalformedCase{"UnknownRoot", HEADER + "\n[HKEY_NOWHERE\\Key]\n", 3},
    MalformedCase{"UnclosedKey", HEADER + "[HKEY_CURRENT_USER\\Key\n", 2},
    MalformedCase{"EmptyKeyName", HEADER + "[HKEY_CURRENT_USER\\A\\\\B]\n", 2},
    MalformedCase{"KeyDeletion", HEADER + "[-HKEY_CURRENT_USER\\Key]\n", 2},
    MalformedCase{"Garbage", KEY + "; fine\n\nnot a value\n", 5},
    MalformedCase{"NoEquals", KEY + "\"a\" \"b\"\n", 3},
    MalformedCase{"UnclosedName", KEY + "\"a=\"b\n", 3},
    MalformedCase{"UnclosedString", KEY + "\"a\"=\"b\n", 3},
    MalformedCase{"UnknownEscape", KEY + "\"a\"=\"b\\n\"\n", 3},
    MalformedCase{"TextAfterString", KEY + "\"a\"=\"b\" c\n", 3},
    MalformedCase{"LongDword", KEY + "\"a\"=dword:123456789\n", 3},
    MalformedCase{"BadDword", KEY + "\"a\"=dword:12g4\n", 3},
    MalformedCase{"BadHexByte", KEY + "\"a\"=hex:01,0g\n", 3},
    MalformedCase{"LongHexByte", KEY + "\"a\"=hex:01,002\n", 3},
    MalformedCase{"BadHexType", KEY + "\"a\"=hex(z):01\n", 3},
    MalformedCase{"ContinuedBadByte", KEY + "\"x\"=dword:1\n\"a\"=hex:01,\\\n  zz\n", 4},
    MalformedCase{"ContinuedPastTheEnd", KEY + "\"a\"=hex:01,\\", 3},
    MalformedCase{"ValueDeletion", KEY + "\"a\"=-\n", 3},
    MalformedCase{"UnknownData", KEY + "\"a\"=qword:1\n", 3},
    MalformedCase{"NotUtf8", KEY + "\"a\"=\"\xff\"\n", 3},
    MalformedCase{"BigEndian", std::string("\xFE\xFF\0W", 4), 1},
    MalformedCase{"OddUtf16", std::string("\xFF\xFEW\0i\0n", 7), 1},
    MalformedCase{"TooDeep", HEADER + KeyLevels(DEEPEST) + KeyLevels(DEEPEST + 1), 3},
    MalformedCase{"LineTooLong", KEY + ValueLine(LONGEST + 1), 3},
    MalformedCase{"ContinuedLineTooLong", KEY + "\"a\"=hex:01,\\\n" + std::string(LONGEST + 1, ' ') + "\n", 4},
    MalformedCase{"Utf16LineTooLong", Utf16Le(U16(HEADER + "\n" + ValueLine(LONGEST + 1))), 3}),
    [](const testing::TestParamInfo<MalformedCase>& info) { return std::string(info.param.name); });

struct ExcerptCase {
    const char* name;
    std::u16string root;          // the unknown root key on line 2
    std::u16string quoted;        // as the message quotes it
};

class RegFileExcerptTest : public RegFileTest, public testing::WithParamInterface<ExcerptCase> {};

TEST_P(RegFileExcerptTest, QuotesAtMost80CharactersOfTheInput)
{
    WriteRegistry(HEADER + "[" + U8(GetParam().root) + "\\Key]\n");
    std::string error;
    EXPECT_FALSE(ReopenDevice(&error));
    // The whole message is compared, so a change to its wording must be made here too.
    EXPECT_EQ(error, DeviceDir() + "/registry.reg:2: unknown root key \"" + U8(GetParam().quoted) + "\"");
}

const std::u16string R80(80, u'R');

// The limit counts UTF-16 units: 100 times é is cut to 80, although each takes two bytes in UTF-8.
// In PairAtTheCut, 79 letters are followed by a surrogate pair on units 80 and 81; the pair is
// dropped whole, leaving 79 letters and the dots.
INSTANTIATE_TEST_SUITE_P(Names, RegFileExcerptTest, testing::Values(
    ExcerptCase{"Short", u"HKEY_NOWHERE", u"HKEY_NOWHERE"},
    ExcerptCase{"Exactly80", R80, R80},
    ExcerptCase{"OneMore", R80 + u"S", R80 + u"..."},
    ExcerptCase{"OneMegabyte", std::u16string(1 << 20, u'R'), R80 + u"..."},
    ExcerptCase{"CharactersNotBytes", std::u16string(100, u'\u00e9'), std::u16string(80, u'\u00e9') + u"..."},
    ExcerptCase{"PairAtTheCut", R80.substr(1) + u"\U0001F600" + R80, R80.substr(1) + u"..."}),
    [](const testing::TestParamInfo<ExcerptCase>& info) { return std::string(info.param.name); });

struct AcceptedCase {
    const char* name;
    std::string text;
};

class AcceptedRegFileTest : public RegFileTest, public testing::WithParamInterface<AcceptedCase> {};

TEST_P(AcceptedRegFileTest, OpensTheDevice)
{
    WriteRegistry(GetParam().text);
    std::string error;
    EXPECT_TRUE(ReopenDevice(&error)) << error;
}

// DeepestKey and LongestLine sit exactly on the limits that TooDeep and LineTooLong exceed by one,
// so both limits are inclusive. A file without content needs no header, and a header needs no line
// end.
INSTANTIATE_TEST_SUITE_P(Files, AcceptedRegFileTest, testing::Values(
    AcceptedCase{"Empty", ""},
    AcceptedCase{"OnlyBlankLines", "\n \n"},
    AcceptedCase{"HeaderOnly", "Windows Registry Editor Version 5.00"},
    AcceptedCase{"Regedit4", "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\A]\r\n\"a\"=\"b\"\r\n"},
    AcceptedCase{"Utf8Mark", "\xEF\xBB\xBF" + KEY + "\"a\"=\"\xC3\xA4\"\n"},
    AcceptedCase{"CommentsAndSpaces", KEY + "  ; comment\n\t\"a\" = dword:1 \n[HKEY_USERS]\n@=hex:\n"},
    AcceptedCase{"DeepestKey", HEADER + KeyLevels(DEEPEST)},
    AcceptedCase{"LongestLine", KEY + ValueLine(LONGEST)}),
    [](const testing::TestParamInfo<AcceptedCase>& info) { return std::string(info.param.name); });

struct RoundTripCase {
    const char* name;
    // This must be spelled just as the device writes it, since it serves as both input and
    // expected output.
    std::string line;             // as written back
    const char16_t* value;
    DWORD type;
    // Raw bytes, so a REG_SZ normally ends in two null bytes.
    std::string data;
};

class RoundTripTest : public RegFileTest, public testing::WithParamInterface<RoundTripCase> {
protected:
    std::string RegistryText() const override
    {
        // The Gone key is there only to be deleted, which makes the device write the file without
        // touching the value under test.
        return HEADER + "\n[HKEY_CURRENT_USER\\Keep]\n" + GetParam().line + "\n\n[HKEY_CURRENT_USER\\Gone]\n";
    }
};

TEST_P(RoundTripTest, AValueIsWrittenBackAsItWasRead)
{
    ASSERT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, u"Gone"), ERROR_SUCCESS);
    EXPECT_EQ(RegistryFileText(), HEADER + "\n[HKEY_CURRENT_USER\\Keep]\n" + GetParam().line + "\n\n");
    // The reopen makes the following read come from the rewritten file and not from memory.
    ASSERT_TRUE(ReopenDevice());
    DWORD dwType = 0;
    EXPECT_EQ(ReadValue(GetParam().value, &dwType), GetParam().data);
    EXPECT_EQ(dwType, GetParam().type);
}

// Some values have no plain spelling: a string without its terminator and a one-byte REG_DWORD
// stay as hex with their type number, or their bytes would change. WrappedBinary fixes the line
// break: 11 characters of name and prefix, 22 bytes of three characters and the backslash make 78.
INSTANTIATE_TEST_SUITE_P(Values, RoundTripTest, testing::Values(
    RoundTripCase{"String", "\"Folder\"=\"SD \\\"card\\\" \\\\ x\"", u"Folder", REG_SZ,
                  std::string("S\0D\0 \0\"\0c\0a\0r\0d\0\"\0 \0\\\0 \0x\0\0\0", 28)},
    RoundTripCase{"QuotedName", "\"a \\\"b\\\"\"=\"\"", u"a \"b\"", REG_SZ, std::string("\0\0", 2)},
    RoundTripCase{"Default", "@=\"d\"", u"", REG_SZ, std::string("d\0\0\0", 4)},
    RoundTripCase{"Dword", "\"n\"=dword:fffffffe", u"n", REG_DWORD, "\xfe\xff\xff\xff"},
    RoundTripCase{"EmptyBinary", "\"b\"=hex:", u"b", REG_BINARY, ""},
    RoundTripCase{"Expandable", "\"x\"=hex(2):25,00,00,00", u"x", REG_EXPAND_SZ, std::string("%\0\0\0", 4)},
    RoundTripCase{"Qword", "\"q\"=hex(b):01,02,03,04,05,06,07,08", u"q", REG_QWORD, "\x01\x02\x03\x04\x05\x06\x07\x08"},
    RoundTripCase{"UnterminatedString", "\"s\"=hex(1):41,00", u"s", REG_SZ, std::string("A\0", 2)},
    RoundTripCase{"ShortDword", "\"d\"=hex(4):01", u"d", REG_DWORD, "\x01"},
    RoundTripCase{"WrappedBinary",
                  "\"long\"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,\\\n"
                  "  16,17,18,19",
                  u"long", REG_BINARY,
                  std::string("\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f"
                              "\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19", 26)}),
    [](const testing::TestParamInfo<RoundTripCase>& info) { return std::string(info.param.name); });

class RegFileOrderTest : public RegFileTest {
protected:
    std::string RegistryText() const override
    {
        // B appears twice, and Gone has no section of its own but exists through Gone\Below. Both
        // matter for the expected text.
        return "REGEDIT4\r\n"
               "; the order of keys and values is kept\r\n"
               "[HKEY_LOCAL_MACHINE\\B]\r\n\"z\"=\"1\"\r\n\"a\"=\"2\"\r\n"
               "[HKEY_CURRENT_USER\\A]\r\n"
               "[HKEY_LOCAL_MACHINE\\C\\D]\r\n\"v\"=dword:00000001\r\n"
               "[HKEY_LOCAL_MACHINE\\B\\Gone\\Below]\r\n"
               "[HKEY_LOCAL_MACHINE\\B]\r\n\"m\"=\"3\"\r\n"
               "[HKEY_CURRENT_USER\\A\\E]\r\n";
    }
};

TEST_F(RegFileOrderTest, KeepsEveryOtherKeyAndValueInTheOrderRead)
{
    ASSERT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"B\\Gone"), ERROR_SUCCESS);
    // The second B section is merged into the first, so "m" follows "z" and "a". The comment line
    // is not kept, while the REGEDIT4 header and the CR LF line ends are. Below disappears
    // together with Gone.
    EXPECT_EQ(RegistryFileText(), "REGEDIT4\r\n\r\n"
                                  "[HKEY_LOCAL_MACHINE\\B]\r\n\"z\"=\"1\"\r\n\"a\"=\"2\"\r\n\"m\"=\"3\"\r\n\r\n"
                                  "[HKEY_CURRENT_USER\\A]\r\n\r\n"
                                  "[HKEY_LOCAL_MACHINE\\C\\D]\r\n\"v\"=dword:00000001\r\n\r\n"
                                  "[HKEY_CURRENT_USER\\A\\E]\r\n\r\n");
}

class Utf16RegFileTest : public RegFileTest {
protected:
    std::string RegistryText() const override
    {
        return Utf16Le(u"Windows Registry Editor Version 5.00\r\n\r\n"
                       u"[HKEY_CURRENT_USER\\Keep]\r\n\"Ördner\"=\"Überall €\"\r\n\r\n"
                       u"[HKEY_CURRENT_USER\\OEM\\ShellEx]\r\n\"x\"=dword:00000001\r\n");
    }
};

TEST_F(Utf16RegFileTest, IsReadAndWrittenBackAsUtf16)
{
    DWORD dwType = 0;
    // The value was written with a capital Ö, so case is ignored beyond ASCII too. Nine characters
    // and the terminator make 10 units, or 20 bytes.
    EXPECT_EQ(ReadValue(u"ördner", &dwType), std::string(reinterpret_cast<const char*>(u"Überall €"), 20));
    ASSERT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, u"OEM\\ShellEx"), ERROR_SUCCESS);
    // OEM had no section before and existed only as the parent of ShellEx. It gets an empty one
    // now, as nothing else in the file would keep it.
    EXPECT_EQ(RegistryFileText(), Utf16Le(u"Windows Registry Editor Version 5.00\r\n\r\n"
                                          u"[HKEY_CURRENT_USER\\Keep]\r\n\"Ördner\"=\"Überall €\"\r\n\r\n"
                                          u"[HKEY_CURRENT_USER\\OEM]\r\n\r\n"));
}

class Utf8MarkRegFileTest : public RegFileTest {
protected:
    std::string RegistryText() const override
    {
        return "\xEF\xBB\xBF" + HEADER + "\n[HKEY_CURRENT_USER\\Keep]\n\"a\"=\"\xC3\xA4\"\n\n[HKEY_CURRENT_USER\\Gone]\n";
    }
};

TEST_F(Utf8MarkRegFileTest, KeepsItsByteOrderMarkWhenWrittenBack)
{
    ASSERT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, u"Gone"), ERROR_SUCCESS);
    EXPECT_EQ(RegistryFileText(), "\xEF\xBB\xBF" + HEADER + "\n[HKEY_CURRENT_USER\\Keep]\n\"a\"=\"\xC3\xA4\"\n\n");
}

}  // namespace
