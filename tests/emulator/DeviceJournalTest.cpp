// The journal and its watcher: what the watcher notes of an event is noted before a reader of
// the journal can see the event's line and act on it.
#include <gtest/gtest.h>

#include <string>

#include "platform/emulator/device/DeviceJournal.h"
#include "support/ProgramRun.h"
#include "support/TempFolder.h"

namespace {

TEST(DeviceJournalTest, TheWatcherSeesAnEventBeforeItsLineIsInTheJournal)
{
    TempFolder folder("msk-journal");
    ASSERT_FALSE(folder.Path().empty());
    std::string path = folder.Path() + "/journal.jsonl";
    std::string error;
    ASSERT_TRUE(emu::DeviceJournal::Open(path, &error)) << error;
    std::string seenByWatcher = "(not called)";
    emu::DeviceJournal::SetWatcher(
        [&](const observe::DeviceEvent&) { seenByWatcher = ReadTextFile(path); });

    emu::DeviceJournal::Write(observe::Status("Application Updating"));
    emu::DeviceJournal::SetWatcher(nullptr);
    emu::DeviceJournal::Close();
    emu::DeviceJournal::Clear();

    EXPECT_EQ(seenByWatcher, "");
    EXPECT_NE(ReadTextFile(path).find("Application Updating"), std::string::npos);
}

}  // namespace
