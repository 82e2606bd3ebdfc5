#include "msk/CommandLine.h"

#include <cctype>
#include <cstdio>
#include <iostream>
#include <new>

#include "msk/BlockEncoder.h"
#include "msk/Commands.h"
#include "msk/Failure.h"

namespace msk {

namespace {

const OptionSpec HELP_OPTION{'h', "help", nullptr, "show this help and exit"};

const char* const TOOL_SUMMARY = "msk: makes, lists, tests, extracts and compares update packages";

// Declared once, for create and test alike: the same words allow the same package.
const OptionSpec ALLOW_NO_APP_OPTION{NO_LETTER, "allow-no-app", nullptr,
                                     "allow a package with no file inside APP (it removes the application)"};

const OptionSpec STRICT_OPTION{NO_LETTER, "strict", nullptr, "fail on any warning"};

const struct {
    const char* name;
    ProgressWhen when;
} PROGRESS_WHEN[] = {{"auto", ProgressWhen::Auto}, {"always", ProgressWhen::Always}, {"never", ProgressWhen::Never}};

// Every verb takes these, besides its own options and --help.
std::vector<OptionSpec> AllOptions(const VerbSpec& verb)
{
    std::vector<OptionSpec> options = verb.options;
    options.push_back({'q', "quiet", nullptr, "print errors only"});
    options.push_back({'v', "verbose", nullptr, verb.verbose});
    options.push_back({NO_LETTER, "progress", "WHEN",
                       "progress bar on standard error: auto (default: a terminal that can draw it), "
                       "always, never"});
    options.push_back(HELP_OPTION);
    return options;
}

const VerbSpec* FindVerb(const std::string& name)
{
    for (const VerbSpec& verb : Verbs())
        if (name == verb.name)
            return &verb;
    return nullptr;
}

const OptionSpec* FindOption(const std::vector<OptionSpec>& options, char letter, const std::string& name)
{
    for (const OptionSpec& option : options)
        if ((letter != 0 && option.letter == letter) || (!name.empty() && name == option.name))
            return &option;
    return nullptr;
}

// "-o PKG", or "--json" for an option without a letter.
std::string ShortForm(const OptionSpec& option)
{
    std::string form = option.letter == NO_LETTER ? std::string("--") + option.name
                                                  : std::string("-") + option.letter;
    if (option.argument)
        form += std::string(" ") + option.argument;
    return form;
}

// "PKG", "PKG PATH...", "PKG... [PATTERN]...".
std::string OperandForm(const VerbSpec& verb)
{
    std::string form;
    for (const char* operand : verb.operands)
        form += (form.empty() ? "" : " ") + std::string(operand);
    return form;
}

bool Optional(const std::string& operand)
{
    return operand[0] == '[';
}

bool Repeated(const std::string& operand)
{
    return operand.size() > 3 && operand.compare(operand.size() - 3, 3, "...") == 0;
}

// "PATH" of "PATH..." or "[PATTERN]...".
std::string Bare(const std::string& operand)
{
    std::string bare = Repeated(operand) ? operand.substr(0, operand.size() - 3) : operand;
    return Optional(bare) ? bare.substr(1, bare.size() - 2) : bare;
}

// Fails with the reason in error when the verb takes fewer or more operands.
bool CheckOperandCount(const VerbSpec& verb, const std::vector<std::string>& operands, std::string& error)
{
    size_t required = 0;
    bool repeated = false;
    for (const char* operand : verb.operands) {
        required += Optional(operand) ? 0 : 1;
        repeated = repeated || Repeated(operand);
    }
    if (operands.size() < required) {
        error = "missing " + Bare(verb.operands[operands.size()]);
        return false;
    }
    if (!repeated && operands.size() > verb.operands.size()) {
        error = "unexpected operand '" + operands[verb.operands.size()] + "'";
        return false;
    }
    return true;
}

std::string Usage(const VerbSpec& verb)
{
    std::string usage = std::string("msk ") + verb.name;
    for (const OptionSpec& option : verb.options)
        usage += " [" + ShortForm(option) + "]";
    return usage + " " + OperandForm(verb);
}

int UsageError(const std::string& message, const std::string& hint)
{
    std::cerr << "msk: " << message << "\n" << "Try '" << hint << " --help'.\n";
    return EXIT_USAGE;
}

std::string ToolHelp()
{
    std::string help = std::string(TOOL_SUMMARY) + "\n\nUsage: msk VERB [OPTION]... OPERAND...\n"
                       "       msk --help | --version\n\nVerbs:\n";
    for (const VerbSpec& verb : Verbs()) {
        std::string name = verb.name;
        help += "  " + name + std::string(10 - name.size(), ' ') + verb.summary + "\n";
    }
    help += "\n'msk VERB --help' describes a verb's options.\n"
            "A PKG of - is standard input (copied to a temporary file first: the package is read\n"
            "by seeking), and create -o - writes to standard output.\n"
            "Exit status: 0 success; 1 not a valid package, a failed extraction, or an entry\n"
            "not found; 2 usage error, or a file or folder that cannot be opened. diff: 0 the\n"
            "packages are the same, 1 they differ, 2 one cannot be read.\n";
    return help;
}

std::string VerbHelp(const VerbSpec& verb)
{
    std::string summary = verb.summary;
    summary[0] = char(std::toupper((unsigned char)summary[0]));
    std::string help = "Usage: " + Usage(verb) + "\n" + summary + ".\n\nOptions:\n";
    for (const OptionSpec& option : AllOptions(verb)) {
        std::string letter = option.letter == NO_LETTER ? "    " : std::string("-") + option.letter + ", ";
        std::string left = letter + "--" + option.name;
        if (option.argument)
            left += std::string("=") + option.argument;
        // Two spaces at least, so that the man pages and the completion tell an option from its text.
        help += "  " + left + std::string(left.size() < 22 ? 24 - left.size() : 2, ' ') + option.help + "\n";
    }
    return help;
}

// One option word: "--name", "--name=VALUE", "-x", "-xVALUE" or "-xy..." (flags together, as
// tar takes them). Sets hasValue when the value came with it; leaves in rest what follows a flag.
// Null, with the reason in error, for an option the verb does not have.
const OptionSpec* ParseOptionWord(const std::vector<OptionSpec>& options, const std::string& word,
                                  std::string& value, bool& hasValue, std::string& rest, std::string& error)
{
    if (word[1] == '-') {
        std::string name = word.substr(2);
        size_t equals = name.find('=');
        hasValue = equals != std::string::npos;
        if (hasValue) {
            value = name.substr(equals + 1);
            name = name.substr(0, equals);
        }
        const OptionSpec* option = FindOption(options, NO_LETTER, name);
        if (!option)
            error = "unrecognized option '--" + name + "'";
        else if (!option->argument && hasValue)
            error = "option '--" + name + "' takes no value";
        return error.empty() ? option : nullptr;
    }
    const OptionSpec* option = FindOption(options, word[1], "");
    if (!option) {
        error = std::string("invalid option -- '") + word[1] + "'";
        return nullptr;
    }
    // -oPKG as well as -o PKG; -vC DIR as well as -v -C DIR.
    hasValue = option->argument && word.size() > 2;
    value = hasValue ? word.substr(2) : std::string();
    if (!option->argument && word.size() > 2)
        rest = "-" + word.substr(2);
    return option;
}

// -q, -v and --progress, which every verb takes.
bool ReadOutputOptions(Arguments& arguments, std::string& error)
{
    if (arguments.Has("quiet") && arguments.Has("verbose")) {
        error = "--quiet and --verbose exclude each other";
        return false;
    }
    if (arguments.Has("quiet"))
        arguments.verbosity = Verbosity::Quiet;
    if (arguments.Has("verbose"))
        arguments.verbosity = Verbosity::Verbose;
    if (!arguments.Has("progress"))
        return true;
    std::string when = arguments.Get("progress", "");
    for (const auto& choice : PROGRESS_WHEN) {
        if (when == choice.name) {
            arguments.progress = choice.when;
            return true;
        }
    }
    error = "invalid progress '" + when + "': expected auto, always or never";
    return false;
}

// Parses the words behind the verb. Fails with the reason in error.
bool ParseArguments(const VerbSpec& verb, const std::vector<std::string>& words, Arguments& arguments,
                    std::string& error)
{
    std::vector<OptionSpec> options = AllOptions(verb);
    std::vector<std::string> operands;
    bool optionsEnded = false;
    for (size_t i = 0; i < words.size(); ++i) {
        std::string word = words[i];
        if (optionsEnded || word.size() < 2 || word[0] != '-') {
            operands.push_back(word);
            continue;
        }
        if (word == "--") {
            optionsEnded = true;
            continue;
        }
        while (!word.empty()) {
            std::string value;
            std::string rest;
            bool hasValue = false;
            const OptionSpec* option = ParseOptionWord(options, word, value, hasValue, rest, error);
            if (!option)
                return false;
            if (option->argument && !hasValue) {
                if (i + 1 == words.size()) {
                    error = std::string("option '--") + option->name + "' requires " + option->argument;
                    return false;
                }
                value = words[++i];
            }
            arguments.options[option->name] = value;
            word = rest;
        }
    }
    if (!ReadOutputOptions(arguments, error))
        return false;
    if (!CheckOperandCount(verb, operands, error))
        return false;
    arguments.operand = operands[0];
    arguments.operands = operands;
    return true;
}

}  // namespace

std::string Arguments::Get(const std::string& name, const std::string& fallback) const
{
    auto it = options.find(name);
    return it == options.end() ? fallback : it->second;
}

const std::vector<VerbSpec>& Verbs()
{
    static const std::vector<VerbSpec> verbs = {
        {"create", {"DIR"}, "pack the tree below DIR into a package",
         "print each entry's path as it is packed (on standard error with -o -)",
         {{'o', "output", "PKG", "write the package to PKG (default QAVApp.msk; - for standard output)"},
          {'l', "level", "LEVEL", BlockEncoder::LEVEL_HELP},
          {'j', "jobs", "JOBS", "compress on JOBS threads (default: all cores)"},
          {NO_LETTER, "attributes", "FILE", "set hidden, system, archive, readonly by FILE's PATTERN ATTRIBUTES lines"},
          ALLOW_NO_APP_OPTION, STRICT_OPTION},
         RunCreate},
        {"list", {"PKG...", "[PATTERN]..."}, "list the entries of each package in chain order, or those PATTERN names",
         "add each entry's creation and last access times, offset and stored bytes",
         {{NO_LETTER, "json", nullptr, "print one JSON object a line, one a package, instead of a table"}},
         RunList},
        {"test", {"PKG..."}, "check every rule of each package and verify every block",
         "print each entry's path as it is checked",
         {{'j', "jobs", "JOBS", "verify on JOBS threads (default: all cores)"}, ALLOW_NO_APP_OPTION,
          STRICT_OPTION,
          {NO_LETTER, "digest", "FILE", "check the SHA-256 digests in FILE (default: PKG.sha256, if there)"},
          {NO_LETTER, "json", nullptr, "print one JSON object a line, one a package, instead of text"}},
         RunTest},
        {"extract", {"PKG"}, "extract a package as the device does",
         "print each entry's path once it is extracted",
         {{'C', "directory", "DIR", "extract below DIR (default .)"},
          {NO_LETTER, "overwrite", nullptr, "replace files that exist, read-only ones included"},
          {NO_LETTER, "keep", nullptr, "keep files that exist and extract the others"},
          {'j', "jobs", "JOBS", "decode blocks ahead on JOBS threads (default: 2, or 1 on one core)"}},
         RunExtract},
        {"cat", {"PKG", "PATH..."}, "write the contents of each PATH's entry, decoded and checked as the device does",
         "print each entry's path on standard error before its contents",
         {}, RunCat},
        {"diff", {"A", "B"}, "list the entries added, removed and changed from package A to package B",
         "list the entries that are the same as well",
         {{NO_LETTER, "json", nullptr, "print one JSON object instead of a table"}},
         RunDiff},
    };
    return verbs;
}

int RunCommandLine(int argc, char** argv)
{
    std::vector<std::string> words(argv + 1, argv + argc);
    if (words.empty())
        return UsageError("missing verb", "msk");
    if (words[0] == "--help" || words[0] == "-h") {
        std::cout << ToolHelp();
        return 0;
    }
    if (words[0] == "--version") {
        std::cout << "msk " << MSK_VERSION << "\n";
        return 0;
    }
    const VerbSpec* verb = FindVerb(words[0]);
    if (!verb)
        return UsageError("unknown verb '" + words[0] + "'", "msk");
    words.erase(words.begin());
    for (const std::string& word : words) {
        if (word == "--")
            break;
        if (word == "--help" || word == "-h") {
            std::cout << VerbHelp(*verb);
            return 0;
        }
    }
    Arguments arguments;
    std::string error;
    if (!ParseArguments(*verb, words, arguments, error))
        return UsageError(std::string(verb->name) + ": " + error, std::string("msk ") + verb->name);
    try {
        return verb->run(arguments);
    } catch (const Failure& failure) {
        std::cerr << "msk: " << failure.what() << "\n";
        return failure.Status();
    } catch (const std::bad_alloc&) {
        std::cerr << "msk: " << verb->name << ": " << NOT_ENOUGH_MEMORY << "\n";
        return EXIT_USAGE;
    }
}

}  // namespace msk
