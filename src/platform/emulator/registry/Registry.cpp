#include "platform/emulator/registry/Registry.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <map>

#include "platform/emulator/device/DeviceFaults.h"
#include "platform/emulator/device/DeviceJournal.h"
#include "platform/emulator/device/HostFaults.h"
#include "platform/emulator/device/UniqueFd.h"
#include "platform/emulator/device/TextCodec.h"
#include "platform/emulator/registry/RegFile.h"

using namespace emu;

namespace {

const uintptr_t FIRST_KEY_HANDLE = 0x10000;
const uintptr_t KEY_HANDLE_STEP = 4;
const mode_t NEW_REGISTRY_FILE_MODE = 0644;
// Far above any registry a device holds, and low enough that reading it all cannot exhaust the
// host's memory.
const off_t MAX_REGISTRY_FILE_SIZE = off_t{256} << 20;
const char MAX_REGISTRY_FILE_SIZE_TEXT[] = "256 MiB";
// The write-back's temporary is the file's name, a dot and six letters or digits.
const char TEMPORARY_SUFFIX[] = ".XXXXXX";
const size_t TEMPORARY_RANDOM_SIZE = 6;
// A temporary lives while one write-back writes and syncs it, seconds at most; one older than
// this was left by a run that was killed, and nobody will rename it.
const time_t STALE_TEMPORARY_SECONDS = 5 * 60;

// An open key: the key itself (null once it is deleted) and its path as the caller named it.
struct KeyHandle {
    RegistryKey* m_pKey = nullptr;
    std::u16string m_strPath;
};

struct RegistryState {
    RegistryTree m_tree;
    RegFileFormat m_format;
    std::string m_strPath;
    std::map<uintptr_t, KeyHandle> m_handles;
};

RegistryState g_state;
uintptr_t g_nNextKeyHandle = FIRST_KEY_HANDLE;

// Reads the registry file whole. A symbolic link to a regular file is followed, as the owner of
// the device folder may keep the registry elsewhere; anything but a regular file (a FIFO, a
// device, /dev/zero behind a link) is refused without waiting for it, and so is a file too large.
// False with *pReason set; a missing file leaves *pReason empty.
bool ReadRegistryFile(const std::string& path, std::string* pBytes, std::string* pReason)
{
    UniqueFd file(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (file.Get() < 0) {
        if (errno != ENOENT)
            *pReason = strerror(errno);
        return false;
    }
    struct stat st;
    if (fstat(file.Get(), &st) != 0) {
        *pReason = strerror(errno);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        *pReason = "not a regular file";
        return false;
    }
    std::string tooLarge = std::string("larger than ") + MAX_REGISTRY_FILE_SIZE_TEXT;
    if (st.st_size > MAX_REGISTRY_FILE_SIZE) {
        *pReason = tooLarge;
        return false;
    }
    pBytes->reserve(static_cast<size_t>(st.st_size));
    char buffer[64 * 1024];
    for (;;) {
        ssize_t n = read(file.Get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            *pReason = strerror(errno);
            return false;
        }
        if (n == 0)
            return true;
        pBytes->append(buffer, static_cast<size_t>(n));
        if (pBytes->size() > static_cast<size_t>(MAX_REGISTRY_FILE_SIZE)) {
            *pReason = tooLarge;                    // it grew while being read
            return false;
        }
    }
}

bool WriteAll(int fd, const std::string& bytes)
{
    for (size_t nDone = 0; nDone < bytes.size();) {
        ssize_t n = write(fd, bytes.data() + nDone, bytes.size() - nDone);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        nDone += static_cast<size_t>(n);
    }
    return true;
}

std::string FolderOf(const std::string& path)
{
    size_t nSlash = path.rfind('/');
    return nSlash == std::string::npos ? "." : path.substr(0, nSlash);
}

std::string NameOf(const std::string& path)
{
    size_t nSlash = path.rfind('/');
    return nSlash == std::string::npos ? path : path.substr(nSlash + 1);
}

bool IsTemporaryName(const std::string& name, const std::string& registryName)
{
    std::string prefix = registryName + ".";
    if (name.size() != prefix.size() + TEMPORARY_RANDOM_SIZE || name.compare(0, prefix.size(), prefix) != 0)
        return false;
    for (size_t i = prefix.size(); i < name.size(); ++i) {
        if (!isalnum(static_cast<unsigned char>(name[i])))
            return false;
    }
    return true;
}

// The file the write-back replaces: the registry file, or the file its symbolic link leads to,
// so that the link stays a link. A link that leads nowhere is replaced itself.
std::string WrittenPath(const std::string& path)
{
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

// Removes the temporaries that write-backs killed before their rename left beside the file:
// all of them for an age of 0, else those older than nMinAgeSeconds. A file's time can be a
// little ahead of time(), which counts coarser, so the clock is read finely and an age of 0
// asks none.
void RemoveTemporaries(const std::string& writtenPath, time_t nMinAgeSeconds)
{
    DIR* pFolder = opendir(FolderOf(writtenPath).c_str());
    if (!pFolder)
        return;
    std::string registryName = NameOf(writtenPath);
    struct timespec now = {};
    clock_gettime(CLOCK_REALTIME, &now);
    while (const dirent* pEntry = readdir(pFolder)) {
        if (!IsTemporaryName(pEntry->d_name, registryName))
            continue;
        struct stat st;
        if (fstatat(dirfd(pFolder), pEntry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
            (nMinAgeSeconds == 0 || now.tv_sec - st.st_mtime >= nMinAgeSeconds))
            unlinkat(dirfd(pFolder), pEntry->d_name, 0);
    }
    closedir(pFolder);
}

// The file written back keeps the permissions its owner gave the one it replaces.
mode_t RegistryFileMode(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : NEW_REGISTRY_FILE_MODE;
}

// Writes the whole registry to a temporary file beside the file it replaces and renames it over
// that, so that the file is always either the old registry or the new one. False, with the
// host's reason, when it cannot be written; the file is then the old one.
bool Save(std::string* pReason)
{
    if (g_state.m_strPath.empty())
        return true;
    std::string bytes = FormatRegFile(g_state.m_tree, g_state.m_format);
    std::string written = WrittenPath(g_state.m_strPath);
    std::string temp = written + TEMPORARY_SUFFIX;
    int fd = mkostemp(&temp[0], O_CLOEXEC);
    if (fd < 0) {
        *pReason = strerror(errno);
        return false;
    }
    bool bWritten = WriteAll(fd, bytes) && fchmod(fd, RegistryFileMode(written)) == 0 && fsync(fd) == 0;
    int nErrno = errno;
    if (close(fd) != 0 && bWritten) {
        bWritten = false;
        nErrno = errno;
    }
    if (bWritten && rename(temp.c_str(), written.c_str()) != 0) {
        bWritten = false;
        nErrno = errno;
    }
    if (!bWritten) {
        unlink(temp.c_str());
        *pReason = strerror(nErrno);
        return false;
    }
    int fdFolder = open(FolderOf(written).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fdFolder >= 0) {
        fsync(fdFolder);
        close(fdFolder);
    }
    return true;
}

// The key behind a handle, a predefined root or an open key, and its path as named.
LONG BaseKey(HKEY hKey, RegistryKey** ppKey, std::u16string* pPath)
{
    if (RegistryKey* pRoot = g_state.m_tree.Root(hKey)) {
        *ppKey = pRoot;
        *pPath = pRoot->m_strName;
        return ERROR_SUCCESS;
    }
    auto it = g_state.m_handles.find(reinterpret_cast<uintptr_t>(hKey));
    if (it == g_state.m_handles.end())
        return ERROR_INVALID_HANDLE;
    if (!it->second.m_pKey)
        return ERROR_KEY_DELETED;
    *ppKey = it->second.m_pKey;
    *pPath = it->second.m_strPath;
    return ERROR_SUCCESS;
}

std::u16string Below(const std::u16string& path, LPCWSTR pszSubKey)
{
    if (!pszSubKey || !*pszSubKey)
        return path;
    if (path.empty())
        return pszSubKey;
    return path + u"\\" + pszSubKey;
}

// A fault set for the call fails it once the key is named, for the journal.
LONG DeleteKey(HKEY hKey, LPCWSTR lpSubKey, DWORD dwFault, std::u16string* pNamed)
{
    RegistryKey* pBase = nullptr;
    std::u16string basePath;
    LONG lResult = BaseKey(hKey, &pBase, &basePath);
    *pNamed = Below(basePath, lpSubKey);
    if (dwFault != ERROR_SUCCESS)
        return static_cast<LONG>(dwFault);
    if (lResult != ERROR_SUCCESS)
        return lResult;
    // The device cannot delete a root key, nor a key through its own handle.
    if (!lpSubKey || SplitKeyPath(lpSubKey).empty())
        return ERROR_INVALID_PARAMETER;
    RegistryKey* pKey = RegistryTree::Find(pBase, lpSubKey);
    if (!pKey)
        return ERROR_FILE_NOT_FOUND;

    RegistryKey* pParent = pKey->m_pParent;
    size_t nIndex = 0;
    std::unique_ptr<RegistryKey> pDetached = pParent->DetachSubKey(pKey, &nIndex);
    std::string reason;
    if (!Save(&reason)) {
        pParent->AttachSubKey(std::move(pDetached), nIndex);
        HostFaults::Note(g_state.m_strPath + ": cannot write back the registry: " + reason + "; the deletion of " +
                         Utf8(pKey->FullPath()) + " is lost");
        return ERROR_CANTWRITE;
    }
    for (auto& entry : g_state.m_handles) {
        if (entry.second.m_pKey && entry.second.m_pKey->IsWithin(pKey))
            entry.second.m_pKey = nullptr;
    }
    return ERROR_SUCCESS;
}

}  // namespace

namespace emu {

bool Registry::Load(const std::string& path, std::string* error)
{
    RegistryState state;
    state.m_strPath = path;
    std::string bytes;
    std::string readError;
    if (!path.empty() && !ReadRegistryFile(path, &bytes, &readError) && !readError.empty()) {
        if (error)
            *error = path + ": " + readError;
        return false;
    }
    int nLine = 0;
    std::string reason;
    if (!ParseRegFile(bytes, &state.m_tree, &state.m_format, &nLine, &reason)) {
        if (error)
            *error = path + ":" + std::to_string(nLine) + ": " + reason;
        return false;
    }
    Forget();
    g_state.m_tree = std::move(state.m_tree);
    g_state.m_format = state.m_format;
    g_state.m_strPath = path;
    if (!path.empty())
        RemoveTemporaries(WrittenPath(path), STALE_TEMPORARY_SECONDS);
    return true;
}

void Registry::RemoveLeftTemporaries()
{
    if (g_state.m_strPath.empty() || WrittenPath(g_state.m_strPath) != g_state.m_strPath)
        return;
    RemoveTemporaries(g_state.m_strPath, 0);
}

void Registry::Forget()
{
    g_state.m_handles.clear();
    g_state.m_tree = RegistryTree();
    g_state.m_format = RegFileFormat();
    g_state.m_strPath.clear();
}

bool Registry::SetValue(HKEY hRoot, const char16_t* pszKey, const char16_t* pszName,
                        const RegistryValue* pValue)
{
    RegistryKey* pRoot = g_state.m_tree.Root(hRoot);
    if (!pRoot || !pszKey)
        return false;
    RegistryKey* pKey = g_state.m_tree.Make(pRoot, pszKey);
    std::u16string name = pszName ? pszName : u"";
    if (pValue) {
        RegistryValue value = *pValue;
        value.m_strName = name;
        pKey->SetValue(value);
    } else {
        pKey->RemoveValue(name);
    }
    std::string reason;
    return Save(&reason);
}

bool Registry::KeyExists(HKEY hRoot, const char16_t* pszKey)
{
    RegistryKey* pRoot = g_state.m_tree.Root(hRoot);
    return pRoot && pszKey && RegistryTree::Find(pRoot, pszKey);
}

}  // namespace emu

LONG WINAPI RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD, REGSAM, PHKEY phkResult)
{
    if (!phkResult)
        return ERROR_INVALID_PARAMETER;
    *phkResult = nullptr;
    if (DWORD dwFault = DeviceFaults::Enter(DeviceCall::RegOpenKey, lpSubKey))
        return static_cast<LONG>(dwFault);
    RegistryKey* pBase = nullptr;
    std::u16string basePath;
    LONG lResult = BaseKey(hKey, &pBase, &basePath);
    if (lResult != ERROR_SUCCESS)
        return lResult;
    RegistryKey* pKey = lpSubKey ? RegistryTree::Find(pBase, lpSubKey) : pBase;
    if (!pKey)
        return ERROR_FILE_NOT_FOUND;

    uintptr_t nHandle = g_nNextKeyHandle;
    g_nNextKeyHandle += KEY_HANDLE_STEP;
    KeyHandle& handle = g_state.m_handles[nHandle];
    handle.m_pKey = pKey;
    handle.m_strPath = Below(basePath, lpSubKey);
    *phkResult = reinterpret_cast<HKEY>(nHandle);
    return ERROR_SUCCESS;
}

// The size is in bytes, a string's terminating zero included; with no buffer only the size is
// told, and a buffer too small gets nothing but the size it needs.
LONG WINAPI RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD, LPDWORD lpType, LPBYTE lpData,
                             LPDWORD lpcbData)
{
    if (DWORD dwFault = DeviceFaults::Enter(DeviceCall::RegQueryValue, lpValueName))
        return static_cast<LONG>(dwFault);
    RegistryKey* pKey = nullptr;
    std::u16string path;
    LONG lResult = BaseKey(hKey, &pKey, &path);
    if (lResult != ERROR_SUCCESS)
        return lResult;
    if (lpData && !lpcbData)
        return ERROR_INVALID_PARAMETER;
    const RegistryValue* pValue = pKey->FindValue(lpValueName ? lpValueName : u"");
    if (!pValue)
        return ERROR_FILE_NOT_FOUND;

    if (lpType)
        *lpType = pValue->m_dwType;
    DWORD cbValue = static_cast<DWORD>(pValue->m_bytes.size());
    if (!lpcbData)
        return ERROR_SUCCESS;
    DWORD cbBuffer = *lpcbData;
    *lpcbData = cbValue;
    if (!lpData)
        return ERROR_SUCCESS;
    if (cbBuffer < cbValue)
        return ERROR_MORE_DATA;
    memcpy(lpData, pValue->m_bytes.data(), cbValue);
    return ERROR_SUCCESS;
}

// Deletes the key with every key below it, as the device does, and journals the attempt.
LONG WINAPI RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey)
{
    DWORD dwFault = DeviceFaults::Enter(DeviceCall::RegDeleteKey, lpSubKey);
    std::u16string named;
    LONG lResult = DeleteKey(hKey, lpSubKey, dwFault, &named);
    DeviceJournal::Write(observe::RegistryDelete(Utf8(named), lResult == ERROR_SUCCESS));
    return lResult;
}

LONG WINAPI RegCloseKey(HKEY hKey)
{
    if (DWORD dwFault = DeviceFaults::Enter(DeviceCall::RegCloseKey))
        return static_cast<LONG>(dwFault);
    if (g_state.m_tree.Root(hKey))
        return ERROR_SUCCESS;
    if (g_state.m_handles.erase(reinterpret_cast<uintptr_t>(hKey)) == 0)
        return ERROR_INVALID_HANDLE;
    return ERROR_SUCCESS;
}
