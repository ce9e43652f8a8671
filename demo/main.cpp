// The demo's entry: the command line, then start the units, run, end through the exit run.
//
// With no arguments the demo plays its built-in show in full screen, as it always has; every option
// only adds to that.
#include "driver.h"
#include "reload.h"
#include "timeline.h"

#include "cli.h"

#include "Korvane/kvn_start.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

const char* const HELP =
    "Plays the demo, its show (the built-in one unless --show names another) with its music,\n"
    "in full screen until the show ends, Esc is pressed or the window is closed.\n"
    "\n"
    "  --windowed     play in an 800 x 600 window (resizable; Alt+Enter switches to full screen)\n"
    "  --show FILE    play the show file FILE (TOML; data/show.toml is the default show to start\n"
    "                 one's own from); the files it names are found in the demo's folder\n"
    "  --from TIME    start TIME into the show, the music with it: seconds (77.5) or minutes\n"
    "                 and seconds (1:17.5)\n"
    "  --edit         the maker's preview, in a window: a status line (show time, bar:beat\n"
    "                 with a tempo, window, scene frame, fps) and keys to pause, seek and loop;\n"
    "                 the show holds its last moment instead of ending; a saved show file,\n"
    "                 scene, overlay, texture, shader or music comes in at once, and one that\n"
    "                 does not load keeps the last good version, its error on screen. Keys:\n"
    "                   Space pause / play     Left Right one second     , . a tenth\n"
    "                   PgUp PgDn previous / next cut     Home End start / end\n"
    "                   [ ] loop in / out here     L loop on / off     H keys on screen\n"
    "\n"
    "Needs a display (xvfb-run -a on a machine without one). No display or a bad show file: one\n"
    "line on standard error (for the file, its line and column and what is wrong), exit status\n"
    "1; bad arguments: status 2.";

const CLI_TOOL TOOL = {"demo", "[--windowed] [--show FILE] [--from TIME] [--edit]", HELP};

// host goes to DEMO_START; show goes to DEMO_OPENSHOW and DEMO_RELOADSTART; from is kept as typed
// for the past-the-end message.
struct Options {
    DemoHost host;
    std::string show; // absolute; "": the built-in show
    std::string from; // as given
};

// Seconds ("77.5") or minutes and seconds ("1:17.5"), 0 or more, as whole milliseconds.
bool parseTime(const std::string& text, int32_t& ms) {
    double minutes = 0, seconds = 0;
    // %n stores how many characters were read; requiring that to equal the text's length rejects
    // trailing text such as "77.5s", and the -1 start also fails the check when %n was never
    // reached.
    int used = -1;
    const size_t colon = text.find(':');
    const bool read = colon == std::string::npos
                          ? sscanf(text.c_str(), "%lf%n", &seconds, &used) == 1
                          : sscanf(text.c_str(), "%lf:%lf%n", &minutes, &seconds, &used) == 2 &&
                                minutes == std::floor(minutes) && seconds < 60 &&
                                text.find_first_of("+-", colon) == std::string::npos;
    const double total = (minutes * 60 + seconds) * 1000;
    // !(x >= 0) also rejects NaN, and total < 2e9 rejects infinity and keeps the result within
    // int32_t. "1:17.5" gives (60 + 17.5) * 1000 = 77500 ms.
    if (!read || used != int(text.size()) || !(minutes >= 0) || !(seconds >= 0) || !(total < 2e9))
        return false;
    ms = int32_t(std::lround(total));
    return true;
}

// "" or the usage problem.
std::string parseArgs(char** argv, Options& o) {
    CLI_ARGS args;
    // --windowed and --edit take no value; --show and --from each take one.
    std::string why = CLI_SPLIT(argv, {"--windowed", "--edit"}, {"--show", "--from"}, args);
    if (!why.empty()) return why;
    if (!args.POSITIONAL.empty()) return "unexpected argument " + args.POSITIONAL[0];
    for (const auto& [name, value] : args.OPTIONS) {
        if (name == "--windowed") {
            o.host.WINDOWED = true;
        } else if (name == "--edit") {
            o.host.EDIT = true;
        } else if (name == "--show") {
            // The demo moves into its own folder as it starts; the file is named from here.
            std::error_code ec;
            // The path is resolved against the current folder now, before the demo changes
            // folders; if that fails, the value is kept as given.
            const std::filesystem::path p = std::filesystem::absolute(value, ec);
            o.show = ec ? value : p.string();
        } else if (!parseTime(value, o.host.FROM)) {
            return "--from does not take \"" + value + "\": seconds (77.5) or m:ss (1:17.5)";
        } else {
            o.from = value;
        }
    }
    return "";
}

} // namespace

int main(int, char** argv) {
    if (CLI_HELPORVERSION(TOOL, argv + 1)) return CLI_DONE;
    Options o;
    if (const std::string why = parseArgs(argv + 1, o); !why.empty())
        return CLI_BADUSAGE(TOOL, why);
    // Without a display the window cannot open and the demo would play unseen.
    if (!getenv("DISPLAY") && !getenv("WAYLAND_DISPLAY"))
        return CLI_FAIL(TOOL, "no display (DISPLAY is not set); on a machine without one: "
                              "xvfb-run -a demo");
    // The units are started before DEMO_OPENSHOW, which needs them.
    KVN_STARTUNITS();
    std::string why = DEMO_OPENSHOW(o.show);
    // FROM is in milliseconds, like END, which is printed in seconds: 200000 prints as "200".
    if (why.empty() && o.host.FROM >= DEMO_SHOW.END) {
        char end[32];
        snprintf(end, sizeof end, "%g", DEMO_SHOW.END / 1000.0);
        why = "--from " + o.from + " is past the end of the show (" + end + " s)";
    }
    if (!why.empty()) {
        SYS_DbgPrintf("demo: %s\n", why.c_str());
        CLI_FAIL(TOOL, why);
        // The exit goes through SYS_SYSEXIT with CLI_FAILED, now that the units are started.
        SYS_SYSEXIT(CLI_FAILED);
    }
    DEMO_START(o.host);
    // File reloading starts only in the preview, after start-up, with the same path, "" for the
    // built-in show.
    if (o.host.EDIT) DEMO_RELOADSTART(o.show);
    DEMO_RUN();
    // DEMO_SHUTDOWN does not return, so main has no return statement after it.
    DEMO_SHUTDOWN();
}
