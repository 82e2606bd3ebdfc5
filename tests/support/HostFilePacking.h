// One host file packed into a sink as msk create packs it, for tests of how the packing fails.
#pragma once

#include <string>

#include "msk/PackageSink.h"
#include "msk/RecordEncoding.h"

// Packs the host file at path as the package's only entry, record, into sink on one thread: the
// failure's message, or "" when it was packed.
std::string PackingFailure(msk::PackageSink& sink, const msk::EntryRecord& record, const std::string& path);
