// The built programs run as a user runs them: a child process with its own standard streams,
// and what it leaves behind read back (files, the device journal).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

struct ProgramOutcome {
    int nStatus = -1;           // the exit status; -1 when the program did not exit normally
    std::string out;
    std::string err;
};

// Runs the program at the path argv[0] with input on its standard input, in workDir when one is
// given, and waits for it to end.
ProgramOutcome RunProgram(const std::vector<std::string>& argv, const std::string& workDir = "",
                          const std::string& input = "");

// A scratch file for a child's standard stream, already unlinked, so that nothing is left behind
// whichever way the run ends; -1 when none can be made.
int OpenScratchFile();
// What was written to the scratch file so far, whatever its offset; empty for -1.
std::string ReadFromStart(int fd);

// The lines of a program's standard error that begin with its name ("msk-updater: ..."): its
// messages, without the dialogs' plain lines that go there when standard output is no terminal.
std::string ProgramMessages(const std::string& err, const std::string& program);

// The file's bytes; empty when it cannot be read.
std::string ReadTextFile(const std::filesystem::path& path);

// One line of a journal written by a program: {"event":"copy","t":1.500,"copied":true,...}.
struct JournalLine {
    std::string event;
    std::string line;

    // The text of a field as the line spells it, escapes kept ("\\" stays two characters), or
    // "true"/"false" for a flag; empty when the line has no such field.
    std::string Field(const std::string& name) const;
};

std::vector<JournalLine> ParseJournal(const std::string& text);
