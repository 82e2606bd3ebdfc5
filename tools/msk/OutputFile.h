// A file that appears under its name only when it is complete: written as a temporary file in
// the same folder and renamed at the end, removed on every other way out, an interrupt included.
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
    std::string m_temporaryPath;
    int m_fd = -1;

    void Discard();
};

}  // namespace msk
