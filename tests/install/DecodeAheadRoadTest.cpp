// The update road with the package decoded ahead, as msk-updater decodes it, against the road
// that decodes every block itself: the device makes the same calls in the same order, on the
// same paths and after the same last errors, journals the same events and leaves the same device
// behind: on the sound package and on each of a corpus of damaged ones.
#include <memory>
#include <regex>
#include <sstream>

#include "RoadSweep.h"
#include "msk/DecodeAhead.h"
#include "platform/emulator/device/DeviceClock.h"
#include "platform/emulator/device/DeviceJournal.h"
#include "support/PackageImage.h"
#include "support/TreeNodes.h"

namespace {

struct Road {
    RoadOutcome outcome;
    std::vector<std::string> calls;       // each with the last error it started with
    std::vector<std::string> journal;
    std::vector<std::string> tree;        // of the flash: the card is the test's
};

class DecodeAheadRoadTest : public RoadSweepTest, public testing::WithParamInterface<int> {
protected:
    // The road on a fresh device whose card holds image, with the package decoded ahead by
    // decoders threads (1: none).
    Road RunWith(const std::string& image, int decoders)
    {
        LayDevice(false);
        WriteHostFile(kPackagePath, image);
        OpenDevice();
        emu::DeviceClock::UseVirtual();
        SetLastError(ERROR_SUCCESS);
        Road road;
        emu::DeviceFaults::SetCallSpy([&road](emu::DeviceCall call, uint64_t, LPCWSTR pszPath) {
            std::ostringstream line;
            line << emu::DeviceFaults::Info(call).name << " " << (pszPath ? U8(pszPath) : "-") << " after "
                 << GetLastError();
            road.calls.push_back(line.str());
        });
        {
            msk::DecodeAheadWhenOpened ahead(U16(kPackagePath), decoders);
            road.outcome = RunRoad({});
        }
        emu::DeviceFaults::SetCallSpy(nullptr);
        road.journal = emu::DeviceJournal::Lines();
        // The road reads files it installed, which sets their access times to the host's now;
        // the settings it copies from the card take the host's times as well.
        static const std::regex accessTime(" atime [0-9.]+");
        for (const std::string& node : TreeNodes(HostPath("\\ResidentFlash2"))) {
            if (node.rfind("APP/config/FactoryConfig.xml ", 0) != 0)
                road.tree.push_back(std::regex_replace(node, accessTime, ""));
        }
        return road;
    }

    // The application tree with a file of many blocks.
    static std::string SoundImage()
    {
        std::vector<msk::EntrySource> tree = AppTree();
        tree.push_back(File("APP\\many.bin", std::string(20 * BLOCK_SIZE + 77, 'm')));
        // Times of their own, so that a file's times tell what the device set.
        for (size_t i = 0; i < tree.size(); ++i) {
            tree[i].creation = 133000000000000000ull + i;
            tree[i].lastAccess = 133000000000000000ull + 1000 * i;
            tree[i].lastWrite = 133000000000000000ull + 2000 * i;
        }
        return msk::BuildPackage(tree, msk::CountAppFiles(tree));
    }

    void ExpectSameRoad(const std::string& image)
    {
        Road alone = RunWith(image, 1);
        Road ahead = RunWith(image, 4);
        EXPECT_EQ(ahead.outcome.bEnded, alone.outcome.bEnded);
        EXPECT_EQ(ahead.outcome.bOk, alone.outcome.bOk);
        EXPECT_EQ(ahead.outcome.registry, alone.outcome.registry);
        EXPECT_EQ(ahead.outcome.deviceNames, alone.outcome.deviceNames);
        EXPECT_EQ(ahead.calls, alone.calls);
        EXPECT_EQ(ahead.journal, alone.journal);
        EXPECT_EQ(ahead.tree, alone.tree);
    }
};

TEST_F(DecodeAheadRoadTest, SoundPackageIsInstalledAlike)
{
    ExpectSameRoad(SoundImage());
}

TEST_P(DecodeAheadRoadTest, DamagedPackageIsInstalledAlike)
{
    ExpectSameRoad(DamagedImage(SoundImage(), unsigned(GetParam())));
}

INSTANTIATE_TEST_SUITE_P(Seeds, DecodeAheadRoadTest, testing::Range(0, 36));

}  // namespace
