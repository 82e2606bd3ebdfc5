// Faults of the host met while the device ran: the host refused what the device would have done
// (its memory or its open files ran out, the registry file or the journal could not be written).
// They are no part of the device, so a run that met one shows what this host did, not what the
// device would do; the runner tells them and fails the run.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace emu {

class HostFaults {
public:
    // Keeps the fault's text, once however often it happens.
    static void Note(const std::string& fault);
    // A shortage of memory or open files: noted, then the handler, if one is set, is called once.
    // From then on the device's calls answer for the host, not for the device, so a runner ends
    // the run there rather than let the device go on, perhaps waiting for ever for a file it
    // cannot see.
    static void NoteShortage(const std::string& fault);
    static void SetShortageHandler(std::function<void()> handler);
    static const std::vector<std::string>& All();
    static void Clear();
};

}  // namespace emu
