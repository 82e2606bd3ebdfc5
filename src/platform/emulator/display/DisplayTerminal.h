// The device's screen on the host: the dialogs drawn on a terminal, or plain lines otherwise;
// and the terminal's keyboard mode while a dialog waits for keys. Whatever the program does
// to the terminal is undone when it ends, however it ends.
#pragma once

#include <string>

namespace emu {

class DisplayTerminal {
public:
    // Draws every visible top-level dialog, when drawing on a terminal and the picture changed.
    static void Refresh();
    // A line of the plain display; nothing when drawing on a terminal or when silenced.
    static void PrintLine(const std::string& line);

    // Keys without echo or line editing while a modal loop reads a terminal; calls nest.
    static void BeginKeyMode();
    static void EndKeyMode();
};

}  // namespace emu
