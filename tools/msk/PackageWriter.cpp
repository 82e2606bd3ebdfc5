#include "msk/PackageWriter.h"

#include <algorithm>

#include "msk/BlockPipeline.h"
#include "msk/Failure.h"
#include "host/Text.h"

namespace msk {

namespace {
const std::u16string APP_FOLDER = u"APP\\";
}

bool IsAppFile(const std::u16string& path, bool folder)
{
    return !folder && path.size() > APP_FOLDER.size() &&
           host::EqualNoCase(path.substr(0, APP_FOLDER.size()), APP_FOLDER);
}

uint32_t CountAppFiles(const std::vector<EntrySource>& entries)
{
    return uint32_t(std::count_if(entries.begin(), entries.end(), [](const EntrySource& entry) {
        return IsAppFile(entry.path, entry.folder);
    }));
}

std::string BuildPackage(const std::vector<EntrySource>& entries, uint32_t fileCount,
                         const WriteOptions& options)
{
    MemorySink sink;
    PackageStream stream(sink, fileCount, options);
    for (const EntrySource& source : entries) {
        EntryRecord entry = source;
        entry.size = source.folder ? 0 : source.data.size();
        stream.AddEntry(entry);
        if (!source.folder)
            stream.AddContents(source.data.data(), source.data.size());
    }
    stream.Finish();
    return sink.Bytes();
}

PackageStream::PackageStream(PackageSink& sink, uint32_t fileCount, const WriteOptions& options)
    : m_sink(sink),
      m_pipeline(std::make_unique<BlockPipeline>(std::max(options.jobs, 1), options.level,
                                                 [this](PipelineItem& item) { Deliver(item); }, options.pool))
{
    Put(EncodeHeader(LINK_END, fileCount));
}

PackageStream::~PackageStream() = default;

void PackageStream::AddEntry(const EntryRecord& entry)
{
    if (m_contentsLeft > 0)
        throw Failure(EXIT_USAGE, host::Utf8(m_filePath) + ": contents incomplete");
    if (!entry.folder && entry.size >= FILE_SIZE_LIMIT)
        throw Failure(EXIT_USAGE, host::Utf8(entry.path) + ": a file of 4 GiB or more cannot be packed");
    std::unique_ptr<PipelineItem> item = m_pipeline->NewItem();
    item->record = true;
    item->entry = entry;
    m_pipeline->Submit(std::move(item));
    m_filePath = entry.path;
    if (entry.folder)
        return;
    m_contentsLeft = entry.size;
    if (m_contentsLeft == 0)
        SubmitRun(true);
}

void PackageStream::AddHostFile(const EntryRecord& entry, const std::string& hostPath)
{
    AddEntry(entry);
    // Every run is read against what the file is now; one that cannot be looked at fails its read.
    // A file of one run the worker stamps itself, so that many small files use the cores.
    bool oneRun = m_contentsLeft <= RUN_SIZE;
    host::FileStamp stamp = oneRun ? host::FileStamp() : host::StampAt(hostPath);
    for (uint64_t offset = 0; m_contentsLeft > 0; offset += RUN_SIZE) {
        std::unique_ptr<PipelineItem> item = m_pipeline->NewItem();
        item->hostPath = hostPath;
        item->hostStamp = stamp;
        item->stampFirst = oneRun;
        item->hostOffset = offset;
        item->hostLength = size_t(std::min<uint64_t>(RUN_SIZE, m_contentsLeft));
        m_contentsLeft -= item->hostLength;
        // A run that ends exactly with the file also takes its empty last block.
        item->endsFile = m_contentsLeft == 0;
        m_pipeline->Submit(std::move(item));
    }
}

void PackageStream::AddContents(const char* data, size_t size)
{
    if (size > m_contentsLeft)
        throw Failure(EXIT_USAGE, host::Utf8(m_filePath) + ": more contents than the entry's size");
    // An empty file's only block went out with its record.
    if (size == 0)
        return;
    while (size > 0) {
        size_t piece = std::min(size, RUN_SIZE - m_run.size());
        m_run.append(data, piece);
        data += piece;
        size -= piece;
        m_contentsLeft -= piece;
        // A full run that also ends the file waits, so that the file's last block goes with it.
        if (m_run.size() == RUN_SIZE && m_contentsLeft > 0)
            SubmitRun(false);
    }
    if (m_contentsLeft == 0)
        SubmitRun(true);
}

void PackageStream::Finish()
{
    if (m_contentsLeft > 0)
        throw Failure(EXIT_USAGE, host::Utf8(m_filePath) + ": the last file's contents are incomplete");
    m_pipeline->Drain();
    m_sink.Settle(m_offset);
    m_sink.Flush();
}

// The last block of a file is shorter than BLOCK_SIZE, even empty, so that it ends the file.
void PackageStream::SubmitRun(bool endsFile)
{
    std::unique_ptr<PipelineItem> item = m_pipeline->NewItem();
    item->data.swap(m_run);
    item->endsFile = endsFile;
    m_pipeline->Submit(std::move(item));
    m_run.clear();
}

// A record's links name its neighbours; the next one's place is known only once this record's
// blocks are written, so lNext starts as LINK_END and is patched when the next record arrives.
void PackageStream::Deliver(PipelineItem& item)
{
    if (!item.record) {
        auto where = [&] { return item.hostPath.empty() ? host::Utf8(m_deliveredPath) : item.hostPath; };
        if (item.outOfMemory)
            throw Failure(EXIT_USAGE, where() + ": " + NOT_ENOUGH_MEMORY);
        if (!item.error.empty())
            throw Failure(EXIT_USAGE, where() + ": " + item.error);
        Put(item.encoded);
        m_decoded += item.data.size();
        if (m_progress)
            m_progress(m_decoded);
        return;
    }
    m_deliveredPath = item.entry.path;
    LONG lSelf = LONG(m_offset);
    RecordLinks links{m_lPrevRecord, lSelf, LINK_END};
    if (!EncodeEntry(links, item.entry, m_record))
        throw Failure(EXIT_USAGE, host::Utf8(m_deliveredPath) + ": path longer than " +
                                      std::to_string(PATH_UNITS - 1) + " code units");
    Put(m_record);
    m_sink.Overwrite(uint64_t(m_lPrevRecord) + LINK_NEXT_POSITION, EncodeLink(lSelf));
    // Only this record's link to the next is still to be patched.
    m_sink.Settle(uint64_t(lSelf) + LINK_NEXT_POSITION);
    m_lPrevRecord = lSelf;
    if (m_entryWritten)
        m_entryWritten(item.entry);
}

void PackageStream::Put(const std::string& bytes)
{
    if (m_offset + bytes.size() >= PACKAGE_SIZE_LIMIT)
        throw Failure(EXIT_USAGE, host::Utf8(m_deliveredPath) + ": the package would reach 2 GiB");
    m_sink.Append(bytes);
    m_offset += bytes.size();
}

}  // namespace msk
