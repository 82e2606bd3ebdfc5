#include "platform/emulator/device/HostFaults.h"

#include <algorithm>

namespace emu {

namespace {

std::vector<std::string> g_faults;

}  // namespace

void HostFaults::Note(const std::string& fault)
{
    if (std::find(g_faults.begin(), g_faults.end(), fault) == g_faults.end())
        g_faults.push_back(fault);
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
