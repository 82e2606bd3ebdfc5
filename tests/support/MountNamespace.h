// Tests of mount points make mounts of their own, seen by nobody else: in a mount namespace of
// the test process (root, and a host that lets it unshare), undone with the process.
#pragma once

#include <string>

// Moves this process into a mount namespace of its own, once; false, with why, where the host
// does not let it (not root, or a sandbox forbids it): the test then skips saying so.
bool EnterMountNamespace(std::string* pWhy);

// Mounts a tmpfs of nKiB kibibytes on the folder, or binds the folder from there; false, with
// why, when the host refuses. Both go when the folder is unmounted or the process ends.
bool MountTmpfs(const std::string& folder, int nKiB, std::string* pWhy);
bool BindFolder(const std::string& from, const std::string& folder, std::string* pWhy);
bool Unmount(const std::string& folder);

#define SKIP_WITHOUT_MOUNT_NAMESPACE()                                                             \
    do {                                                                                           \
        std::string why_;                                                                          \
        if (!EnterMountNamespace(&why_))                                                           \
            GTEST_SKIP() << "skipped: needs root and a mount namespace (unshare -m): " << why_;    \
    } while (0)
