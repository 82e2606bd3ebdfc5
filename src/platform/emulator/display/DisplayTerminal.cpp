#include "platform/emulator/display/DisplayTerminal.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include "platform/emulator/windows/WindowSystem.h"
#include "platform/emulator/windows/WindowTable.h"

namespace emu {

namespace {

enum class DisplayMode { Undecided, Terminal, Plain };

// Alternate screen, cursor hidden, no automatic wrap: a line as wide as the terminal stays on
// its row.
const char ENTER_SCREEN[] = "\x1b[?1049h\x1b[?25l\x1b[?7l";
const char LEAVE_SCREEN[] = "\x1b[?7h\x1b[?25h\x1b[?1049l";
const char CLEAR_SCREEN[] = "\x1b[2J";
const char CLEAR_TO_LINE_END[] = "\x1b[K";
const char CLEAR_TO_SCREEN_END[] = "\x1b[J";

DisplayMode g_mode = DisplayMode::Undecided;
FILE* g_pPlainOutput = nullptr;
std::vector<std::vector<std::string>> g_lastPicture;
int g_nKeyModeDepth = 0;

// What the exit and signal handlers undo; only async-signal-safe calls touch these there.
volatile sig_atomic_t g_bScreenEntered = 0;
volatile sig_atomic_t g_bKeyModeSet = 0;
volatile sig_atomic_t g_bResized = 0;
struct termios g_savedKeyMode;
bool g_bHandlersInstalled = false;

void WriteAll(const char* pText, size_t nLength)
{
    while (nLength > 0) {
        ssize_t nWritten = write(STDOUT_FILENO, pText, nLength);
        if (nWritten <= 0)
            return;
        pText += nWritten;
        nLength -= static_cast<size_t>(nWritten);
    }
}

void RestoreTerminal()
{
    if (g_bScreenEntered) {
        WriteAll(LEAVE_SCREEN, sizeof LEAVE_SCREEN - 1);
        g_bScreenEntered = 0;
    }
    if (g_bKeyModeSet) {
        tcsetattr(STDIN_FILENO, TCSANOW, &g_savedKeyMode);
        g_bKeyModeSet = 0;
    }
}

void OnTerminatingSignal(int nSignal)
{
    RestoreTerminal();
    signal(nSignal, SIG_DFL);
    raise(nSignal);
}

// The next drawing measures the terminal again; the wait it interrupts lets the loop get there.
void OnResize(int)
{
    g_bResized = 1;
}

void Handle(int nSignal, void (*pfnHandler)(int), int nFlags = 0)
{
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = pfnHandler;
    action.sa_flags = nFlags;
    sigemptyset(&action.sa_mask);
    sigaction(nSignal, &action, nullptr);
}

// A program that handles the signal itself keeps its handler, and gives the terminal back there.
void HandleUnlessHandled(int nSignal, void (*pfnHandler)(int))
{
    struct sigaction current;
    if (sigaction(nSignal, nullptr, &current) == 0 && current.sa_handler != SIG_DFL)
        return;
    Handle(nSignal, pfnHandler);
}

// Once per run: at exit (also the exit of a device restart) and on Ctrl-C or a termination
// request the terminal is given back as it was; a resize redraws.
void InstallHandlers()
{
    if (g_bHandlersInstalled)
        return;
    g_bHandlersInstalled = true;
    atexit(RestoreTerminal);
    HandleUnlessHandled(SIGINT, OnTerminatingSignal);
    HandleUnlessHandled(SIGTERM, OnTerminatingSignal);
    // A resize is let in only while the loop waits (KeyboardInput::WaitForKeys), so one that
    // comes just before the wait ends it at once instead of being noticed at the next key.
    Handle(SIGWINCH, OnResize, SA_RESTART);
    sigset_t resize;
    sigemptyset(&resize);
    sigaddset(&resize, SIGWINCH);
    pthread_sigmask(SIG_BLOCK, &resize, nullptr);
}

// Columns and rows of the terminal on standard output; 0 when it does not say.
void TerminalSize(int* pnColumns, int* pnRows)
{
    struct winsize size;
    memset(&size, 0, sizeof size);
    ioctl(STDOUT_FILENO, TIOCGWINSZ, &size);
    *pnColumns = size.ws_col;
    *pnRows = size.ws_row;
}

// The bytes of the first nCharacters characters of a UTF-8 line.
size_t PrefixBytes(const std::string& line, int nCharacters)
{
    size_t nAt = 0;
    for (int i = 0; i < nCharacters && nAt < line.size(); ++i) {
        ++nAt;
        while (nAt < line.size() && (static_cast<unsigned char>(line[nAt]) & 0xC0) == 0x80)
            ++nAt;
    }
    return nAt;
}

int CharacterCount(const std::string& line)
{
    int nCount = 0;
    for (unsigned char ch : line)
        nCount += (ch & 0xC0) != 0x80;
    return nCount;
}

std::string CursorTo(size_t nRow)
{
    return "\x1b[" + std::to_string(nRow + 1) + ";1H";
}

DisplayMode Mode()
{
    if (g_mode == DisplayMode::Undecided) {
        g_mode = DisplayTerminal::CanDraw(STDOUT_FILENO) ? DisplayMode::Terminal : DisplayMode::Plain;
        // Standard output that is no terminal is the caller's, e.g. the journal's.
        g_pPlainOutput = isatty(STDOUT_FILENO) ? stdout : stderr;
    }
    return g_mode;
}

// The visible top-level dialogs, the one shown first first.
std::vector<std::vector<std::string>> Picture()
{
    std::vector<const Window*> dialogs;
    for (HWND hWnd : WindowTable::All()) {
        const Window* pWindow = WindowTable::Find(hWnd);
        if (pWindow->IsDialog() && !pWindow->IsChild() && (pWindow->m_dwStyle & WS_VISIBLE))
            dialogs.push_back(pWindow);
    }
    std::stable_sort(dialogs.begin(), dialogs.end(), [](const Window* pA, const Window* pB) {
        return pA->m_nShownOrder < pB->m_nShownOrder;
    });
    std::vector<std::vector<std::string>> picture;
    for (const Window* pDialog : dialogs)
        picture.push_back(RenderDialog(pDialog->m_hWnd));
    return picture;
}

// Lines of the dialogs from the first one on, a blank line between two.
size_t StackedHeight(const std::vector<std::vector<std::string>>& dialogs, size_t nFirst)
{
    size_t nHeight = 0;
    for (size_t i = nFirst; i < dialogs.size(); ++i)
        nHeight += dialogs[i].size() + (i > nFirst ? 1 : 0);
    return nHeight;
}

// Each line is placed on its row, so that nothing scrolls; a line as wide as the terminal is
// not followed by a clear, which would take its last character.
void Draw(const std::vector<std::vector<std::string>>& picture, bool bClear)
{
    InstallHandlers();
    int nColumns = 0;
    int nRows = 0;
    TerminalSize(&nColumns, &nRows);
    std::vector<std::string> lines = DisplayTerminal::Layout(picture, nColumns, nRows);

    std::string text;
    if (!g_bScreenEntered)
        text += ENTER_SCREEN;
    if (bClear)
        text += CLEAR_SCREEN;
    for (size_t nRow = 0; nRow < lines.size(); ++nRow) {
        text += CursorTo(nRow) + lines[nRow];
        if (nColumns == 0 || CharacterCount(lines[nRow]) < nColumns)
            text += CLEAR_TO_LINE_END;
    }
    if (nRows == 0 || static_cast<int>(lines.size()) < nRows)
        text += CursorTo(lines.size()) + CLEAR_TO_SCREEN_END;
    g_bScreenEntered = 1;
    WriteAll(text.data(), text.size());
}

void LeaveScreen()
{
    if (!g_bScreenEntered)
        return;
    WriteAll(LEAVE_SCREEN, sizeof LEAVE_SCREEN - 1);
    g_bScreenEntered = 0;
}

}  // namespace

void DisplayTerminal::Refresh()
{
    if (Mode() != DisplayMode::Terminal)
        return;
    std::vector<std::vector<std::string>> picture = Picture();
    bool bResized = g_bResized != 0;
    g_bResized = 0;
    if (picture == g_lastPicture && !bResized)
        return;
    g_lastPicture = picture;
    if (picture.empty())
        LeaveScreen();
    else
        Draw(picture, bResized);
}

void DisplayTerminal::PrintLine(const std::string& line)
{
    if (Mode() != DisplayMode::Plain || !g_pPlainOutput)
        return;
    fprintf(g_pPlainOutput, "%s\n", line.c_str());
    fflush(g_pPlainOutput);
}

void DisplayTerminal::BeginKeyMode()
{
    if (g_nKeyModeDepth++ > 0 || !isatty(STDIN_FILENO))
        return;
    struct termios keyMode;
    if (tcgetattr(STDIN_FILENO, &g_savedKeyMode) != 0)
        return;
    InstallHandlers();
    keyMode = g_savedKeyMode;
    // Ctrl-C keeps raising SIGINT, whose handler gives the terminal back.
    keyMode.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    keyMode.c_cc[VMIN] = 1;
    keyMode.c_cc[VTIME] = 0;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &keyMode) == 0)
        g_bKeyModeSet = 1;
}

