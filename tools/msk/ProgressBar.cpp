#include "msk/ProgressBar.h"

#include <unistd.h>

#include <algorithm>

#include "host/Terminal.h"

namespace msk {

namespace {

const int BAR_CELLS = 40;

bool Drawn(const Arguments& arguments)
{
    switch (arguments.progress) {
    case ProgressWhen::Always:
        return true;
    case ProgressWhen::Never:
        return false;
    case ProgressWhen::Auto:
        break;
    }
    return arguments.verbosity != Verbosity::Quiet && host::CanDraw(STDERR_FILENO);
}

}  // namespace

ProgressBar::ProgressBar(const std::string& label, uint64_t total, const Arguments& arguments)
    : m_label(label), m_total(total), m_bDrawn(Drawn(arguments))
{
}

ProgressBar::~ProgressBar()
{
    Clear();
}

void ProgressBar::Show(uint64_t done)
{
    if (!m_bDrawn)
        return;
    int cells = m_total == 0 ? BAR_CELLS : int(std::min(done, m_total) * BAR_CELLS / m_total);
    if (cells <= m_nShown)
        return;
    m_nShown = cells;
    Draw(cells);
}

void ProgressBar::Draw(int cells)
{
    std::string bar(size_t(cells), '#');
    bar.append(size_t(BAR_CELLS - cells), '.');
    std::fprintf(stderr, "\r%s [%s] %3d%%", m_label.c_str(), bar.c_str(), cells * 100 / BAR_CELLS);
    std::fflush(stderr);
}

void ProgressBar::PrintLine(FILE* file, const std::string& line)
{
    int shown = m_nShown;
    Clear();
    std::fprintf(file, "%s\n", line.c_str());
    std::fflush(file);
    if (shown >= 0)
        Draw(m_nShown = shown);
}

// Spaces over the bar: no escape code, which a terminal without cursor movement would print.
void ProgressBar::Clear()
{
    if (!m_bDrawn || m_nShown < 0)
        return;
    // "LABEL [" + the cells + "] 100%"
    std::string blank(m_label.size() + BAR_CELLS + 8, ' ');
    std::fprintf(stderr, "\r%s\r", blank.c_str());
    std::fflush(stderr);
    m_nShown = -1;
}

}  // namespace msk
