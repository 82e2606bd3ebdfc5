#include "app/UpdaterTest.h"

#include "platform/emulator/device/DeviceClock.h"
#include "platform/emulator/windows/WindowSystem.h"
#include "res/UpdaterResources.h"

void UpdaterTest::SetUp()
{
    DeviceTest::SetUp();
    emu::ResetWindowSystem();
    emu::SetDisplayOutput(nullptr);
    emu::UseResources(&g_updaterResources);
    emu::WatchDialogs(g_updaterDialogs);
}

void UpdaterTest::TearDown()
{
    emu::ResetWindowSystem();
    DeviceTest::TearDown();
}

void UpdaterTest::RunUntil(CDialog& dlg, uint64_t nDeadlineMs)
{
    emu::SetDeadline(nDeadlineMs);
    dlg.DoModal();
}

std::vector<std::string> UpdaterTest::Statuses() const
{
    std::vector<std::string> texts;
    for (const std::string& line : JournalEvents("status"))
        texts.push_back(JournalText(line, "text"));
    return texts;
}

std::string JournalText(const std::string& line, const std::string& field)
{
    std::string key = "\"" + field + "\":\"";
    size_t at = line.find(key);
    if (at == std::string::npos)
        return {};
    std::string text;
    for (size_t i = at + key.size(); i < line.size() && line[i] != '"'; ++i) {
        if (line[i] == '\\' && i + 1 < line.size())
            ++i;
        text += line[i];
    }
    return text;
}

uint64_t JournalMs(const std::string& line)
{
    size_t at = line.find("\"t\":");
    return at == std::string::npos ? 0 : (uint64_t)(std::stod(line.substr(at + 4)) * 1000 + 0.5);
}

std::u16string Text(const CString& str)
{
    return std::u16string((LPCWSTR)str, str.GetLength());
}

BEGIN_MESSAGE_MAP(CProbeUpdateDlg, CUpdateDlg)
    ON_WM_TIMER()
END_MESSAGE_MAP()

void CProbeUpdateDlg::OnTimer(UINT_PTR nIDEvent)
{
    Tick tick{nIDEvent, emu::DeviceClock::NowMs(), m_nPhase, 0, {}};
    if (!m_beforeTick || m_beforeTick(*this, nIDEvent))
        CUpdateDlg::OnTimer(nIDEvent);
    tick.nPhaseAfter = m_nPhase;
    tick.packagePath = Text(m_strPackagePath);
    m_ticks.push_back(tick);
    if (m_afterTick)
        m_afterTick(*this, nIDEvent);
}
