// The device's kernel services: the clock, and the hardware abstraction layer's restart.
#pragma once

#include <functional>

namespace emu {

class Kernel {
public:
    // What a restart does after it is journaled; empty: end the program with exit status 0.
    static void SetRestartHandler(std::function<void()> handler);
};

}  // namespace emu
