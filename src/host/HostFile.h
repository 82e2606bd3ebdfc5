// Host files by their C library descriptors, as both hosts have them (on Windows, a descriptor
// over a handle the C library holds). Failures set errno, as the POSIX calls do, so that a
// message tells the same reason on either host.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

namespace host {

// What joins a folder's path and a name in it: "/" on both hosts (Windows takes it for a
// backslash), so that the messages that name a tree's files are the same on both.
extern const char PATH_SEPARATOR[];

// Reads or writes at offset: the count of bytes, or -1 with errno set. Threads may read one
// descriptor at once.
long long ReadAt(int fd, void* buffer, size_t size, uint64_t offset);
long long WriteAt(int fd, const void* buffer, size_t size, uint64_t offset);

// The file's size in bytes; false with errno set when it cannot be told.
bool SizeOf(int fd, uint64_t* pSize);

// A new descriptor of the same open file, not inherited by the programs this one starts; -1 with
// errno set when there is none.
int Duplicate(int fd);
// Whether fd is a regular file (on Windows, one that can be opened again); false with errno set
// when that cannot be told.
bool IsRegular(int fd, bool* pRegular);
// Whether fd is a terminal (Windows: a console; its NUL device, which the C library's isatty
// takes for one, is none).
bool IsTerminal(int fd);

// The folder for temporary files: $TMPDIR or /tmp (Windows: its own, GetTempPathW).
std::string TemporaryFolder();
// A temporary file in folder that nothing names once this program has it, nor after it ends however
// it ends (on Windows, one deleted when it is closed), open for reading and writing; -1 with
// errno set when it cannot be created.
int OpenTemporaryFile(const std::string& folder);

// What a path names, links followed: Missing, with errno set, when it cannot be looked at.
enum class PathKind { Missing, Folder, File };     // File: anything but a folder
PathKind KindAt(const std::string& path);
// Which file a path names, links followed, so that one file's two names are told the same; all
// zero when it names none.
struct FileId {
    uint64_t volume = 0;
    uint64_t index = 0;
    bool operator==(const FileId& other) const { return volume == other.volume && index == other.index; }
};
FileId FileIdAt(const std::string& path);
// What tells a file changed: its size, its last write and the last change of its metadata, in
// the host's own units; equal stamps are the same state as far as the host can tell.
struct FileStamp {
    uint64_t size = 0;
    int64_t modified = 0;
    int64_t changed = 0;
    bool operator==(const FileStamp& other) const
    {
        return size == other.size && modified == other.modified && changed == other.changed;
    }
};
// The stamp of the open file; false with errno set when it cannot be had.
bool StampOf(int fd, FileStamp* pStamp);
// The stamp of what path names, a link itself rather than what it names; all zero when it names
// nothing.
FileStamp StampAt(const std::string& path);

// Removes the file at path; false with errno set when it cannot.
bool RemoveFile(const std::string& path);

// A path that opens the very file fd holds, whatever has taken its name since where the host
// can tell (Linux: /proc/self/fd/N; Windows: the file's final path).
std::string DescriptorPath(int fd);

// A descriptor of the file behind fd, opened anew for reading so that it shares neither position
// nor lock with fd: on Linux in the top slot that the host's limit and below leave, away from the
// slots a program fills from the bottom; -1 when that slot is taken or the file cannot be opened
// so. The slot it is opened in first is free again at once.
int ReopenHigh(int fd, int below);

// The cores this process may run on: a CPU set (taskset, a container's limit, an affinity mask)
// counts, not the machine's.
int UsableCores();

}  // namespace host
