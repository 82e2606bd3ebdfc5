// The package writer (the device has none): lays out entries in chain order behind the magic
// and the header, each file's contents as zlib blocks of BLOCK_SIZE decoded bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/WorkerPool.h"
#include "msk/PackageSink.h"
#include "msk/BlockEncoder.h"
#include "msk/RecordEncoding.h"

namespace msk {

// An entry with its contents in memory; its size is that of data.
struct EntrySource : EntryRecord {
    std::string data;               // a file's contents
};

struct WriteOptions {
    int level = BlockEncoder::DEFAULT_LEVEL;
    int jobs = 1;                   // compression threads
    host::WorkerPool* pool = nullptr;   // threads to compress on; when none, jobs threads of its own
};

// The number of file entries whose first path component is APP, as a header counts them.
uint32_t CountAppFiles(const std::vector<EntrySource>& entries);
bool IsAppFile(const std::u16string& path, bool folder);

// The whole package image for entries in the given order, with dwFileCount = fileCount.
std::string BuildPackage(const std::vector<EntrySource>& entries, uint32_t fileCount,
                         const WriteOptions& options = WriteOptions());

class BlockPipeline;
struct PipelineItem;

// Writes a package as its entries arrive: a record, then for a file its contents, which are cut
// into blocks and compressed ahead on the option's threads. Nothing but the runs in flight is
// held. Throws msk::Failure when the package cannot be written or a host file cannot be read.
class PackageStream {
public:
    PackageStream(PackageSink& sink, uint32_t fileCount, const WriteOptions& options);
    ~PackageStream();

    // A folder, or a file whose entry.size bytes follow through AddContents.
    void AddEntry(const EntryRecord& entry);
    void AddContents(const char* data, size_t size);
    // A file whose contents the worker threads read from a host file.
    void AddHostFile(const EntryRecord& entry, const std::string& hostPath);
    // Told the decoded bytes written so far, for a progress bar.
    void OnProgress(std::function<void(uint64_t)> progress) { m_progress = std::move(progress); }
    // Told each entry once its record is written, for a listing of what is packed.
    void OnEntry(std::function<void(const EntryRecord&)> entry) { m_entryWritten = std::move(entry); }
    // Writes what is still in flight; the package is complete when it returns.
    void Finish();

private:
    PackageSink& m_sink;
    std::unique_ptr<BlockPipeline> m_pipeline;
    std::string m_run;              // decoded contents not yet handed to the pipeline
    uint64_t m_contentsLeft = 0;    // bytes the current file still expects
    uint64_t m_offset = 0;          // bytes delivered to the sink
    uint64_t m_decoded = 0;         // decoded bytes delivered
    std::function<void(uint64_t)> m_progress;
    std::function<void(const EntryRecord&)> m_entryWritten;
    LONG m_lPrevRecord = HEADER_OFFSET;
    std::u16string m_filePath;      // of the entry last added, for messages
    std::u16string m_deliveredPath; // of the entry last written, for messages
    std::string m_record;           // the last record encoded, its room kept

    void SubmitRun(bool endsFile);
    void Deliver(PipelineItem& item);
    void Put(const std::string& bytes);
};

}  // namespace msk
