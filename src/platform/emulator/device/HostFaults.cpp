#include "platform/emulator/device/HostFaults.h"

#include <algorithm>
#include <utility>

namespace emu {

namespace {

std::vector<std::string> g_faults;
std::function<void()> g_shortageHandler;

}  // namespace

void HostFaults::Note(const std::string& fault)
{
    if (std::find(g_faults.begin(), g_faults.end(), fault) == g_faults.end())
        g_faults.push_back(fault);
}

void HostFaults::NoteShortage(const std::string& fault)
{
    Note(fault);
    // Once: a shortage met while the handler ends the run is only noted.
    std::function<void()> handler = std::move(g_shortageHandler);
    g_shortageHandler = nullptr;
    if (handler)
        handler();
}

void HostFaults::SetShortageHandler(std::function<void()> handler)
{
    g_shortageHandler = std::move(handler);
}

const std::vector<std::string>& HostFaults::All()
{
    return g_faults;
}

void HostFaults::Clear()
{
    g_faults.clear();
}

}  // namespace emu
