// The test programs' temporary folders go whichever way a program ends: at its exit (a device
// restart inside a test exits), or, when it is killed, with the next test program, which finds
// its lock free. A program still running keeps its own.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/TempFolder.h"

namespace fs = std::filesystem;

namespace {

enum class End { Exit, Kill, Wait };

// A child test program that makes a temporary folder below base and ends as told: by exit, by
// SIGKILL, or by waiting for the signal. Its pid, once its folder is there.
pid_t StartChild(const std::string& base, End end)
{
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        setenv("TMPDIR", base.c_str(), 1);
        TempFolder* pFolder = new TempFolder("msk-child");    // left to the way it ends
        char made = pFolder->Path().empty() ? 'n' : 'y';
        if (write(fds[1], &made, 1) != 1)
            _exit(2);
        if (end == End::Exit)
            exit(0);
        if (end == End::Kill)
            raise(SIGKILL);
        pause();
        _exit(0);
    }
    close(fds[1]);
    char made = 0;
    bool bMade = read(fds[0], &made, 1) == 1 && made == 'y';
    close(fds[0]);
    return bMade ? pid : -1;
}

size_t FoldersIn(const std::string& base)
{
    size_t n = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(base)) {
        (void)entry;
        ++n;
    }
    return n;
}

TEST(TestCleanUpTest, FoldersGoAtExitAndAfterAKillButNotWhileTheirProgramRuns)
{
    alarm(30);
    TempFolder base("msk-clean-up");
    ASSERT_FALSE(base.Path().empty());

    pid_t exited = StartChild(base.Path(), End::Exit);
    ASSERT_GT(exited, 0);
    waitpid(exited, nullptr, 0);
    EXPECT_EQ(FoldersIn(base.Path()), 0u) << "gone at exit";

    pid_t killed = StartChild(base.Path(), End::Kill);
    ASSERT_GT(killed, 0);
    waitpid(killed, nullptr, 0);
    EXPECT_EQ(FoldersIn(base.Path()), 1u) << "left by the kill";

    pid_t running = StartChild(base.Path(), End::Wait);
    ASSERT_GT(running, 0);
    EXPECT_EQ(FoldersIn(base.Path()), 1u) << "the killed one's went, the running one's is there";
    pid_t next = StartChild(base.Path(), End::Exit);
    ASSERT_GT(next, 0);
    waitpid(next, nullptr, 0);
    EXPECT_EQ(FoldersIn(base.Path()), 1u) << "the running one's stays";

    kill(running, SIGTERM);
    waitpid(running, nullptr, 0);
    alarm(0);
}

}  // namespace
