#include "platform/emulator/device/DeviceClock.h"

#include <time.h>

#include <chrono>
#include <thread>

namespace emu {

namespace {

using SteadyClock = std::chrono::steady_clock;

bool g_bVirtual = false;
uint64_t g_nVirtualMs = 0;
SteadyClock::time_point g_start = SteadyClock::now();

// Whole milliseconds since the real clock was chosen; 0 for a reading taken before.
uint64_t MsSinceStart(std::chrono::nanoseconds elapsed)
{
    if (elapsed.count() < 0)
        return 0;
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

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
    return MsSinceStart(SteadyClock::now() - g_start);
}

// The steady clock is the host's monotonic clock, whose coarse reading comes from the same count.
uint64_t DeviceClock::RoughNowMs()
{
    if (g_bVirtual)
        return g_nVirtualMs;
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    auto now = std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
    return MsSinceStart(now - g_start.time_since_epoch());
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
