#include <gtest/gtest.h>

#include "platform/observe/DialogIdsText.h"
#include "platform/observe/EventRecord.h"
#include "platform/observe/JournalText.h"

namespace {

// What the runner reads back is what the program recorded, whatever the texts hold.
TEST(EventRecordTest, ReadsBackEachEventAndItsMoment)
{
    const observe::DeviceEvent events[] = {
        observe::Restart(),
        observe::Status("Finding the application  packet ..."),
        observe::Copy("SDMMC\\Factory Config.xml", "", true),
        observe::RegistryDelete("HKEY_CURRENT_USER\\OEM\\ShellEx", false),
        observe::Result("line\none = \"x\" \xc3\xbc", "EXIT"),
    };
    for (const observe::DeviceEvent& event : events) {
        std::string record = observe::EventRecord(event, 133000000000000123ULL);
        EXPECT_EQ(record.find('\n'), std::string::npos) << record;
        uint64_t at = 0;
        observe::DeviceEvent read{observe::EventKind::Calibrate, {}};
        ASSERT_EQ(observe::ReadRecord(record, &at, &read), observe::RecordKind::Event) << record;
        EXPECT_EQ(at, 133000000000000123ULL);
        EXPECT_EQ(observe::JournalLine(read, 0), observe::JournalLine(event, 0));
    }
}

TEST(EventRecordTest, ReadsTheStart)
{
    uint64_t at = 0;
    observe::DeviceEvent event{observe::EventKind::Calibrate, {}};
    EXPECT_EQ(observe::ReadRecord(observe::StartRecord(42), &at, &event), observe::RecordKind::Start);
    EXPECT_EQ(at, 42u);
}

class MalformedRecordTest : public testing::TestWithParam<const char*> {};

TEST_P(MalformedRecordTest, IsNoEvent)
{
    uint64_t at = 0;
    observe::DeviceEvent event{observe::EventKind::Calibrate, {}};
    EXPECT_EQ(observe::ReadRecord(GetParam(), &at, &event), observe::RecordKind::Malformed);
}

INSTANTIATE_TEST_SUITE_P(Lines, MalformedRecordTest,
                         testing::Values("", "12", "x restart", "-1 restart", "12 reboot", "12 start extra",
                                         "12 status text", "12 status =s00", "12 status text=s0",
                                         "12 status text=s0g", "12 status text=x00", "12 copy copied=b2",
                                         "99999999999999999999 restart"));

TEST(DialogIdsTest, ReadsBackWhatItWrote)
{
    observe::DialogIds ids = {102, 1035, 1025, 133, 1040, 1};
    observe::DialogIds read;
    ASSERT_TRUE(observe::ReadDialogIds(observe::DialogIdsText(ids), &read));
    EXPECT_EQ(observe::DialogIdsText(read), "102,1035,1025,133,1040,1");
}

class MalformedDialogIdsTest : public testing::TestWithParam<const char*> {};

TEST_P(MalformedDialogIdsTest, AreRefused)
{
    observe::DialogIds ids;
    EXPECT_FALSE(observe::ReadDialogIds(GetParam(), &ids));
}

INSTANTIATE_TEST_SUITE_P(Texts, MalformedDialogIdsTest,
                         testing::Values("", "102,1035,1025,133,1040", "102,1035,1025,133,1040,1,7",
                                         "102;1035;1025;133;1040;1", "102,1035,1025,133,1040,x"));

}  // namespace
