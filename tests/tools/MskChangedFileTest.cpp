// A file rewritten while msk create reads it, at the same size: its runs would mix the old
// contents with the new ones, so the run fails naming it, as one that grew or shrank does.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <string>

#include "msk/BlockPipeline.h"
#include "msk/PackageSink.h"
#include "msk/RecordEncoding.h"
#include "support/HostFilePacking.h"
#include "support/TempFolder.h"

namespace {

// Runs a change when the writer hands over the file's first run (after the header and the
// record): by then the runs beyond the writer's window have not been read yet.
class ChangingSink : public msk::MemorySink {
public:
    explicit ChangingSink(std::function<void()> change) : m_change(std::move(change)) {}
    void Append(const std::string& bytes) override
    {
        if (++m_nAppends == FIRST_RUN_APPEND)
            m_change();
        MemorySink::Append(bytes);
    }

private:
    static const int FIRST_RUN_APPEND = 3;
    std::function<void()> m_change;
    int m_nAppends = 0;
};

struct ChangeCase {
    const char* name;
    bool bContents;             // new bytes at the same size
    long nMtimeShift;           // seconds the last write time moves; 0: it is put back as it was
};

class MskChangedFileTest : public testing::TestWithParam<ChangeCase> {};

TEST_P(MskChangedFileTest, FailsTheRunNamingTheFile)
{
    TempFolder folder("msk-changed");
    ASSERT_FALSE(folder.Path().empty());
    std::string path = folder.Path() + "/big.bin";
    const size_t nSize = 12 * msk::RUN_SIZE;
    std::ofstream(path, std::ios::binary) << std::string(nSize, 'a');
    struct stat before;
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    // The change comes a second later than the file's making, as a real rewrite would.
    struct timespec times[2] = {before.st_atim, before.st_mtim};
    times[1].tv_sec -= 10;
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    ASSERT_EQ(stat(path.c_str(), &before), 0);

    const ChangeCase& row = GetParam();
    ChangingSink sink([&] {
        if (row.bContents) {
            int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
            ASSERT_EQ(pwrite(fd, "b", 1, off_t(nSize - 1)), 1);
            close(fd);
        }
        struct timespec moved[2] = {before.st_atim, before.st_mtim};
        moved[1].tv_sec += row.nMtimeShift;
        utimensat(AT_FDCWD, path.c_str(), moved, 0);
    });
    msk::EntryRecord record;
    record.path = u"APP\\big.bin";
    record.size = nSize;
    EXPECT_EQ(PackingFailure(sink, record, path),
              path + ": the file changed while it was packed (its size or times are not those it had)");
}

INSTANTIATE_TEST_SUITE_P(Changes, MskChangedFileTest, testing::Values(
    ChangeCase{"RewrittenAtTheSameSize", true, 10},
    ChangeCase{"RewrittenWithItsTimePutBack", true, 0},
    ChangeCase{"TouchedOnly", false, 10}),
    [](const testing::TestParamInfo<ChangeCase>& info) { return std::string(info.param.name); });

}  // namespace
