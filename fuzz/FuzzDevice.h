// The temporary device that the fuzz targets share for a whole run: a host folder DIR whose
// DIR/fs is the device file system, with the package under test at \card\p.msk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz {

const char16_t* const PACKAGE_PATH = u"\\card\\p.msk";

class FuzzDevice {
public:
    // Made at first use below $TMPDIR; its folder is removed when the program exits normally.
    static FuzzDevice& Get();

    const std::string& Dir() const { return m_dir; }
    const std::string& Fs() const { return m_fs; }

    // Replaces the package file with these bytes.
    void WritePackage(const uint8_t* data, size_t size) const;

    // The names in a host folder, sorted.
    static std::string Listing(const std::string& hostFolder);
    // Removes a host tree, read-only members included.
    static void RemoveTree(const std::string& hostPath);

private:
    FuzzDevice();

    std::string m_dir;
    std::string m_fs;
};

}  // namespace fuzz
