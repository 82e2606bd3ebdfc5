// How the tool ends a command that cannot go on: a message for standard error and an exit status.
#pragma once

#include <stdexcept>
#include <string>

namespace msk {

const int EXIT_INVALID = 1;     // not a valid package, or extraction failed
const int EXIT_USAGE = 2;       // usage error, or a file or folder that cannot be opened

class Failure : public std::runtime_error {
public:
    // what: "WHERE: WHY", printed behind "msk: ".
    Failure(int status, const std::string& message) : std::runtime_error(message), m_status(status) {}
    int Status() const { return m_status; }

private:
    int m_status;
};

// "WHY" of a failed allocation, in whichever thread it failed.
const char NOT_ENOUGH_MEMORY[] = "not enough memory: the host refused an allocation";

// "WHY" of a failed system call: its errno text.
std::string SystemReason();

}  // namespace msk
