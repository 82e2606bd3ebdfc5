#include "platform/emulator/display/DisplayTerminal.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include "platform/emulator/windows/WindowSystem.h"
#include "platform/emulator/windows/WindowTable.h"

namespace emu {

namespace {

enum class DisplayMode { Undecided, Terminal, Plain };

const char ENTER_SCREEN[] = "\x1b[?1049h\x1b[?25l";   // alternate screen, cursor hidden
const char LEAVE_SCREEN[] = "\x1b[?25h\x1b[?1049l";
const char HOME[] = "\x1b[H";
const char CLEAR_TO_LINE_END[] = "\x1b[K";
const char CLEAR_TO_SCREEN_END[] = "\x1b[J";

DisplayMode g_mode = DisplayMode::Undecided;
FILE* g_pPlainOutput = nullptr;
std::vector<std::string> g_lastPicture;
int g_nKeyModeDepth = 0;

// What the exit and signal handlers undo; only async-signal-safe calls touch these there.
volatile sig_atomic_t g_bScreenEntered = 0;
volatile sig_atomic_t g_bKeyModeSet = 0;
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

// Once per run: at exit (also the exit of a device restart) and on Ctrl-C or a termination
// request the terminal is given back as it was.
void InstallHandlers()
{
    if (g_bHandlersInstalled)
        return;
    g_bHandlersInstalled = true;
    atexit(RestoreTerminal);
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = OnTerminatingSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

DisplayMode Mode()
{
    if (g_mode == DisplayMode::Undecided) {
        g_mode = isatty(STDOUT_FILENO) ? DisplayMode::Terminal : DisplayMode::Plain;
        g_pPlainOutput = stdout;
    }
    return g_mode;
}

// The visible top-level dialogs, the one shown first on top, a blank line between two.
std::vector<std::string> Picture()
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
    std::vector<std::string> picture;
    for (const Window* pDialog : dialogs) {
        if (!picture.empty())
            picture.push_back("");
        for (const std::string& line : RenderDialog(pDialog->m_hWnd))
            picture.push_back(line);
    }
    return picture;
}

void Draw(const std::vector<std::string>& picture)
{
    InstallHandlers();
    std::string text;
    if (!g_bScreenEntered)
        text += ENTER_SCREEN;
    text += HOME;
    for (const std::string& line : picture)
        text += line + CLEAR_TO_LINE_END + "\n";
    text += CLEAR_TO_SCREEN_END;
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
    std::vector<std::string> picture = Picture();
    if (picture == g_lastPicture)
        return;
    g_lastPicture = picture;
    if (picture.empty())
        LeaveScreen();
    else
        Draw(picture);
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

void SetDisplayOutput(FILE* pFile)
{
    LeaveScreen();
    g_lastPicture.clear();
    g_mode = DisplayMode::Plain;
    g_pPlainOutput = pFile;
}

}  // namespace emu
