#include "support/TempFolder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Every test program keeps its temporary folders in one folder of its own, which it holds
// locked while it runs. Whatever ends it (a device restart that exits, a death test's child, a
// kill by the time limit), the next test program finds the lock free and removes the folder.
const char PROCESS_PREFIX[] = "msk-tests-";
const char LOCK_NAME[] = ".lock";
const char LOCK_MADE_NAME[] = ".lock.made";
// A folder whose lock is not there yet is being made, unless it is older than this.
const time_t UNFINISHED_SECONDS = 3600;

std::string g_processFolder;
pid_t g_owner = 0;

std::string TempBase()
{
    const char* tmp = getenv("TMPDIR");
    return tmp && *tmp ? tmp : "/tmp";
}

// Read-only folders left by a test must not stop the clean-up.
void RemoveTree(const std::string& path)
{
    std::error_code ignored;
    for (auto it = fs::recursive_directory_iterator(path, ignored); it != fs::recursive_directory_iterator();
         it.increment(ignored)) {
        if (!it->is_symlink(ignored))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
    fs::remove_all(path, ignored);
}

// A folder of another test program that no longer runs: its lock can be taken.
bool IsLeft(const fs::path& folder)
{
    int fd = open((folder / LOCK_NAME).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        struct stat st;
        return stat(folder.c_str(), &st) == 0 && time(nullptr) - st.st_mtime > UNFINISHED_SECONDS;
    }
    bool bFree = flock(fd, LOCK_EX | LOCK_NB) == 0;
    close(fd);
    return bFree;
}

void RemoveLeftFolders()
{
    std::error_code ignored;
    for (const fs::directory_entry& entry : fs::directory_iterator(TempBase(), ignored)) {
        std::string name = entry.path().filename().string();
        if (name.compare(0, sizeof PROCESS_PREFIX - 1, PROCESS_PREFIX) == 0 && entry.is_directory(ignored) &&
            !entry.is_symlink(ignored) && IsLeft(entry.path()))
            RemoveTree(entry.path().string());
    }
}

void RemoveProcessFolder()
{
    if (getpid() == g_owner)
        RemoveTree(g_processFolder);
}

// Made once a process, its lock taken before it gets its name, so that no other program sees it
// unlocked. The descriptor stays open for the process's life and is not inherited by programs it
// starts.
const std::string& ProcessFolder()
{
    if (!g_processFolder.empty() && g_owner == getpid())
        return g_processFolder;
    RemoveLeftFolders();
    std::string pattern = TempBase() + "/" + PROCESS_PREFIX + std::to_string(getpid()) + "-XXXXXX";
    if (!mkdtemp(pattern.data()))
        return g_processFolder = std::string();
    std::string made = pattern + "/" + LOCK_MADE_NAME;
    int fd = open(made.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0 || flock(fd, LOCK_EX) != 0 || rename(made.c_str(), (pattern + "/" + LOCK_NAME).c_str()) != 0)
        return g_processFolder = std::string();
    if (g_owner == 0)
        atexit(RemoveProcessFolder);
    g_owner = getpid();
    return g_processFolder = pattern;
}

}  // namespace

TempFolder::TempFolder(const std::string& prefix)
{
    const std::string& base = ProcessFolder();
    if (base.empty())
        return;
    std::string pattern = base + "/" + prefix + "-XXXXXX";
    if (mkdtemp(pattern.data()))
        m_path = pattern;
}

TempFolder::~TempFolder()
{
    if (!m_path.empty())
        RemoveTree(m_path);
}
