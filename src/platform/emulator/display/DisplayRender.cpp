// Dialogs drawn on a character grid: one cell is 4 dialog units wide and 8 high, which is what a
// dialog unit means (a quarter of the average character width, an eighth of its height).
#include <string>
#include <vector>

#include "host/Text.h"
#include "platform/emulator/windows/WindowControls.h"
#include "platform/emulator/windows/WindowSystem.h"
#include "platform/emulator/windows/WindowTable.h"

namespace emu {

namespace {

constexpr int CELL_WIDTH_UNITS = 4;
constexpr int CELL_HEIGHT_UNITS = 8;
constexpr DWORD STATIC_ALIGN_MASK = 0x1F;
constexpr DWORD SS_RIGHT_ALIGN = 0x0002;
constexpr DWORD WS_DLGFRAME_BIT = 0x00400000UL;
constexpr char16_t PROGRESS_FILLED = u'#';
constexpr char16_t PROGRESS_EMPTY = u'.';
const std::u16string CLOSE_BOX = u"[X]";

// The nearest cell edge; half a cell rounds down, so 214 units make 53 cells.
int Cells(int nUnits, int nUnitsPerCell)
{
    if (nUnits <= 0)
        return 0;
    return (nUnits + nUnitsPerCell / 2 - 1) / nUnitsPerCell;
}

// A control's cells in its dialog's client area; right and bottom are one past the last cell.
struct CellBox {
    int m_nLeft, m_nTop, m_nRight, m_nBottom;

    explicit CellBox(const Window& control)
        : m_nLeft(Cells(control.m_x, CELL_WIDTH_UNITS)),
          m_nTop(Cells(control.m_y, CELL_HEIGHT_UNITS)),
          m_nRight(Cells(control.m_x + control.m_cx, CELL_WIDTH_UNITS)),
          m_nBottom(Cells(control.m_y + control.m_cy, CELL_HEIGHT_UNITS))
    {
    }
    int Width() const { return m_nRight - m_nLeft; }
    int Height() const { return m_nBottom - m_nTop; }
    int MiddleRow() const { return m_nTop + (Height() > 0 ? (Height() - 1) / 2 : 0); }
};

// The client area. Text may run past its control's cells as long as it stays in the client area:
// the device's proportional font fits more characters in a control than these cells do.
class Canvas {
public:
    Canvas(int nWidth, int nHeight) : m_rows(nHeight, std::u16string(nWidth, u' ')) {}

    void Put(int nRow, int nCol, const std::u16string& strText)
    {
        if (nRow < 0 || nRow >= static_cast<int>(m_rows.size()))
            return;
        std::u16string& row = m_rows[nRow];
        for (size_t i = 0; i < strText.size(); ++i) {
            int nAt = nCol + static_cast<int>(i);
            if (nAt >= 0 && nAt < static_cast<int>(row.size()))
                row[nAt] = strText[i];
        }
    }

    const std::vector<std::u16string>& Rows() const { return m_rows; }

private:
    std::vector<std::u16string> m_rows;
};

int AlignedColumn(const CellBox& box, DWORD dwStyle, int nLength)
{
    DWORD dwAlign = dwStyle & STATIC_ALIGN_MASK;
    if (dwAlign == SS_CENTER)
        return box.m_nLeft + (box.Width() - nLength) / 2;
    if (dwAlign == SS_RIGHT_ALIGN)
        return box.m_nRight - nLength;
    return box.m_nLeft;
}

void DrawStatic(Canvas& canvas, const Window& control)
{
    CellBox box(control);
    int nRow = (control.m_dwStyle & SS_CENTERIMAGE) ? box.MiddleRow() : box.m_nTop;
    int nLength = static_cast<int>(control.m_strText.size());
    canvas.Put(nRow, AlignedColumn(box, control.m_dwStyle, nLength), control.m_strText);
}

void DrawButton(Canvas& canvas, const Window& control)
{
    CellBox box(control);
    std::u16string strLabel = u"[ " + control.m_strText + u" ]";
    int nLength = static_cast<int>(strLabel.size());
    canvas.Put(box.MiddleRow(), box.m_nLeft + (box.Width() - nLength) / 2, strLabel);
}

void DrawProgressBar(Canvas& canvas, const Window& control)
{
    CellBox box(control);
    const ProgressState& state = control.m_progress;
    int64_t nSpan = static_cast<int64_t>(state.m_nUpper) - state.m_nLower;
    int64_t nFilled = 0;
    if (nSpan > 0 && box.Width() > 0)
        nFilled = box.Width() * (static_cast<int64_t>(state.m_nPos) - state.m_nLower) / nSpan;
    std::u16string strBar;
    for (int i = 0; i < box.Width(); ++i)
        strBar += i < nFilled ? PROGRESS_FILLED : PROGRESS_EMPTY;
    for (int nRow = box.m_nTop; nRow < box.m_nBottom; ++nRow)
        canvas.Put(nRow, box.m_nLeft, strBar);
}

void DrawControl(Canvas& canvas, const Window& control)
{
    if (IsProgressBar(control))
        DrawProgressBar(canvas, control);
    else if (IsButton(control))
        DrawButton(canvas, control);
    else
        DrawStatic(canvas, control);
}

std::string FrameLine(int nWidth)
{
    return "+" + std::string(nWidth, '-') + "+";
}

std::u16string CaptionRow(const Window& dialog, int nWidth)
{
    Canvas caption(nWidth, 1);
    caption.Put(0, 1, dialog.m_strText);
    if (dialog.m_dwStyle & WS_SYSMENU)
        caption.Put(0, nWidth - static_cast<int>(CLOSE_BOX.size()), CLOSE_BOX);
    return caption.Rows().front();
}

}  // namespace

std::vector<std::string> RenderDialog(HWND hDlg)
{
    const Window* pDialog = WindowTable::Find(hDlg);
    if (!pDialog || !pDialog->IsDialog())
        return {};
    int nWidth = Cells(pDialog->m_cx, CELL_WIDTH_UNITS);
    Canvas canvas(nWidth, Cells(pDialog->m_cy, CELL_HEIGHT_UNITS));
    for (HWND hChild : WindowTable::ChildrenOf(hDlg)) {
        const Window* pChild = WindowTable::Find(hChild);
        if (pChild->m_dwStyle & WS_VISIBLE)
            DrawControl(canvas, *pChild);
    }

    std::vector<std::string> lines;
    bool bFramed = (pDialog->m_dwStyle & (WS_BORDER | WS_DLGFRAME_BIT | DS_MODALFRAME)) != 0;
    if (!bFramed) {
        for (const std::u16string& row : canvas.Rows())
            lines.push_back(host::Utf8(row));
        return lines;
    }
    lines.push_back(FrameLine(nWidth));
    if ((pDialog->m_dwStyle & WS_CAPTION) == WS_CAPTION) {
        lines.push_back("|" + host::Utf8(CaptionRow(*pDialog, nWidth)) + "|");
        lines.push_back(FrameLine(nWidth));
    }
    for (const std::u16string& row : canvas.Rows())
        lines.push_back("|" + host::Utf8(row) + "|");
    lines.push_back(FrameLine(nWidth));
    return lines;
}

}  // namespace emu
