// A file that appears under its name only when it is complete. It is written as a file without a
// name in the same folder (O_TMPFILE), which even a kill leaves nowhere, and linked in at the end;
// where the file system has no such files, as a hidden temporary file renamed at the end and
// removed on every other way out, an interrupt included. "-" is standard output: the file is a
// temporary one then, copied there once complete. The file is locked while it is written, so that
// a temporary a kill left (the named one, or the unnamed one once linked in) tells it is no
// one's: the next output to the same path removes it.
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

    bool OpenUnnamed();
    void OpenNamed();
    void LinkUnnamed();
    void Discard();
};

}  // namespace msk
