// The device's input: keys and presses queued by the host, and keys read from standard input,
// each delivered to the dialog it is meant for when a modal loop takes it.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/winapi.h"

namespace emu {

class KeyboardInput {
public:
    // Delivers the oldest queued input; false when none is waiting.
    static bool DeliverNext();

    // Whether standard input is still read (the real clock, before its end).
    static bool ReadsStandardInput();
    // Waits up to nTimeoutMs (-1: without limit) for standard input, or just sleeps when it is
    // not read, and queues the keys that arrived.
    static void WaitForKeys(int nTimeoutMs);

    // The keys in bytes read at once from standard input: Enter for \r, \n or \r\n, Escape for an
    // escape byte that ends the read; the other escape sequences and bytes mean nothing here.
    static std::vector<int> DecodeKeys(const char* pBytes, size_t nLength);

    // A dialog was just shown: queues its automatic answer, if it has one.
    static void DialogShown(int nTemplateId);

    static void Clear();
};

}  // namespace emu
