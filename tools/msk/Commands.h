// The verbs' implementations; each returns the exit status or throws msk::Failure.
#pragma once

#include "msk/CommandLine.h"

namespace msk {

int RunCreate(const Arguments& arguments);
int RunList(const Arguments& arguments);
int RunTest(const Arguments& arguments);
int RunExtract(const Arguments& arguments);

}  // namespace msk
