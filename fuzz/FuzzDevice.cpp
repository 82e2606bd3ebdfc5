/*
 * Builds one temporary host folder per process, opens its fs subfolder as the emulated device's
 * file system, and lets fuzz targets replace the package, list a folder or delete a tree. The
 * first Get() runs the constructor, which registers the exit handler last, once the folder exists
 * and the device is open. A failure during this setup or while writing the package aborts the
 * process.
 */
#include "FuzzDevice.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/emulator/device/Device.h"
#include "platform/emulator/windows/WindowSystem.h"

namespace fs = std::filesystem;

namespace fuzz {

namespace {

void Fail(const std::string& what)
{
    fprintf(stderr, "fuzz device: %s\n", what.c_str());
    abort();
}

void RemoveDevice()
{
    // The device is closed first because its file system lies in the tree removed next.
    emu::Device::Close();
    FuzzDevice::RemoveTree(FuzzDevice::Get().Dir());
}

}  // namespace

FuzzDevice& FuzzDevice::Get()
{
    // Never destroyed, so that it outlives the exit handler that removes its folder.
    static FuzzDevice* pDevice = new FuzzDevice;
    return *pDevice;
}

FuzzDevice::FuzzDevice()
{
    const char* tmp = getenv("TMPDIR");
    // An empty TMPDIR counts as unset. mkdtemp() fills in the X's in place, so pattern then holds
    // the real name.
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/msk-fuzz-XXXXXX";
    if (!mkdtemp(pattern.data()))
        Fail("cannot make a folder below " + pattern);
    m_dir = pattern;
    m_fs = m_dir + "/fs";
    fs::create_directories(m_fs + "/card");
    std::string error;
    if (!emu::Device::OpenFolder(m_fs, &error))
        Fail(error);
    emu::SetDisplayOutput(nullptr);
    atexit(RemoveDevice);
}

void FuzzDevice::WritePackage(const uint8_t* data, size_t size) const
{
    std::ofstream out(m_fs + "/card/p.msk", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    if (!out.flush())
        Fail("cannot write the package");
}

std::string FuzzDevice::Listing(const std::string& hostFolder)
{
    std::vector<std::string> names;
    std::error_code error;
    // With the error code, a folder that cannot be opened gives an empty listing instead of an
    // exception.
    for (const fs::directory_entry& entry : fs::directory_iterator(hostFolder, error))
        names.push_back(entry.path().filename().string());
    // The host returns names in no fixed order; sorting makes two listings comparable.
    std::sort(names.begin(), names.end());
    std::string listing;
    for (const std::string& name : names)
        listing += name + "/";
    return listing;
}

void FuzzDevice::RemoveTree(const std::string& hostPath)
{
    std::error_code error;
    // Read-only folders are made writable first, so that their contents can go.
    fs::permissions(hostPath, fs::perms::owner_all, fs::perm_options::add, error);
    for (auto it = fs::recursive_directory_iterator(hostPath, error);
         it != fs::recursive_directory_iterator(); it.increment(error)) {
        // is_directory() follows links, so links are left out lest a folder outside the tree
        // change its permissions.
        if (it->is_directory(error) && !it->is_symlink(error))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, error);
    }
    fs::remove_all(hostPath, error);
}

}  // namespace fuzz
