// A progress bar on standard error, drawn as --progress chooses (by default only when standard
// error is a terminal that can draw one), and only ever moving forward. It is drawn with a
// carriage return alone, so that even a terminal without cursor movement shows it in place.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "msk/CommandLine.h"

namespace msk {

class ProgressBar {
public:
    ProgressBar(const std::string& label, uint64_t total, const Arguments& arguments);
    ~ProgressBar();

    void SetTotal(uint64_t total) { m_total = total; }
    // Moves the bar to done out of total; a smaller value than before changes nothing.
    void Show(uint64_t done);
    // Prints a line on file (standard output or error) with the bar taken away and drawn again
    // below it, so that the two share a terminal.
    void PrintLine(FILE* file, const std::string& line);
    // Removes the bar from the terminal.
    void Clear();
    // Whether the bar is drawn at all.
    bool IsDrawn() const { return m_bDrawn; }

private:
    std::string m_label;
    uint64_t m_total;
    int m_nShown = -1;              // the filled cells drawn last
    bool m_bDrawn;

    void Draw(int cells);
};

}  // namespace msk