void DisplayTerminal::EndKeyMode()
{
    if (g_nKeyModeDepth == 0 || --g_nKeyModeDepth > 0)
        return;
    if (g_bKeyModeSet) {
        tcsetattr(STDIN_FILENO, TCSANOW, &g_savedKeyMode);
        g_bKeyModeSet = 0;
    }
}

bool DisplayTerminal::DrawsOnTerminal()
{
    return Mode() == DisplayMode::Terminal;
}

bool DisplayTerminal::CanDraw(int fd)
{
    const char* pszType = getenv("TERM");
    return isatty(fd) && pszType != nullptr && *pszType != '\0' && strcmp(pszType, "dumb") != 0;
}

void DisplayTerminal::Close()
{
    g_nKeyModeDepth = 0;
    g_lastPicture.clear();
    RestoreTerminal();
}

void DisplayTerminal::CloseFromSignal()
{
    RestoreTerminal();
}

std::vector<std::string> DisplayTerminal::Layout(const std::vector<std::vector<std::string>>& dialogs,
                                                 int nColumns, int nRows)
{
    size_t nFirst = 0;
    while (nRows > 0 && nFirst + 1 < dialogs.size() && StackedHeight(dialogs, nFirst) > static_cast<size_t>(nRows))
        ++nFirst;
    std::vector<std::string> lines;
    for (size_t i = nFirst; i < dialogs.size(); ++i) {
        if (i > nFirst)
            lines.push_back("");
        for (const std::string& line : dialogs[i])
            lines.push_back(nColumns > 0 ? line.substr(0, PrefixBytes(line, nColumns)) : line);
    }
    if (nRows > 0 && lines.size() > static_cast<size_t>(nRows))
        lines.resize(static_cast<size_t>(nRows));
    return lines;
}

void SetDisplayOutput(FILE* pFile)
{
    LeaveScreen();
    g_lastPicture.clear();
    g_mode = DisplayMode::Plain;
    g_pPlainOutput = pFile;
}

}  // namespace emu
