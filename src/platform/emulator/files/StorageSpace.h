// The room on the device's storage: the resident flash and the card hold only so much, and a
// write that would need more fails with ERROR_DISK_FULL, as the device's own would. A volume is
// a folder at the device root (\ResidentFlash2, the card's folder); its files' bytes count
// against its size, folders take nothing. Unbounded unless a size is set.
//
// What is used is read from the host when the size is set, then kept by the device's own calls:
// a write that makes a file longer takes room, a file replaced (CREATE_ALWAYS, a copy over it) or
// deleted gives its bytes back. Changes made from outside meanwhile are not seen.
#pragma once

#include <cstdint>
#include <string>

#include "platform/winapi.h"

namespace emu {

struct ResolvedPath;

struct StorageVolume {
    std::u16string m_strFolder;     // its name at the root, as given
    uint64_t m_nSize = 0;
    uint64_t m_nUsed = 0;
};

class StorageSpace {
public:
    // Bounds the volume at the root folder of that name to nBytes, counting what its files hold
    // now. The device must be open.
    static void Bound(const std::u16string& folder, uint64_t nBytes);
    static void Forget();

    // The bounded volume that a resolved path lies on; nullptr when none.
    static StorageVolume* VolumeOf(const ResolvedPath& path);
    // Takes nBytes more on the volume; false, with nothing taken, when they do not fit. A null
    // volume always has room.
    static bool Take(StorageVolume* pVolume, uint64_t nBytes);
    static void Give(StorageVolume* pVolume, uint64_t nBytes);

    // The host's own file system below fs/ refused a write for want of room (ENOSPC, EDQUOT).
    static void NoteHostFull();
    // "\ResidentFlash2 is full: ..." for the first write refused for want of room since the
    // device opened, on a bounded volume or on the host; empty when none was.
    static std::string FullNote();
};

// "60 MiB", "1.5 KiB", "512 bytes": a size as people read it.
std::string SizeText(uint64_t nBytes);

}  // namespace emu
