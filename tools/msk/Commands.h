// The verbs' implementations; each returns the exit status or throws msk::Failure.
#pragma once

#include "msk/CommandLine.h"

namespace msk {

int RunCreate(const Arguments& arguments);
int RunList(const Arguments& arguments);
int RunTest(const Arguments& arguments);
int RunExtract(const Arguments& arguments);
int RunCat(const Arguments& arguments);
int RunDiff(const Arguments& arguments);

// One package of msk test, its blocks verified on nJobs threads (each entry printed as
// arguments' -v says): throws msk::Failure with its first problem.
void TestPackage(const std::string& path, bool bAllowNoApp, int nJobs, const Arguments& arguments = Arguments());

}  // namespace msk
