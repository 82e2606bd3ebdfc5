// A package on the host read through the device's own reader: opened with the reader's header
// test, walked entry by entry with every link checked, so that a broken or looping chain ends
// with a message naming the record instead of a hang.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "msk/Failure.h"
#include "package/PackageReader.h"

namespace msk {

// Where a fault lies: the header, or an entry by its place in the chain and its offset.
struct EntryPlace {
    uint32_t index = 0;             // from 1; 0 for the header
    LONG offset = HEADER_OFFSET;
    bool bRead = false;             // its record was read, so its path is known
    std::string path;               // safe to print

    // 'entry 3 "APP\x.ini" at offset 468', or "header".
    std::string Text() const;
};

// A package that breaks a rule, with the place and the reason apart, for messages and JSON.
class PackageFault : public Failure {
public:
    PackageFault(const std::string& package, const EntryPlace& place, const std::string& why)
        : Failure(EXIT_INVALID, package + ": " + place.Text() + ": " + why), m_place(place), m_why(why)
    {
    }
    const EntryPlace& Place() const { return m_place; }
    const std::string& Why() const { return m_why; }

private:
    EntryPlace m_place;
    std::string m_why;
};

class PackageFile {
public:
    // Throws msk::Failure: EXIT_USAGE when the file cannot be opened, EXIT_INVALID when it does
    // not start with the magic and a whole header.
    PackageFile(const std::string& path, CDialog* pUpdateDlg);
    PackageFile(const PackageFile&) = delete;
    PackageFile& operator=(const PackageFile&) = delete;

    CPackageReader& Reader() { return m_owner.reader; }
    const CPackageReader& Reader() const { return m_owner.reader; }
    const std::string& Path() const { return m_path; }
    uint64_t Size() const { return m_size; }
    // The host's own descriptor of the package, for reading it whole or at offsets beside the
    // reader's.
    int HostFd() const { return m_host.fd; }

    // Makes the next entry current; false after the last. Throws msk::Failure (EXIT_INVALID)
    // naming the record when a link is wrong or the record cannot be read.
    bool NextEntry();

    // Of the current entry: its place in the chain (from 1) and its offset.
    uint32_t Index() const { return m_nIndex; }
    LONG Offset() const { return m_lOffset; }
    std::u16string EntryPath() const;
    // The path as UTF-8 for a message or a table, safe to print on a terminal.
    std::string ShownPath() const;
    // The current entry, for messages: 'entry 3 "APP\x.ini" at offset 468'.
    EntryPlace Where() const;

    // Throws msk::PackageFault: "PKG: WHERE: WHY".
    [[noreturn]] void Invalid(const EntryPlace& where, const std::string& why) const;
    // Up to size bytes of the file at offset, read directly, to tell why the reader refused them.
    std::string ReadRaw(uint64_t offset, size_t size) const;
    // The same into bytes, whose room is kept from one call to the next.
    void ReadRaw(uint64_t offset, size_t size, std::string& bytes) const;

private:
    // Released on every way out, a constructor that throws included.
    struct Descriptor {
        int fd = -1;
        ~Descriptor();
    };
    struct ReaderOwner {
        explicit ReaderOwner(CDialog* pUpdateDlg) : reader(pUpdateDlg) {}
        ~ReaderOwner() { reader.Close(); }
        CPackageReader reader;
    };

    std::string m_path;
    Descriptor m_host;              // the same file, for reading what the reader refused
    ReaderOwner m_owner;
    uint64_t m_size = 0;
    uint32_t m_nIndex = 0;
    LONG m_lOffset = HEADER_OFFSET;
    uint64_t m_nMaxEntries = 0;

    void OpenHost();
    std::string WhyNotAPackage() const;
    void CheckHeader();
    std::string WhyRecordUnreadable(LONG lOffset) const;
};

// Up to size bytes of the file behind fd at offset into bytes, whose room is kept from one call
// to the next; fewer at the end of the file, none when it cannot be read.
void ReadHostBytes(int fd, uint64_t offset, size_t size, std::string& bytes);

// An entry's path as UTF-8, safe to print on a terminal.
std::string ShownEntryPath(std::u16string path);

// "0x" and four hex digits.
std::string Hex16(unsigned value);

}  // namespace msk
