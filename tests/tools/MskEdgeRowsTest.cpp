// Rows no other table holds: a name with a quote and a backslash in list --json, and msk test
// given a missing and a bad package in either order.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "msk/PackageWriter.h"
#include "support/ProgramRun.h"
#include "support/TempFolder.h"
#include "tools/TestedMsk.h"

namespace {

const std::string kMsk = TestedMsk();

class MskEdgeRowsTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_folder.Path().empty());
        m_dir = m_folder.Path();
        msk::EntrySource folder;
        folder.path = u"APP\\";
        folder.folder = true;
        msk::EntrySource file;
        // The device refuses such a name; list shows what the package holds, escaped.
        file.path = u"APP\\a\"b\\c.txt";
        file.data = "x";
        std::ofstream(m_dir + "/odd.msk", std::ios::binary) << msk::BuildPackage({folder, file}, 1);
        std::ofstream(m_dir + "/bad.msk", std::ios::binary) << "not a package";
    }

    TempFolder m_folder{"msk-rows"};
    std::string m_dir;
};

TEST_F(MskEdgeRowsTest, ListJsonEscapesAQuoteAndABackslashInAName)
{
    ProgramOutcome json = RunProgram({kMsk, "list", "--json", m_dir + "/odd.msk"});
    EXPECT_NE(json.out.find("\"path\": \"APP\\\\a\\\"b\\\\c.txt\""), std::string::npos) << json.out;
}

struct OrderCase {
    const char* name;
    std::vector<std::string> packages;
};

class MskTestOrderTest : public MskEdgeRowsTest, public testing::WithParamInterface<OrderCase> {};

// A package that cannot be opened outweighs one that is no package, whichever comes first.
TEST_P(MskTestOrderTest, AMissingPackageGivesStatusTwo)
{
    std::vector<std::string> argv = {kMsk, "test"};
    for (const std::string& package : GetParam().packages)
        argv.push_back(m_dir + "/" + package);
    ProgramOutcome outcome = RunProgram(argv);
    EXPECT_EQ(outcome.nStatus, 2) << outcome.err;
    EXPECT_NE(outcome.err.find("missing.msk: cannot open"), std::string::npos) << outcome.err;
    EXPECT_NE(outcome.err.find("bad.msk: not an update package"), std::string::npos) << outcome.err;
}

INSTANTIATE_TEST_SUITE_P(Orders, MskTestOrderTest, testing::Values(
    OrderCase{"MissingFirst", {"missing.msk", "bad.msk"}},
    OrderCase{"BadFirst", {"bad.msk", "missing.msk"}}),
    [](const testing::TestParamInfo<OrderCase>& info) { return std::string(info.param.name); });

}  // namespace
