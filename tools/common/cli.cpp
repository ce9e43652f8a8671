// The command line every tool shares.
#include "cli.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <sstream>

const char* CLI_VERSION() {
    return KVN_VERSION;
}

// Help wins over version wherever each stands: the loop returns at the first "-h" or "--help" but
// only records "--version", so "--version -h" prints the usage and help, not the version.
bool CLI_HELPORVERSION(const CLI_TOOL& tool, char** args) {
    bool version = false;
    for (char** a = args; *a; a++) {
        if (!strcmp(*a, "--help") || !strcmp(*a, "-h")) {
            printf("usage: %s %s\n\n%s\n", tool.NAME, tool.USAGE, tool.HELP);
            return true;
        }
        version = version || !strcmp(*a, "--version");
    }
    if (version) printf("%s %s\n", tool.NAME, CLI_VERSION());
    return version;
}

int CLI_BADUSAGE(const CLI_TOOL& tool, const std::string& why) {
    fprintf(stderr, "%s: %s; try %s --help\n", tool.NAME, why.c_str(), tool.NAME);
    return CLI_USAGE;
}

int CLI_FAIL(const CLI_TOOL& tool, const std::string& why) {
    fprintf(stderr, "%s: %s\n", tool.NAME, why.c_str());
    return CLI_FAILED;
}

bool CLI_ISOPTION(const char* arg) {
    // A lone "-", an empty string and anything not starting with '-' are values.
    if (arg[0] != '-' || arg[1] == 0) return false;
    // A digit after '-' or after "-." marks a negative number, so "-5" and "-.5" are values while
    // "-x" and "--frames" are options.
    const char c = arg[1] == '.' ? arg[2] : arg[1];
    return !isdigit(static_cast<unsigned char>(c));
}

std::string CLI_SPLIT(char** args, const std::vector<std::string>& flags,
                      const std::vector<std::string>& valued, CLI_ARGS& out) {
    auto has = [](const std::vector<std::string>& list, const std::string& a) {
        return std::find(list.begin(), list.end(), a) != list.end();
    };
    for (char** at = args; *at; at++) {
        const std::string a = *at;
        if (has(flags, a)) {
            out.OPTIONS.emplace_back(a, "");
        } else if (has(valued, a)) {
            if (!at[1] || CLI_ISOPTION(at[1])) return a + " needs a value";
            // The value is consumed with ++at so it is never read again as a positional; "--out
            // --help" reports "--out needs a value" instead.
            out.OPTIONS.emplace_back(a, *++at);
        } else if (CLI_ISOPTION(*at)) {
            return "unknown option " + a;
        } else {
            out.POSITIONAL.push_back(a);
        }
    }
    return "";
}

std::string CLI_COUNT(const std::string& names, const std::vector<std::string>& given) {
    std::istringstream in(names);
    std::vector<std::string> wanted;
    size_t required = 0;
    for (std::string w; in >> w;) {
        // Every word after an optional one counts as optional too, because required then lags
        // behind wanted; "FRAMES [PICTURE.png]" gives required 1 with two names wanted.
        const bool optional = w[0] == '[' || required < wanted.size();
        w.erase(std::remove_if(w.begin(), w.end(), [](char c) { return c == '[' || c == ']'; }),
                w.end());
        wanted.push_back(w);
        if (!optional) required = wanted.size();
    }
    // The message names the first name not given: "FILE FRAME OUT.png" with one argument gives
    // "missing FRAME".
    if (given.size() < required) return "missing " + wanted[given.size()];
    if (given.size() > wanted.size()) return "unexpected argument " + given[wanted.size()];
    return "";
}

int CLI_POSITIVE(const std::string& text) {
    // More than ten characters is refused before the loop, so n never overflows; leading zeros
    // pass ("007" is 7), while "0" gives 0 and so counts as invalid.
    if (text.empty() || text.size() > 10) return 0;
    long long n = 0;
    for (char c : text) {
        if (!isdigit(static_cast<unsigned char>(c))) return 0;
        n = n * 10 + (c - '0');
    }
    return n <= 1000000000 ? int(n) : 0;
}

bool CLI_COUNTED(const CLI_TOOL& tool, char** args, int fallback, int& count,
                 std::vector<std::string>& out, int& status) {
    if (!CLI_POSITIONALS(tool, args, out, status)) return false;
    count = out.empty() ? fallback : CLI_POSITIVE(out[0]);
    if (count) return true;
    std::string name = tool.USAGE;
    // The count's name is USAGE's first word without brackets: "[FRAMES [PICTURE.png]]" is cut at
    // the space to "[FRAMES", then to "FRAMES".
    name = name.substr(0, name.find_first_of(" ]")).substr(1);
    status = CLI_BADUSAGE(tool, name + " must be a whole number from 1 on, not " + out[0]);
    return false;
}

bool CLI_POSITIONALS(const CLI_TOOL& tool, char** args, std::vector<std::string>& out,
                     int& status) {
    // Set before anything else so that an exit after help or version returns false with CLI_DONE.
    status = CLI_DONE;
    if (CLI_HELPORVERSION(tool, args)) return false;
    CLI_ARGS split;
    std::string why = CLI_SPLIT(args, {}, {}, split);
    if (why.empty()) why = CLI_COUNT(tool.USAGE, split.POSITIONAL);
    if (!why.empty()) {
        status = CLI_BADUSAGE(tool, why);
        return false;
    }
    out = split.POSITIONAL;
    return true;
}
