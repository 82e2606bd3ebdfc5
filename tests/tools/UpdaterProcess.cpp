#include "UpdaterProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "support/ProgramRun.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

const int POLL_MS = 10;

std::vector<char*> Pointers(const std::vector<std::string>& argv)
{
    std::vector<char*> pointers;
    for (const std::string& arg : argv)
        pointers.push_back(const_cast<char*>(arg.c_str()));
    pointers.push_back(nullptr);
    return pointers;
}

int MsLeft(Clock::time_point end)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

// ---- TerminalScreen -------------------------------------------------------------------------

TerminalScreen::TerminalScreen(int nColumns, int nRows) : m_nColumns(0), m_nRows(0)
{
    Resize(nColumns, nRows);
}

void TerminalScreen::Resize(int nColumns, int nRows)
{
    for (Buffer* pBuffer : {&m_main, &m_alternate}) {
        pBuffer->cells.resize(nRows);
        for (auto& row : pBuffer->cells)
            row.resize(nColumns, " ");
        pBuffer->nRow = std::min(pBuffer->nRow, nRows - 1);
        pBuffer->nColumn = std::min(pBuffer->nColumn, nColumns - 1);
    }
    m_nColumns = nColumns;
    m_nRows = nRows;
}

std::vector<std::string> TerminalScreen::Rows() const
{
    std::vector<std::string> rows;
    for (const auto& cells : (m_bAlternate ? m_alternate : m_main).cells) {
        std::string row;
        for (const std::string& cell : cells)
            row += cell;
        row.erase(row.find_last_not_of(' ') + 1);
        rows.push_back(row);
    }
    return rows;
}

void TerminalScreen::NewLine()
{
    Buffer& buffer = Current();
    if (buffer.nRow + 1 < m_nRows) {
        ++buffer.nRow;
        return;
    }
    buffer.cells.erase(buffer.cells.begin());
    buffer.cells.push_back(std::vector<std::string>(m_nColumns, " "));
}

// A character at the last column leaves the cursor there; with wrap on, the next one goes to
// the next row.
void TerminalScreen::Put(const std::string& character)
{
    Buffer& buffer = Current();
    if (buffer.nColumn >= m_nColumns) {
        if (!m_bWrap) {
            buffer.nColumn = m_nColumns - 1;
        } else {
            buffer.nColumn = 0;
            NewLine();
        }
    }
    buffer.cells[buffer.nRow][buffer.nColumn] = character;
    ++buffer.nColumn;
}

void TerminalScreen::Clear(Buffer& buffer, int nFromRow, int nFromColumn)
{
    for (int nRow = nFromRow; nRow < m_nRows; ++nRow) {
        for (int nColumn = nRow == nFromRow ? nFromColumn : 0; nColumn < m_nColumns; ++nColumn)
            buffer.cells[nRow][nColumn] = " ";
    }
}

void TerminalScreen::Control(const std::string& parameters, char final)
{
    Buffer& buffer = Current();
    if (!parameters.empty() && parameters[0] == '?') {
        int nMode = atoi(parameters.c_str() + 1);
        bool bSet = final == 'h';
        if (nMode == 7)
            m_bWrap = bSet;
        if (nMode == 1049 && bSet != m_bAlternate) {
            m_bAlternate = bSet;
            if (bSet)
                Clear(m_alternate, 0, 0);
        }
        return;
    }
    int nColumn = std::min(buffer.nColumn, m_nColumns - 1);
    switch (final) {
    case 'H': {
        int nRow = atoi(parameters.c_str());
        size_t semicolon = parameters.find(';');
        int nCol = semicolon == std::string::npos ? 1 : atoi(parameters.c_str() + semicolon + 1);
        buffer.nRow = std::max(0, std::min(nRow - 1, m_nRows - 1));
        buffer.nColumn = std::max(0, std::min(nCol - 1, m_nColumns - 1));
        break;
    }
    case 'K':
        for (int i = nColumn; i < m_nColumns; ++i)
            buffer.cells[buffer.nRow][i] = " ";
        break;
    case 'J':
        if (parameters == "2")
            Clear(buffer, 0, 0);
        else
            Clear(buffer, buffer.nRow, nColumn);
        break;
    default:
        break;
    }
}

void TerminalScreen::Feed(const std::string& bytes)
{
    std::string text = m_pending + bytes;
    m_pending.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char ch = static_cast<unsigned char>(text[i]);
        if (ch == 0x1b) {
            if (i + 1 >= text.size() || (text[i + 1] == '[' && i + 2 >= text.size())) {
                m_pending = text.substr(i);
                return;
            }
            if (text[i + 1] != '[') {
                ++i;
                continue;
            }
            size_t end = i + 2;
            while (end < text.size() && !(text[end] >= '@' && text[end] <= '~'))
                ++end;
            if (end >= text.size()) {
                m_pending = text.substr(i);
                return;
            }
            Control(text.substr(i + 2, end - i - 2), text[end]);
            i = end;
        } else if (ch == '\r') {
            Current().nColumn = 0;
        } else if (ch == '\n') {
            NewLine();
        } else if (ch >= 0x20) {
            size_t nLength = ch < 0x80 ? 1 : ch < 0xE0 ? 2 : ch < 0xF0 ? 3 : 4;
            if (i + nLength > text.size()) {
                m_pending = text.substr(i);
                return;
            }
            Put(text.substr(i, nLength));
            i += nLength - 1;
        }
    }
}

// ---- RunningProgram ---------------------------------------------------------------------------

