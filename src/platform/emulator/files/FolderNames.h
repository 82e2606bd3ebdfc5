// The names of recently searched host folders, folded for lookups without regard to case, so
// that a folder is listed once however many names are looked up in it; and the attributes last
// read for them, so that a folder's attributes are read once however often they are asked for.
//
// Changes from outside are noticed through an inotify watch on each folder kept, set before its
// names or attributes are read: a name made or moved in joins the listing, a name removed or
// moved out has the folder listed again, a change of the folder's own attributes has them read
// again, however close in time the change comes (the changes are taken before each lookup of a
// device path: FolderWatches). The emulator's own changes update what is kept
// at once. Where the host gives no watch (no inotify, no /proc, no watches left), what is kept
// holds while the folder's stamp (device, inode, mtime, ctime, size, link count, one fstat per
// use) is unchanged; there, on hosts whose timestamps are as coarse as a clock tick, a change
// made in the same tick as the folder's change before can go unseen: a name made then may be
// missed by a lookup in another spelling, which then makes a new file beside it. No lookup ever
// leaves the folder either way, since every name found is opened beneath it.
#pragma once

#include <sys/inotify.h>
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
    // case; false when there is none. pSeen gets the folder's stamp the answer holds for. pKept,
    // where given, is the folder's lstat from when it was kept open (OpenFolders): it spares
    // reading the stamp again where a watch keeps the folder's record current.
    static bool Find(int folderFd, const struct stat* pKept, const std::u16string& name, std::string* pHostName,
                     FolderStamp* pSeen);
    // Whether the watched listing of the folder kept open with the lstat kept has no name that
    // equals name without regard to case, its exact spelling included; pSeen as for Find.
    static bool KnownMissing(const struct stat& kept, const std::u16string& name, FolderStamp* pSeen);
    // The emulator made hostName in the folder after a Find that saw the stamp seen.
    static void Added(int folderFd, const struct stat* pKept, const std::string& hostName, const FolderStamp& seen);
    // The folder's names or attributes changed otherwise: it is read again when next asked.
    static void Forget(int folderFd);

    // The attributes read for the folder that st (its lstat result) describes, while nothing
    // has changed them since; false when there are none. When bKept, st is from when the folder
    // was kept open and tells only which folder it is: then only a watch can vouch for them.
    static bool KnownAttributes(const struct stat& st, bool bKept, DWORD* pdwAttributes);
    // Reads the folder's attributes through folderFd (opened for reading) and keeps them; st
    // must be taken before.
    static DWORD ReadAttributes(int folderFd, const struct stat& st);
    // One change reported by a watch (FolderWatches).
    static void Take(const inotify_event& event);
    // Everything kept goes, the open folders and the watches too.
    static void ForgetAll();
};

}  // namespace emu
