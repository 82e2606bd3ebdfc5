#include "msk/TemporaryName.h"

#include <cctype>
#include <random>

namespace msk {

std::string RandomLetters(size_t count)
{
    static const char LETTERS[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device random;
    std::string letters;
    for (size_t i = 0; i < count; ++i)
        letters += LETTERS[random() % (sizeof LETTERS - 1)];
    return letters;
}

bool IsTemporaryName(const std::string& name, const std::string& fileName)
{
    std::string prefix = "." + fileName + ".";
    if (name.size() != prefix.size() + RANDOM_LETTERS || name.compare(0, prefix.size(), prefix) != 0)
        return false;
    for (size_t i = prefix.size(); i < name.size(); ++i) {
        if (!isalnum(static_cast<unsigned char>(name[i])))
            return false;
    }
    return true;
}

}  // namespace msk
