// A file that appears under its name only when it is complete. "-" is standard output: the file is
// a temporary one then, copied there once complete.
//
// On Linux it is written as a file without a name in the same folder (O_TMPFILE), which even a
// kill leaves nowhere, and linked in at the end; where the file system has no such files, as a
// hidden temporary file renamed at the end and removed on every other way out, an interrupt
// included. The file is locked while it is written, so that a temporary a kill left (the named
// one, or the unnamed one once linked in) tells it is no one's: the next output to the same path
// removes it.
//
// On Windows it is written under a temporary name beside it (".NAME.XXXXXX") and moved
// into place at the end (MoveFileExW, replacing the old file); it is removed on every other way
// out, Ctrl+C included. A temporary that no program has open is no one's (a killed run's): the
// next output to the same path removes it.
#pragma once

#include <string>

namespace msk {

class OutputFile {
public:
    // Throws msk::Failure when path exists as anything but a regular file.
    static void CheckReplaceable(const std::string& path);

    // Throws msk::Failure when the temporary file cannot be created.
    explicit OutputFile(const std::string& path);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    int Descriptor() const { return m_fd; }
    const std::string& Path() const { return m_path; }
    // Closes the file and gives it its name. Throws msk::Failure when it cannot.
    void Commit();

private:
    std::string m_path;
    std::string m_temporaryPath;    // empty for a file without a name
    int m_fd = -1;
    bool m_bStandardOutput = false;

    void Discard();
};

}  // namespace msk
