// datagen: writes the demo's data set (scenes, overlays, textures) into a demo folder.
#include "datagen.h"

#include "Korvane/kvn_io.h"
#include "Modules/base.h"
#include "cli.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char* HELP =
    "Writes the demo's data set into the demo folder OUTDIR:\n"
    "  3ddata/terem.kvn, labor.kvn, train.kvn   the three scenes (engine's scene writer)\n"
    "  2ddata/*.ife                             the seven overlays\n"
    "  textures/                                every texture, in every format the loader reads\n"
    "                                           (emptied first: it holds only what this run "
    "makes)\n"
    "FONTDIR holds DejaVuSans-Bold.ttf and DejaVuSerif-Bold.ttf (Debian fonts-dejavu-core).\n"
    "The same inputs give the same bytes on every run.";

const CLI_TOOL TOOL = {"datagen", "OUTDIR FONTDIR", HELP};

// Counts a path that already exists (EEXIST) as success, so a rerun into the same OUTDIR goes on;
// mkdir makes one level only, so the parent must already exist.
bool makeDir(const std::string& path) {
    if (mkdir(path.c_str(), 0777) == 0 || errno == EEXIST) return true;
    fprintf(stderr, "datagen: cannot create %s: %s\n", path.c_str(), strerror(errno));
    return false;
}

// Relative paths get the working directory prepended, e.g. "demo" run in /work becomes /work/demo;
// if getcwd fails, such as on a directory name over 4096 bytes, the path comes back still
// relative.
std::string absolute(const std::string& path) {
    if (!path.empty() && path[0] == '/') return path;
    std::vector<char> cwd(4096);
    if (!getcwd(cwd.data(), cwd.size())) return path;
    return std::string(cwd.data()) + "/" + path;
}

} // namespace

int main(int, char** argv) {
    std::vector<std::string> args;
    if (int status; !CLI_POSITIONALS(TOOL, argv + 1, args, status)) return status;
    const std::string out = absolute(args[0]), fonts = absolute(args[1]);
    struct stat st;
    // Only the sans font is checked, and before the texture folder is removed, so a wrong FONTDIR
    // leaves OUTDIR untouched.
    if (stat((fonts + "/DejaVuSans-Bold.ttf").c_str(), &st) != 0) {
        fprintf(stderr, "datagen: no DejaVuSans-Bold.ttf in %s\n", fonts.c_str());
        return 1;
    }
    // The texture folder holds only what this run makes: images of older versions go.
    std::error_code gone;
    // The error_code overload keeps a missing folder, as on a first run, from throwing; the error
    // is then ignored.
    std::filesystem::remove_all(out + "/textures", gone);
    // The empty suffix makes OUTDIR itself first, since its subfolders need it to exist.
    for (const char* sub : {"", "/3ddata", "/2ddata", "/textures"})
        if (!makeDir(out + sub)) return 1;

    // The scene writer packs chunks through the base module.
    BASE_init();
    KVN_IO_init();

    const auto start = std::chrono::steady_clock::now();
    int step = 0;
    const int steps = 5;
    // Each call bumps the step number and prints seconds since start, e.g. "datagen: [3/5] scene
    // terem (1.2 s)"; steps counts textures, overlays and the three scenes, and the flush shows
    // each line at once when stdout is piped.
    auto progress = [&](const char* what) {
        const double s =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        printf("datagen: [%d/%d] %s (%.1f s)\n", ++step, steps, what, s);
        fflush(stdout);
    };
    progress("textures");
    if (!dg::makeTextures(out + "/textures", fonts)) return 1;
    progress("overlays");
    if (!dg::makeOverlays(out + "/2ddata")) return 1;
    struct SceneJob {
        const char* file;
        void (*build)(dg::SceneDef&);
    };
    for (SceneJob job : {SceneJob{"terem", dg::buildTerem}, SceneJob{"labor", dg::buildLabor},
                         SceneJob{"train", dg::buildTrain}}) {
        progress((std::string("scene ") + job.file).c_str());
        // A fresh SceneDef per job, so no scene inherits materials or objects from the one before.
        dg::SceneDef scene;
        job.build(scene);
        if (!dg::saveScene(scene, out + "/3ddata/" + job.file + ".kvn")) return 1;
    }
    const double s =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    printf("datagen: done in %.1f s\n", s);
    return 0;
}
