// The rules a name obeys for the device to install it as it is spelled, in the words msk gives
// for a host file that create packs and for an entry that test reads.
#pragma once

#include <string>

namespace msk {

// Why the device would not install a file or folder of this name as spelled, or empty when it
// would: a character Windows forbids, a lone surrogate, a trailing dot or space (dropped), or
// a device's name (opened instead of a file).
std::string NameProblem(const std::u16string& name);

// "0x" and two or more hex digits.
std::string HexUnit(unsigned value);

}  // namespace msk
