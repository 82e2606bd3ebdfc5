#include "msk/HostTree.h"

#include <algorithm>
#include <deque>
#include <memory>

#include "host/Text.h"
#include "msk/EntryNames.h"
#include "msk/PackageWriter.h"

namespace msk {

namespace {

const std::u16string APP_FOLDER_PATH = u"APP\\";

std::string KindProblem(const HostChild& child)
{
    if (child.kind == HostChild::Kind::Link)
        return "symbolic link: only files and folders can be packed";
    return "special file: only files and folders can be packed";
}

// A folder of more names than this has them described on the pool a run of this many at a time.
const size_t NAMES_PER_JOB = 512;

class Scanner;

struct FolderScan;

// A job of the scan: what the scanner does with it once it is taken back.
struct ScanJob : host::PoolJob {
    virtual void TakenBack(Scanner& scanner) = 0;

protected:
    ~ScanJob() = default;
};

// A run of a large folder's listed names, described on a worker.
struct DescribeJob final : ScanJob {
    FolderScan* pFolder = nullptr;
    size_t begin = 0;
    size_t end = 0;
    std::vector<std::string> problems;

    void Run(size_t) override;
    void TakenBack(Scanner& scanner) override;
};

// A large folder's described names, judged on a worker.
struct JudgeJob final : ScanJob {
    FolderScan* pFolder = nullptr;

    void Run(size_t) override;
    void TakenBack(Scanner& scanner) override;
};

// One folder of the tree, read and judged on the pool: its names, sorted, and for each why it
// cannot be packed, or nothing; the folders packed among them follow in the same order. A folder
// of up to NAMES_PER_JOB names is read and judged in one job; a larger one is listed, described in
// runs, and then judged.
struct FolderScan final : ScanJob {
    std::string hostDir;
    std::u16string prefix;          // the folder's entry path, ending in a backslash, or empty
    const host::FileId* pSkip = nullptr;
    std::vector<HostChild> children;                    // as listed, described, then sorted
    std::vector<char> kept;                             // until judged: each listed child kept or not
    std::vector<DescribeJob> runs;                      // of a large folder, in the listing's order
    JudgeJob judge;
    std::vector<std::string> readProblems;
    std::vector<std::string> childProblems;             // one for each child
    std::vector<std::unique_ptr<FolderScan>> subfolders;

    void Run(size_t) override
    {
        if (!ListHostFolder(hostDir, children, readProblems))
            return;
        kept.resize(children.size());
        if (children.size() > NAMES_PER_JOB)
            return;
        Describe(0, children.size(), readProblems);
        Judge();
    }
    void TakenBack(Scanner& scanner) override;
    bool Judged() const { return kept.empty(); }

    // Describes the listed children[begin, end) in place, in order.
    void Describe(size_t begin, size_t end, std::vector<std::string>& problems)
    {
        for (size_t i = begin; i < end; ++i)
            kept[i] = DescribeHostChild(hostDir, *pSkip, children[i], problems);
    }

    void Judge()
    {
        size_t nKept = 0;
        for (size_t i = 0; i < children.size(); ++i) {
            if (kept[i] && i != nKept)
                children[nKept] = std::move(children[i]);
            nKept += kept[i];
        }
        children.erase(children.begin() + nKept, children.end());
        kept = std::vector<char>();
        for (const DescribeJob& run : runs)
            readProblems.insert(readProblems.end(), run.problems.begin(), run.problems.end());
        // Names equal but for case are refused; ordering them too keeps the message reproducible.
        std::sort(children.begin(), children.end(), [](const HostChild& a, const HostChild& b) {
            int order = host::CompareNoCase(a.name.c_str(), b.name.c_str());
            return order != 0 ? order < 0 : a.name < b.name;
        });
        childProblems.resize(children.size());
        for (size_t i = 0; i < children.size(); ++i)
            childProblems[i] = ChildProblem(i);
    }

    std::string HostPath(const HostChild& child) const { return hostDir + host::PATH_SEPARATOR + child.hostName; }
    std::u16string PathOf(const HostChild& child) const
    {
        return prefix + child.name + (child.kind == HostChild::Kind::Folder ? u"\\" : u"");
    }

    std::string ChildProblem(size_t i) const
    {
        const HostChild& child = children[i];
        if (i > 0 && host::EqualNoCase(children[i - 1].name, child.name))
            return "differs only in case from \"" + children[i - 1].hostName + "\", which the device cannot tell apart";
        std::string problem = NameProblem(child.name);
        if (!problem.empty())
            return problem;
        if (child.kind != HostChild::Kind::Folder && child.kind != HostChild::Kind::File)
            return KindProblem(child);
        std::u16string path = PathOf(child);
        if (path.size() > MAX_INSTALL_PATH_UNITS)
            return "entry path of " + std::to_string(path.size()) + " code units exceeds " +
                   std::to_string(MAX_INSTALL_PATH_UNITS);
        if (child.kind == HostChild::Kind::File && child.size >= FILE_SIZE_LIMIT)
            return "a file of 4 GiB or more cannot be packed";
        return std::string();
    }
};

void DescribeJob::Run(size_t)
{
    pFolder->Describe(begin, end, problems);
}

void JudgeJob::Run(size_t)
{
    pFolder->Judge();
}

// The folders are read on the pool as they are found, and the tree is then laid out in package
// order on the calling thread: folders before their contents, each problem where a walk of the
// tree meets it.
class Scanner {
public:
    Scanner(const host::FileId& skip, std::vector<std::string>& problems, host::WorkerPool& pool, uint64_t latestTime)
        : m_skip(skip), m_problems(problems), m_pool(pool), m_latestTime(latestTime)
    {
        m_tree.worstCaseSize = HEADER_END;
    }

