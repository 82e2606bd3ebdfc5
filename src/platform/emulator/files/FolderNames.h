// The names of recently searched host folders, folded for lookups without regard to case, so
// that a folder is listed once however many names are looked up in it; and the attributes last
// read for them, so that a folder's attributes are read once however often they are asked for.
//
// A listing (and the attributes) is kept with its folder's identity and change stamp (device, inode, mtime, ctime,
// size and link count), compared by one fstat on each use: a folder changed from outside since
// it was listed is listed again. A name the emulator itself adds goes into the listing it was
// looked up in, when nothing else changed the folder in between; any other change of its own
// drops the listing. An outside change made in the instant between the emulator's lookup and its
// own change, within the same timestamp tick, can go unseen: a name made then may be missed by a
// lookup in another spelling, which then makes a new file beside it; no lookup ever leaves the
// folder, since every name found is opened beneath it.
#pragma once

#include <sys/stat.h>

#include <string>

#include "platform/winapi.h"

namespace emu {

struct FolderStamp {
    dev_t m_device = 0;
    ino_t m_inode = 0;
    struct timespec m_modified = {};
    struct timespec m_changed = {};
    off_t m_size = 0;
    nlink_t m_nLinks = 0;
    bool m_bValid = false;

    bool operator==(const FolderStamp& other) const;
};

class FolderNames {
public:
    // The first host name, in byte order, of the folder that equals name without regard to
    // case; false when there is none. pSeen gets the folder's stamp the answer holds for.
    static bool Find(int folderFd, const std::u16string& name, std::string* pHostName, FolderStamp* pSeen);
    // The emulator made hostName in the folder after a Find that saw the stamp seen.
    static void Added(int folderFd, const std::string& hostName, const FolderStamp& seen);
    // The folder's names or attributes changed otherwise: it is read again when next asked.
    static void Forget(int folderFd);

    // The attributes remembered for the folder that st (its lstat result) describes, while it
    // has not changed since they were read; false when there are none.
    static bool KnownAttributes(const struct stat& st, DWORD* pdwAttributes);
    // Remembers the attributes read for that folder; st must be taken before they were read.
    static void RememberAttributes(const struct stat& st, DWORD dwAttributes);
    static void ForgetAll();
};

}  // namespace emu
