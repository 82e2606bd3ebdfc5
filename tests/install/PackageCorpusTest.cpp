// msk test's verdict against the device's own for every package of a corpus: the fuzz seeds, the
// tests' fixtures and single-bit changes of each in the bytes the reader looks at. Where msk test
// passes a package, the update run installs exactly the tree that msk list shows; where the
// update fails or installs another tree, msk test fails the package. The update runs in the
// test's own process on the virtual clock, so that hundreds of packages take seconds.
#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "UpdateDeviceTest.h"
#include "platform/emulator/device/DeviceJournal.h"
#include "platform/emulator/windows/WindowSystem.h"
#include "res/UpdaterResources.h"
#include "res/resource.h"
#include "support/DeviceVerdictRows.h"
#include "support/PackageImage.h"
#include "support/ProgramRun.h"

namespace fs = std::filesystem;

namespace {

const std::string kBin = MSK_BIN_DIR;
// Changes of one bit made in each package the corpus starts from, spread over the bytes it has.
const size_t kChangesPerPackage = 150;

// What msk test says of a package that the device installs as listed, where msk test is right
// to be stricter. Any other failure of such a package is a disagreement.
const char* const kStricter[] = {
    // The device drops a trailing dot or space, so it installs another name than the listing's.
    // Its documentation is silent on such names: refused rather than guessed.
    "name ends in a space or a dot, which Windows drops",
    // A record or its blocks shares bytes with another record, the header or a block: the device
    // reads whatever the links point at, but no package that create writes looks so, so it is
    // damage or crafting that happens to decode.
    ") overlap ",
    // A wrong lSelf or lPrev, which the device's walk does not look at on this package: damage
    // that the format's rules forbid, and that another walk through the same links trips over.
    "lSelf ",
    "lPrev ",
    // A folder entry without its final backslash: the device makes only the folders before the
    // last backslash, so the folder the listing shows is not made (the next entries may make it).
    "a folder entry's path does not end with a backslash",
    // A folder spelled in another case than the entry that made it: the device puts the entry
    // into the folder that is there, under its first spelling, not the listing's. (Two files
    // that differ only in case fail the update: one is written over the other.)
    "\\\" differs only in case from \"",
};

struct Verdict {
    bool bOk = false;
    std::string why;            // the failure's reason, or its whole message when it has none
};

struct Package {
    std::string name;
    std::string bytes;
};

// One JSON string field of a line, unescaped as far as msk escapes; empty when it is missing or
// null.
std::string Field(const std::string& line, const std::string& name)
{
    std::regex field("\"" + name + "\": \"((?:[^\"\\\\]|\\\\.)*)\"");
    std::smatch match;
    if (!std::regex_search(line, match, field))
        return {};
    std::string text;
    for (auto it = match[1].first; it != match[1].second; ++it) {
        if (*it == '\\' && it + 1 != match[1].second)
            ++it;
        text += *it;
    }
    return text;
}

std::string Joined(const std::set<std::string>& tree)
{
    std::string text;
    for (const std::string& path : tree)
        text += (text.empty() ? "" : ", ") + path;
    return "[" + text + "]";
}

// The bytes a change may hit to some effect: the magic, the header's links and count, each
// record's links, its path up to its terminator and its fields, each block's header and the
// first bytes of its stream.
std::vector<size_t> TellingBytes(const std::string& image)
{
    std::vector<size_t> offsets;
    for (size_t at = 0; at < HEADER_OFFSET + LINKS_SIZE + 4 && at < image.size(); ++at)
        offsets.push_back(at);
    for (size_t record : ChainRecords(image)) {
        size_t path = record + LINKS_SIZE;
        size_t terminator = path;
        while (terminator + 1 < path + 2 * PATH_UNITS && (image[terminator] || image[terminator + 1]))
            terminator += 2;
        for (size_t at = record; at < terminator + 2; ++at)
            offsets.push_back(at);
        for (size_t at = path + 2 * PATH_UNITS; at < record + ENTRY_RECORD_SIZE; ++at)
            offsets.push_back(at);
        for (size_t block : RecordBlocks(image, record)) {
            for (size_t at = block; at < block + BLOCK_HEADER_SIZE + 2 && at < image.size(); ++at)
                offsets.push_back(at);
        }
    }
    return offsets;
}

// The package and kChangesPerPackage copies with one bit changed, spread evenly over its telling
// bytes and their bits.
void AddWithChanges(std::vector<Package>& corpus, const std::string& name, const std::string& image)
{
    corpus.push_back({name, image});
    std::vector<size_t> offsets = TellingBytes(image);
    size_t nStep = std::max<size_t>(1, offsets.size() / kChangesPerPackage);
    for (size_t n = 0; n * nStep < offsets.size() && n < kChangesPerPackage; ++n) {
        size_t at = offsets[n * nStep];
        unsigned bit = unsigned(n * 5 % 8);
        std::string changed = image;
        changed[at] = char(changed[at] ^ (1 << bit));
        corpus.push_back({name + "-" + std::to_string(at) + "-bit" + std::to_string(bit), changed});
    }
}

class PackageCorpusTest : public UpdateDeviceTest {
protected:
    void SetUp() override
    {
        UpdateDeviceTest::SetUp();
        m_dir = DeviceDir() + "/corpus";
        fs::create_directories(m_dir);
    }

