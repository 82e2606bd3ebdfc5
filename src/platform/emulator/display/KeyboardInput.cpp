/*
 * Turns what the host queues (keys, button clicks, close requests) and what arrives on standard
 * input into window messages. WaitForKeys reads bytes, DecodeKeys makes keys of them and PushKey
 * puts them in the same first-in, first-out queue the host fills; DeliverNext then takes one entry
 * and sends its message. A key finds its dialog only at delivery, while a click or close names its
 * window when queued and is checked again at delivery. The queue, the automatic answers and the
 * end-of-input mark are globals of this file, used without a lock.
 */
#include "platform/emulator/display/KeyboardInput.h"

#include <cerrno>
#include <deque>
#include <map>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include "platform/emulator/device/DeviceClock.h"
#include "platform/emulator/windows/WindowControls.h"
#include "platform/emulator/windows/WindowSystem.h"
#include "platform/emulator/windows/WindowTable.h"

namespace emu {

namespace {

constexpr char ESCAPE_BYTE = 0x1b;
constexpr size_t READ_CHUNK = 64;
// The button type is a number in the low four bits, not a set of flags, so it is masked out and
// compared whole: BS_AUTOCHECKBOX (3) contains the bit of BS_DEFPUSHBUTTON (1) but is not one.
constexpr DWORD BUTTON_TYPE_MASK = 0x0F;

enum class InputKind { Key, Click, Close };

struct Input {
    InputKind m_kind;
    int m_nVirtualKey;
    HWND m_hWnd;
};

std::deque<Input> g_inputs;
std::map<int, int> g_autoAnswers;    // dialog template -> key
// Set at end of file or on a lasting read error; without it an ended input would be ready at once
// on each wait and the waiting loop would spin.
bool g_bStandardInputEnded = false;

WPARAM CommandParam(int nId, WORD wCode)
{
    // Identifier in the low word, notification code in the high one: 1001 with code 1 gives
    // 0x000103E9. Going through WORD keeps a negative identifier from spilling its sign into the
    // code.
    return static_cast<WPARAM>(static_cast<WORD>(nId)) | (static_cast<WPARAM>(wCode) << 16);
}

HWND FindControl(HWND hDlg, int nId)
{
    for (HWND hChild : WindowTable::ChildrenOf(hDlg)) {
        if (WindowTable::Find(hChild)->m_nId == nId)
            return hChild;
    }
    return nullptr;
}

// The default push button's identifier, IDOK when no button is marked default.
int DefaultButtonId(HWND hDlg)
{
    for (HWND hChild : WindowTable::ChildrenOf(hDlg)) {
        const Window* pChild = WindowTable::Find(hChild);
        if (IsButton(*pChild) && (pChild->m_dwStyle & BUTTON_TYPE_MASK) == BS_DEFPUSHBUTTON)
            return pChild->m_nId;
    }
    return IDOK;
}

// A command for a control that exists but is disabled is refused, as a disabled button is.
void SendCommand(HWND hDlg, int nId)
{
    HWND hControl = FindControl(hDlg, nId);
    if (hControl && !IsWindowEnabled(hControl))
        return;
    // With no such control the command still goes out, with a null handle, so Escape reaches a
    // dialog that has no cancel button.
    SendMessageW(hDlg, WM_COMMAND, CommandParam(nId, BN_CLICKED), reinterpret_cast<LPARAM>(hControl));
}

void DeliverKey(int nVirtualKey)
{
    HWND hDlg = TopmostDialog();
    if (!hDlg)
        return;
    if (nVirtualKey == VK_RETURN)
        SendCommand(hDlg, DefaultButtonId(hDlg));
    else if (nVirtualKey == VK_ESCAPE)
        SendCommand(hDlg, IDCANCEL);
}

void DeliverClick(HWND hButton)
{
    // The button may have been destroyed or disabled, or its dialog disabled, since the click was
    // queued; such a click is dropped.
    const Window* pButton = WindowTable::Find(hButton);
    if (!pButton || !pButton->IsChild() || !IsWindowEnabled(hButton) || !IsWindowEnabled(pButton->m_hParent))
        return;
    SendMessageW(pButton->m_hParent, WM_COMMAND, CommandParam(pButton->m_nId, BN_CLICKED),
                 reinterpret_cast<LPARAM>(hButton));
}

void DeliverClose(HWND hDlg)
{
    if (WindowTable::Find(hDlg) && IsWindowEnabled(hDlg))
        SendMessageW(hDlg, WM_SYSCOMMAND, SC_CLOSE, 0);
}

void ReadKeys()
{
    char abBytes[READ_CHUNK];
    ssize_t nRead = read(STDIN_FILENO, abBytes, sizeof abBytes);
    if (nRead < 0 && (errno == EINTR || errno == EAGAIN))
        return;
    if (nRead <= 0) {
        g_bStandardInputEnded = true;
        return;
    }
    for (int nKey : KeyboardInput::DecodeKeys(abBytes, static_cast<size_t>(nRead)))
        PushKey(nKey);
}

}  // namespace

bool KeyboardInput::DeliverNext()
{
    if (g_inputs.empty())
        return false;
    // Copied and removed before delivery, because the message may start another modal loop that
    // calls DeliverNext itself and must not meet this input again.
    Input input = g_inputs.front();
    g_inputs.pop_front();
    switch (input.m_kind) {
    case InputKind::Key: DeliverKey(input.m_nVirtualKey); break;
    case InputKind::Click: DeliverClick(input.m_hWnd); break;
    case InputKind::Close: DeliverClose(input.m_hWnd); break;
    }
    // True means an input was taken, even if its delivery found no window to act on.
    return true;
}

bool KeyboardInput::ReadsStandardInput()
{
    return !DeviceClock::IsVirtual() && !g_bStandardInputEnded;
}

namespace {

// The display keeps a resize signal blocked outside this wait; letting it in here, in the same
// call that waits, means a resize that came before the wait ends it instead of being lost.
int WaitWithResizeLetIn(struct pollfd* pInput, nfds_t nInputs, int nTimeoutMs)
{
    sigset_t mask;
    // A null new set changes nothing and only reads the current mask.
    pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    sigdelset(&mask, SIGWINCH);
    // 1500 ms becomes 1 s and 500000000 ns; a negative time is passed as null below, which waits
    // without limit.
    struct timespec timeout = {nTimeoutMs / 1000, (nTimeoutMs % 1000) * 1000000L};
    return ppoll(pInput, nInputs, nTimeoutMs < 0 ? nullptr : &timeout, &mask);
}

}  // namespace

void KeyboardInput::WaitForKeys(int nTimeoutMs)
{
    if (!ReadsStandardInput()) {
        WaitWithResizeLetIn(nullptr, 0, nTimeoutMs);
        return;
    }
    struct pollfd input = {STDIN_FILENO, POLLIN, 0};
    // A timeout (0) or a signal (-1) reads nothing; a hang-up counts as ready, and the read then
    // finds the end.
    if (WaitWithResizeLetIn(&input, 1, nTimeoutMs) > 0)
        ReadKeys();
}

std::vector<int> KeyboardInput::DecodeKeys(const char* pBytes, size_t nLength)
{
    // Escape, '[', 'A', '\r' gives one VK_RETURN: the inner loop stops on 'A' and the outer one
    // steps past it. A sequence cut off by the end of the bytes yields no key.
    std::vector<int> keys;
    for (size_t i = 0; i < nLength; ++i) {
        char ch = pBytes[i];
        if (ch == '\r' || ch == '\n') {
            keys.push_back(VK_RETURN);
            if (ch == '\r' && i + 1 < nLength && pBytes[i + 1] == '\n')
                ++i;                 // a line end written as \r\n is one Enter
        } else if (ch == ESCAPE_BYTE && i + 1 == nLength) {
            keys.push_back(VK_ESCAPE);
        } else if (ch == ESCAPE_BYTE && pBytes[i + 1] == '[') {
            // A control sequence (an arrow or function key) ends with a byte from @ to ~.
            for (i += 2; i < nLength && !(pBytes[i] >= '@' && pBytes[i] <= '~'); ++i) {
            }
        } else if (ch == ESCAPE_BYTE) {
            ++i;                     // Alt with a key: the key goes with it
        }
    }
    return keys;
}

void KeyboardInput::DialogShown(int nTemplateId)
{
    // The answer stays in the map, so it is queued at each showing of the dialog, behind inputs
    // already waiting.
    auto it = g_autoAnswers.find(nTemplateId);
    if (it != g_autoAnswers.end())
        PushKey(it->second);
}

void KeyboardInput::Clear()
{
    g_inputs.clear();
    g_autoAnswers.clear();
    g_bStandardInputEnded = false;
}

void PushKey(int vk)
{
    g_inputs.push_back(Input{InputKind::Key, vk, nullptr});
}

void PressButton(HWND hButton)
{
    g_inputs.push_back(Input{InputKind::Click, 0, hButton});
}

bool PressClose(HWND hDlg)
{
    // Without a system menu there is no close box to press, so nothing is queued. Whether the
    // dialog is enabled is checked only at delivery.
    const Window* pDialog = WindowTable::Find(hDlg);
    if (!pDialog || !(pDialog->m_dwStyle & WS_SYSMENU))
        return false;
    g_inputs.push_back(Input{InputKind::Close, 0, hDlg});
    return true;
}

void SetAutoAnswer(int nTemplateId, int vk)
{
    // Key 0 stands for no answer and removes the entry.
    if (vk)
        g_autoAnswers[nTemplateId] = vk;
    else
        g_autoAnswers.erase(nTemplateId);
}

}  // namespace emu
