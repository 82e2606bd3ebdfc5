// The entry rules against the way they were kept before (EntryRulesBefore): on the fuzz seeds, the
// verdict table's packages and trees of names that differ only in case, each also damaged, with
// its chain walked out of the order of its records and with records moved onto other records,
// blocks and the header, both say the same: the same first fault, word for word, and the same
// warnings.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "EntryRulesBefore.h"
#include "msk/EntryRules.h"
#include "msk/PackageFile.h"
#include "msk/PackageWriter.h"
#include "support/DeviceVerdictRows.h"
#include "support/PackageImage.h"
#include "support/ProgramRun.h"
#include "support/TempFolder.h"

namespace fs = std::filesystem;

namespace {

const std::string kBin = MSK_BIN_DIR;

struct Judgement {
    std::string fault;                  // the whole message of the first fault; empty: none
    std::vector<std::string> warnings;
};

bool operator==(const Judgement& a, const Judgement& b)
{
    return a.fault == b.fault && a.warnings == b.warnings;
}

std::ostream& operator<<(std::ostream& os, const Judgement& judgement)
{
    os << "fault: \"" << judgement.fault << "\"";
    for (const std::string& warning : judgement.warnings)
        os << "; warning: \"" << warning << "\"";
    return os;
}

// Every entry checked in chain order, as msk test's walk checks them.
template <class Rules>
Judgement Judge(const std::string& file)
{
    Judgement judgement;
    try {
        msk::PackageFile package(file, nullptr);
        Rules rules(package);
        while (package.NextEntry())
            rules.Check();
        for (const msk::PackageWarning& warning : rules.Finish(true))
            judgement.warnings.push_back(warning.Text());
    } catch (const msk::Failure& failure) {
        judgement.fault = failure.what();
    }
    return judgement;
}

struct Package {
    std::string name;
    std::string image;
};

msk::EntrySource Entry(const std::u16string& path, bool folder, uint32_t attributes, const std::string& data)
{
    msk::EntrySource entry;
    entry.path = path;
    entry.folder = folder;
    entry.attributes = attributes;
    entry.data = data;
    entry.size = data.size();
    return entry;
}

// Names that the device folds together, or almost: ASCII and Latin-1 letters in both cases, a
// Cyrillic pair, and the names the rules look for.
const std::u16string kNames[] = {u"a", u"A", u"b", u"B", u"\u00e4", u"\u00c4", u"\u0436", u"\u0416",
                                 u"APP", u"app", u"config", u"Config", u"x.ini", u"X.INI"};

// A tree of up to 12 entries, each a folder or a file one to three names deep, now and then with
// an empty name or attributes beyond an ordinary folder's; files of up to two blocks.
std::vector<msk::EntrySource> RandomTree(std::mt19937& random)
{
    std::vector<msk::EntrySource> entries;
    size_t nEntries = 1 + random() % 12;
    for (size_t n = 0; n < nEntries; ++n) {
        std::u16string path;
        size_t depth = 1 + random() % 3;
        for (size_t i = 0; i < depth; ++i) {
            path += (i == 0 ? u"" : (random() % 16 == 0 ? u"\\\\" : u"\\")) + kNames[random() % std::size(kNames)];
        }
        bool folder = random() % 3 == 0;
        if (folder)
            path += u"\\";
        uint32_t attributes = folder ? (random() % 4 == 0 ? 0x12 : 0x10) : 0x20;
        std::string data(folder ? 0 : random() % 3 == 0 ? 10000 : random() % 40, 'd');
        entries.push_back(Entry(path, folder, attributes, data));
    }
    return entries;
}

// The image with its chain through the records in the order given, each record's links set
// to match.
std::string Relinked(std::string image, const std::vector<size_t>& order)
{
    Store32(image, HEADER_OFFSET + 8, order.empty() ? uint32_t(LINK_END) : uint32_t(order.front()));
    for (size_t i = 0; i < order.size(); ++i) {
        Store32(image, order[i], i == 0 ? HEADER_OFFSET : uint32_t(order[i - 1]));
        Store32(image, order[i] + 4, uint32_t(order[i]));
        Store32(image, order[i] + 8, i + 1 == order.size() ? uint32_t(LINK_END) : uint32_t(order[i + 1]));
    }
    return image;
}

// The image with the record at order[moved] copied to offset and the chain led through the copy.
std::string Moved(const std::string& image, std::vector<size_t> order, size_t moved, size_t offset)
{
    std::string record = image.substr(order[moved], ENTRY_RECORD_SIZE);
    std::string changed = image;
    if (changed.size() < offset + ENTRY_RECORD_SIZE)
        changed.resize(offset + ENTRY_RECORD_SIZE);
    changed.replace(offset, ENTRY_RECORD_SIZE, record);
    order[moved] = offset;
    return Relinked(changed, order);
}

// The package, damaged copies, its chain reversed, and records moved onto what lies before and
// after them.
void AddWithMoves(std::vector<Package>& corpus, const std::string& name, const std::string& image)
{
    corpus.push_back({name, image});
    std::vector<size_t> order = ChainRecords(image);
    if (order.empty())
        return;
    bool bBlocks = std::any_of(order.begin(), order.end(),
                               [&image](size_t record) { return !RecordBlocks(image, record).empty(); });
    for (unsigned seed = 0; bBlocks && seed < 6; ++seed)
        corpus.push_back({name + "-damage" + std::to_string(seed), DamagedImage(image, seed + unsigned(corpus.size()))});
    std::vector<size_t> reversed(order.rbegin(), order.rend());
    corpus.push_back({name + "-reversed", Relinked(image, reversed)});
    for (size_t moved = 0; moved < order.size(); ++moved) {
        for (size_t offset : {size_t(HEADER_OFFSET + 100), order[0] + 100, order[moved] + 1, order.back() + 200,
                              image.size()}) {
            corpus.push_back({name + "-move" + std::to_string(moved) + "-" + std::to_string(offset),
                              Moved(image, order, moved, offset)});
            corpus.push_back({name + "-reversed-move" + std::to_string(moved) + "-" + std::to_string(offset),
                              Moved(image, reversed, order.size() - 1 - moved, offset)});
        }
    }
}

class EntryRulesDifferentialTest : public testing::Test {
protected:
    TempFolder m_dir{"entry-rules"};

