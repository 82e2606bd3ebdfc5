#include "msk-updater/RunEnding.h"

#include <csignal>
#include <cstdio>

#include "app/UpdaterNames.h"
#include "msk-updater/Runner.h"
#include "platform/emulator/device/TextCodec.h"

namespace runner {

namespace {

const char CLOSED_REASON[] = "the update dialog was closed; no update, no restart";
const char READER_GONE[] = "the journal's reader went away (a broken pipe): stopped ";
const char HOST_SHORT[] = "the host ran short of what the device needed: stopped ";

}  // namespace

void RunWatch::See(const observe::DeviceEvent& event)
{
    switch (event.m_kind) {
    case observe::EventKind::Status: {
        std::u16string text = emu::Utf16(event.Text("text"));
        if (text == STATUS_FINDING_CARD)
            m_stage = RunStage::FindingCard;
        else if (text == STATUS_FINDING_PACKAGE)
            m_stage = RunStage::FindingPackage;
        else if (text == STATUS_UPDATING && m_stage != RunStage::Installing) {
            m_stage = RunStage::Installing;
            NotePackageInstalled();
        }
        break;
    }
    case observe::EventKind::Result:
        m_stage = RunStage::AtResult;
        m_resultMessage = event.Text("message");
        m_bUpdateOk = emu::Utf16(m_resultMessage) == MESSAGE_OK;
        break;
    case observe::EventKind::Restart:
        m_bRestarted = true;
        break;
    default:
        break;
    }
}

RunEnding RunEnding::Finished(const RunWatch& watch)
{
    RunEnding ending;
    ending.m_stage = watch.Stage();
    if (!watch.Restarted())
        return ending;
    ending.m_kind = EndKind::Restarted;
    ending.m_bUpdateOk = watch.UpdateOk();
    ending.m_message = watch.ResultMessage();
    if (!ending.m_bUpdateOk)
        ending.m_reason = WhyTheUpdateFailed();
    return ending;
}

RunEnding RunEnding::CutShort(EndKind kind, const RunWatch& watch, int nSignal)
{
    RunEnding ending;
    ending.m_kind = kind;
    ending.m_stage = watch.Stage();
    ending.m_nSignal = nSignal;
    return ending;
}

observe::DeviceEvent RunEnding::Event() const
{
    switch (m_kind) {
    case EndKind::Restarted:
        return observe::Outcome(m_bUpdateOk ? "ok" : "failed", m_reason);
    case EndKind::Closed:
        return observe::Outcome("closed", CLOSED_REASON);
    case EndKind::TimedOut:
        return observe::Timeout(WhereText(m_stage));
    case EndKind::ReaderGone:
        return observe::Outcome("stopped", READER_GONE + WhereText(m_stage));
    case EndKind::HostShort:
        return observe::Outcome("stopped", HOST_SHORT + WhereText(m_stage));
    case EndKind::Interrupted:
        break;
    }
    return observe::Interrupted(InterruptName(m_nSignal));
}

std::string RunEnding::ErrorLine() const
{
    if (m_kind == EndKind::TimedOut)
        return std::string(PROGRAM) + ": timed out after " + g_run.timeoutText + " s " + WhereText(m_stage);
    if (m_kind == EndKind::Restarted && !m_bUpdateOk)
        return std::string(PROGRAM) + ": update failed: " + m_reason;
    if (m_kind == EndKind::ReaderGone)
        return std::string(PROGRAM) + ": " + READER_GONE + WhereText(m_stage);
    if (m_kind == EndKind::HostShort)
        return std::string(PROGRAM) + ": " + HOST_SHORT + WhereText(m_stage);
    return {};
}

std::string RunEnding::TerminalLine() const
{
    if (m_kind == EndKind::Restarted)
        return std::string(PROGRAM) + ": " + m_message;
    if (m_kind == EndKind::Closed)
        return std::string(PROGRAM) + ": " + CLOSED_REASON;
    return {};
}

int RunEnding::ExitStatus() const
{
    switch (m_kind) {
    case EndKind::Restarted:
        return m_bUpdateOk ? EXIT_RESTARTED : EXIT_UPDATE_FAILED;
    case EndKind::Closed:
        return EXIT_NO_RESTART;
    case EndKind::TimedOut:
        return EXIT_TIMED_OUT;
    case EndKind::ReaderGone:
        return EXIT_READER_GONE;
    case EndKind::HostShort:
        return EXIT_HOST_FAULT;
    case EndKind::Interrupted:
        break;
    }
    return 128 + m_nSignal;
}

std::string WhereText(RunStage stage)
{
    switch (stage) {
    case RunStage::FindingCard:
        return "waiting for the SD card folder " + g_run.sdFolder;
    case RunStage::FindingPackage:
        return "waiting for the package " + PackagePath();
    case RunStage::Installing:
        return "installing the package";
    case RunStage::AtResult:
        return "at the result dialog";
    case RunStage::Starting:
        break;
    }
    return "starting";
}

void TellEnding(const RunEnding& ending, bool bOnTerminal)
{
    std::string terminal = ending.TerminalLine();
    if (bOnTerminal && !terminal.empty())
        printf("%s\n", terminal.c_str());
    fflush(stdout);
    std::string error = ending.ErrorLine();
    if (!error.empty())
        fprintf(stderr, "%s\n", error.c_str());
}

}  // namespace runner
