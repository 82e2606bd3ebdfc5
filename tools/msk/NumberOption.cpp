#include "msk/NumberOption.h"

#include <cstdlib>

#include "host/HostFile.h"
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

int AllCores()
{
    return host::UsableCores();
}

}  // namespace msk
