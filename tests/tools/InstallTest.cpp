// The programs as a user installs them: `cmake --install` into a prefix, and the Debian package,
// installed and removed by dpkg in a root of the test's own (so that neither the machine's
// programs nor its package database are touched, and no root is needed).
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/ProgramRun.h"
#include "support/TempFolder.h"

namespace fs = std::filesystem;

namespace {

const char* const INSTALLED[] = {
    "bin/msk",
    "bin/msk-updater",
    "share/man/man1/msk.1.gz",
    "share/man/man1/msk-updater.1.gz",
    "share/bash-completion/completions/msk",
    "share/bash-completion/completions/msk-updater",
    "share/zsh/vendor-completions/_msk",
    "share/doc/msk/README.md",
};

bool Found(const std::string& program)
{
    return RunProgram({"/bin/sh", "-c", "command -v " + program}).nStatus == 0;
}

// The first word of each line of a --help section ("Verbs:" gives each verb's name), and of
// options the long name ("-o, --output=PKG  ..." gives "--output").
std::vector<std::string> HelpWords(const std::string& help, const std::string& section)
{
    std::vector<std::string> words;
    size_t at = help.find("\n" + section + "\n");
    if (at == std::string::npos)
        return words;
    std::istringstream lines(help.substr(at + section.size() + 2));
    std::string line;
    while (std::getline(lines, line) && !line.empty()) {
        std::istringstream fields(line);
        std::string word;
        fields >> word;
        if (word.size() == 3 && word[0] == '-' && word[2] == ',')
            fields >> word;
        word = word.substr(0, word.find('='));
        if (section != "Options:" || word.rfind("-", 0) == 0)
            words.push_back(word);
    }
    return words;
}

ProgramOutcome Shell(const std::string& script)
{
    return RunProgram({"/usr/bin/timeout", "-k", "5", "50", "/bin/sh", "-c", script});
}

class InstallTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_folder.Path().empty());
        m_prefix = m_folder.Path() + "/prefix";
    }

    TempFolder m_folder{"msk-install"};
    std::string m_prefix;
};

TEST_F(InstallTest, InstallsProgramsPagesAndCompletionThatWork)
{
    ProgramOutcome installed = RunProgram({MSK_CMAKE, "--install", MSK_BUILD_DIR, "--prefix", m_prefix});
    ASSERT_EQ(installed.nStatus, 0) << installed.out << installed.err;
    for (const char* path : INSTALLED)
        EXPECT_TRUE(fs::is_regular_file(m_prefix + "/" + path)) << path;

    ProgramOutcome version = RunProgram({m_prefix + "/bin/msk", "--version"});
    EXPECT_EQ(version.nStatus, 0);
    EXPECT_EQ(version.out, "msk 1.0.0\n");

    // The verbs and options the completion offers are those of the installed program.
    ProgramOutcome completed = RunProgram(
        {"/bin/bash", "-c",
         "PATH=\"$1/bin:$PATH\"; source \"$1/share/bash-completion/completions/msk\" || exit 9;"
         "COMP_WORDS=(msk t); COMP_CWORD=1; _msk; echo \"${COMPREPLY[*]}\";"
         "COMP_WORDS=(msk test --progress = a); COMP_CWORD=4; _msk; echo \"${COMPREPLY[*]}\";"
         "COMP_WORDS=(msk-updater --pr); COMP_CWORD=1; _msk_updater; echo \"${COMPREPLY[*]}\"",
         "bash", m_prefix});
    EXPECT_EQ(completed.nStatus, 0) << completed.err;
    EXPECT_EQ(completed.out, "test\nauto always\n--press\n") << completed.err;
}

// zsh's completion functions stubbed to print what they are given: the verbs with their
// summaries, then a verb's options as _arguments specs.
TEST_F(InstallTest, ZshCompletionOffersVerbsAndOptions)
{
    if (!Found("zsh"))
        GTEST_SKIP() << "zsh is not installed";
    ProgramOutcome installed = RunProgram({MSK_CMAKE, "--install", MSK_BUILD_DIR, "--prefix", m_prefix});
    ASSERT_EQ(installed.nStatus, 0) << installed.err;

    ProgramOutcome completed = RunProgram(
        {"/usr/bin/timeout", "20", "zsh", "-f", "-c",
         "_arguments() { print -rl -- \"$@\" }; _describe() { print -rl -- ${(P)2} };"
         "PATH=\"$1/bin:$PATH\"; script=$1/share/zsh/vendor-completions/_msk;"
         "service=msk; words=(msk ''); CURRENT=2; source $script;"
         "words=(msk create -); CURRENT=3; source $script",
         "zsh", m_prefix});

    EXPECT_EQ(completed.nStatus, 0) << completed.err;
    EXPECT_NE(completed.out.find("create:pack the tree below DIR into a package\n"), std::string::npos)
        << completed.out;
    EXPECT_NE(completed.out.find("--output=[write the package to PKG (default QAVApp.msk; - for standard "
                                 "output)]:PKG:_files\n"),
              std::string::npos)
        << completed.out;
    EXPECT_NE(completed.out.find("--progress=[progress bar on standard error\\: auto"), std::string::npos)
        << completed.out;
    EXPECT_NE(completed.out.find("*:DIR:_directories\n"), std::string::npos) << completed.out;
}

