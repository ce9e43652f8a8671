// Every program's command line, the tools' and the demo's: --help and --version print and end with
// status 0, an unknown option or a missing argument gives one line with a hint and status 2, and
// no file is made on the way (musicgen once wrote its 3 MB song to a file named "--help").
#include "cli.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <sys/wait.h>

namespace {

// Result of one run: the exit code the shell reports, or -1 when `system`'s wait status shows no
// normal exit, plus everything the program wrote to standard output and standard error.
struct Outcome {
    int status;
    std::string out, err;
};

// Runs PROGRAM ARGS in the empty folder DIR, without a display, with its log in a file beside it.
Outcome run(const std::string& dir, const std::string& program, const std::string& args) {
    // The output files are named after DIR but sit beside it, not inside it, so capturing streams
    // never puts a file in the folder whose emptiness the tests check.
    const std::string out = dir + ".out", err = dir + ".err";
    // DIR and PROGRAM are single-quoted, but ARGS is pasted in unquoted, so the shell splits it
    // into words: "apply a.kvn b.cfg" becomes three arguments. `timeout 60` bounds a program that
    // hangs, and `env -u DISPLAY` removes DISPLAY from its environment.
    const std::string cmd = "cd '" + dir + "' && timeout 60 env -u DISPLAY KVN_LOG='" + dir +
                            ".log' '" + program + "' " + args + " >'" + out + "' 2>'" + err + "'";
    const int st = system(cmd.c_str());
    // Both files are read only after `system` returns, so they hold the complete streams.
    return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, READFILE(out), READFILE(err)};
}

// When there is no newline, `find` returns npos and `substr` clamps it, so the whole text is
// returned.
std::string firstLine(const std::string& text) {
    return text.substr(0, text.find('\n'));
}

// Counts newline characters: a single message ending in '\n' counts 1, and one without its final
// newline counts 0.
size_t lines(const std::string& text) {
    return size_t(std::count(text.begin(), text.end(), '\n'));
}

} // namespace

// Each case makes four runs: --help, --version, an unknown option and a command line with one
// argument missing, all in one shared empty folder.
TEST(Cli, EveryProgramAnswersHelpVersionAndBadUsageAlike) {
    struct Case {
        const char* program;
        const char* name;    // as the program names itself
        const char* missing; // arguments that leave one out
        const char* says;    // the start of the missing argument's line
    };
    // `program` is the executable's path, and `missing` includes the subcommand itself, because
    // that run gets no `before` prefix.
    const Case cases[] = {
        {KVNTOOL, "kvntool", "", "kvntool: give a command"},
        {KVNTOOL, "kvntool check", "check", "kvntool check: missing FILE"},
        {KVNTOOL, "kvntool apply", "apply a.kvn b.cfg", "kvntool apply: missing OUT"},
        {KVNTOOL, "kvntool render", "render a.kvn 0", "kvntool render: missing OUT.png"},
        {KVNTOOL, "kvntool import", "import a.obj", "kvntool import: missing OUT.kvn"},
        {KVNTOOL, "kvntool export", "export a.kvn b.glb --textures",
         "kvntool export: --textures needs a value"},
        {KVNVIEW, "kvnview", "", "kvnview: missing SCENE"},
        {KVNCAPTURE, "kvncapture", "--out", "kvncapture: --out needs a value"},
        {DATAGEN, "datagen", "out", "datagen: missing FONTDIR"},
        {MUSICGEN, "musicgen", "", "musicgen: missing OUTPUT.ogg"},
        {DEMO, "demo", "--show", "demo: --show needs a value"},
    };
    // A single working folder serves every run, so a file made by any program in any case fails
    // the final emptiness check.
    const std::string dir = TEMPDIR() + "/cwd";
    std::filesystem::create_directory(dir);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // For "kvntool check" the command is "check". For "kvntool", `find` returns npos and npos
        // + 1 wraps to 0, so `command` equals the whole name.
        const std::string name = c.name, command = name.substr(name.find(' ') + 1);
        // `before` is "" for a program without subcommands and "check " for a subcommand, so
        // options are placed after the subcommand they belong to.
        const std::string before = name == command ? "" : command + " ";
        const std::string hint = "; try " + name + " --help";

        Outcome help = run(dir, c.program, before + "--help");
        EXPECT_EQ(CLI_DONE, help.status);
        // The prefix checked is name.size() + 8 characters: the 7 of "usage: ", the name and one
        // space. For "kvntool check" that is the 21 characters "usage: kvntool check ".
        EXPECT_EQ("usage: " + name + " ", firstLine(help.out).substr(0, name.size() + 8));
        EXPECT_EQ("", help.err);

        Outcome version = run(dir, c.program, before + "--version");
        EXPECT_EQ(CLI_DONE, version.status);
        EXPECT_EQ(name + " " + CLI_VERSION() + "\n", version.out);

        Outcome unknown = run(dir, c.program, before + "--bogus");
        EXPECT_EQ(CLI_USAGE, unknown.status);
        EXPECT_EQ(name + ": unknown option --bogus" + hint + "\n", unknown.err);
        EXPECT_EQ("", unknown.out);

        Outcome missing = run(dir, c.program, c.missing);
        EXPECT_EQ(CLI_USAGE, missing.status);
        // A `find` result of 0 means standard error begins with the expected text. Any other
        // position, or npos, fails.
        EXPECT_EQ(0u, missing.err.find(c.says)) << missing.err;
        // Exactly one newline in total, so the message cannot be followed by a second line such as
        // a full usage text.
        EXPECT_EQ(1u, lines(missing.err)) << missing.err;
        EXPECT_NE(std::string::npos, missing.err.find(hint)) << missing.err;
    }
    // This runs after every case, so it catches a file left by any of the runs.
    EXPECT_TRUE(std::filesystem::is_empty(dir)) << "a usage error or --help made a file";
}