    std::vector<Package> Corpus() const
    {
        std::vector<Package> corpus;
        std::string seeds = m_dir.Path() + "/seeds";
        fs::create_directories(seeds);
        ProgramOutcome made = RunProgram({kBin + "/corpus_seeds", seeds});
        EXPECT_EQ(made.nStatus, 0) << made.err;
        for (const fs::directory_entry& seed : fs::directory_iterator(seeds + "/package"))
            AddWithMoves(corpus, "seed-" + seed.path().stem().string(), ReadTextFile(seed.path()));

        WriteSmallTree(m_dir.Path() + "/small");
        made = RunProgram({kBin + "/msk", "create", "-q", "-o", m_dir.Path() + "/small.msk", m_dir.Path() + "/small"});
        EXPECT_EQ(made.nStatus, 0) << made.err;
        std::string small = ReadTextFile(m_dir.Path() + "/small.msk");
        for (const DeviceVerdictRow& row : DeviceVerdictRows()) {
            std::string image = small;
            row.patch(image);
            AddWithMoves(corpus, std::string("row-") + row.name, image);
        }

        std::mt19937 random(25);
        for (int n = 0; n < 300; ++n) {
            std::vector<msk::EntrySource> tree = RandomTree(random);
            AddWithMoves(corpus, "tree-" + std::to_string(n), msk::BuildPackage(tree, msk::CountAppFiles(tree)));
        }
        return corpus;
    }
};

TEST_F(EntryRulesDifferentialTest, SayWhatTheRulesBeforeSaid)
{
    std::vector<Package> corpus = Corpus();
    // What the corpus makes the rules say, so that a corpus that stopped reaching a rule shows.
    std::map<std::string, size_t> reached;
    const char* const kRules[] = {"differs only in case from", "of that name is made for", "names the same file as",
                                  ") overlap the header", ") overlap entry", "the folder is there already",
                                  "no APP\\config folder", "path holds an empty name"};
    for (const Package& package : corpus) {
        // A fresh file each time: the host may write a file out at once when it is truncated.
        std::string file = m_dir.Path() + "/" + package.name + ".msk";
        std::ofstream(file, std::ios::binary) << package.image;
        Judgement before = Judge<msk::before::EntryRules>(file);
        Judgement now = Judge<msk::EntryRules>(file);
        fs::remove(file);
        EXPECT_EQ(now, before) << package.name;
        for (const char* rule : kRules) {
            std::string said = before.fault;
            for (const std::string& warning : before.warnings)
                said += "\n" + warning;
            if (said.find(rule) != std::string::npos)
                ++reached[rule];
        }
    }
    for (const char* rule : kRules)
        EXPECT_GE(reached[rule], 3u) << rule;
}

}  // namespace