// Rendered as man renders it, each page holds every option its program's --help lists.
TEST_F(InstallTest, ManPagesHoldWhatHelpSays)
{
    if (!Found("man"))
        GTEST_SKIP() << "man is not installed";
    ProgramOutcome installed = RunProgram({MSK_CMAKE, "--install", MSK_BUILD_DIR, "--prefix", m_prefix});
    ASSERT_EQ(installed.nStatus, 0) << installed.err;

    for (const char* program : {"msk", "msk-updater"}) {
        ProgramOutcome page =
            Shell("MANWIDTH=200 man -l '" + m_prefix + "/share/man/man1/" + program + ".1.gz' 2>&1 | col -b");
        ASSERT_EQ(page.nStatus, 0) << page.out;
        // Each verb msk lists, and each option of the program's or the verb's --help.
        std::string programPath = m_prefix + "/bin/" + program;
        std::vector<std::string> wanted;
        std::vector<std::string> helps = {RunProgram({programPath, "--help"}).out};
        for (const std::string& verb : HelpWords(helps[0], "Verbs:")) {
            wanted.push_back(verb);
            helps.push_back(RunProgram({programPath, verb, "--help"}).out);
        }
        for (const std::string& help : helps) {
            for (const std::string& option : HelpWords(help, "Options:"))
                wanted.push_back(option);
        }
        ASSERT_GT(wanted.size(), 5u) << program;
        for (const std::string& word : wanted)
            EXPECT_NE(page.out.find(word), std::string::npos) << program << ": " << word << " missing:\n" << page.out;
    }
}

// msk needs no library beyond the C library (and its loader), so the one file can be copied to
// another machine.
TEST(StaticLinkTest, MskLoadsTheCLibraryAlone)
{
    if (MSK_SANITIZED)
        GTEST_SKIP() << "the sanitizers' runtimes are shared libraries";
    ProgramOutcome needed = Shell("readelf -d " MSK_BIN_DIR "/msk | sed -n 's/.*(NEEDED).*\\[\\(.*\\)\\]/\\1/p'");
    ASSERT_EQ(needed.nStatus, 0) << needed.err;
    EXPECT_EQ(needed.out.rfind("libc.so.6\n", 0), 0u) << needed.out;
    EXPECT_EQ(Shell("echo '" + needed.out + "' | grep -v -e '^libc[.]so[.]' -e '^ld-linux' -e '^$'").out, "")
        << needed.out;
}

// The package installs every file and removes every one again.
TEST_F(InstallTest, DebianPackageInstallsAndRemovesCleanly)
{
    if (!Found("dpkg") || !Found("dpkg-shlibdeps"))
        GTEST_SKIP() << "dpkg or dpkg-dev is not installed";
    std::string root = m_folder.Path() + "/root";
    std::string packages = m_folder.Path() + "/packages";
    ProgramOutcome made = RunProgram({MSK_CPACK, "--config", MSK_BUILD_DIR "/CPackConfig.cmake", "-B", packages});
    ASSERT_EQ(made.nStatus, 0) << made.out << made.err;
    std::string deb = packages + "/msk_1.0.0_amd64.deb";
    ASSERT_TRUE(fs::exists(deb)) << made.out;

    fs::create_directories(root + "/var/lib/dpkg/updates");
    fs::create_directories(root + "/var/lib/dpkg/info");
    ASSERT_TRUE(Shell(": > " + root + "/var/lib/dpkg/status").nStatus == 0);
    // Its dependencies (the C and C++ runtimes) are the machine's, not in the test's root.
    std::string dpkg = "dpkg --root=" + root + " --force-not-root --force-depends --log=/dev/null ";
    ProgramOutcome depends = Shell("dpkg-deb -f " + deb + " Depends");
    EXPECT_NE(depends.out.find("libc6"), std::string::npos) << depends.out;

    ProgramOutcome installed = Shell(dpkg + "-i " + deb);
    ASSERT_EQ(installed.nStatus, 0) << installed.out << installed.err;
    for (const char* path : INSTALLED)
        EXPECT_TRUE(fs::is_regular_file(root + "/usr/" + path)) << path;
    EXPECT_EQ(RunProgram({root + "/usr/bin/msk", "--version"}).out, "msk 1.0.0\n");

    ProgramOutcome removed = Shell(dpkg + "-r msk");
    ASSERT_EQ(removed.nStatus, 0) << removed.out << removed.err;
    ProgramOutcome left = Shell("find " + root + "/usr -type f");
    EXPECT_EQ(left.out, "");
    EXPECT_EQ(Shell(dpkg + "-s msk").nStatus, 1);
}

}  // namespace
