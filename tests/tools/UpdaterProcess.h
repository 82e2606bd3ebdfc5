// msk-updater left running while a test acts on it: signalled, raced by a second run, or on a
// terminal of a given size that the test reads as a user sees it. Every wait has a limit, and
// a program still running when its object goes is killed.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// The text a terminal shows: the main screen and the alternate one, the cursor, line clears and
// the modes the updater's display uses, automatic wrap included.
class TerminalScreen {
public:
    TerminalScreen(int nColumns, int nRows);
    void Feed(const std::string& bytes);
    void Resize(int nColumns, int nRows);
    // Each row without its trailing blanks.
    std::vector<std::string> Rows() const;

private:
    struct Buffer {
        std::vector<std::vector<std::string>> cells;    // one UTF-8 character a cell
        int nRow = 0;
        int nColumn = 0;
    };
    Buffer& Current() { return m_bAlternate ? m_alternate : m_main; }
    void Put(const std::string& character);
    void NewLine();
    void Control(const std::string& parameters, char final);
    void Clear(Buffer& buffer, int nFromRow, int nFromColumn);

    int m_nColumns;
    int m_nRows;
    Buffer m_main;
    Buffer m_alternate;
    bool m_bAlternate = false;
    bool m_bWrap = true;
    std::string m_pending;           // an escape sequence or a character not complete yet
};

class RunningProgram {
public:
    RunningProgram() = default;
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;
    ~RunningProgram();

    // Standard input from /dev/null, output and error kept. False when it could not start.
    bool Start(const std::vector<std::string>& argv);
    // All three streams on a new terminal of that size, whose controlling terminal it is, with
    // TERM set to the terminal's type as a terminal window sets it (empty: TERM unset).
    bool StartOnTerminal(const std::vector<std::string>& argv, int nColumns, int nRows,
                         const std::string& type = "xterm");

    pid_t Pid() const { return m_pid; }
    void Signal(int nSignal) const;
    void Type(const std::string& bytes) const;
    void Resize(int nColumns, int nRows);

    // Reads the terminal until the screen shows text or the program ends; false after nMs.
    bool WaitForScreen(const std::string& text, int nMs);
    // Waits for the end: the wait status, or -1 after nMs (the program is killed then).
    int Wait(int nMs);

    std::string Out() const;          // standard output (on a terminal: all it wrote)
    std::string Err() const;
    const TerminalScreen& Screen() const { return m_screen; }
    std::string ScreenText() const;
    // Whether the terminal echoes and edits lines, as a shell hands it over.
    bool TerminalInLineMode() const;

private:
    void ReadTerminal(int nMs);

    pid_t m_pid = -1;
    int m_nStatus = -1;
    int m_nTerminal = -1;
    int m_nOut = -1;
    int m_nErr = -1;
    std::string m_terminalBytes;
    TerminalScreen m_screen{80, 24};
};

// The journal's text once it holds an event of that name; empty after nMs.
std::string WaitForJournalEvent(const std::string& path, const std::string& event, int nMs);
