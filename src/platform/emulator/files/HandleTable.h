// The kernel objects behind file and search handles. Handle values are never reused, so that a
// handle used after CloseHandle fails with ERROR_INVALID_HANDLE instead of reaching another file.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/winapi.h"

namespace emu {

struct StorageVolume;

struct FileObject {
    ~FileObject();

    // Stores the creation time of a new file that is still to be stored.
    void StorePendingCreation();

    int m_fd = -1;
    // A device's name was opened (CON, NUL.txt ...): what is written goes nowhere, and nothing on
    // the file system changes.
    bool m_bDevice = false;
    bool m_bRead = false;
    bool m_bWrite = false;
    DWORD m_dwShareMode = 0;
    dev_t m_device = 0;
    ino_t m_inode = 0;
    // Times set through the handle (last access, last write; UTIME_OMIT where none was set). They
    // stay as set: reads and writes through the handle do not move them, as on the device, so they
    // are put back when the handle closes.
    struct timespec m_setTimes[2] = {{0, UTIME_OMIT}, {0, UTIME_OMIT}};
    bool m_bTimesSet = false;
    // The creation time of a new file, stored with the first change through the handle.
    bool m_bCreationPending = false;
    FILETIME m_ftCreation = {};
    // The handle's own file position: reads and writes go to it with pread and pwrite.
    int64_t m_nPosition = 0;
    // Bytes read ahead from m_nAheadStart, while no other handle may write the file; the package
    // reader seeks and reads a few bytes at a time, which would otherwise be a call each.
    std::vector<BYTE> m_readAhead;
    int64_t m_nAheadStart = 0;
    size_t m_nAheadSize = 0;        // what the last read ahead asked for
    // The bounded volume the file lies on, for a handle that may write; null when unbounded.
    StorageVolume* m_pVolume = nullptr;
};

// A search's entries as they were when it started, sorted, each as WIN32_FIND_DATAW gives it but
// for its name, which lies with the others in one string: one byte a unit where every unit of the
// name lies within Latin-1, else two. A folder of many names costs some 60 bytes a name, not the
// whole structure each.
struct FoundEntry {
    DWORD m_dwAttributes = 0;
    FILETIME m_ftCreation = {};
    FILETIME m_ftLastAccess = {};
    FILETIME m_ftLastWrite = {};
    DWORD m_nSizeHigh = 0;
    DWORD m_nSizeLow = 0;
    uint32_t m_nNameAt = 0;         // in FindObject::m_names
    uint16_t m_nNameUnits = 0;
    bool m_bWideName = false;
};

struct FindObject {
    std::vector<FoundEntry> m_entries;
    std::string m_names;
    size_t m_nNext = 0;

    // Appends the entry that data describes.
    void Add(const WIN32_FIND_DATAW& data);
    // Appends the entries of other, in their order.
    void Append(const FindObject& other);
    // Unit i of the entry's name.
    char16_t NameUnit(const FoundEntry& entry, size_t i) const;
    // Entry i as WIN32_FIND_DATAW.
    void Fill(size_t i, WIN32_FIND_DATAW* pData) const;
};

class HandleTable {
public:
    static HANDLE AddFile(std::unique_ptr<FileObject> pFile);
    static HANDLE AddFind(std::unique_ptr<FindObject> pFind);

    // The object behind a handle; null when the handle is not one of that kind.
    static FileObject* File(HANDLE h);
    static FindObject* Find(HANDLE h);

    // Releases the object; false when the handle is not one of that kind.
    static bool CloseFile(HANDLE h);
    static bool CloseFind(HANDLE h);
    static void CloseAll();

    // Device::SetOpenSpy; Opened tells it of a file CreateFileW opened, and returns the handle.
    static void SetOpenSpy(std::function<void(const std::u16string& path, int hostFd)> spy);
    static HANDLE Opened(const char16_t* pszPath, HANDLE h);

    // Whether a new open with this access and share mode goes with every handle already open
    // on the host file: each side must share what the other one uses.
    static bool SharingAllows(dev_t device, ino_t inode, bool bRead, bool bWrite, DWORD dwShareMode);
    static bool IsOpen(dev_t device, ino_t inode);

    // Sharing across processes rests on flock of the descriptor: exclusive for an open that
    // lets nobody read beside it, shared for the others, so that another process's conflicting
    // open fails as one of this process's would. False when another process holds the file so;
    // a lock the host cannot take does not stand in the way. A file this process has open is
    // left to the checks above, since flock would set this process's descriptors against each
    // other; its first handle holds the lock for it.
    static bool LockAcrossProcesses(int fd, dev_t device, ino_t inode, bool bExclusive);
};

}  // namespace emu
