// The names of a host folder as Linux keeps them: the device's attributes and creation time in
// the extended attributes the emulator writes, the other times the host's own.
#include <dirent.h>
#include <sys/stat.h>

#include <memory>

#include "host/Text.h"
#include "host/posix/FileMetadata.h"
#include "msk/FileTime.h"
#include "msk/Failure.h"
#include "msk/HostTree.h"

namespace msk {

namespace {

HostChild::Kind KindOf(const struct stat& status)
{
    if (S_ISDIR(status.st_mode))
        return HostChild::Kind::Folder;
    if (S_ISREG(status.st_mode))
        return HostChild::Kind::File;
    return S_ISLNK(status.st_mode) ? HostChild::Kind::Link : HostChild::Kind::Special;
}

// The device's own view of the node, so that extraction gives back what was packed.
void ReadMetadata(const std::string& hostPath, const struct stat& status, HostChild& child)
{
    host::MetadataTarget target;
    target.m_strPath = hostPath;
    child.attributes = host::ReadAttributes(target, status);
    child.creation = FileTimeValue(host::ReadCreationTime(target, status));
    child.lastWrite = FileTimeValue(host::FileTimeOf(status.st_mtim));
}

}  // namespace

bool ListHostFolder(const std::string& hostDir, std::vector<HostChild>& children, std::vector<std::string>& problems)
{
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(hostDir.c_str()), closedir);
    if (!dir) {
        problems.push_back(hostDir + ": cannot open: " + SystemReason());
        return false;
    }
    while (const dirent* found = readdir(dir.get())) {
        HostChild child;
        child.hostName = found->d_name;
        if (child.hostName != "." && child.hostName != "..")
            children.push_back(std::move(child));
    }
    return true;
}

// A name gone or replaced since the listing is told as it is found now.
bool DescribeHostChild(const std::string& hostDir, const host::FileId& skip, HostChild& child,
                       std::vector<std::string>& problems)
{
    std::string hostPath = hostDir + "/" + child.hostName;
    struct stat status;
    if (lstat(hostPath.c_str(), &status) != 0) {
        problems.push_back(hostPath + ": cannot open: " + SystemReason());
        return false;
    }
    if (uint64_t(status.st_dev) == skip.volume && uint64_t(status.st_ino) == skip.index)
        return false;
    if (!host::Utf8ToUtf16(child.hostName, &child.name)) {
        problems.push_back(hostPath + ": name is not UTF-8");
        return false;
    }
    child.kind = KindOf(status);
    child.size = uint64_t(status.st_size);
    if (child.kind == HostChild::Kind::Folder || child.kind == HostChild::Kind::File)
        ReadMetadata(hostPath, status, child);
    return true;
}

}  // namespace msk
