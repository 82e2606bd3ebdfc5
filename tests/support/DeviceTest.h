// A temporary emulated device for each test: a fresh device folder, the virtual clock, an empty
// journal, the default modules and a restart that returns instead of ending the test program.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/winapi.h"
#include "support/TempFolder.h"

class DeviceTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Text of registry.reg written before the device is opened; empty: no registry file.
    virtual std::string RegistryText() const { return {}; }

    // The device folder (holding fs/ and registry.reg).
    const std::string& DeviceDir() const { return m_strDir; }

    // Device paths here are UTF-8 with backslashes or slashes, taken from the root with or
    // without a leading separator, and spelled exactly as on the host: "\\SDMMC\\QAVApp.msk".
    std::string HostPath(const std::string& devicePath) const;

    // Writes a host file at a device path, making its folders as needed.
    void WriteHostFile(const std::string& devicePath, const std::string& bytes,
                       bool bReadOnly = false) const;
    // Makes a host folder at a device path, with its parents.
    void MakeHostFolder(const std::string& devicePath) const;
    bool HostExists(const std::string& devicePath) const;
    // The host file's bytes; empty when it cannot be read.
    std::string ReadHostFile(const std::string& devicePath) const;
    // The names in a host folder, sorted by byte value; empty when it is not there.
    std::vector<std::string> ListHostFolder(const std::string& devicePath) const;

    // The journal lines written since SetUp.
    std::vector<std::string> JournalLines() const;
    // Only the lines of one event, e.g. "restart".
    std::vector<std::string> JournalEvents(const std::string& event) const;

    // The registry file as it is now on the host; empty when it is not there.
    std::string RegistryFileText() const;

    // Closes and reopens the device on the same folder, as a new run of the program would.
    bool ReopenDevice(std::string* error = nullptr) const;

private:
    TempFolder m_folder{"msk-device"};
    std::string m_strDir;
};

// UTF-16 from UTF-8 and back, for building device paths in tests.
std::u16string U16(const std::string& text);
std::string U8(const std::u16string& text);
