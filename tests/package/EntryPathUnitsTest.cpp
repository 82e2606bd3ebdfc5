// The code units at the edge of what an entry path may hold: every unit below 0x20 is refused,
// everything from 0x20 up is a name's own business, surrogates included, since none of them can
// lead out of the root.
#include <string>

#include "package/EntryPath.h"
#include "package/PackageFixture.h"

namespace {

// A name with the unit inside it, in a folder below APP.
std::u16string WithUnit(char16_t unit)
{
    return u"APP\\e" + std::u16string(1, unit) + u"vil\\x";
}

struct UnitCase {
    const char* name;
    char16_t unit;
    bool bAccepted;
};

void PrintTo(const UnitCase& c, std::ostream* os)
{
    *os << c.name;
}

class EntryPathUnitTest : public testing::TestWithParam<UnitCase> {};

TEST_P(EntryPathUnitTest, RefusesOnlyUnitsBelowTheSpace)
{
    std::u16string path = WithUnit(GetParam().unit);
    WCHAR wszPath[PATH_UNITS] = {};
    path.copy(wszPath, path.size());
    EXPECT_EQ(IsSafeEntryPath(wszPath) != FALSE, GetParam().bAccepted);
}

INSTANTIATE_TEST_SUITE_P(Units, EntryPathUnitTest, testing::Values(
    UnitCase{"First", 0x01, false},
    UnitCase{"LastBelowTheSpace", 0x1F, false},
    UnitCase{"Space", 0x20, true},
    UnitCase{"Delete", 0x7F, true},
    UnitCase{"LoneHighSurrogate", 0xD800, true},
    UnitCase{"LoneLowSurrogate", 0xDFFF, true},
    UnitCase{"Last", 0xFFFF, true}),
    [](const testing::TestParamInfo<UnitCase>& info) { return info.param.name; });

// Through the extraction: a refused unit fails the entry before its first folder is made.
struct ExtractUnitCase {
    const char* name;
    char16_t unit;
    bool bAccepted;
    std::string hostName;       // of the folder below APP, when accepted
};

void PrintTo(const ExtractUnitCase& c, std::ostream* os)
{
    *os << c.name;
}

class ExtractUnitTest : public PackageTest, public testing::WithParamInterface<ExtractUnitCase> {};

TEST_P(ExtractUnitTest, CreatesNothingForARefusedUnit)
{
    const ExtractUnitCase& c = GetParam();
    EXPECT_EQ(Extract(BuildImage({FileEntry(u"before", "1"), FileEntry(WithUnit(c.unit), "evil"),
                                  FileEntry(u"after", "2")})),
              c.bAccepted ? 1 : 0);
    if (!c.bAccepted) {
        EXPECT_EQ(ListHostFolder("\\ResidentFlash2"), std::vector<std::string>{"before"});
        return;
    }
    EXPECT_EQ(ListHostFolder("\\ResidentFlash2\\APP"), std::vector<std::string>{c.hostName});
    EXPECT_EQ(ReadHostFile("\\ResidentFlash2\\APP\\" + c.hostName + "\\x"), "evil");
}

INSTANTIATE_TEST_SUITE_P(Units, ExtractUnitTest, testing::Values(
    ExtractUnitCase{"First", 0x01, false, ""},
    ExtractUnitCase{"LastBelowTheSpace", 0x1F, false, ""},
    ExtractUnitCase{"Space", 0x20, true, "e vil"},
    ExtractUnitCase{"Delete", 0x7F, true, "e\x7Fvil"}),
    [](const testing::TestParamInfo<ExtractUnitCase>& info) { return info.param.name; });

}  // namespace
