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

    // Waits dMs milliseconds: sleeps on the real clock, moves the virtual one on.
    static void Wait(uint64_t dMs);
};

}  // namespace emu
