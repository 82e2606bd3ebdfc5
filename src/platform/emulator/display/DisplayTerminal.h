// The device's screen on the host: the dialogs drawn on a terminal, or plain lines otherwise;
// and the terminal's keyboard mode while a dialog waits for keys. Whatever the program does
// to the terminal is undone when it ends, however it ends.
#pragma once

#include <string>
#include <vector>

namespace emu {

class DisplayTerminal {
public:
    // Draws every visible top-level dialog, when drawing on a terminal and the picture changed
    // or the terminal was resized since the last drawing.
    static void Refresh();
    // A line of the plain display; nothing when drawing on a terminal or when silenced.
    static void PrintLine(const std::string& line);

    // Keys without echo or line editing while a modal loop reads a terminal; calls nest.
    static void BeginKeyMode();
    static void EndKeyMode();

    // Whether the dialogs are drawn on the terminal (standard output is one that can draw, and
    // the display was not redirected).
    static bool DrawsOnTerminal();
    // Whether fd is a terminal whose type (TERM) moves the cursor: TERM set, and neither empty
    // nor "dumb". Elsewhere only plain lines are written, without escape codes.
    static bool CanDraw(int fd);
    // Gives the terminal back as it was (the main screen, echo, line editing), so that what the
    // program prints next is seen; drawing again later takes it again.
    static void Close();
    // The same with async-signal-safe calls only, for a signal handler.
    static void CloseFromSignal();

    // The dialogs (the one shown first first, each as its lines) as a terminal of nColumns x
    // nRows shows them: one below the other with a blank line between two; when they do not
    // fit, the earliest go until the rest fit or one is left, so the dialog that waits for a key
    // stays in sight; then the top left of it, each line cut (never wrapped) to nColumns
    // characters, at most nRows lines. 0 for either: no limit.
    static std::vector<std::string> Layout(const std::vector<std::vector<std::string>>& dialogs, int nColumns,
                                           int nRows);
};

}  // namespace emu
