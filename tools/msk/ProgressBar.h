// A progress bar on standard error, drawn only when standard error is a terminal, and only ever
// moving forward.
#pragma once

#include <cstdint>
#include <string>

namespace msk {

class ProgressBar {
public:
    ProgressBar(const std::string& label, uint64_t total);
    ~ProgressBar();

    void SetTotal(uint64_t total) { m_total = total; }
    // Moves the bar to done out of total; a smaller value than before changes nothing.
    void Show(uint64_t done);
    // Removes the bar from the terminal.
    void Clear();

private:
    std::string m_label;
    uint64_t m_total;
    int m_nShown = -1;              // the filled cells drawn last
    bool m_bTerminal;
};

}  // namespace msk