    std::unique_ptr<FolderScan> ReadTree(const std::string& dir);
    void LayOut(FolderScan& folder);
    HostTree& Tree() { return m_tree; }

    void Submit(ScanJob& job);
    void DescribeInRuns(FolderScan& folder);
    void ReadSubfolders(FolderScan& folder);

private:
    const host::FileId& m_skip;
    std::vector<std::string>& m_problems;
    host::WorkerPool& m_pool;
    uint64_t m_latestTime;
    HostTree m_tree;
    std::deque<ScanJob*> m_inFlight;    // in the pool's order

    uint64_t Clamped(uint64_t fileTime) const { return fileTime < m_latestTime ? fileTime : m_latestTime; }

    std::unique_ptr<FolderScan> NewScan(const std::string& hostDir, const std::u16string& prefix);
    void Add(const std::string& hostPath, const std::u16string& path, const HostChild& child);
};

void FolderScan::TakenBack(Scanner& scanner)
{
    if (Judged())
        scanner.ReadSubfolders(*this);
    else
        scanner.DescribeInRuns(*this);
}

// The last run taken back is the last to have run: the folder is described.
void DescribeJob::TakenBack(Scanner& scanner)
{
    if (this == &pFolder->runs.back())
        scanner.Submit(pFolder->judge);
}

void JudgeJob::TakenBack(Scanner& scanner)
{
    scanner.ReadSubfolders(*pFolder);
}

std::unique_ptr<FolderScan> Scanner::NewScan(const std::string& hostDir, const std::u16string& prefix)
{
    std::unique_ptr<FolderScan> scan = std::make_unique<FolderScan>();
    scan->hostDir = hostDir;
    scan->prefix = prefix;
    scan->pSkip = &m_skip;
    scan->judge.pFolder = scan.get();
    return scan;
}

void Scanner::Submit(ScanJob& job)
{
    m_inFlight.push_back(&job);
    m_pool.Submit(job);
}

void Scanner::DescribeInRuns(FolderScan& folder)
{
    folder.runs.resize((folder.children.size() + NAMES_PER_JOB - 1) / NAMES_PER_JOB);
    for (size_t i = 0; i < folder.runs.size(); ++i) {
        DescribeJob& run = folder.runs[i];
        run.pFolder = &folder;
        run.begin = i * NAMES_PER_JOB;
        run.end = std::min(run.begin + NAMES_PER_JOB, folder.children.size());
        Submit(run);
    }
}

// Every folder that is packed is read, once: a folder judged hands its packed folders to the pool.
void Scanner::ReadSubfolders(FolderScan& folder)
{
    for (size_t i = 0; i < folder.children.size(); ++i) {
        const HostChild& child = folder.children[i];
        if (child.kind != HostChild::Kind::Folder || !folder.childProblems[i].empty())
            continue;
        folder.subfolders.push_back(NewScan(folder.HostPath(child), folder.PathOf(child)));
        Submit(*folder.subfolders.back());
    }
}

std::unique_ptr<FolderScan> Scanner::ReadTree(const std::string& dir)
{
    std::unique_ptr<FolderScan> root = NewScan(dir, u"");
    Submit(*root);
    while (!m_inFlight.empty()) {
        m_pool.TakeOldest(host::WorkerPool::WhileRunning::Help);
        ScanJob& job = *m_inFlight.front();
        m_inFlight.pop_front();
        job.TakenBack(*this);
    }
    return root;
}

void Scanner::LayOut(FolderScan& folder)
{
    m_problems.insert(m_problems.end(), folder.readProblems.begin(), folder.readProblems.end());
    size_t nSubfolder = 0;
    for (size_t i = 0; i < folder.children.size(); ++i) {
        const HostChild& child = folder.children[i];
        std::string hostPath = folder.HostPath(child);
        if (!folder.childProblems[i].empty()) {
            m_problems.push_back(hostPath + ": " + folder.childProblems[i]);
            continue;
        }
        Add(hostPath, folder.PathOf(child), child);
        if (child.kind == HostChild::Kind::Folder)
            LayOut(*folder.subfolders[nSubfolder++]);
    }
    // What is laid out is not needed again: a large tree is held once, as its entries.
    folder.children = std::vector<HostChild>();
    folder.runs = std::vector<DescribeJob>();
    folder.subfolders.clear();
}

void Scanner::Add(const std::string& hostPath, const std::u16string& path, const HostChild& child)
{
    HostEntry entry;
    entry.hostPath = hostPath;
    EntryRecord& record = entry.record;
    record.path = path;
    record.folder = child.kind == HostChild::Kind::Folder;
    record.attributes = child.attributes;
    record.creation = Clamped(child.creation);
    // A read moves the access time, packing the tree included: it is no property of the
    // contents, so the package records the last write in its place.
    record.lastWrite = Clamped(child.lastWrite);
    record.lastAccess = record.lastWrite;
    record.size = record.folder ? 0 : child.size;
    m_tree.worstCaseSize += ENTRY_RECORD_SIZE + (record.folder ? 0 : WorstCaseContentsSize(record.size));
    m_tree.contentBytes += record.size;
    if (IsAppFile(record.path, record.folder))
        ++m_tree.fileCount;
    if (record.folder && host::EqualNoCase(record.path, APP_FOLDER_PATH))
        m_tree.hasAppFolder = true;
    m_tree.entries.push_back(std::move(entry));
}

}  // namespace

HostTree ScanTree(const std::string& dir, const host::FileId& skip, std::vector<std::string>& problems,
                  host::WorkerPool& pool, uint64_t latestTime)
{
    Scanner scanner(skip, problems, pool, latestTime);
    std::unique_ptr<FolderScan> root = scanner.ReadTree(dir);
    scanner.LayOut(*root);
    return std::move(scanner.Tree());
}

}  // namespace msk
