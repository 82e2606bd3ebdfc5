#include "platform/emulator/files/HandleTable.h"

#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <map>

#include "platform/emulator/files/FileSystemMetadata.h"

namespace emu {

namespace {

const uintptr_t FIRST_HANDLE = 0x100;
const uintptr_t HANDLE_STEP = 4;

uintptr_t g_nNextHandle = FIRST_HANDLE;
std::map<uintptr_t, std::unique_ptr<FileObject>> g_files;
std::map<uintptr_t, std::unique_ptr<FindObject>> g_finds;
std::function<void(const std::u16string&, int)> g_openSpy;

HANDLE NewHandle()
{
    uintptr_t nHandle = g_nNextHandle;
    g_nNextHandle += HANDLE_STEP;
    return reinterpret_cast<HANDLE>(nHandle);
}

uintptr_t Key(HANDLE h)
{
    return reinterpret_cast<uintptr_t>(h);
}

template <typename T>
T* Lookup(std::map<uintptr_t, std::unique_ptr<T>>& table, HANDLE h)
{
    auto it = table.find(Key(h));
    return it == table.end() ? nullptr : it->second.get();
}

}  // namespace

// The times set through the handle go back on last, over whatever its reads and writes moved.
FileObject::~FileObject()
{
    if (m_fd < 0)
        return;
    StorePendingCreation();
    if (m_bTimesSet)
        futimens(m_fd, m_setTimes);
    close(m_fd);
}

void FileObject::StorePendingCreation()
{
    if (!m_bCreationPending)
        return;
    m_bCreationPending = false;
    WriteCreationTime(m_fd, m_ftCreation);
}

HANDLE HandleTable::AddFile(std::unique_ptr<FileObject> pFile)
{
    HANDLE h = NewHandle();
    g_files[Key(h)] = std::move(pFile);
    return h;
}

HANDLE HandleTable::AddFind(std::unique_ptr<FindObject> pFind)
{
    HANDLE h = NewHandle();
    g_finds[Key(h)] = std::move(pFind);
    return h;
}

FileObject* HandleTable::File(HANDLE h)
{
    return Lookup(g_files, h);
}

FindObject* HandleTable::Find(HANDLE h)
{
    return Lookup(g_finds, h);
}

bool HandleTable::CloseFile(HANDLE h)
{
    return g_files.erase(Key(h)) != 0;
}

bool HandleTable::CloseFind(HANDLE h)
{
    return g_finds.erase(Key(h)) != 0;
}

void HandleTable::CloseAll()
{
    g_files.clear();
    g_finds.clear();
}

void HandleTable::SetOpenSpy(std::function<void(const std::u16string& path, int hostFd)> spy)
{
    g_openSpy = std::move(spy);
}

HANDLE HandleTable::Opened(const char16_t* pszPath, HANDLE h)
{
    FileObject* pFile = File(h);
    if (g_openSpy && pFile)
        g_openSpy(pszPath, pFile->m_fd);
    return h;
}

bool HandleTable::SharingAllows(dev_t device, ino_t inode, bool bRead, bool bWrite, DWORD dwShareMode)
{
    for (const auto& entry : g_files) {
        const FileObject& open = *entry.second;
        if (open.m_device != device || open.m_inode != inode)
            continue;
        if ((bRead && !(open.m_dwShareMode & FILE_SHARE_READ)) ||
            (bWrite && !(open.m_dwShareMode & FILE_SHARE_WRITE)) ||
            (open.m_bRead && !(dwShareMode & FILE_SHARE_READ)) ||
            (open.m_bWrite && !(dwShareMode & FILE_SHARE_WRITE)))
            return false;
    }
    return true;
}

bool HandleTable::IsOpen(dev_t device, ino_t inode)
{
    for (const auto& entry : g_files) {
        if (entry.second->m_device == device && entry.second->m_inode == inode)
            return true;
    }
    return false;
}

bool HandleTable::LockAcrossProcesses(int fd, dev_t device, ino_t inode, bool bExclusive)
{
    if (IsOpen(device, inode))
        return true;
    int nResult;
    do {
        nResult = flock(fd, (bExclusive ? LOCK_EX : LOCK_SH) | LOCK_NB);
    } while (nResult != 0 && errno == EINTR);
    return nResult == 0 || errno != EWOULDBLOCK;
}

}  // namespace emu
