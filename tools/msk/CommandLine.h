// The verbs of msk, each declared once as data: its name, operand, options and help text. The
// parser and every --help text are made from these declarations.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace msk {

const char NO_LETTER = 0;

struct OptionSpec {
    char letter;                    // -x, or NO_LETTER for a long name alone
    const char* name;               // --name
    const char* argument;           // its value's name, or nullptr for a flag
    const char* help;
};

// How much a verb says: errors only, its usual output, or each entry as well.
enum class Verbosity { Quiet, Normal, Verbose };
// When a progress bar is drawn on standard error; Auto: on a terminal that can draw one.
enum class ProgressWhen { Auto, Always, Never };

struct Arguments {
    std::map<std::string, std::string> options;     // by long name; a flag's value is empty
    std::string operand;                            // the first operand
    std::vector<std::string> operands;              // all of them, for a verb that takes several
    Verbosity verbosity = Verbosity::Normal;        // -q, -v
    ProgressWhen progress = ProgressWhen::Auto;     // --progress

    bool Has(const std::string& name) const { return options.count(name) > 0; }
    bool Quiet() const { return verbosity == Verbosity::Quiet; }
    bool Verbose() const { return verbosity == Verbosity::Verbose; }
    std::string Get(const std::string& name, const std::string& fallback) const;
};

struct VerbSpec {
    const char* name;
    // Their names in order: "PKG", "PATH..." for one or more, "[PATTERN]..." for any number.
    std::vector<const char*> operands;
    const char* summary;
    const char* verbose;            // what -v adds
    std::vector<OptionSpec> options;
    int (*run)(const Arguments& arguments);
};

const std::vector<VerbSpec>& Verbs();

// The whole program: picks the verb, parses its arguments, runs it; returns the exit status.
int RunCommandLine(int argc, char** argv);

}  // namespace msk
