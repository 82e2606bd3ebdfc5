#include "msk/JsonText.h"

#include <cstdio>

namespace msk {

std::string JsonString(const std::string& text)
{
    std::string json = "\"";
    for (unsigned char ch : text) {
        if (ch == '"' || ch == '\\') {
            json += '\\';
            json += char(ch);
        } else if (ch < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", ch);
            json += escape;
        } else {
            json += char(ch);
        }
    }
    return json + "\"";
}

}  // namespace msk
