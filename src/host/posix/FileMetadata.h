// Attributes and times of device files, kept on the host.
//
// FILE_ATTRIBUTE_DIRECTORY comes from the host type. A file is read-only when it has no write
// permission bit, so that host tools see it as read-only too. Every other bit, and the read-only
// bit of a folder, is kept in the extended attribute user.ce.attributes: a folder stays
// writable on the host, since on the device a read-only folder still takes new files and can be
// deleted. A file that has never had attributes stored (one the host put there, or a new one
// given no other bit) reports FILE_ATTRIBUTE_ARCHIVE, as a new file on the device does; a node
// with no bit at all reports FILE_ATTRIBUTE_NORMAL. The creation time is kept in
// user.ce.creation (the last write time stands in when there is none); last write and last
// access are the host's mtime and atime.
#pragma once

#include <sys/stat.h>

#include <string>

#include "platform/winapi.h"

namespace host {

// Where metadata is read: a descriptor of the node itself (opened for reading, since the host
// takes no extended attributes through O_PATH); a host name in a folder, where the host reads
// them by name (see ReadsByName); or else the host path of a node in a tree a host tool scans.
// A name or a path is never followed when it is a link. Neither reads as a node with nothing
// stored. The emulator writes through descriptors only.
struct MetadataTarget {
    int m_fd = -1;
    int m_folderFd = -1;          // with m_strPath, a name in that folder
    std::string m_strPath;
};

MetadataTarget DescriptorTarget(int fd);
MetadataTarget NameTarget(int folderFd, const std::string& hostName);
// Whether the host reads extended attributes by a name in a folder without opening the node
// (Linux 6.13 on); where it does not, a name's are read through a descriptor. Tests run each way.
bool ReadsByName();
void UseReadsByName(bool bUse);
FILETIME FileTimeOf(const struct timespec& ts);
struct timespec TimespecOf(const FILETIME& ft);
FILETIME FileTimeNow();

bool IsReadOnlyFile(const struct stat& st);

DWORD ReadAttributes(const MetadataTarget& target, const struct stat& st);
// Whether a file reports these attributes with nothing stored and its mode as it is.
bool NeedsNothingStored(DWORD dwAttributes, const struct stat& st);
// Applies every bit but FILE_ATTRIBUTE_DIRECTORY and FILE_ATTRIBUTE_NORMAL.
bool WriteAttributes(int fd, const struct stat& st, DWORD dwAttributes);

FILETIME ReadCreationTime(const MetadataTarget& target, const struct stat& st);
bool WriteCreationTime(int fd, const FILETIME& ft);

// Fills a search result for one node.
void FillFindData(const MetadataTarget& target, const struct stat& st, const std::u16string& name,
                  WIN32_FIND_DATAW* pData);

// Gives the file behind toFd the attributes and creation time stored for the one behind fromFd.
bool CopyStoredMetadata(int fromFd, int toFd);

}  // namespace host
