#include "platform/emulator/device/Kernel.h"

#include <cstdlib>

#include "platform/emulator/device/DeviceClock.h"
#include "platform/emulator/device/DeviceJournal.h"
#include "platform/emulator/device/LastError.h"
#include "platform/emulator/windows/MessageLoop.h"
#include "platform/winapi.h"

using namespace emu;

namespace {

std::function<void()> g_restartHandler;

// The device goes down as a restart takes it; exit runs the program's exit handlers, which
// leave the terminal as they found it.
void EndProgram()
{
    exit(EXIT_SUCCESS);
}

}  // namespace

namespace emu {

void Kernel::SetRestartHandler(std::function<void()> handler)
{
    g_restartHandler = std::move(handler);
}

}  // namespace emu

void WINAPI Sleep(DWORD dwMilliseconds)
{
    MessageLoop::Wait(dwMilliseconds);
}

// Milliseconds since the device started, wrapping as a 32-bit count does.
DWORD WINAPI GetTickCount()
{
    return static_cast<DWORD>(DeviceClock::NowMs());
}

BOOL WINAPI KernelIoControl(DWORD dwIoControlCode, LPVOID, DWORD, LPVOID, DWORD, LPDWORD)
{
    if (dwIoControlCode != IOCTL_HAL_REBOOT)
        return Fail(ERROR_NOT_SUPPORTED);
    DeviceJournal::Write(observe::Restart());
    if (g_restartHandler)
        g_restartHandler();
    else
        EndProgram();
    return TRUE;
}
