#include "platform/emulator/files/StorageSpace.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include "platform/emulator/device/Device.h"
#include "platform/emulator/device/TextCodec.h"
#include "platform/emulator/files/HostPath.h"

namespace emu {

namespace {

namespace fs = std::filesystem;

std::vector<std::unique_ptr<StorageVolume>> g_volumes;
std::string g_strFullNote;

// The bytes of every file below the folder; links and special files take nothing.
uint64_t BytesBelow(const fs::path& folder)
{
    uint64_t nBytes = 0;
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (it->is_regular_file(error) && !it->is_symlink(error))
            nBytes += it->file_size(error);
    }
    return nBytes;
}

// The host folder at the root whose name equals folder without regard to case.
fs::path HostFolder(const std::u16string& folder)
{
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(Device::FsRoot(), error)) {
        std::u16string name;
        if (Utf8ToUtf16(entry.path().filename().string(), &name) && Folded(name) == Folded(folder))
            return entry.path();
    }
    return {};
}

}  // namespace

void StorageSpace::Bound(const std::u16string& folder, uint64_t nBytes)
{
    auto pVolume = std::make_unique<StorageVolume>();
    pVolume->m_strFolder = folder;
    pVolume->m_nSize = nBytes;
    fs::path host = HostFolder(folder);
    pVolume->m_nUsed = host.empty() ? 0 : BytesBelow(host);
    g_volumes.push_back(std::move(pVolume));
}

void StorageSpace::Forget()
{
    g_volumes.clear();
    g_strFullNote.clear();
}

StorageVolume* StorageSpace::VolumeOf(const ResolvedPath& path)
{
    if (path.m_strTopName.empty())
        return nullptr;
    for (const auto& pVolume : g_volumes) {
        if (Folded(pVolume->m_strFolder) == Folded(path.m_strTopName))
            return pVolume.get();
    }
    return nullptr;
}

bool StorageSpace::Take(StorageVolume* pVolume, uint64_t nBytes)
{
    if (!pVolume)
        return true;
    if (nBytes > pVolume->m_nSize - std::min(pVolume->m_nUsed, pVolume->m_nSize)) {
        if (g_strFullNote.empty())
            g_strFullNote = "\\" + Utf8(pVolume->m_strFolder) + " is full: " + SizeText(pVolume->m_nUsed) +
                            " of its " + SizeText(pVolume->m_nSize) + " used, " + SizeText(nBytes) +
                            " more refused";
        return false;
    }
    pVolume->m_nUsed += nBytes;
    return true;
}

void StorageSpace::Give(StorageVolume* pVolume, uint64_t nBytes)
{
    if (pVolume)
        pVolume->m_nUsed -= std::min(nBytes, pVolume->m_nUsed);
}

void StorageSpace::NoteHostFull()
{
    if (g_strFullNote.empty())
        g_strFullNote = "the host's file system holding " + Device::FsRoot() + " is full";
}

std::string StorageSpace::FullNote()
{
    return g_strFullNote;
}

std::string SizeText(uint64_t nBytes)
{
    static const char* const UNITS[] = {"KiB", "MiB", "GiB", "TiB"};
    if (nBytes < 1024)
        return std::to_string(nBytes) + (nBytes == 1 ? " byte" : " bytes");
    double size = static_cast<double>(nBytes);
    int nUnit = -1;
    while (size >= 1024 && nUnit < 3) {
        size /= 1024;
        ++nUnit;
    }
    char text[32];
    snprintf(text, sizeof text, size == static_cast<uint64_t>(size) ? "%.0f %s" : "%.1f %s", size, UNITS[nUnit]);
    return text;
}

}  // namespace emu