    // The package msk create makes of a host tree.
    std::string Created(const std::string& tree) const
    {
        ProgramOutcome made = RunProgram({kBin + "/msk", "create", "-o", m_dir + "/made.msk", tree});
        EXPECT_EQ(made.nStatus, 0) << made.err;
        std::string image = ReadTextFile(m_dir + "/made.msk");
        fs::remove(m_dir + "/made.msk");
        fs::remove(m_dir + "/made.msk.sha256");
        return image;
    }

    // The fuzz targets' seed packages, the tests' packages and the table's rows.
    std::vector<Package> Corpus() const
    {
        std::vector<Package> corpus;
        std::string seeds = DeviceDir() + "/seeds";
        fs::create_directories(seeds);
        ProgramOutcome made = RunProgram({kBin + "/corpus_seeds", seeds});
        EXPECT_EQ(made.nStatus, 0) << made.err;
        std::vector<fs::path> seedFiles;
        for (const fs::directory_entry& entry : fs::directory_iterator(seeds + "/package"))
            seedFiles.push_back(entry.path());
        std::sort(seedFiles.begin(), seedFiles.end());
        EXPECT_GE(seedFiles.size(), 6u);
        for (const fs::path& seed : seedFiles)
            AddWithChanges(corpus, "seed-" + seed.stem().string(), ReadTextFile(seed));

        AddWithChanges(corpus, "app-tree", msk::BuildPackage(AppTree(), msk::CountAppFiles(AppTree())));
        AddWithChanges(corpus, "example", Created(std::string(MSK_SOURCE_DIR) + "/examples/package"));
        WriteSmallTree(DeviceDir() + "/small");
        std::string small = Created(DeviceDir() + "/small");
        AddWithChanges(corpus, "small", small);
        for (const DeviceVerdictRow& row : DeviceVerdictRows()) {
            std::string image = small;
            row.patch(image);
            corpus.push_back({std::string("row-") + row.name, image});
        }
        return corpus;
    }

    // msk test --json over every package at once: the verdict for each path.
    std::map<std::string, Verdict> Tested(const std::vector<std::string>& paths) const
    {
        std::vector<std::string> argv = {kBin + "/msk", "test", "--json"};
        argv.insert(argv.end(), paths.begin(), paths.end());
        std::map<std::string, Verdict> verdicts;
        std::istringstream lines(RunProgram(argv).out);
        for (std::string line; std::getline(lines, line);) {
            Verdict verdict;
            verdict.bOk = line.find("\"ok\": true") != std::string::npos;
            verdict.why = Field(line, "reason");
            if (verdict.why.empty())
                verdict.why = Field(line, "message");
            verdicts[Field(line, "path")] = verdict;
        }
        return verdicts;
    }

    // msk list --json over every package at once: the tree each listing promises.
    std::map<std::string, std::set<std::string>> Listed(const std::vector<std::string>& paths) const
    {
        std::vector<std::string> argv = {kBin + "/msk", "list", "--json"};
        argv.insert(argv.end(), paths.begin(), paths.end());
        std::map<std::string, std::set<std::string>> trees;
        std::istringstream lines(RunProgram(argv).out);
        for (std::string line; std::getline(lines, line);)
            trees[Field(line, "package")] = ListedTree(line);
        return trees;
    }

