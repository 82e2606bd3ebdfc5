#include "msk/ProgressBar.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace msk {

namespace {
const int BAR_CELLS = 40;
}

ProgressBar::ProgressBar(const std::string& label, uint64_t total)
    : m_label(label), m_total(total), m_bTerminal(isatty(STDERR_FILENO) != 0)
{
}

ProgressBar::~ProgressBar()
{
    Clear();
}

void ProgressBar::Show(uint64_t done)
{
    if (!m_bTerminal)
        return;
    int cells = m_total == 0 ? BAR_CELLS : int(std::min(done, m_total) * BAR_CELLS / m_total);
    if (cells <= m_nShown)
        return;
    m_nShown = cells;
    std::string bar(size_t(cells), '#');
    bar.append(size_t(BAR_CELLS - cells), '.');
    std::fprintf(stderr, "\r%s [%s] %3d%%", m_label.c_str(), bar.c_str(), cells * 100 / BAR_CELLS);
    std::fflush(stderr);
}

void ProgressBar::Clear()
{
    if (!m_bTerminal || m_nShown < 0)
        return;
    std::fprintf(stderr, "\r\033[K");
    std::fflush(stderr);
    m_nShown = -1;
}

}  // namespace msk
