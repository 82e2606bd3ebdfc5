// The name an output file's temporary takes beside it, on either host: ".NAME." and six random
// letters or digits, as mkstemp's XXXXXX gives them.
#pragma once

#include <cstddef>
#include <string>

namespace msk {

const size_t RANDOM_LETTERS = 6;

// count letters or digits at random.
std::string RandomLetters(size_t count = RANDOM_LETTERS);

// Whether name, in the folder of the file named fileName (its last name alone), is one of its
// temporaries.
bool IsTemporaryName(const std::string& name, const std::string& fileName);

}  // namespace msk