    // One update run of the package from the card on a \ResidentFlash2\ holding nothing.
    bool Updated(const std::string& bytes) const
    {
        RemoveTree(HostPath("ResidentFlash2"));
        MakeHostFolder("ResidentFlash2");
        WriteHostFile(kPackagePath, bytes);
        emu::DeviceJournal::Clear();
        emu::ResetWindowSystem();
        emu::UseResources(&g_updaterResources);
        emu::SetDisplayOutput(nullptr);
        emu::SetAutoAnswer(IDD_INFORMATION, VK_RETURN);
        CUpdateDlg dialog;
        dialog.DoModal();
        return dialog.m_bUpdateOk != FALSE;
    }

    // The tree below the device folder, as ListedTree gives a listing's, read through the device.
    static void DeviceTree(const std::u16string& folder, const std::string& shown, std::set<std::string>& tree)
    {
        WIN32_FIND_DATAW found;
        HANDLE hFind = FindFirstFileW((folder + u"\\*").c_str(), &found);
        if (hFind == INVALID_HANDLE_VALUE)
            return;
        do {
            std::u16string name = found.cFileName;
            if (name == u"." || name == u"..")
                continue;
            std::string path = shown + U8(name);
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                tree.insert(path + "\\");
                DeviceTree(folder + u"\\" + name, path + "\\", tree);
            } else {
                tree.insert(path + ": " + std::to_string(found.nFileSizeLow));
            }
        } while (FindNextFileW(hFind, &found));
        FindClose(hFind);
    }

    // Removes a host tree, read-only folders included.
    static void RemoveTree(const std::string& hostPath)
    {
        std::error_code error;
        for (auto it = fs::recursive_directory_iterator(hostPath, error); it != fs::recursive_directory_iterator();
             it.increment(error)) {
            if (it->is_directory(error) && !it->is_symlink(error))
                fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, error);
        }
        fs::remove_all(hostPath, error);
    }

    std::string m_dir;
};

TEST_F(PackageCorpusTest, TestPassesWhatTheDeviceInstallsAsListedAndFailsTheRest)
{
    std::vector<Package> corpus = Corpus();
    std::vector<std::string> paths;
    for (const Package& package : corpus) {
        paths.push_back(m_dir + "/" + package.name + ".msk");
        std::ofstream(paths.back(), std::ios::binary) << package.bytes;
    }
    std::map<std::string, Verdict> tested = Tested(paths);
    std::map<std::string, std::set<std::string>> listed = Listed(paths);

    size_t nInstalled = 0;
    size_t nFailedBoth = 0;
    // By rule: the packages, those of them installed as listed, and those msk list cannot list.
    std::map<std::string, std::array<size_t, 3>> stricter;
    for (size_t n = 0; n < corpus.size(); ++n) {
        ASSERT_EQ(tested.count(paths[n]), 1u) << paths[n] << ": msk test gave no verdict";
        const Verdict& verdict = tested[paths[n]];
        bool bUpdated = Updated(corpus[n].bytes);
        std::set<std::string> installed;
        DeviceTree(u"\\ResidentFlash2", "", installed);
        bool bAsListed = bUpdated && installed == listed[paths[n]];
        if (verdict.bOk) {
            EXPECT_TRUE(bAsListed) << corpus[n].name << ": msk test passes it, but the update "
                                   << (bUpdated ? "installs " + Joined(installed) + ", not " + Joined(listed[paths[n]])
                                                : std::string("fails"));
            nInstalled += bAsListed;
            continue;
        }
        if (!bUpdated) {
            ++nFailedBoth;
            continue;
        }
        auto rule = std::find_if(std::begin(kStricter), std::end(kStricter), [&verdict](const char* said) {
            return verdict.why.find(said) != std::string::npos;
        });
        EXPECT_NE(rule, std::end(kStricter)) << corpus[n].name << ": the update succeeds, but msk test says "
                                             << verdict.why;
        if (rule != std::end(kStricter)) {
            std::array<size_t, 3>& counts = stricter[*rule];
            ++counts[0];
            counts[1] += bAsListed;
            counts[2] += listed[paths[n]].empty();
        }
    }
    std::cout << corpus.size() << " packages: " << nInstalled << " pass msk test and install as listed, "
              << nFailedBoth << " fail both";
    for (const auto& rule : stricter)
        std::cout << ", " << rule.second[0] << " fail msk test (\"" << rule.first << "\") and install ("
                  << rule.second[1] << " as listed, " << rule.second[2] << " not listed)";
    std::cout << "\n";
}

}  // namespace
