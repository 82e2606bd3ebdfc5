// Writes the seed corpora of the fuzz targets below a folder: in package/ small packages made by
// the package writer, covering folders, empty and multi-block files, and an empty package; in
// registry/ small registry files in each encoding, header and line end that the parser knows.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "msk/PackageWriter.h"
#include "package/PackageFormat.h"
#include "host/Text.h"
#include "platform/emulator/registry/RegistryTree.h"

namespace {

msk::EntrySource Folder(const std::u16string& path)
{
    msk::EntrySource entry;
    entry.path = path;
    entry.folder = true;
    entry.attributes = 0x10;
    return entry;
}

msk::EntrySource File(const std::u16string& path, const std::string& data)
{
    msk::EntrySource entry;
    entry.path = path;
    entry.attributes = 0x20;
    entry.creation = 0x01D5C0F3A1B2C3D4ull;
    entry.lastAccess = entry.creation + 1;
    entry.lastWrite = entry.creation + 2;
    entry.data = data;
    return entry;
}

// Compressible contents keep the seeds small while their blocks still decode to BLOCK_SIZE.
std::string Text(size_t size)
{
    std::string text;
    while (text.size() < size)
        text += "line " + std::to_string(text.size()) + "\n";
    text.resize(size);
    return text;
}

bool WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (out.write(bytes.data(), std::streamsize(bytes.size())))
        return true;
    fprintf(stderr, "fuzz_seeds: cannot write %s\n", path.c_str());
    return false;
}

bool WritePackages(const std::string& folder)
{
    const std::vector<std::pair<const char*, std::vector<msk::EntrySource>>> seeds = {
        {"empty", {}},
        {"app", {Folder(u"APP\\"), File(u"APP\\x.ini", "abc")}},
        {"nested", {Folder(u"APP\\"), Folder(u"APP\\config\\"), File(u"APP\\config\\a.cfg", "a=1"),
                    File(u"APP\\empty.txt", ""), File(u"readme.txt", Text(300))}},
        {"full-block", {File(u"APP\\full.bin", Text(BLOCK_SIZE))}},
        {"block-and-byte", {File(u"APP\\more.bin", Text(BLOCK_SIZE + 1))}},
        {"two-files", {File(u"APP\\a.bin", Text(10000)), File(u"APP\\b.bin", Text(8432))}},
    };
    for (const auto& seed : seeds) {
        std::string image = msk::BuildPackage(seed.second, msk::CountAppFiles(seed.second));
        if (!WriteFile(folder + "/" + seed.first + ".msk", image))
            return false;
    }
    return true;
}

// Keys and values of every kind the registry file knows, a continued hex line among them.
const char REGISTRY_BODY[] =
    "; device settings\n"
    "[HKEY_LOCAL_MACHINE\\System\\StorageManager\\Profiles\\SDMemory]\n"
    "\"Folder\"=\"SDMMC\"\n"
    "\"Count\"=dword:0000000a\n"
    "@=\"a \\\"quoted\\\" \\\\ text\"\n"
    "\n"
    "[HKEY_LOCAL_MACHINE\\Software\\App\\Settings]\n"
    "\"Blob\"=hex:01,02,\\\n"
    "  03,ff\n"
    "\"Path\"=hex(2):25,00,41,00,25,00,00,00\n"
    "\"List\"=hex(7):61,00,00,00,62,00,00,00,00,00\n"
    "\"Empty\"=hex:\n"
    "[HKEY_CURRENT_USER\\ControlPanel\\Gr\xC3\xBC\xC3\x9F\xC3\xA9]\n"
    "\"Name\"=\"\xC3\x84pfel\"\n"
    "[HKEY_CLASSES_ROOT\\.msk]\n"
    "[HKEY_USERS\\Default]\n";

std::string RegistryText(bool bRegedit4, bool bCrLf)
{
    std::string text = std::string(bRegedit4 ? "REGEDIT4" : "Windows Registry Editor Version 5.00") +
                       "\n\n" + REGISTRY_BODY;
    if (!bCrLf)
        return text;
    std::string crlf;
    for (char ch : text)
        crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    return crlf;
}

bool WriteRegistryFiles(const std::string& folder)
{
    const std::string MARK_UTF8 = "\xEF\xBB\xBF";
    const std::string MARK_UTF16 = "\xFF\xFE";
    const std::vector<std::pair<const char*, std::string>> seeds = {
        {"utf8-crlf", RegistryText(false, true)},
        {"utf8-lf", RegistryText(false, false)},
        {"utf8-mark", MARK_UTF8 + RegistryText(false, true)},
        {"utf16-crlf", MARK_UTF16 + emu::Utf16LeBytes(host::Utf16(RegistryText(false, true)))},
        {"utf16-lf-regedit4", MARK_UTF16 + emu::Utf16LeBytes(host::Utf16(RegistryText(true, false)))},
        {"regedit4-crlf", RegistryText(true, true)},
    };
    for (const auto& seed : seeds) {
        if (!WriteFile(folder + "/" + seed.first + ".reg", seed.second))
            return false;
    }
    return true;
}

bool MakeFolder(const std::string& path)
{
    if (mkdir(path.c_str(), 0755) == 0 || errno == EEXIST)
        return true;
    fprintf(stderr, "fuzz_seeds: cannot make %s\n", path.c_str());
    return false;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    bool bWritten = MakeFolder(folder + "/package") && WritePackages(folder + "/package") &&
                    MakeFolder(folder + "/registry") && WriteRegistryFiles(folder + "/registry");
    return bWritten ? 0 : 1;
}
