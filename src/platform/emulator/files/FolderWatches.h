// The inotify watches that tell the emulator of changes made to host folders from outside. One
// instance serves every folder kept: the listings of FolderNames and the folders OpenFolders keeps
// open. Both may watch the same folder, which the host gives one watch; it is counted, so that
// neither removes it while the other still relies on it.
//
// The changes are taken once at the start of each lookup of a device path, before anything kept
// is trusted: a change made before the lookup started is always seen, one made while it runs is a
// race that may make the call fail but never leads it out of fs/, since every name is still
// opened beneath the folder's descriptor.
#pragma once

namespace emu {

class FolderWatches {
public:
    // Watches the folder behind fd (an O_PATH descriptor will do); -1 where the host gives no
    // watch (no inotify, no /proc, no watches left). Each watch taken is given back by Unwatch.
    static int Watch(int fd);
    static void Unwatch(int nWatch);

    // Hands every change reported since the last call to FolderNames and OpenFolders.
    static void TakeEvents();

    // The instance goes too: a process started by fork shares its parent's until then, and must
    // neither take its parent's events nor remove its watches.
    static void ForgetAll();
};

// Whether folders are watched (the default where the host allows) or only their stamps tell;
// tests run each way.
void UseFolderWatches(bool bUse);

}  // namespace emu
