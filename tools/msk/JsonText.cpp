#include "msk/JsonText.h"

#include "platform/observe/JournalText.h"

namespace msk {

// The same escapes as the journal's, from the one place that writes them.
std::string JsonString(const std::string& text)
{
    std::string json;
    observe::AppendJsonString(json, text);
    return json;
}

}  // namespace msk
