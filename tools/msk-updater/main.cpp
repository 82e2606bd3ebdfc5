// msk-updater: runs the device updater on an emulated device in a host folder.
//
// The options set up the device around the updater (its folder, the companion applications,
// how the result dialog is answered, how long to wait, where the journal goes); then the
// framework runs the application object as it would on the device.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/emulator/device/Device.h"
#include "platform/emulator/device/DeviceClock.h"
#include "platform/emulator/device/DeviceJournal.h"
#include "platform/emulator/device/TextCodec.h"
#include "platform/emulator/windows/WindowSystem.h"
#include "platform/framework/afxwin.h"
#include "res/UpdaterResources.h"
#include "res/resource.h"

namespace {

const char PROGRAM[] = "msk-updater";

// Exit statuses.
const int EXIT_RESTARTED = 0;
const int EXIT_NO_RESTART = 1;
const int EXIT_USAGE = 2;
const int EXIT_TIMED_OUT = 3;

const double MAX_TIMEOUT_SECONDS = 1e9;

enum class OptionId { Device, Window, Press, Timeout, Journal, Help, Version };

struct OptionSpec {
    OptionId id;
    const char* name;
    const char* valueName;    // nullptr: the option takes no value
    bool bRequired;
    bool bRepeatable;
    const char* help;
};

// Every option, once: the parser and the help are made from this table.
const OptionSpec OPTIONS[] = {
    {OptionId::Device, "--device", "DIR", true, false,
     "the device folder: its fs/ (created when missing) and registry.reg"},
    {OptionId::Window, "--window", "TITLE", false, true,
     "a companion application's window for the updater to close; repeatable"},
    {OptionId::Press, "--press", "ok|cancel", false, false,
     "answer the result dialog as soon as it is shown (its button, or Escape)"},
    {OptionId::Timeout, "--timeout", "SECONDS", false, false,
     "give up after SECONDS (exit status 3); the updater waits for ever without it"},
    {OptionId::Journal, "--journal", "FILE", false, false,
     "append the device's events to FILE as JSON Lines"},
    {OptionId::Help, "--help", nullptr, false, false, "show this help and exit"},
    {OptionId::Version, "--version", nullptr, false, false, "show the version and exit"},
};

struct PressAnswer {
    const char* name;
    int vk;
};

const PressAnswer PRESS_ANSWERS[] = {{"ok", VK_RETURN}, {"cancel", VK_ESCAPE}};

struct Settings {
    std::string device;
    std::vector<std::string> windows;
    int pressKey = 0;
    uint64_t timeoutMs = 0;
    std::string journal;
    bool bHelp = false;
    bool bVersion = false;
};

std::string OptionLabel(const OptionSpec& option)
{
    std::string label = option.name;
    if (option.valueName)
        label += std::string(" ") + option.valueName;
    return label;
}

std::string UsageLine()
{
    std::string line = std::string("Usage: ") + PROGRAM;
    for (const OptionSpec& option : OPTIONS) {
        if (!option.valueName)
            continue;
        std::string label = OptionLabel(option);
        line += " " + (option.bRequired ? label : "[" + label + "]");
        if (option.bRepeatable)
            line += "...";
    }
    return line;
}

void PrintHelp()
{
    size_t width = 0;
    for (const OptionSpec& option : OPTIONS)
        width = std::max(width, OptionLabel(option).size());

    printf("%s\n\nRuns the device updater on the emulated device in DIR.\n\nOptions:\n",
           UsageLine().c_str());
    for (const OptionSpec& option : OPTIONS)
        printf("  %-*s  %s\n", (int)width, OptionLabel(option).c_str(), option.help);
    printf("\nExit status: %d the restart was requested; %d the updater ended without a restart;\n"
           "%d usage error or unusable device folder; %d timed out.\n",
           EXIT_RESTARTED, EXIT_NO_RESTART, EXIT_USAGE, EXIT_TIMED_OUT);
}

void PrintVersion()
{
    printf("%s %s\n", PROGRAM, emu::Utf8(g_updaterResources.pVersion->pszFileVersion).c_str());
}

int UsageError(const std::string& message)
{
    fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", PROGRAM, message.c_str(),
            PROGRAM);
    return EXIT_USAGE;
}

const OptionSpec* FindOption(const std::string& name)
{
    for (const OptionSpec& option : OPTIONS) {
        if (name == option.name)
            return &option;
    }
    return nullptr;
}

bool ParsePress(const std::string& value, int* pKey)
{
    for (const PressAnswer& answer : PRESS_ANSWERS) {
        if (value == answer.name) {
            *pKey = answer.vk;
            return true;
        }
    }
    return false;
}