// The benchmarks take at most a count (and bench_scene_render a picture); none may start its
// work on a command line it does not understand.
TEST(Cli, BenchmarksAnswerHelpVersionAndBadUsageAlike) {
#ifndef BENCH_SCENE_LOAD
    // The benchmark executables' macros are tested through BENCH_SCENE_LOAD alone; without it the
    // test is skipped rather than failed.
    GTEST_SKIP() << "this build has no benchmarks";
#else
    const struct {
        const char* program;
        const char* name;
        // One more positional argument than the program accepts: the 6 in "5 6", or b.png for
        // bench_scene_render.
        const char* tooMany;
    } cases[] = {
        {BENCH_DEMO_RELOAD, "bench_demo_reload", "5 6"},
        {BENCH_DEMO_STARTUP, "bench_demo_startup", "5 6"},
        {BENCH_EFFECTS, "bench_effects", "5 6"},
        {BENCH_SCENE_LOAD, "bench_scene_load", "5 6"},
        {BENCH_SCENE_RENDER, "bench_scene_render", "5 a.png b.png"},
    };
    const std::string dir = TEMPDIR() + "/cwd";
    std::filesystem::create_directory(dir);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Unlike the test above, this hint ends with the newline, so it must close the message
        // line.
        const std::string name = c.name, hint = "; try " + name + " --help\n";
        Outcome help = run(dir, c.program, "--help");
        EXPECT_EQ(CLI_DONE, help.status);
        // name.size() + 9 covers "usage: ", the name and " [", so each benchmark's first argument
        // has to be shown as optional. For bench_effects that is the 22 characters "usage:
        // bench_effects [".
        EXPECT_EQ("usage: " + name + " [", firstLine(help.out).substr(0, name.size() + 9));

        Outcome version = run(dir, c.program, "--version");
        EXPECT_EQ(CLI_DONE, version.status);
        EXPECT_EQ(name + " " + CLI_VERSION() + "\n", version.out);

        const struct {
            std::string args, says;
        } bad[] = {{"--bogus", "unknown option --bogus"},
                   {"3x", ""},
                   {"0", ""},
                   {c.tooMany, "unexpected argument "}};
        for (const auto& b : bad) {
            SCOPED_TRACE(b.args);
            Outcome r = run(dir, c.program, b.args);
            EXPECT_EQ(CLI_USAGE, r.status) << r.err;
            EXPECT_EQ(0u, r.err.find(name + ": " + b.says)) << r.err;
            EXPECT_EQ(1u, lines(r.err)) << r.err;
            EXPECT_NE(std::string::npos, r.err.find(hint)) << r.err;
        }
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir));
#endif
}

