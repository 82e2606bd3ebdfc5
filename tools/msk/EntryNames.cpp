#include "msk/EntryNames.h"

#include <cstdio>

#include "platform/DeviceNames.h"
#include "platform/emulator/device/TextCodec.h"

namespace msk {

namespace {

bool IsHighSurrogate(char16_t ch)
{
    return ch >= 0xD800 && ch <= 0xDBFF;
}

bool IsLowSurrogate(char16_t ch)
{
    return ch >= 0xDC00 && ch <= 0xDFFF;
}

// The first unit that stands for no character, or 0.
char16_t LoneSurrogate(const std::u16string& name)
{
    for (size_t i = 0; i < name.size(); ++i) {
        if (IsHighSurrogate(name[i]) && i + 1 < name.size() && IsLowSurrogate(name[i + 1]))
            ++i;
        else if (IsHighSurrogate(name[i]) || IsLowSurrogate(name[i]))
            return name[i];
    }
    return 0;
}

}  // namespace

std::string HexUnit(unsigned value)
{
    char text[12];
    std::snprintf(text, sizeof text, "0x%02X", value);
    return text;
}

std::string NameProblem(const std::u16string& name)
{
    for (char16_t ch : name) {
        if (ch < devicenames::FIRST_PRINTABLE)
            return "name holds the control character " + HexUnit(ch) + ", which Windows forbids";
        if (devicenames::IsForbiddenInName(ch))
            return std::string("name holds '") + char(ch) + "', which Windows forbids";
    }
    if (char16_t ch = LoneSurrogate(name))
        return "name holds the lone surrogate " + HexUnit(ch) + ", which is no character";
    if (devicenames::KeptLength(name.data(), name.size()) < name.size())
        return "name ends in a space or a dot, which Windows drops";
    std::u16string device = devicenames::DeviceOf(name);
    if (!device.empty())
        return "name stands for the device " + emu::Utf8(device) + ", which Windows opens instead of a file";
    return "";
}

}  // namespace msk
