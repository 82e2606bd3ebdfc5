// A temporary device with a fresh window system and the updater's own resources, and an update
// dialog that lets a test watch, and step into, each of its ticks.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/UpdateDlg.h"
#include "support/DeviceTest.h"

class UpdaterTest : public DeviceTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Runs the dialog modally until it ends, or at the latest until the device clock reaches
    // nDeadlineMs.
    void RunUntil(CDialog& dlg, uint64_t nDeadlineMs);

    // The texts of the status events, in order.
    std::vector<std::string> Statuses() const;
};

// A text field of a journal line; empty when it has none.
std::string JournalText(const std::string& line, const std::string& field);
// The "t" of a journal line, in milliseconds.
uint64_t JournalMs(const std::string& line);

std::u16string Text(const CString& str);

class CProbeUpdateDlg : public CUpdateDlg {
public:
    struct Tick {
        UINT_PTR nIDEvent;
        uint64_t nStartMs;
        int nPhaseBefore;
        int nPhaseAfter;
        std::u16string packagePath;     // after the tick
    };
    std::vector<Tick> m_ticks;

    // Runs before the phases see a tick; returning false keeps the tick from them.
    std::function<bool(CProbeUpdateDlg&, UINT_PTR)> m_beforeTick;
    // Runs after the phases have handled a tick.
    std::function<void(CProbeUpdateDlg&, UINT_PTR)> m_afterTick;

protected:
    afx_msg void OnTimer(UINT_PTR nIDEvent);

    DECLARE_MESSAGE_MAP()
};
