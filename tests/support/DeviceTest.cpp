#include "support/DeviceTest.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/emulator/device/Device.h"
#include "platform/emulator/device/DeviceClock.h"
#include "platform/emulator/device/DeviceFaults.h"
#include "platform/emulator/device/DeviceJournal.h"
#include "platform/emulator/device/TextCodec.h"

namespace fs = std::filesystem;

namespace {

std::string WithSlashes(const std::string& devicePath)
{
    std::string path = devicePath;
    std::replace(path.begin(), path.end(), '\\', '/');
    size_t start = path.find_first_not_of('/');
    return start == std::string::npos ? std::string() : path.substr(start);
}

}  // namespace

std::u16string U16(const std::string& text)
{
    return emu::Utf16(text);
}

std::string U8(const std::u16string& text)
{
    return emu::Utf8(text);
}

void DeviceTest::SetUp()
{
    m_strDir = m_folder.Path();
    ASSERT_FALSE(m_strDir.empty()) << "cannot make a temporary device folder";
    emu::DeviceClock::UseVirtual();
    emu::DeviceJournal::Clear();
    emu::Device::ResetModules();
    // A restart ends the program on the device; in a test it only shows in the journal.
    emu::Device::SetRestartHandler([] {});

    std::string text = RegistryText();
    if (!text.empty())
        std::ofstream(m_strDir + "/registry.reg", std::ios::binary) << text;
    std::string error;
    ASSERT_TRUE(emu::Device::Open(m_strDir, &error)) << error;
}

void DeviceTest::TearDown()
{
    emu::Device::Close();
    emu::DeviceFaults::Reset();
    emu::DeviceFaults::SetCallSpy(nullptr);
    emu::Device::SetRestartHandler(nullptr);
    emu::Device::ResetModules();
}

std::string DeviceTest::HostPath(const std::string& devicePath) const
{
    std::string relative = WithSlashes(devicePath);
    return relative.empty() ? m_strDir + "/fs" : m_strDir + "/fs/" + relative;
}

void DeviceTest::WriteHostFile(const std::string& devicePath, const std::string& bytes,
                               bool bReadOnly) const
{
    fs::path path = HostPath(devicePath);
    fs::create_directories(path.parent_path());
    if (fs::exists(path))
        fs::permissions(path, fs::perms::owner_write, fs::perm_options::add);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    if (bReadOnly)
        chmod(path.c_str(), 0444);
}

void DeviceTest::MakeHostFolder(const std::string& devicePath) const
{
    fs::create_directories(HostPath(devicePath));
}

bool DeviceTest::HostExists(const std::string& devicePath) const
{
    struct stat st;
    return lstat(HostPath(devicePath).c_str(), &st) == 0;
}

// Reads without moving the file's last access time, so that a test can look at the contents
// and then at the times.
std::string DeviceTest::ReadHostFile(const std::string& devicePath) const
{
    std::string path = HostPath(devicePath);
    int fd = open(path.c_str(), O_RDONLY | O_NOATIME | O_CLOEXEC);
    if (fd < 0)
        fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    std::string bytes;
    char buffer[64 * 1024];
    ssize_t n;
    while (fd >= 0 && (n = read(fd, buffer, sizeof buffer)) > 0)
        bytes.append(buffer, static_cast<size_t>(n));
    if (fd >= 0)
        close(fd);
    return bytes;
}

std::vector<std::string> DeviceTest::ListHostFolder(const std::string& devicePath) const
{
    std::vector<std::string> names;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(HostPath(devicePath), error))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> DeviceTest::JournalLines() const
{
    return emu::DeviceJournal::Lines();
}

std::vector<std::string> DeviceTest::JournalEvents(const std::string& event) const
{
    std::string prefix = "{\"event\":\"" + event + "\",";
    std::vector<std::string> lines;
    for (const std::string& line : emu::DeviceJournal::Lines()) {
        if (line.compare(0, prefix.size(), prefix) == 0)
            lines.push_back(line);
    }
    return lines;
}

std::string DeviceTest::RegistryFileText() const
{
    std::ifstream in(m_strDir + "/registry.reg", std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

bool DeviceTest::ReopenDevice(std::string* error) const
{
    emu::Device::Close();
    return emu::Device::Open(m_strDir, error);
}
