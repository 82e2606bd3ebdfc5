#include "msk/TargetFolder.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "host/posix/HostFolder.h"
#include "host/posix/UniqueFd.h"

namespace msk {

namespace {

namespace fs = std::filesystem;

const int FOLDER_FLAGS = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

}  // namespace

int OpenFolder(const std::string& path, Links links)
{
    return open(path.c_str(), links == Links::Refuse ? FOLDER_FLAGS : O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

int OpenFolderIn(int folderFd, const std::string& name)
{
    return openat(folderFd, name.c_str(), FOLDER_FLAGS);
}

void CloseFolder(int fd)
{
    close(fd);
}

bool HoldFolder(int fd, bool* pHeldElsewhere)
{
    if (flock(fd, LOCK_EX | LOCK_NB) == 0)
        return true;
    *pHeldElsewhere = errno == EWOULDBLOCK;
    return false;
}

std::vector<std::pair<std::string, NodeKind>> ReadFolder(int folderFd)
{
    std::vector<std::pair<std::string, NodeKind>> names;
    for (const std::string& name : host::ListHostNames(folderFd)) {
        struct stat status;
        if (fstatat(folderFd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0)
            names.emplace_back(name, S_ISDIR(status.st_mode) ? NodeKind::Folder : NodeKind::File);
    }
    return names;
}

bool IsMountedFolder(int folderFd, const std::string& name)
{
    host::UniqueFd child(openat(folderFd, name.c_str(), FOLDER_FLAGS));
    return child.Get() >= 0 && host::IsMountBelow(folderFd, child.Get());
}

bool RemoveFileIn(int folderFd, const std::string& name)
{
    return unlinkat(folderFd, name.c_str(), 0) == 0;
}

// Moving a folder to another parent needs write permission on the folder itself.
bool MoveInto(int fromFd, int toFd, const std::string& name, NodeKind kind)
{
    struct stat status;
    bool readOnlyFolder = kind == NodeKind::Folder && fstatat(fromFd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
                          (status.st_mode & S_IWUSR) == 0;
    if (readOnlyFolder)
        fchmodat(fromFd, name.c_str(), status.st_mode | S_IWUSR, 0);
    int moved = renameat(fromFd, name.c_str(), toFd, name.c_str());
    int error = errno;
    if (readOnlyFolder)
        fchmodat(toFd, name.c_str(), status.st_mode, 0);
    errno = error;
    return moved == 0;
}

std::string MakeSideFolder(const std::string& dir, const std::string& prefix, size_t randomLetters)
{
    std::string pattern = dir + "/" + prefix + std::string(randomLetters, 'X');
    if (mkdtemp(&pattern[0]) == nullptr)
        return "";
    return pattern;
}

void RemoveTree(const std::string& path)
{
    std::error_code error;
    for (fs::recursive_directory_iterator it(path, error), end; !error && it != end; it.increment(error)) {
        if (it->is_directory(error) && !it->is_symlink(error))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, error);
    }
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, error);
    fs::remove_all(path, error);
}

}  // namespace msk
