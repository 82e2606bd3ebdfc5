// Where the writer puts a package's bytes: appended in order, with links patched afterwards.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace msk {

class PackageSink {
public:
    virtual ~PackageSink() = default;
    virtual void Append(const std::string& bytes) = 0;
    // Replaces bytes already appended (a link that had to wait for the next record).
    virtual void Overwrite(uint64_t offset, const std::string& bytes) = 0;
    virtual void Flush() {}
};

class MemorySink : public PackageSink {
public:
    void Append(const std::string& bytes) override { m_bytes += bytes; }
    void Overwrite(uint64_t offset, const std::string& bytes) override
    {
        m_bytes.replace(offset, bytes.size(), bytes);
    }
    const std::string& Bytes() const { return m_bytes; }

private:
    std::string m_bytes;
};

// Appends to an open file through a buffer, so that many small records cost few writes.
// Throws msk::Failure when the file cannot be written.
class FileSink : public PackageSink {
public:
    FileSink(int fd, std::string name);
    void Append(const std::string& bytes) override;
    void Overwrite(uint64_t offset, const std::string& bytes) override;
    void Flush() override;

private:
    int m_fd;
    std::string m_name;
    std::vector<char> m_buffer;
    uint64_t m_flushed = 0;         // bytes already in the file

    void WriteAt(uint64_t offset, const char* data, size_t size);
};

}  // namespace msk
