#include "support/MountNamespace.h"

#include <sched.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>

namespace {

bool Refused(std::string* pWhy, const std::string& what)
{
    *pWhy = what + ": " + strerror(errno);
    return false;
}

}  // namespace

bool EnterMountNamespace(std::string* pWhy)
{
    static bool s_bEntered = false;
    static std::string s_why;
    if (s_bEntered || !s_why.empty()) {
        *pWhy = s_why;
        return s_bEntered;
    }
    // Private from the root down, so that nothing mounted here reaches the host's namespace.
    if (unshare(CLONE_NEWNS) != 0)
        Refused(&s_why, "unshare");
    else if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        Refused(&s_why, "mount --make-rprivate /");
    else
        s_bEntered = true;
    *pWhy = s_why;
    return s_bEntered;
}

bool MountTmpfs(const std::string& folder, int nKiB, std::string* pWhy)
{
    std::string options = "size=" + std::to_string(nKiB) + "k";
    if (mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) != 0)
        return Refused(pWhy, "mount tmpfs on " + folder);
    return true;
}

bool BindFolder(const std::string& from, const std::string& folder, std::string* pWhy)
{
    if (mount(from.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0)
        return Refused(pWhy, "mount --bind " + from + " " + folder);
    return true;
}

bool Unmount(const std::string& folder)
{
    return umount2(folder.c_str(), MNT_DETACH) == 0;
}