RunningProgram::~RunningProgram()
{
    if (m_pid > 0 && m_nStatus == -1) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
    for (int fd : {m_nTerminal, m_nOut, m_nErr}) {
        if (fd >= 0)
            close(fd);
    }
}

bool RunningProgram::Start(const std::vector<std::string>& argv)
{
    m_nOut = OpenScratchFile();
    m_nErr = OpenScratchFile();
    int nInput = open("/dev/null", O_RDONLY | O_CLOEXEC);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, nInput, 0);
    posix_spawn_file_actions_adddup2(&actions, m_nOut, 1);
    posix_spawn_file_actions_adddup2(&actions, m_nErr, 2);
    std::vector<char*> pointers = Pointers(argv);
    if (posix_spawn(&m_pid, pointers[0], &actions, nullptr, pointers.data(), environ) != 0)
        m_pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(nInput);
    return m_pid > 0;
}

bool RunningProgram::StartOnTerminal(const std::vector<std::string>& argv, int nColumns, int nRows,
                                     const std::string& type)
{
    struct winsize size = {};
    size.ws_col = static_cast<unsigned short>(nColumns);
    size.ws_row = static_cast<unsigned short>(nRows);
    std::vector<char*> pointers = Pointers(argv);
    // Made before the fork: the child only calls exec.
    std::vector<std::string> variables;
    for (char** ppVariable = environ; *ppVariable != nullptr; ++ppVariable) {
        if (std::string(*ppVariable).rfind("TERM=", 0) != 0)
            variables.push_back(*ppVariable);
    }
    if (!type.empty())
        variables.push_back("TERM=" + type);
    std::vector<char*> environment = Pointers(variables);
    m_pid = forkpty(&m_nTerminal, nullptr, nullptr, &size);
    if (m_pid == 0) {
        execve(pointers[0], pointers.data(), environment.data());
        _exit(127);
    }
    m_screen.Resize(nColumns, nRows);
    return m_pid > 0;
}

void RunningProgram::Signal(int nSignal) const
{
    if (m_pid > 0 && m_nStatus == -1)
        kill(m_pid, nSignal);
}

void RunningProgram::Type(const std::string& bytes) const
{
    if (m_nTerminal >= 0 && write(m_nTerminal, bytes.data(), bytes.size()) < 0)
        return;
}

// The terminal tells the program of the new size itself, as a terminal window does.
void RunningProgram::Resize(int nColumns, int nRows)
{
    struct winsize size = {};
    size.ws_col = static_cast<unsigned short>(nColumns);
    size.ws_row = static_cast<unsigned short>(nRows);
    ReadTerminal(0);
    m_screen.Resize(nColumns, nRows);
    ioctl(m_nTerminal, TIOCSWINSZ, &size);
}

void RunningProgram::ReadTerminal(int nMs)
{
    if (m_nTerminal < 0)
        return;
    struct pollfd input = {m_nTerminal, POLLIN, 0};
    char buffer[4096];
    while (poll(&input, 1, nMs) > 0) {
        ssize_t n = read(m_nTerminal, buffer, sizeof buffer);
        if (n <= 0)
            return;
        std::string bytes(buffer, static_cast<size_t>(n));
        m_terminalBytes += bytes;
        m_screen.Feed(bytes);
        nMs = 0;
    }
}

bool RunningProgram::WaitForScreen(const std::string& text, int nMs)
{
    Clock::time_point end = Clock::now() + std::chrono::milliseconds(nMs);
    for (;;) {
        ReadTerminal(std::min(POLL_MS, MsLeft(end)));
        if (ScreenText().find(text) != std::string::npos)
            return true;
        if (MsLeft(end) == 0)
            return false;
    }
}

int RunningProgram::Wait(int nMs)
{
    Clock::time_point end = Clock::now() + std::chrono::milliseconds(nMs);
    while (m_nStatus == -1) {
        int nStatus = 0;
        if (waitpid(m_pid, &nStatus, WNOHANG) == m_pid) {
            m_nStatus = nStatus;
            break;
        }
        if (MsLeft(end) == 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
            m_nStatus = -2;
            return -1;
        }
        if (m_nTerminal >= 0)
            ReadTerminal(POLL_MS);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(POLL_MS));
    }
    ReadTerminal(0);
    return m_nStatus;
}

std::string RunningProgram::Out() const
{
    return m_nTerminal >= 0 ? m_terminalBytes : ReadFromStart(m_nOut);
}

std::string RunningProgram::Err() const
{
    return ReadFromStart(m_nErr);
}

std::string RunningProgram::ScreenText() const
{
    std::string text;
    for (const std::string& row : m_screen.Rows())
        text += row + "\n";
    return text;
}

bool RunningProgram::TerminalInLineMode() const
{
    struct termios mode;
    return m_nTerminal >= 0 && tcgetattr(m_nTerminal, &mode) == 0 && (mode.c_lflag & ECHO) &&
           (mode.c_lflag & ICANON);
}

std::string WaitForJournalEvent(const std::string& path, const std::string& event, int nMs)
{
    Clock::time_point end = Clock::now() + std::chrono::milliseconds(nMs);
    std::string key = "{\"event\":\"" + event + "\"";
    do {
        std::string journal = ReadTextFile(path);
        if (journal.find(key) != std::string::npos)
            return journal;
        std::this_thread::sleep_for(std::chrono::milliseconds(POLL_MS));
    } while (MsLeft(end) > 0);
    return {};
}
