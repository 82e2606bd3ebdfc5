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
    // The bytes before offset will not be overwritten.
    virtual void Settle(uint64_t) {}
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

class TrailingDigest;

// Appends to an open file through a buffer, so that many small records cost few writes; tells
// pDigest, when given, what is in the file and final. Throws msk::Failure when the file cannot be
// written.
class FileSink : public PackageSink {
public:
    FileSink(int fd, std::string name, TrailingDigest* pDigest = nullptr);
    void Append(const std::string& bytes) override;
    void Overwrite(uint64_t offset, const std::string& bytes) override;
    void Settle(uint64_t offset) override;
    void Flush() override;

private:
    int m_fd;
    std::string m_name;
    TrailingDigest* m_pDigest;
    std::vector<char> m_buffer;
    uint64_t m_flushed = 0;         // bytes already in the file
    uint64_t m_settled = 0;         // bytes that will not be overwritten

    void TellDigest();

    void WriteAt(uint64_t offset, const char* data, size_t size);
};

}  // namespace msk
