#include "support/ProgramRun.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

extern char** environ;

namespace {

const int STREAM_COUNT = 3;         // standard input, output and error, as descriptors 0 to 2

// The child shares the descriptor's offset, so the input is rewound before it starts.
bool WriteInput(int fd, const std::string& input)
{
    size_t done = 0;
    while (done < input.size()) {
        ssize_t n = write(fd, input.data() + done, input.size() - done);
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return lseek(fd, 0, SEEK_SET) == 0;
}

// Starts the program on the given streams; its process id, or -1 when it could not start.
pid_t Spawn(const std::vector<std::string>& argv, const std::string& workDir,
            const int (&streams)[STREAM_COUNT])
{
    if (argv.empty())
        return -1;
    std::vector<char*> pointers;
    for (const std::string& arg : argv)
        pointers.push_back(const_cast<char*>(arg.c_str()));
    pointers.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int target = 0; target < STREAM_COUNT; ++target)
        posix_spawn_file_actions_adddup2(&actions, streams[target], target);
    if (!workDir.empty())
        posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());
    pid_t pid = -1;
    if (posix_spawn(&pid, pointers[0], &actions, nullptr, pointers.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

int WaitForExit(pid_t pid)
{
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

}  // namespace

int OpenScratchFile()
{
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/msk-run-XXXXXX";
    int fd = mkostemp(pattern.data(), O_CLOEXEC);
    if (fd >= 0)
        unlink(pattern.c_str());
    return fd;
}

std::string ReadFromStart(int fd)
{
    std::string bytes;
    char buffer[64 * 1024];
    ssize_t n;
    while ((n = pread(fd, buffer, sizeof buffer, static_cast<off_t>(bytes.size()))) > 0)
        bytes.append(buffer, static_cast<size_t>(n));
    return bytes;
}

// The streams go to files rather than pipes: a chatty program cannot block on a full pipe
// while the test waits for it to end.
ProgramOutcome RunProgram(const std::vector<std::string>& argv, const std::string& workDir,
                          const std::string& input)
{
    ProgramOutcome outcome;
    int streams[STREAM_COUNT] = {OpenScratchFile(), OpenScratchFile(), OpenScratchFile()};
    bool bReady = streams[0] >= 0 && streams[1] >= 0 && streams[2] >= 0
                  && WriteInput(streams[0], input);
    pid_t pid = bReady ? Spawn(argv, workDir, streams) : -1;
    if (pid > 0) {
        outcome.nStatus = WaitForExit(pid);
        outcome.out = ReadFromStart(streams[1]);
        outcome.err = ReadFromStart(streams[2]);
    }
    for (int fd : streams) {
        if (fd >= 0)
            close(fd);
    }
    return outcome;
}

std::string ReadTextFile(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::string JournalLine::Field(const std::string& name) const
{
    std::string key = "\"" + name + "\":";
    size_t at = line.find(key);
    if (at == std::string::npos)
        return {};
    at += key.size();
    for (const char* flag : {"true", "false"}) {
        if (line.compare(at, strlen(flag), flag) == 0)
            return flag;
    }
    if (line.compare(at, 1, "\"") != 0)
        return {};
    size_t end = ++at;
    while (end < line.size() && line[end] != '"')
        end += line[end] == '\\' ? 2 : 1;       // an escaped quote does not end the text
    return line.substr(at, end - at);
}

std::vector<JournalLine> ParseJournal(const std::string& text)
{
    std::vector<JournalLine> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        JournalLine entry{std::string(), line};
        entry.event = entry.Field("event");
        lines.push_back(entry);
    }
    return lines;
}

std::string ProgramMessages(const std::string& err, const std::string& program)
{
    std::string messages;
    size_t nStart = 0;
    while (nStart < err.size()) {
        size_t nEnd = err.find('\n', nStart);
        nEnd = nEnd == std::string::npos ? err.size() : nEnd + 1;
        if (err.compare(nStart, program.size() + 2, program + ": ") == 0)
            messages += err.substr(nStart, nEnd - nStart);
        nStart = nEnd;
    }
    return messages;
}