// `CLI_COUNT` returns "" when the arguments fit the pattern, otherwise the message. Brackets mark
// optional arguments and may nest.
TEST(Cli, OptionalArgumentsAreCountedAsSuch) {
    const struct {
        const char* names;
        std::vector<std::string> given;
        const char* says;
    } cases[] = {
        {"FILE OUT", {"a"}, "missing OUT"},
        {"FILE OUT", {"a", "b", "c"}, "unexpected argument c"},
        {"[RUNS]", {}, ""},
        {"[RUNS]", {"1", "2"}, "unexpected argument 2"},
        {"[FRAMES [PICTURE.png]]", {"1", "p.png"}, ""},
        {"[FRAMES [PICTURE.png]]", {"1", "p.png", "q"}, "unexpected argument q"},
        {"FILE [OUT]", {}, "missing FILE"},
        {"FILE [OUT]", {"a"}, ""},
    };
    // For example, "[FRAMES [PICTURE.png]]" accepts at most two arguments, so a third, q, is
    // reported as unexpected.
    for (const auto& c : cases)
        EXPECT_EQ(c.says, CLI_COUNT(c.names, c.given)) << c.names;
    // `CLI_POSITIVE` returns 0 to refuse: an empty text, zero, a negative number, trailing
    // characters, exponent notation, or anything above 1000000000. 1000000001 is the first number
    // refused for size.
    for (const char* text : {"", "0", "-1", "3x", "1e3", "10000000000", "1000000001"})
        EXPECT_EQ(0, CLI_POSITIVE(text)) << text;
    EXPECT_EQ(7, CLI_POSITIVE("7"));
    EXPECT_EQ(1000000000, CLI_POSITIVE("1000000000"));
}

// Each argument here has the form of a file name but starts with a dash, and it must be reported
// as a usage error. No file may be created under that name.
TEST(Cli, AFileNameThatLooksLikeAnOptionIsRefused) {
    const std::string dir = TEMPDIR() + "/cwd";
    std::filesystem::create_directory(dir);
    const struct {
        const char* program;
        const char* args;
        const char* says;
    } cases[] = {
        {MUSICGEN, "-song.ogg", "musicgen: unknown option -song.ogg"},
        {KVNTOOL, "frobnicate x", "kvntool: unknown command frobnicate"},
        {KVNTOOL, "-v", "kvntool: unknown option -v"},
        {KVNTOOL, "resave a.kvn --out.kvn", "kvntool resave: unknown option --out.kvn"},
        {KVNTOOL, "render a.kvn 0 --lit.png", "kvntool render: unknown option --lit.png"},
        {KVNVIEW, "a.kvn --shot --lit", "kvnview: --shot needs a value"},
        {KVNCAPTURE, "--sheet --bench", "kvncapture: --sheet needs a value"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        Outcome r = run(dir, c.program, c.args);
        EXPECT_EQ(CLI_USAGE, r.status);
        EXPECT_EQ(0u, r.err.find(c.says)) << r.err;
        // Only the start of the message and its single line are checked here; the hint is not.
        EXPECT_EQ(1u, lines(r.err)) << r.err;
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir));
}

// As the cases show, a leading dash followed by a letter or a second dash marks an option. A lone
// "-" and numbers such as "-1", "-0.5" or "-.5" are values, and so is a dash inside a word.
TEST(Cli, OptionsAreToldFromValues) {
    for (const char* option : {"--help", "-h", "-x", "--", "--.5x"})
        EXPECT_TRUE(CLI_ISOPTION(option)) << option;
    for (const char* value : {"-", "-1", "-0.5", "-.5", "file.kvn", "", "a-b"})
        EXPECT_FALSE(CLI_ISOPTION(value)) << value;
}
