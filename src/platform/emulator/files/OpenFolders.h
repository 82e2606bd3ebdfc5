// Host folders kept open by the device path that led to them, so that calls in the same folders
// (an extraction makes several in each) do not open every folder on the way again.
//
// Why a kept folder is still the one a walk would open now: a walk's answer for a path depends
// only on the names in the folders it looked in and on their search permission, and every one of
// those folders is watched while the path is kept. The root and each kept folder hold a watch of
// their own; a folder is kept only when its parent is, so every ancestor of a kept folder is kept
// and watched. The watches' changes are taken before each lookup (FolderWatches), and a kept
// folder goes, with every folder kept below it, on:
// - a name made, removed or moved in or out, in the folder above it, that equals its name without
//   regard to case (its own name gone or replaced, by a folder, file or link, or a spelling that
//   now comes first);
// - a change of the attributes of the folder above it (its permissions may no longer let it be
//   searched);
// - it or the folder above it deleted, or either watch gone; a lost event queue, or a read of it
//   that failed, lets everything go.
// The emulator's own changes reach the watches as any other process's do, before the call that
// made them returns. Where no watch can be had, nothing is kept and every call walks as before.
// The descriptors are O_PATH, opened beneath the folder above with no link followed, so whatever
// happens meanwhile a kept folder never leads out of fs/ by more than a walk could.
#pragma once

#include <sys/inotify.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "host/posix/UniqueFd.h"

namespace emu {

// A folder descriptor that a lookup's result and the kept folders may share: it stays open while
// either holds it.
using SharedFd = std::shared_ptr<const host::UniqueFd>;

struct KeptFolder {
    SharedFd m_pFd;
    struct stat m_stat = {};      // its lstat when it was opened: its type and identity hold
    std::string m_strHostName;    // its host name in the folder above; empty for the root
};

// How far the kept folders lead along a path's names: the root first, then the folder of each
// name in turn.
struct KeptChain {
    size_t m_nKept = 0;           // how many are kept in a row; 0 when not even the root is
    KeptFolder m_deepest;         // the last of them
    KeptFolder m_above;           // the one before it, when two or more are kept
};

class OpenFolders {
public:
    // How far the kept folders lead along the first nCount names of the path.
    static KeptChain Chain(const std::vector<std::u16string>& parts, size_t nCount);
    // Keeps the folder that the first nCount names lead to, just opened beneath the one the first
    // nCount - 1 lead to; false when it cannot be kept (that one is not, or no watch).
    static bool Keep(const std::vector<std::u16string>& parts, size_t nCount, const KeptFolder& folder);

    // One change reported by a watch.
    static void Take(const inotify_event& event);
    static void ForgetAll();
};

}  // namespace emu
