// A whole-number option of a verb, such as -j JOBS, checked against its range.
#pragma once

#include <string>

#include "msk/CommandLine.h"

namespace msk {

// The option's value, or fallback when it is absent. Throws msk::Failure (EXIT_USAGE):
// "VERB: invalid NAME 'TEXT': expected MINIMUM to MAXIMUM".
int NumberOption(const Arguments& arguments, const std::string& verb, const std::string& name, int fallback,
                 int minimum, int maximum);

// The default number of threads: one per core this process may run on.
int AllCores();

}  // namespace msk
