#include "platform/emulator/device/Device.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/emulator/device/DeviceFaults.h"
#include "platform/emulator/device/HostFaults.h"
#include "platform/emulator/files/FolderNames.h"
#include "platform/emulator/files/StorageSpace.h"
#include "platform/emulator/files/HandleTable.h"
#include "platform/emulator/device/UniqueFd.h"
#include "platform/emulator/device/Kernel.h"
#include "platform/emulator/device/Module.h"
#include "platform/emulator/registry/Registry.h"

namespace emu {

namespace {

const char FS_FOLDER[] = "/fs";
const char REGISTRY_FILE[] = "/registry.reg";
const mode_t FS_FOLDER_MODE = 0777;      // narrowed by the host's umask

std::string g_strFsRoot;
std::string g_strRegistryPath;
UniqueFd g_root;

bool SetError(std::string* error, const std::string& text)
{
    if (error)
        *error = text;
    return false;
}

// The folder as the user named it, for messages: without trailing slashes.
std::string Named(const std::string& dir)
{
    size_t nEnd = dir.find_last_not_of('/');
    return nEnd == std::string::npos ? dir : dir.substr(0, nEnd + 1);
}

bool IsFolder(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The absolute path of an existing folder, so that the device stays put if the program changes
// its working folder.
bool AbsoluteFolder(const std::string& path, std::string* pAbsolute)
{
    char resolved[PATH_MAX];
    if (!IsFolder(path) || !realpath(path.c_str(), resolved))
        return false;
    *pAbsolute = resolved;
    return true;
}

bool OpenRoot(const std::string& absolute)
{
    g_root.Reset(open(absolute.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    return g_root.IsOpen();
}

}  // namespace

bool Device::Open(const std::string& dir, std::string* error)
{
    Close();
    DeviceFaults::ResetCounts();
    std::string device;
    std::string named = Named(dir);
    if (!AbsoluteFolder(dir, &device))
        return SetError(error, named + ": no such device folder");
    std::string fsRoot = device + FS_FOLDER;
    struct stat st;
    bool bFsThere = lstat(fsRoot.c_str(), &st) == 0;
    if (bFsThere && !IsFolder(fsRoot))
        return SetError(error, named + FS_FOLDER + ": not a folder");

    std::string registryPath = device + REGISTRY_FILE;
    std::string registryError;
    if (!Registry::Load(registryPath, &registryError))
        return SetError(error, registryError.replace(0, device.size(), named));
    if (!bFsThere && mkdir(fsRoot.c_str(), FS_FOLDER_MODE) != 0) {
        Registry::Forget();
        return SetError(error, named + FS_FOLDER + ": " + strerror(errno));
    }
    std::string absoluteFs;
    if (!AbsoluteFolder(fsRoot, &absoluteFs) || !OpenRoot(absoluteFs)) {
        Registry::Forget();
        return SetError(error, named + FS_FOLDER + ": " + strerror(errno));
    }
    g_strFsRoot = absoluteFs;
    g_strRegistryPath = registryPath;
    return true;
}

bool Device::OpenFolder(const std::string& fsRoot, std::string* error)
{
    Close();
    DeviceFaults::ResetCounts();
    std::string absolute;
    if (!AbsoluteFolder(fsRoot, &absolute) || !OpenRoot(absolute))
        return SetError(error, fsRoot + ": no such folder");
    Registry::Load(std::string(), nullptr);
    g_strFsRoot = absolute;
    return true;
}

void Device::Close()
{
    HandleTable::CloseAll();
    StorageSpace::Forget();
    HostFaults::Clear();
    ModuleTable::UnloadAll();
    Registry::Forget();
    FolderNames::ForgetAll();
    g_root.Reset();
    g_strFsRoot.clear();
    g_strRegistryPath.clear();
}

bool Device::IsOpen()
{
    return !g_strFsRoot.empty();
}

const std::string& Device::FsRoot()
{
    return g_strFsRoot;
}

int Device::RootFd()
{
    return g_root.Get();
}

const std::string& Device::RegistryPath()
{
    return g_strRegistryPath;
}

HANDLE Device::AdoptHostFile(const std::string& hostPath, std::string* error)
{
    int fd = open(hostPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        SetError(error, hostPath + ": " + strerror(errno));
        return INVALID_HANDLE_VALUE;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        SetError(error, hostPath + ": not a file");
        return INVALID_HANDLE_VALUE;
    }
    // Not shared, as the updater opens its package: the device cannot replace it while it is read.
    auto pFile = std::make_unique<FileObject>();
    pFile->m_fd = fd;
    pFile->m_bRead = true;
    pFile->m_device = st.st_dev;
    pFile->m_inode = st.st_ino;
    return HandleTable::AddFile(std::move(pFile));
}

void Device::SetRestartHandler(std::function<void()> handler)
{
    Kernel::SetRestartHandler(std::move(handler));
}

void Device::SetOpenSpy(std::function<void(const std::u16string& path, int hostFd)> spy)
{
    HandleTable::SetOpenSpy(std::move(spy));
}

void Device::SetModuleExport(const std::u16string& module, const std::string& name, FARPROC fn)
{
    ModuleTable::SetExport(module, name, fn);
}

void Device::RemoveModule(const std::u16string& module)
{
    ModuleTable::Remove(module);
}

void Device::ResetModules()
{
    ModuleTable::Reset();
}

bool Device::SetRegistryString(HKEY root, const char16_t* key, const char16_t* name, const char16_t* value)
{
    if (!IsOpen())
        return false;
    if (!value)
        return Registry::SetValue(root, key, name, nullptr);
    RegistryValue data = StringValue(value);
    return Registry::SetValue(root, key, name, &data);
}

bool Device::SetRegistryDword(HKEY root, const char16_t* key, const char16_t* name, DWORD value)
{
    if (!IsOpen())
        return false;
    RegistryValue data = DwordValue(value);
    return Registry::SetValue(root, key, name, &data);
}

bool Device::RegistryKeyExists(HKEY root, const char16_t* key)
{
    return Registry::KeyExists(root, key);
}

}  // namespace emu
