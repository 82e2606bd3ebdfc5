// msk-updater on a terminal whose type cannot draw (TERM=dumb, as editors' shells and some
// consoles set it): the dialogs become plain lines and no escape code reaches the terminal.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <filesystem>
#include <string>

#include "UpdaterProcess.h"
#include "support/ProgramRun.h"
#include "support/TempFolder.h"

namespace fs = std::filesystem;

namespace {

const std::string UPDATER = std::string(MSK_BIN_DIR) + "/msk-updater";
const std::string MSK = std::string(MSK_BIN_DIR) + "/msk";
const std::string EXAMPLES = std::string(MSK_SOURCE_DIR) + "/examples";
const int WAIT_MS = 15000;

TEST(UpdaterTerminalTypeTest, ADumbTerminalGetsPlainLinesAndNoEscapeCode)
{
    TempFolder folder("msk-updater-dumb");
    ASSERT_FALSE(folder.Path().empty());
    fs::path device = fs::path(folder.Path()) / "device";
    fs::copy(EXAMPLES + "/device", device, fs::copy_options::recursive);
    ProgramOutcome packed =
        RunProgram({MSK, "create", "-o", (device / "fs/SDMMC/QAVApp.msk").string(), EXAMPLES + "/package"});
    ASSERT_EQ(packed.nStatus, 0) << packed.err;

    RunningProgram updater;
    ASSERT_TRUE(updater.StartOnTerminal({UPDATER, "--device", device.string(), "--timeout", "20"}, 80, 24, "dumb"));
    ASSERT_TRUE(updater.WaitForScreen("[ OK ]", WAIT_MS)) << updater.ScreenText();
    updater.Type("\r");
    int nStatus = updater.Wait(WAIT_MS);

    ASSERT_TRUE(WIFEXITED(nStatus)) << nStatus;
    EXPECT_EQ(WEXITSTATUS(nStatus), 0);
    std::string out = updater.Out();
    EXPECT_EQ(out.find('\x1b'), std::string::npos) << out;
    EXPECT_NE(out.find("Finding the SD card ...\r\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Update Application OK. Please remove the sdcard ! [ OK ]\r\n"), std::string::npos) << out;
}

}  // namespace
