// "-" for a package: standard input where one is read, standard output where one is written. A
// package is read by seeking, which a pipe cannot do, so standard input is first copied to a
// temporary file without a name (once: every reading of "-" in a run reads that copy); a package
// for standard output is written to such a file too, and copied out once complete, so that a
// failed run writes nothing there.
#pragma once

#include <string>

namespace msk {

const char* const STANDARD_STREAM = "-";

// A new descriptor of the package on standard input: standard input itself when it is a regular
// file, or else its copy. Throws msk::Failure (EXIT_USAGE) when it is a terminal, cannot be read
// or holds more than a package can.
int OpenStandardInput();

// A temporary file without a name in $TMPDIR (or /tmp), open for reading and writing. Throws
// msk::Failure (EXIT_USAGE), naming what it is for.
int OpenTemporaryFile(const std::string& what);

// Throws msk::Failure (EXIT_USAGE) when standard output is a terminal, which a package would
// only garble.
void RefuseTerminalOutput();

// Copies the whole file fd holds to standard output. Throws msk::Failure (EXIT_USAGE).
void CopyToStandardOutput(int fd);

}  // namespace msk
