// Writes the seed corpus of the fuzz targets into a folder: small packages made by the package
// writer, covering folders, empty and multi-block files, and an empty package.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "msk/PackageWriter.h"
#include "package/PackageFormat.h"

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

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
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
        std::string path = std::string(argv[1]) + "/" + seed.first + ".msk";
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        if (!out.write(image.data(), std::streamsize(image.size()))) {
            fprintf(stderr, "%s: cannot write %s\n", argv[0], path.c_str());
            return 1;
        }
    }
    return 0;
}
