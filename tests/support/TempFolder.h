// A fresh folder for one test, removed with all it holds, read-only parts included, when the
// object goes. It lies in the test program's own folder below $TMPDIR (or /tmp), which goes when
// the program exits, and which the next test program removes when this one could not: killed,
// or ended by a device restart inside a test.
#pragma once

#include <string>

class TempFolder {
public:
    explicit TempFolder(const std::string& prefix);
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // Empty when the folder could not be made.
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};
