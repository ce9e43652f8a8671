// kvntool: scene file tool for makers (chunk listing, checks, text dumps, config, resave, import
// and export, render). Only render needs a display; the others read and derive scenes without GL.
#include "kvntool.h"
#include "render.h"

#include "Korvane/kvn_config.h"
#include "Korvane/kvn_dump.h"
#include "Korvane/kvn_io.h"
#include "Korvane/kvn_start.h"
#include "Modules/base.h"
#include "cli.h"

#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

// Loads FILE; false (after a message) when it cannot be read at all.
bool load(KVN_SCENE& s, const char* file) {
    // KVN_LOAD fills S and records what went wrong in the list that KVN_LOADPROBLEMS returns right
    // after.
    KVN_LOAD(s, file);
    const std::vector<std::string>& p = KVN_LOADPROBLEMS();
    // Only a lone not-found message, matched by its exact text, counts as unreadable. Any other
    // problem still yields a usable scene, so callers go on with a partly loaded file after the
    // count is reported.
    if (p.size() == 1 && p[0] == "File (" + std::string(file) + ") not found.") return false;
    if (!p.empty())
        fprintf(stderr, "kvntool: %s: %zu problem(s) found while loading (see above)\n", file,
                p.size());
    return true;
}

namespace {

// One row per subcommand. main finds the row by name, checks the arguments when needed, sets the
// log sink and calls run.
struct Command {
    const char* name;
    const char* args;
    // When false, main checks through CLI_POSITIONALS that the count of arguments matches ARGS
    // before run is called, so run may index argv[0] onward without checking.
    bool options; // the command reads its own arguments; the others take exactly ARGS
    const char* help;
    // main passes argv + 2, so argv[0] is the first argument after the command name.
    int (*run)(const CLI_TOOL& tool, char** argv); // argv: the arguments after the command
    bool echoLog; // the debug log goes to standard error too (render keeps it in the log file)
};

// toolHelp prints this header, then one line per COMMANDS row.
const char* TOOLHELP = "usage: kvntool COMMAND ARGS...    kvntool COMMAND --help\n"
                       "\n"
                       "The scene file tool. Exit status 0 done, 1 failed, 2 bad usage.\n"
                       "\n"
                       "commands:\n";

// Works in two passes: first a raw walk over the file's bytes listing every chunk header, then a
// full load for the scene summary. The file is read once for each pass.
int KVNTOOL_INFO(const CLI_TOOL&, char** argv) {
    std::vector<uint8_t> bytes;
    if (FILEREAD(argv[0], bytes) != SYS_FILE_OK) {
        fprintf(stderr, "kvntool: cannot read %s\n", argv[0]);
        return 1;
    }
    printf("%s: %zu bytes\n", argv[0], bytes.size());
    printf("%10s %4s %4s %10s %10s %10s %5s  %s\n", "offset", "id", "type", "count", "size",
           "packed", "ref", "field");
    int chunks = 0;
    // The first callback runs once per chunk header. The second receives text the walk reports at
    // a byte offset and prints it in the same offset column.
    KVN_WALKCHUNKS(
        bytes.data(), bytes.size(),
        [&](const KVN_CHUNKHEAD& h, const uint8_t*) {
            chunks++;
            // Ids with no known field name print as "(undefined)" rather than an empty column.
            std::string name = KVN_CHUNKNAME(h.VALUETYPE);
            printf("%10lld %4d %4d %10d %10d %10d %5d  %s\n", (long long)h.OFFSET, h.VALUETYPE,
                   h.DATATYPE, h.ARRAYSIZE, h.CHUNKSIZE, h.COMPRESSEDSIZE, h.REFERENCEINDEX,
                   name.empty() ? "(undefined)" : name.c_str());
        },
        [](int64_t offset, const std::string& text) {
            printf("%10lld  %s\n", (long long)offset, text.c_str());
        });
    printf("%d chunks\n\n", chunks);

    // Value-initialized so the loader starts from zeroed fields.
    KVN_SCENE s{};
    if (!load(s, argv[0])) return 1;
    int64_t triangles = 0, vertices = 0;
    // Broken objects are left out of the totals. The sums are kept in int64_t so many large
    // int32_t counts cannot overflow them.
    for (int32_t i = 0; i < s.OBJECTS; i++)
        if (!s.OBJ[i].BROKEN) {
            triangles += s.OBJ[i].FACES;
            vertices += s.OBJ[i].VERTICES;
        }
    printf("scene \"%s\", version %d.%d, %d frames, NUMOFCHUNKS %d\n", s.NAME.str().c_str(),
           s.MAJORVERSION, s.MINORVERSION, s.FRAMES, s.NUMOFCHUNKS);
    printf("materials %d, objects %d, triangles %lld, vertices %lld, passes 0..%d\n", s.MATERIALS,
           s.OBJECTS, (long long)triangles, (long long)vertices, s.MAXPASS);
    printf("camera: %d position keys, %d target keys; fov %.4f, near %.4f, far %.4f\n",
           s.CAMPOSKEYS, s.CAMTARGETKEYS, s.CAMFOV, s.CAMNEAR, s.CAMFAR);
    for (int32_t i = 0; i < s.MATERIALS; i++)
        printf("material %d \"%s\": texture \"%s\"%s\n", i, s.MATERIAL[i].NAME.str().c_str(),
               s.MATERIAL[i].TEXTNAME.str().c_str(), s.MATERIAL[i].TEXTURED ? "" : " (unused)");
    for (int32_t i = 0; i < s.OBJECTS; i++) {
        const KVN_OBJECT& o = s.OBJ[i];
        printf(
            "object %d \"%s\": %d vertices, %d triangles, material %d, pass %d, keys %d/%d/%d%s\n",
            i, o.NAME.str().c_str(), o.VERTICES, o.FACES, o.MATERIAL, o.PASSNO, o.POSKEYS,
            o.ROTKEYS, o.SCALEKEYS, KVN_OBJECTUSABLE(s, i) ? "" : " [undrawable]");
    }
    // Always prints eight rows, the fixed size this code assumes for LIGHT, whether or not each
    // light is enabled.
    for (int i = 0; i < 8; i++)
        printf("light %d \"%s\": %s, %d keys\n", i, s.LIGHT[i].NAME.str().c_str(),
               s.LIGHT[i].ENABLED ? "on" : "off", s.LIGHT[i].POSKEYS);
    // Every path that loaded the scene must release it with KVN_FREE.
    KVN_FREE(s);
    return 0;
}

// Counts the chunks independently and compares that count with the one the file declares. The
// loader's problems plus that comparison make up the whole report.
int KVNTOOL_CHECK(const CLI_TOOL&, char** argv) {
    // main has just sent the log to standard error for this command. Clearing it here keeps each
    // loader problem from appearing twice, since the collected list is printed below.
    SYS_DbgSetSink(nullptr, nullptr); // the problems are this command's output
    std::vector<uint8_t> bytes;
    if (FILEREAD(argv[0], bytes) != SYS_FILE_OK) {
        fprintf(stderr, "kvntool: cannot read %s\n", argv[0]);
        return 1;
    }
    int32_t chunks = 0;
    bool declared = false;
    int32_t numOfChunks = 0;
    KVN_WALKCHUNKS(
        bytes.data(), bytes.size(),
        [&](const KVN_CHUNKHEAD& h, const uint8_t* payload) {
            chunks++;
            // An uncompressed 4-byte chunk of value type 87 is taken as the declared count. If
            // several appear, the last one wins, and its bytes are copied in host order.
            if (h.VALUETYPE == 87 && h.COMPRESSEDSIZE == 0 && h.CHUNKSIZE == 4) {
                declared = true;
                memcpy(&numOfChunks, payload, 4);
            }
        },
        [](int64_t, const std::string&) {});
    KVN_SCENE s{};
    // Loads from the bytes already read instead of reading the file a second time.
    KVN_LOADBUFFER(s, bytes.data(), bytes.size(), argv[0]);
    // Copied rather than referenced so the count problem can be appended.
    std::vector<std::string> problems = KVN_LOADPROBLEMS();
    // For example, a declared 40 against 42 walked chunks adds "NUMOFCHUNKS says 40 but the file
    // holds 42 chunks".
    if (!declared)
        problems.push_back(std::string(argv[0]) + ": no NUMOFCHUNKS chunk");
    else if (numOfChunks != chunks)
        problems.push_back(std::string(argv[0]) + ": NUMOFCHUNKS says " +
                           std::to_string(numOfChunks) + " but the file holds " +
                           std::to_string(chunks) + " chunks");
    KVN_FREE(s);
    for (const std::string& p : problems)
        printf("%s\n", p.c_str());
    // Exit status 0 only when neither the loader nor the count check found anything.
    if (problems.empty()) {
        printf("%s: well-formed, %d chunks\n", argv[0], chunks);
        return 0;
    }
    printf("%s: %zu problem(s)\n", argv[0], problems.size());
    return 1;
}

// Loads FILE, runs op on the scene and releases it; the exit status.
int withScene(const char* file, const std::function<bool(KVN_SCENE&)>& op) {
    KVN_SCENE s{};
    if (!load(s, file)) return 1;
    const bool ok = op(s);
    KVN_FREE(s);
    return ok ? 0 : 1;
}

int KVNTOOL_DUMP(const CLI_TOOL&, char** argv) {
    // argv[1] is a prefix; the help text names the outputs OUTv and OUTf.
    return withScene(argv[0], [&](KVN_SCENE& s) { return KVN_DUMP(s, argv[1]); });
}

int KVNTOOL_CFG(const CLI_TOOL&, char** argv) {
    return withScene(argv[0], [&](KVN_SCENE& s) { return KVN_DUMPCFG(s, argv[1]); });
}

int KVNTOOL_APPLY(const CLI_TOOL&, char** argv) {
    return withScene(argv[0], [&](KVN_SCENE& s) {
        // Saves only when the whole config applied, so a partial edit never reaches OUT.
        if (KVN_LOADCFG(s, argv[1])) return KVN_SAVE(s, argv[2]);
        fprintf(stderr, "kvntool: %s was not applied in full; nothing saved\n", argv[1]);
        return false;
    });
}

int KVNTOOL_RESAVE(const CLI_TOOL&, char** argv) {
    return withScene(argv[0], [&](KVN_SCENE& s) { return KVN_SAVE(s, argv[1]); });
}

// Row order sets the order of the help listing and of the command names in the no-command message.
const Command COMMANDS[] = {
    {"info", "FILE", false,
     "Lists every chunk of FILE (byte offset, id, element type, count, size, packed size,\n"
     "reference index and the field it carries), then the scene it loads to: counts, materials,\n"
     "objects (undrawable ones marked) and lights.",
     KVNTOOL_INFO, true},
    {"check", "FILE", false,
     "Checks FILE against every rule of the scene file format (chunk markers and sizes, tables\n"
     "before their chunks, reference indices, counts against arrays, required arrays, index\n"
     "ranges, NUMOFCHUNKS) and lists every problem the loader finds. Exit status 1 when there\n"
     "is any.",
     KVNTOOL_CHECK, true},
    {"dump", "FILE OUT", false,
     "Loads FILE and writes its vertex listing to OUTv and its triangle listing to OUTf.",
     KVNTOOL_DUMP, true},
    {"cfg", "FILE OUT", false,
     "Loads FILE and writes its settings as a config file OUT (with proposed blend modes and\n"
     "passes).",
     KVNTOOL_CFG, true},
    {"apply", "FILE CFG OUT", false,
     "Loads FILE, applies the config file CFG and saves the result as OUT. Nothing is saved\n"
     "when CFG cannot be applied in full.",
     KVNTOOL_APPLY, true},
    {"resave", "FILE OUT", false,
     "Loads FILE and saves it as OUT in the current format version. Damaged objects are stored\n"
     "without geometry.",
     KVNTOOL_RESAVE, true},
    {"import", "IN OUT.kvn [--textures DIR] [--scale S] [--y-up|--z-up]", true,
     "Imports a model or scene file of any format Assimp reads (glTF/GLB, OBJ, 3DS, ASE, FBX,\n"
     "Collada, PLY, STL, ...) as the scene file OUT.kvn: one object per mesh instance with its\n"
     "node transform baked in, materials, diffuse textures copied into DIR (default: \"textures\"\n"
     "beside OUT.kvn; embedded ones written as PNG; never over another picture of that name), the\n"
     "first camera (or one circling the model over 1000 frames), up to eight lights (or a key\n"
     "light above the camera), node animation as position, rotation and scale keys.\n"
     "Each format is turned Z-up from its own up axis; --y-up or --z-up says what the file is\n"
     "instead. --scale S multiplies every length. Prints what was imported, what was turned and\n"
     "what was dropped and why.",
     KVNTOOL_IMPORT, true},
    {"export", "IN.kvn OUT.(gltf|glb|obj|ply) [--textures DIR]", true,
     "Writes the scene IN.kvn as glTF, GLB, OBJ or PLY (by OUT's extension). glTF and GLB: the\n"
     "objects at their pivots with their keys as an animation, the camera and its track, the\n"
     "lights (KHR_lights_punctual), the materials, and the textures from DIR (default:\n"
     "\"textures\" beside IN.kvn) inside a GLB or beside a .gltf, as PNG or JPEG. OBJ and PLY:\n"
     "the objects where they stand at frame 0 and the materials with their texture files named\n"
     "by their path from OUT's folder. glTF, GLB and OBJ are written Y-up, PLY as stored.",
     KVNTOOL_EXPORT, true},
    {"render", KVNTOOL_RENDER_ARGS, true, KVNTOOL_RENDER_HELP, KVNTOOL_RENDER, false},
};

// Lists only names and argument shapes. Each command's own help text is shown by COMMAND --help.
void toolHelp() {
    fputs(TOOLHELP, stdout);
    for (const Command& c : COMMANDS)
        printf("  %-7s %s\n", c.name, c.args);
}

// Log lines (loader problems, save failures) go to standard error as well.
void toStderr(const char* text, void*) {
    // Matches the sink callback shape. The user pointer is unused, and the text is written as
    // given with no added newline.
    fputs(text, stderr);
}

} // namespace

