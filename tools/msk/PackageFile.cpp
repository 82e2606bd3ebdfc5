#include "msk/PackageFile.h"

#include <unistd.h>

#include <cstdio>

#include "host/HostFile.h"
#include "msk/DeviceText.h"
#include "msk/Failure.h"
#include "msk/RegularFile.h"
#include "msk/StandardStreams.h"
#include "host/Text.h"
#include "platform/HostedDevice.h"

namespace msk {

namespace {

std::string MagicText(const std::string& bytes)
{
    std::string text;
    for (unsigned char byte : bytes) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02X", byte);
        text += (text.empty() ? "" : " ") + std::string(hex);
    }
    return text;
}

}  // namespace

std::string Hex16(unsigned value)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%04x", value & 0xFFFF);
    return text;
}

PackageFile::PackageFile(const std::string& path, CDialog* pUpdateDlg) : m_path(path), m_owner(pUpdateDlg)
{
    OpenHost();
    std::string error;
    // The reader gets the very file checked above, whatever has taken its name since.
    HANDLE hFile = HostedDevice::AdoptHostFile(m_host.fd, &error);
    if (hFile == INVALID_HANDLE_VALUE)
        throw Failure(EXIT_USAGE, path + ": cannot open: " + error);
    if (!Reader().ReadHeader(hFile))
        throw Failure(EXIT_INVALID, path + ": " + WhyNotAPackage());
    CheckHeader();
}

PackageFile::Descriptor::~Descriptor()
{
    if (fd >= 0)
        close(fd);
}

void PackageFile::OpenHost()
{
    std::string notRegular;
    m_host.fd = m_path == STANDARD_STREAM ? OpenStandardInput() : OpenRegularFile(m_path, Links::Follow, notRegular);
    if (m_host.fd < 0 && notRegular == "a folder")
        throw Failure(EXIT_USAGE, m_path + ": cannot open: not a file");
    if (m_host.fd < 0 && !notRegular.empty())
        throw Failure(EXIT_USAGE, m_path + ": cannot open: not a regular file but " + notRegular);
    if (m_host.fd < 0 || !host::SizeOf(m_host.fd, &m_size))
        throw Failure(EXIT_USAGE, m_path + ": cannot open: " + SystemReason());
    // Records may overlap, so the bound is the device's own: no walk of it takes more steps.
    m_nMaxEntries = m_size / LINKS_SIZE + 1;
}

std::string PackageFile::WhyNotAPackage() const
{
    std::string magic = ReadRaw(0, sizeof PACKAGE_MAGIC);
    if (magic != std::string(reinterpret_cast<const char*>(PACKAGE_MAGIC), sizeof PACKAGE_MAGIC))
        return "not an update package (starts with " +
               (magic.empty() ? std::string("nothing") : MagicText(magic)) + ")";
    return "header cut short: the file has " + std::to_string(m_size) + " of " + std::to_string(HEADER_END) +
           " bytes";
}

void PackageFile::CheckHeader()
{
    const RecordLinks& links = Reader().m_links;
    if (links.lPrev != LINK_START)
        Invalid(EntryPlace(), "lPrev " + std::to_string(links.lPrev) + ", expected " +
                              std::to_string(LINK_START));
    if (links.lSelf != HEADER_OFFSET)
        Invalid(EntryPlace(), "lSelf " + std::to_string(links.lSelf) + ", expected " +
                              std::to_string(HEADER_OFFSET));
}

bool PackageFile::NextEntry()
{
    LONG lNext = Reader().m_links.lNext;
    if (lNext == LINK_END)
        return false;
    LONG lPrevious = m_lOffset;
    uint32_t nIndex = m_nIndex + 1;
    // Only the links place a record: one may even lie in the header's reserved bytes.
    if (lNext < 0)
        Invalid(Where(), "lNext " + std::to_string(lNext) + " is not the offset of an entry");
    if (Reader().NextEntry() == 0) {
        EntryPlace where;
        where.index = nIndex;
        where.offset = lNext;
        Invalid(where, WhyRecordUnreadable(lNext));
    }
    m_nIndex = nIndex;
    m_lOffset = lNext;
    const RecordLinks& links = Reader().m_links;
    if (links.lSelf != lNext)
        Invalid(Where(), "lSelf " + std::to_string(links.lSelf) + ", expected " + std::to_string(lNext));
    if (links.lPrev != lPrevious)
        Invalid(Where(), "lPrev " + std::to_string(links.lPrev) + ", expected " + std::to_string(lPrevious));
    // Each lPrev naming the record before it already rules out a loop; the bound makes the walk
    // end whatever the links say.
    if (nIndex > m_nMaxEntries)
        Invalid(Where(), "the chain loops: more entries than the file can hold");
    return true;
}

std::u16string PackageFile::EntryPath() const
{
    const WCHAR* pszPath = Reader().m_entry.wszPath;
    size_t length = 0;
    while (length < PATH_UNITS && pszPath[length] != 0)
        ++length;
    return UnitsOf(pszPath, length);
}

std::string PackageFile::ShownPath() const
{
    return ShownEntryPath(EntryPath());
}

std::string ShownEntryPath(std::u16string path)
{
    // A hostile path must not drive the terminal: control units, C1 included, are shown as '?'.
    for (char16_t& ch : path) {
        if (ch < 0x20 || (ch >= 0x7F && ch < 0xA0))
            ch = u'?';
    }
    return host::Utf8(path);
}

std::string EntryPlace::Text() const
{
    if (index == 0)
        return "header";
    return "entry " + std::to_string(index) + (bRead ? " \"" + path + "\"" : std::string()) + " at offset " +
           std::to_string(offset);
}

EntryPlace PackageFile::Where() const
{
    EntryPlace place;
    place.index = m_nIndex;
    place.offset = m_lOffset;
    place.bRead = m_nIndex > 0;
    place.path = m_nIndex > 0 ? ShownPath() : std::string();
    return place;
}

void PackageFile::Invalid(const EntryPlace& where, const std::string& why) const
{
    throw PackageFault(m_path, where, why);
}

std::string PackageFile::ReadRaw(uint64_t offset, size_t size) const
{
    std::string bytes;
    ReadRaw(offset, size, bytes);
    return bytes;
}

void PackageFile::ReadRaw(uint64_t offset, size_t size, std::string& bytes) const
{
    ReadHostBytes(m_host.fd, offset, size, bytes);
}

void ReadHostBytes(int fd, uint64_t offset, size_t size, std::string& bytes)
{
    bytes.resize(size);
    long long got = host::ReadAt(fd, &bytes[0], size, offset);
    bytes.resize(got > 0 ? size_t(got) : 0);
}

std::string PackageFile::WhyRecordUnreadable(LONG lOffset) const
{
    std::string record = ReadRaw(uint64_t(lOffset), ENTRY_RECORD_SIZE);
    if (record.size() < ENTRY_RECORD_SIZE)
        return "record cut short by the end of the file (" + std::to_string(record.size()) + " of " +
               std::to_string(ENTRY_RECORD_SIZE) + " bytes)";
    LONG lSelf = LONG(LoadLE32(reinterpret_cast<const BYTE*>(record.data()) + 4));
    return "lSelf " + std::to_string(lSelf) + ", expected " + std::to_string(lOffset);
}

}  // namespace msk
