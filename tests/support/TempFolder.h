// A fresh folder below $TMPDIR (or /tmp) for one test, removed with all it holds, read-only
// parts included, when the object goes.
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
