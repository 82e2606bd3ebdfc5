// The device's clock: real time in the programs, a virtual clock in tests, where waiting jumps
// straight to the moment waited for.
#pragma once

#include <cstdint>

namespace emu {

class DeviceClock {
public:
    static void UseVirtual();
    static void UseReal();
    static bool IsVirtual();

    // Milliseconds since the clock was last chosen.
    static uint64_t NowMs();
    // The same as of the host's last clock tick, a fraction of the cost to read: never ahead of
    // NowMs, behind it by a tick at most.
    static uint64_t RoughNowMs();

    // Waits dMs milliseconds: sleeps on the real clock, moves the virtual one on.
    static void Wait(uint64_t dMs);
};

}  // namespace emu
