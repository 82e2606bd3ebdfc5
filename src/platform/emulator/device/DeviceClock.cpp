#include "platform/emulator/device/DeviceClock.h"

#include <chrono>
#include <thread>

namespace emu {

namespace {

using SteadyClock = std::chrono::steady_clock;

bool g_bVirtual = false;
uint64_t g_nVirtualMs = 0;
SteadyClock::time_point g_start = SteadyClock::now();

}  // namespace

void DeviceClock::UseVirtual()
{
    g_bVirtual = true;
    g_nVirtualMs = 0;
}

void DeviceClock::UseReal()
{
    g_bVirtual = false;
    g_start = SteadyClock::now();
}

bool DeviceClock::IsVirtual()
{
    return g_bVirtual;
}

uint64_t DeviceClock::NowMs()
{
    if (g_bVirtual)
        return g_nVirtualMs;
    auto elapsed = SteadyClock::now() - g_start;
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

void DeviceClock::Wait(uint64_t dMs)
{
    if (g_bVirtual) {
        g_nVirtualMs += dMs;
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(dMs));
}

}  // namespace emu
