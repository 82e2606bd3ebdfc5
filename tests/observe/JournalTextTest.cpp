#include <gtest/gtest.h>

#include "platform/observe/JournalText.h"

namespace {

struct LineCase {
    const char* name;
    observe::DeviceEvent event;
    uint64_t ms;
    const char* expected;
};

class JournalLineTest : public testing::TestWithParam<LineCase> {};

TEST_P(JournalLineTest, WritesTheEventAsOneJsonObject)
{
    EXPECT_EQ(observe::JournalLine(GetParam().event, GetParam().ms), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Events, JournalLineTest,
    testing::Values(
        LineCase{"NoField", observe::Restart(), 0, R"({"event":"restart","t":0.000})"},
        LineCase{"Milliseconds", observe::Calibrate(), 1502, R"({"event":"calibrate","t":1.502})"},
        LineCase{"Hours", observe::Calibrate(), 36000007, R"({"event":"calibrate","t":36000.007})"},
        LineCase{"Flag", observe::RegistryDelete("HKEY_CURRENT_USER\\OEM\\ShellEx", false), 10,
                 R"({"event":"registry-delete","t":0.010,"key":"HKEY_CURRENT_USER\\OEM\\ShellEx","deleted":false})"},
        LineCase{"Escapes", observe::Status("a\"b\nc\td\x01" "e\x7f"), 1,
                 R"({"event":"status","t":0.001,"text":"a\"b\nc\td\u0001e)" "\x7f" R"("})"},
        LineCase{"Utf8KeptAsItIs", observe::CloseRequest("M\xc3\xbcsik"), 0,
                 R"({"event":"close-request","t":0.000,"title":"M)" "\xc3\xbc" R"(sik"})"}),
    [](const testing::TestParamInfo<LineCase>& info) { return info.param.name; });

TEST(FixedJournalLineTest, WritesTheSameBytesAsEveryOtherLine)
{
    observe::FixedJournalLine line("interrupted", 2345, "signal", "SIG\"INT");
    EXPECT_EQ(std::string(line.Data(), line.Size()),
              observe::JournalLine(observe::Interrupted("SIG\"INT"), 2345) + "\n");
}

TEST(FixedJournalLineTest, CutsATooLongLineAndKeepsItsEnd)
{
    std::string value(400, 'x');
    observe::FixedJournalLine line("interrupted", 0, "signal", value.c_str());
    std::string text(line.Data(), line.Size());
    EXPECT_LT(text.size(), 256u);
    EXPECT_EQ(text.back(), '\n');
    EXPECT_EQ(text.find('\n'), text.size() - 1);
}

}  // namespace
