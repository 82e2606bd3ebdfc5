// Entry patterns as users write them: Windows' wildcards within a name, no case, either slash.
#include <gtest/gtest.h>

#include "msk/EntryPattern.h"

namespace {

struct PatternCase {
    const char* pattern;
    const char16_t* path;
    bool bNames;                    // the entry itself
    bool bNamesOrHolds;             // the entry or a folder above it
};

class EntryPatternTest : public testing::TestWithParam<PatternCase> {};

TEST_P(EntryPatternTest, NamesTheEntriesWindowsWouldName)
{
    msk::EntryPattern pattern(GetParam().pattern);

    EXPECT_EQ(pattern.Names(GetParam().path), GetParam().bNames);
    EXPECT_EQ(pattern.NamesOrHolds(GetParam().path), GetParam().bNamesOrHolds);
}

INSTANTIATE_TEST_SUITE_P(Cases, EntryPatternTest, testing::Values(
    PatternCase{"APP\\x.ini", u"APP\\x.ini", true, true},
    PatternCase{"app/X.INI", u"APP\\x.ini", true, true},
    PatternCase{"\\APP\\x.ini", u"APP\\x.ini", true, true},
    PatternCase{"APP\\*.ini", u"APP\\x.ini", true, true},
    PatternCase{"APP\\*.ini", u"APP\\sub\\y.ini", false, false},
    PatternCase{"APP\\*", u"APP\\sub\\y.ini", false, true},
    PatternCase{"APP", u"APP\\", true, true},
    PatternCase{"APP\\", u"APP\\sub\\", false, true},
    PatternCase{"APP", u"APPS\\x.ini", false, false},
    PatternCase{"APP\\?.ini", u"APP\\x.ini", true, true},
    PatternCase{"APP\\?.ini", u"APP\\xy.ini", false, false},
    PatternCase{"APP\\x*y*z", u"APP\\xaybz", true, true},
    PatternCase{"APP\\x*y*z", u"APP\\xaybza", false, false},
    PatternCase{"APP\\readme.*", u"APP\\readme", true, true},
    PatternCase{"APP\\readme.*", u"APP\\readme.txt", true, true},
    PatternCase{"APP\\readme.*", u"APP\\readme2", false, false},
    PatternCase{"*.*", u"APP\\", true, true},
    PatternCase{"*.*", u"APP\\x.ini", false, true},
    PatternCase{"APP\\\u00e9t\u00e9.txt", u"APP\\\u00c9T\u00c9.TXT", true, true}));

}  // namespace
