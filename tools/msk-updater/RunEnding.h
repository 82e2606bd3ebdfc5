// How a run of the device updater ends, told alike by both runners: where it stood, the
// journal's closing event, the lines for the user and the exit status. Both learn where the
// run stands from the device's events as they come, never from the journal's text.
#pragma once

#include <string>

#include "platform/observe/DeviceEvent.h"

namespace runner {

// Where the run stands, as the device's dialogs show it.
enum class RunStage { Starting, FindingCard, FindingPackage, Installing, AtResult };

// Follows the device's events: where the run stands, what the result dialog said, whether the
// restart was asked for.
class RunWatch {
public:
    void See(const observe::DeviceEvent& event);

    RunStage Stage() const { return m_stage; }
    bool Restarted() const { return m_bRestarted; }
    // The result dialog told of a successful update.
    bool UpdateOk() const { return m_bUpdateOk; }
    const std::string& ResultMessage() const { return m_resultMessage; }

private:
    RunStage m_stage = RunStage::Starting;
    bool m_bRestarted = false;
    bool m_bUpdateOk = false;
    std::string m_resultMessage;
};

enum class EndKind {
    Restarted,     // the restart was requested after the result dialog
    Closed,        // the update dialog was closed before any update
    TimedOut,      // --timeout passed
    Interrupted,   // SIGINT, SIGTERM or SIGHUP
    ReaderGone,    // the journal's reader went away: a broken pipe
    HostShort,     // the host ran out of memory or open files under a device call
};

struct RunEnding {
    EndKind m_kind = EndKind::Closed;
    RunStage m_stage = RunStage::Starting;   // where the run stood
    bool m_bUpdateOk = false;                // Restarted: the result dialog's verdict
    std::string m_message;                   // Restarted: the result dialog's message
    std::string m_reason;                    // Restarted and failed: why
    int m_nSignal = 0;                       // Interrupted

    // The ending of a run that the watch followed until it ended of itself; the reason of a
    // failed update is asked of the device only then.
    static RunEnding Finished(const RunWatch& watch);
    // A run cut short where the watch saw it stand (nSignal: Interrupted's).
    static RunEnding CutShort(EndKind kind, const RunWatch& watch, int nSignal = 0);

    // The journal's closing event.
    observe::DeviceEvent Event() const;
    // What standard error says (without a line end); empty when nothing.
    std::string ErrorLine() const;
    // What stays on a terminal once the dialogs are gone; empty when nothing.
    std::string TerminalLine() const;
    int ExitStatus() const;
};

// Where the run stood, as the timeout message says it, e.g. "waiting for the package \SDMMC\QAVApp.msk".
std::string WhereText(RunStage stage);

// Tells the ending on standard error, and on standard output when it is drawn on a terminal.
void TellEnding(const RunEnding& ending, bool bOnTerminal);

}  // namespace runner