int main(int argc, char** argv) {
    const CLI_TOOL tool = {"kvntool", "COMMAND ARGS...", ""};
    // With no command, the names are joined into the message, e.g. "give a command (info, check,
    // dump, ...)", and bad usage is reported.
    if (argc < 2) {
        std::string names;
        for (const Command& c : COMMANDS)
            names += std::string(names.empty() ? "" : ", ") + c.name;
        return CLI_BADUSAGE(tool, "give a command (" + names + ")");
    }
    // Tool-level --help and --version are recognized only as the first argument; after a command
    // they belong to that command.
    if (!strcmp(argv[1], "--help") || !strcmp(argv[1], "-h")) {
        toolHelp();
        return CLI_DONE;
    }
    if (!strcmp(argv[1], "--version")) {
        printf("kvntool %s\n", CLI_VERSION());
        return CLI_DONE;
    }
    const Command* cmd = nullptr;
    // The loop does not stop at a match, so if two rows shared a name the later one would be
    // chosen.
    for (const Command& c : COMMANDS)
        if (!strcmp(argv[1], c.name)) cmd = &c;
    // An argument shaped like an option is reported as an unknown option rather than an unknown
    // command.
    if (!cmd)
        return CLI_BADUSAGE(
            tool,
            std::string(CLI_ISOPTION(argv[1]) ? "unknown option " : "unknown command ") + argv[1]);
    const std::string name = std::string("kvntool ") + cmd->name;
    // command keeps name's c_str pointer, which stays valid because name lives until main returns.
    const CLI_TOOL command = {name.c_str(), cmd->args, cmd->help};
    // Commands with options read them themselves.
    std::vector<std::string> args;
    // For fixed-arity commands a wrong argument count returns the status CLI_POSITIONALS chose.
    // The collected args are not used further, since run reads argv directly.
    if (int status; !cmd->options && !CLI_POSITIONALS(command, argv + 2, args, status))
        return status;
    if (CLI_HELPORVERSION(command, argv + 2)) return CLI_DONE;

    // The base module moves into the program's folder; the user's paths are relative to here.
    std::vector<char> cwd(4096);
    // If the path does not fit the buffer or getcwd fails, cwd[0] is set to 0 and the directory is
    // not restored after the base module starts.
    if (!getcwd(cwd.data(), cwd.size())) cwd[0] = 0;
    KVN_STARTUNITS();
    // Returning to the starting folder makes the user's relative paths resolve against where
    // kvntool was run.
    if (cwd[0] && chdir(cwd.data()) != 0) {
        fprintf(stderr, "kvntool: cannot return to %s\n", cwd.data());
        return 1;
    }
    // check clears this sink again itself, since it prints the problems as its output.
    if (cmd->echoLog) SYS_DbgSetSink(toStderr, nullptr);
    const int status = cmd->run(command, argv + 2);
    // Reset after run so no later log text reaches standard error.
    SYS_DbgSetSink(nullptr, nullptr);
    return status;
}
