// The command line every tool shares: --help and --version, usage errors as one line with a hint,
// file names that look like options refused, and one meaning for each exit status.
#pragma once

#include <string>
#include <utility>
#include <vector>

// Exit statuses, the same in every tool (the README lists them).
constexpr int CLI_DONE = 0;   // the work is done (also after --help and --version)
constexpr int CLI_FAILED = 1; // the work failed: a file unreadable or damaged, no display, ...
constexpr int CLI_USAGE = 2;  // the command line is wrong; nothing was done

// What a tool (or a kvntool command) says about itself.
struct CLI_TOOL {
    const char* NAME;  // as typed: "kvnview", "kvntool render"
    const char* USAGE; // the arguments after the name: "SCENE [--textures DIR] ..."
    const char* HELP;  // what it does and its options, printed after the usage line
};

// The version every program of the tree reports.
const char* CLI_VERSION();

// ARGS below: the arguments after the name, ended by a null pointer (main's argv + 1).

// "--help" or "-h" among ARGS prints the usage line and the help on standard output; else
// "--version" prints "NAME VERSION". True when either was printed: the tool then ends with
// CLI_DONE.
bool CLI_HELPORVERSION(const CLI_TOOL& tool, char** args);

// One line on standard error, "NAME: WHY; try NAME --help"; returns CLI_USAGE.
int CLI_BADUSAGE(const CLI_TOOL& tool, const std::string& why);

// One line on standard error, "NAME: WHY"; returns CLI_FAILED.
int CLI_FAIL(const CLI_TOOL& tool, const std::string& why);

// Whether ARG reads as an option, not as a file name or a value: it starts with '-' and is neither
// "-" nor a negative number. Tools refuse such a file name (a typo of an option must not become a
// file of that name).
bool CLI_ISOPTION(const char* arg);

// A command line split by the tool's options, in the order given.
struct CLI_ARGS {
    std::vector<std::string> POSITIONAL;
    std::vector<std::pair<std::string, std::string>> OPTIONS; // name and value ("" for a flag)
};

// Splits ARGS: the options in FLAGS stand alone, those in VALUED take the next argument as their
// value. Returns "" or the usage problem: an unknown option, or a value missing (a next argument
// that looks like an option counts as missing).
std::string CLI_SPLIT(char** args, const std::vector<std::string>& flags,
                      const std::vector<std::string>& valued, CLI_ARGS& out);

// Checks the number of positional arguments against NAMES ("FILE FRAME OUT.png", with optional
// ones last in brackets: "FRAMES [PICTURE.png]", "[RUNS]"): "" when they match, else
// "missing FRAME" or "unexpected argument X".
std::string CLI_COUNT(const std::string& names, const std::vector<std::string>& given);

// The command line of a program that takes a count first, optional: USAGE "[RUNS]" or
// "[FRAMES [PICTURE.png]]". True with COUNT (FALLBACK when not given) and every positional
// argument in OUT; false when the program ends at once with STATUS.
bool CLI_COUNTED(const CLI_TOOL& tool, char** args, int fallback, int& count,
                 std::vector<std::string>& out, int& status);

// TEXT as a whole number from 1 to 1,000,000,000; 0 when it is anything else ("", "3x", "-2").
int CLI_POSITIVE(const std::string& text);

// The whole command line of a tool whose USAGE lists only positional arguments: true with them in
// OUT; false when the tool ends at once with STATUS (after --help or --version, or a bad command
// line).
bool CLI_POSITIONALS(const CLI_TOOL& tool, char** args, std::vector<std::string>& out, int& status);
