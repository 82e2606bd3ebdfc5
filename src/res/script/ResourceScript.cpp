// Writes the updater's resources as a resource script for the Windows build, from the same
// tables the emulated device loads, so the two cannot drift apart: the dialogs, the version
// block, and the icon group with one image of each size and colour depth, in an .ico file
// beside the script.
//
// Usage: resource-script OUT_DIR   (writes OUT_DIR/updater.rc and an icon128.ico for icon 128)
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "res/UpdaterResources.h"

namespace {

// Resource scripts here hold ASCII only; anything else would depend on the compiler's code page.
bool ToScriptString(LPCWSTR pszText, std::string& out)
{
    out = "\"";
    for (LPCWSTR pch = pszText ? pszText : u""; *pch; ++pch) {
        if (*pch < 0x20 || *pch > 0x7E)
            return false;
        if (*pch == u'"')
            out += '"';
        if (*pch == u'\\')
            out += '\\';
        out += (char)*pch;
    }
    out += '"';
    return true;
}

std::string Hex(DWORD dw)
{
    char sz[16];
    snprintf(sz, sizeof sz, "0x%08X", (unsigned)dw);
    return sz;
}

std::string Numbers(int a, int b, int c, int d)
{
    return std::to_string(a) + ", " + std::to_string(b) + ", " + std::to_string(c) + ", " +
           std::to_string(d);
}

// "1.0.0.1" as the four numbers of a version statement.
std::string VersionNumbers(LPCWSTR pszVersion)
{
    std::string out;
    for (LPCWSTR pch = pszVersion; *pch; ++pch)
        out += (*pch == u'.') ? std::string(", ") : std::string(1, (char)*pch);
    return out;
}

bool WriteDialog(std::ostream& rc, const DialogTemplate& dialog)
{
    std::string caption, font;
    if (!ToScriptString(dialog.pszCaption, caption) || !ToScriptString(dialog.pszFont, font))
        return false;
    rc << dialog.nId << " DIALOGEX " << Numbers(dialog.x, dialog.y, dialog.cx, dialog.cy) << "\n"
       << "STYLE " << Hex(dialog.dwStyle) << "\n"
       << "EXSTYLE " << Hex(dialog.dwExStyle) << "\n";
    if (dialog.pszCaption)
        rc << "CAPTION " << caption << "\n";
    rc << "FONT " << dialog.nPointSize << ", " << font << "\n"
       << "BEGIN\n";
    for (int i = 0; i < dialog.nItems; ++i) {
        const DialogItemTemplate& item = dialog.pItems[i];
        std::string text, cls;
        if (!ToScriptString(item.pszText, text) || !ToScriptString(item.pszClass, cls))
            return false;
        // NOT clears the child and visible bits that a control statement sets by default, so
        // the style is exactly the table's.
        rc << "    CONTROL " << text << ", " << item.nId << ", " << cls << ", "
           << "NOT 0x50000000 | " << Hex(item.dwStyle) << ", "
           << Numbers(item.x, item.y, item.cx, item.cy) << ", " << Hex(item.dwExStyle) << "\n";
    }
    rc << "END\n\n";
    return true;
}

bool WriteVersion(std::ostream& rc, const VersionBlock& version)
{
    const struct {
        const char* pszName;
        LPCWSTR pszValue;
    } aValues[] = {
        {"CompanyName", version.pszCompanyName},
        {"FileDescription", version.pszFileDescription},
        {"FileVersion", version.pszFileVersion},
        {"LegalCopyright", version.pszLegalCopyright},
        {"ProductName", version.pszProductName},
        {"ProductVersion", version.pszProductVersion},
    };
    rc << "1 VERSIONINFO\n"
       << "FILEVERSION " << VersionNumbers(version.pszFileVersion) << "\n"
       << "PRODUCTVERSION " << VersionNumbers(version.pszProductVersion) << "\n"
       << "FILEOS 0x4\nFILETYPE 0x1\n"
       << "BEGIN\n    BLOCK \"StringFileInfo\"\n    BEGIN\n        BLOCK \"040904b0\"\n        BEGIN\n";
    for (const auto& value : aValues) {
        std::string text;
        if (!ToScriptString(value.pszValue, text))
            return false;
        rc << "            VALUE \"" << value.pszName << "\", " << text << "\n";
    }
    rc << "        END\n    END\n"
       << "    BLOCK \"VarFileInfo\"\n    BEGIN\n        VALUE \"Translation\", 0x409, 1200\n    END\n"
       << "END\n";
    return true;
}

// ---- The icon ----------------------------------------------------------------------------

void Put16(std::string& out, unsigned n)
{
    out += (char)(n & 0xFF);
    out += (char)((n >> 8) & 0xFF);
}

void Put32(std::string& out, unsigned n)
{
    Put16(out, n & 0xFFFF);
    Put16(out, n >> 16);
}

unsigned RowBytes(int nSize, int nBitsPerPixel)
{
    return ((unsigned)(nSize * nBitsPerPixel) + 31) / 32 * 4;
}

// A white-framed blue square: palette entry 0 is blue, 1 white; direct colours are the same two.
std::string IconImageBytes(const IconImage& image)
{
    const int n = image.nSize;
    const int nBits = image.nBitsPerPixel;
    const unsigned nColours = nBits <= 8 ? 1u << nBits : 0;
    std::string out;
    Put32(out, 40);
    Put32(out, (unsigned)n);
    Put32(out, (unsigned)(2 * n));       // the colour rows, then the transparency mask's
    Put16(out, 1);
    Put16(out, (unsigned)nBits);
    Put32(out, 0);
    Put32(out, (RowBytes(n, nBits) + RowBytes(n, 1)) * (unsigned)n);
    Put32(out, 0);
    Put32(out, 0);
    Put32(out, nColours);
    Put32(out, 0);
    for (unsigned i = 0; i < nColours; ++i)
        Put32(out, i == 0 ? 0x002050C0u : i == 1 ? 0x00FFFFFFu : 0u);
    for (int y = 0; y < n; ++y) {
        std::string row(RowBytes(n, nBits), '\0');
        for (int x = 0; x < n; ++x) {
            bool bFrame = x < 2 || y < 2 || x >= n - 2 || y >= n - 2;
            if (nBits == 24) {
                const char* pBgr = bFrame ? "\xFF\xFF\xFF" : "\xC0\x50\x20";
                row.replace((size_t)x * 3, 3, pBgr, 3);
            } else if (bFrame) {
                int nBit = x * nBits;
                row[(size_t)nBit / 8] |= (char)(1 << (8 - nBits - nBit % 8));
            }
        }
        out += row;
    }
    out += std::string(RowBytes(n, 1) * (unsigned)n, '\0');   // every pixel opaque
    return out;
}

std::string IconFileBytes(const IconGroup& group)
{
    std::string header, images;
    Put16(header, 0);
    Put16(header, 1);
    Put16(header, (unsigned)group.nImages);
    unsigned offset = 6 + 16 * (unsigned)group.nImages;
    for (int i = 0; i < group.nImages; ++i) {
        const IconImage& image = group.pImages[i];
        std::string bytes = IconImageBytes(image);
        header += (char)(image.nSize & 0xFF);
        header += (char)(image.nSize & 0xFF);
        header += (char)(image.nBitsPerPixel == 4 ? 16 : 0);
        header += '\0';
        Put16(header, 1);
        Put16(header, (unsigned)image.nBitsPerPixel);
        Put32(header, (unsigned)bytes.size());
        Put32(header, offset + (unsigned)images.size());
        images += bytes;
    }
    return header + images;
}

bool WriteIcons(std::ostream& rc, const ResourceTable& table, const std::string& outDir)
{
    for (int i = 0; i < table.nIcons; ++i) {
        const IconGroup& group = *table.ppIcons[i];
        std::string name = "icon" + std::to_string(group.nId) + ".ico";
        std::ofstream ico(outDir + "/" + name, std::ios::binary);
        ico << IconFileBytes(group);
        if (!ico.flush())
            return false;
        rc << group.nId << " ICON \"" << name << "\"\n\n";
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: resource-script OUT_DIR\n";
        return 2;
    }
    const std::string outDir = argv[1];
    const ResourceTable& table = g_updaterResources;
    std::ofstream rc(outDir + "/updater.rc");
    rc << "// Written by the build from src/res; edit the tables there, not this file.\n\n";
    bool bOk = WriteIcons(rc, table, outDir);
    for (int i = 0; bOk && i < table.nDialogs; ++i)
        bOk = WriteDialog(rc, *table.ppDialogs[i]);
    bOk = bOk && WriteVersion(rc, *table.pVersion);
    if (!bOk || !rc.flush()) {
        std::cerr << "resource-script: " << outDir << ": cannot write the resources (a text that "
                  << "is not printable ASCII, or a file that cannot be written)\n";
        return 1;
    }
    return 0;
}
