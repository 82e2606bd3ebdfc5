#include "msk/NumberOption.h"

#include <sched.h>

#include <algorithm>
#include <cstdlib>
#include <thread>

#include "msk/Failure.h"

namespace msk {

int NumberOption(const Arguments& arguments, const std::string& verb, const std::string& name, int fallback,
                 int minimum, int maximum)
{
    if (!arguments.Has(name))
        return fallback;
    const std::string& text = arguments.Get(name, "");
    char* end = nullptr;
    long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || value < minimum || value > maximum)
        throw Failure(EXIT_USAGE, verb + ": invalid " + name + " '" + text + "': expected " + std::to_string(minimum) +
                                      " to " + std::to_string(maximum));
    return int(value);
}

// The cores this process may run on: a CPU set (taskset, a container's limit) counts, not the
// machine's.
int AllCores()
{
    cpu_set_t cores;
    if (sched_getaffinity(0, sizeof cores, &cores) == 0)
        return std::max(1, CPU_COUNT(&cores));
    return int(std::max(1U, std::thread::hardware_concurrency()));
}

}  // namespace msk