bool ParseTimeout(const std::string& value, uint64_t* pMs)
{
    char* end = nullptr;
    double seconds = strtod(value.c_str(), &end);
    if (value.empty() || *end != '\0' || !std::isfinite(seconds) || seconds <= 0 ||
        seconds > MAX_TIMEOUT_SECONDS)
        return false;
    *pMs = (uint64_t)std::ceil(seconds * 1000);
    return true;
}

// Takes one option and its value into settings; an error message when it is not usable.
std::string Apply(const OptionSpec& option, const std::string& value, Settings* pSettings)
{
    switch (option.id) {
    case OptionId::Device:
        pSettings->device = value;
        break;
    case OptionId::Window:
        pSettings->windows.push_back(value);
        break;
    case OptionId::Press:
        if (!ParsePress(value, &pSettings->pressKey))
            return "--press must be ok or cancel, not '" + value + "'";
        break;
    case OptionId::Timeout:
        if (!ParseTimeout(value, &pSettings->timeoutMs))
            return "--timeout must be a positive number of seconds, not '" + value + "'";
        break;
    case OptionId::Journal:
        pSettings->journal = value;
        break;
    case OptionId::Help:
        pSettings->bHelp = true;
        break;
    case OptionId::Version:
        pSettings->bVersion = true;
        break;
    }
    return {};
}

// Reads the command line into settings; an error message when it is not usable.
std::string Parse(int argc, char** argv, Settings* pSettings)
{
    std::vector<const OptionSpec*> given;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::string name = arg;
        std::string value;
        bool bInlineValue = false;
        size_t equals = arg.find('=');
        if (arg.compare(0, 2, "--") == 0 && equals != std::string::npos) {
            name = arg.substr(0, equals);
            value = arg.substr(equals + 1);
            bInlineValue = true;
        }

        const OptionSpec* pOption = FindOption(name);
        if (!pOption)
            return arg.compare(0, 1, "-") == 0 ? "unknown option '" + name + "'"
                                               : "unexpected argument '" + arg + "'";
        if (!pOption->valueName && bInlineValue)
            return std::string(pOption->name) + " takes no value";
        if (pOption->valueName && !bInlineValue) {
            if (i + 1 >= argc)
                return std::string(pOption->name) + " needs a value: " + OptionLabel(*pOption);
            value = argv[++i];
        }
        if (!pOption->bRepeatable && std::count(given.begin(), given.end(), pOption))
            return std::string(pOption->name) + " given twice";
        given.push_back(pOption);
        std::string error = Apply(*pOption, value, pSettings);
        if (!error.empty())
            return error;
    }
    if (pSettings->bHelp || pSettings->bVersion)
        return {};
    for (const OptionSpec& option : OPTIONS) {
        if (option.bRequired && !std::count(given.begin(), given.end(), &option))
            return std::string(option.name) + " is required";
    }
    return {};
}

// Sets the device up as the options say. An error message when it cannot be used; the device
// folder is left untouched then.
std::string SetUpDevice(const Settings& settings)
{
    std::string error;
    if (!emu::Device::Open(settings.device, &error))
        return error;
    if (!settings.journal.empty() && !emu::DeviceJournal::Open(settings.journal, &error))
        return error;

    emu::UseResources(&g_updaterResources);
    for (const std::string& title : settings.windows)
        emu::AddCompanionWindow(emu::Utf16(title));
    if (settings.pressKey)
        emu::SetAutoAnswer(IDD_INFORMATION, settings.pressKey);

    // A restart ends the program, and so does giving up: ended there, the updater asks nothing
    // more of the device, so a run cut short never reaches the restart.
    emu::Device::SetRestartHandler([] { std::exit(EXIT_RESTARTED); });
    emu::SetDeadlineHandler([] { std::exit(EXIT_TIMED_OUT); });

    emu::DeviceClock::UseReal();
    if (settings.timeoutMs)
        emu::SetDeadline(settings.timeoutMs);
    return {};
}

}  // namespace

int main(int argc, char** argv)
{
    Settings settings;
    std::string error = Parse(argc, argv, &settings);
    if (!error.empty())
        return UsageError(error);
    if (settings.bHelp) {
        PrintHelp();
        return EXIT_SUCCESS;
    }
    if (settings.bVersion) {
        PrintVersion();
        return EXIT_SUCCESS;
    }

    error = SetUpDevice(settings);
    if (!error.empty()) {
        fprintf(stderr, "%s: %s\n", PROGRAM, error.c_str());
        return EXIT_USAGE;
    }

    AfxWinMain();
    return emu::DeadlineReached() ? EXIT_TIMED_OUT : EXIT_NO_RESTART;
}
