#include "msk-updater-wine/WineRegistry.h"

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <vector>

#include "platform/emulator/device/Device.h"
#include "platform/emulator/device/HostFaults.h"
#include "host/Text.h"
#include "platform/emulator/registry/RegFile.h"

namespace wine {

namespace {

bool ReadHostFile(const std::string& path, std::string* pBytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::stringstream bytes;
    bytes << in.rdbuf();
    *pBytes = bytes.str();
    return true;
}

}  // namespace

void ReadDeviceRegistry(emu::RegistryTree* pTree)
{
    std::string bytes;
    if (!ReadHostFile(emu::Device::RegistryPath(), &bytes))
        return;
    emu::RegFileFormat format;
    int nLine = 0;
    std::string reason;
    ParseRegFile(bytes, pTree, &format, &nLine, &reason);
}

namespace {

const HKEY ROOT_KEYS[] = {HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKEY_USERS};

// The keys the file gives a section of their own with none above them: what the run may delete.
void TopKeys(emu::RegistryKey* pKey, std::vector<emu::RegistryKey*>* pTop)
{
    std::vector<emu::RegistryKey*> pending = {pKey};
    while (!pending.empty()) {
        emu::RegistryKey* pCurrent = pending.back();
        pending.pop_back();
        if (pCurrent->m_bListed && pCurrent->m_pParent) {
            pTop->push_back(pCurrent);
            continue;
        }
        for (auto it = pCurrent->m_subKeys.rbegin(); it != pCurrent->m_subKeys.rend(); ++it)
            pending.push_back(it->get());
    }
}

}  // namespace

Prepared ImportRegistry(const Wine& wine, emu::RegistryTree& tree, uint64_t deadline)
{
    emu::RegFileFormat format;
    format.m_encoding = emu::RegFileEncoding::Utf16;
    std::string path = RunFiles(wine) + "/import.reg";
    std::ofstream(path, std::ios::binary) << FormatRegFile(tree, format);
    Prepared prepared;
    if (RunRepeatable(wine, {wine.wine64, "regedit", "/S", WindowsPath(path)}, deadline, &prepared.bTimedOut) != 0)
        prepared.error = "cannot load " + emu::Device::RegistryPath() + " into Wine (see " + wine.log + ")";
    return prepared;
}

namespace {

// The key's path below its root, e.g. OEM\ShellEx.
std::u16string PathBelowRoot(const emu::RegistryKey* pKey)
{
    std::u16string full = pKey->FullPath();
    size_t at = full.find(u'\\');
    return at == std::u16string::npos ? std::u16string() : full.substr(at + 1);
}

// The top key as Wine holds it, in *pExported (nothing there when Wine holds no such key); false
// when nothing is known of it: the export did not run, or its file does not hold the key.
bool ExportTopKey(const Wine& wine, HKEY hRoot, const emu::RegistryKey* pTop, emu::RegistryTree* pExported)
{
    std::string path = RunFiles(wine) + "/export.reg";
    unlink(path.c_str());
    if (RunRepeatable(wine, {wine.wine64, "regedit", "/E", WindowsPath(path), host::Utf8(pTop->FullPath())}) != 0)
        return false;
    // regedit writes no file for a key Wine does not hold; one it wrote holds the key, unless the
    // host could not write it all (a full disk).
    std::string bytes;
    if (!ReadHostFile(path, &bytes))
        return true;
    emu::RegFileFormat format;
    int nLine = 0;
    std::string reason;
    return ParseRegFile(bytes, pExported, &format, &nLine, &reason) &&
           emu::RegistryTree::Find(pExported->Root(hRoot), PathBelowRoot(pTop));
}

}  // namespace

void WriteBackDeletions(const Wine& wine, emu::RegistryTree& tree)
{
    for (HKEY hRoot : ROOT_KEYS) {
        std::vector<emu::RegistryKey*> top;
        TopKeys(tree.Root(hRoot), &top);
        for (emu::RegistryKey* pTop : top) {
            // An export that says nothing of the key is no deletion of it.
            emu::RegistryTree exported;
            if (!ExportTopKey(wine, hRoot, pTop, &exported)) {
                emu::HostFaults::Note("cannot read " + host::Utf8(pTop->FullPath()) + " back from Wine (see " +
                                      wine.log + "): the device registry keeps it as it was");
                continue;
            }
            std::vector<emu::RegistryKey*> pending = {pTop};
            while (!pending.empty()) {
                emu::RegistryKey* pKey = pending.back();
                pending.pop_back();
                std::u16string below = PathBelowRoot(pKey);
                if (!emu::RegistryTree::Find(exported.Root(hRoot), below)) {
                    if (emu::Device::RegistryKeyExists(hRoot, below.c_str()))
                        ::RegDeleteKeyW(hRoot, below.c_str());
                    continue;
                }
                for (auto& pSubKey : pKey->m_subKeys)
                    pending.push_back(pSubKey.get());
            }
        }
    }
}

}  // namespace wine
