// Dropped files: scenes opened in place, models imported by a child process under limits.
#include "drop.h"

#include "Korvane/kvn_io.h"
#include "Modules/base.h"
#include "scene_textures.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Each folder made by mkdtemp is added here; VIEW_IMPORTEND removes them all.
std::vector<std::string> folders; // temporary folders made, removed at the end

// The line is shown in the viewer and printed, and flushed at once so it appears in order with the
// importer's log.
void say(VIEWER& v, const std::string& line, bool error) {
    v.MESSAGE = line;
    fprintf(error ? stderr : stdout, "kvnview: %s\n", line.c_str());
    fflush(error ? stderr : stdout);
}

// Case-insensitive, so ".KVN" counts as a scene too.
bool isScene(const std::string& file) {
    std::string ext = std::filesystem::path(file).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return tolower(c); });
    return ext == ".kvn";
}

// The importer's last words: the last non-empty line of its output (progress lines end in
// carriage returns), without its "kvntool import: " prefix.
std::string lastLine(const std::string& path) {
    std::string text;
    if (FILE* f = fopen(path.c_str(), "rb")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0)
            text.append(buf, n);
        fclose(f);
    }
    // Trailing line ends are skipped first, then the line starts after the previous '\r' or '\n'.
    // "reading\r50%\rkvntool import: bad file\n" gives "bad file"; an empty or unreadable log
    // gives "".
    const size_t end = text.find_last_not_of("\r\n");
    if (end == std::string::npos) return "";
    const size_t start = text.find_last_of("\r\n", end);
    std::string line = text.substr(start == std::string::npos ? 0 : start + 1);
    // The substring above still carries the trailing line end, which is cut off here.
    line = line.substr(0, line.find_first_of("\r\n"));
    const std::string prefix = "kvntool import: ";
    if (line.rfind(prefix, 0) == 0) line = line.substr(prefix.size());
    return line;
}

// Starts "kvntool import MODEL DIR/NAME.kvn" with its output in DIR/import.log, limited to
// MEMORYMB of address space and SECONDS of processor time; the child's pid or -1.
int startImport(const VIEWIMPORT& im, const std::string& out) {
    const std::string log = im.DIR + "/import.log";
    std::vector<std::string> args = {im.KVNTOOL, "import", im.MODEL, out};
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    // Megabytes to bytes: 2048 << 20 is 2 GiB.
    const rlim_t memory = rlim_t(im.MEMORYMB) << 20;
    // The processor-time hard limit is one second past the soft one: the soft limit sends SIGXCPU
    // and the hard one SIGKILL. A core size of 0 means a crashing importer leaves no core file.
    const rlimit as = {memory, memory}, cpu = {rlim_t(im.SECONDS), rlim_t(im.SECONDS) + 1},
                 core = {0, 0};
    // Everything the child needs is made before the fork: after it, only calls that are safe
    // between fork and exec.
    const pid_t pid = fork();
    // The parent returns here with the child's pid, or with -1 when fork failed.
    if (pid != 0) return pid;
    const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
        // Both stdout and stderr go to the log. If the log cannot be made, the child keeps the
        // parent's streams.
        dup2(fd, 1);
        dup2(fd, 2);
        close(fd);
    }
    setrlimit(RLIMIT_AS, &as);
    setrlimit(RLIMIT_CPU, &cpu);
    setrlimit(RLIMIT_CORE, &core);
    // execv does no PATH search, so KVNTOOL must be a full path. Status 127 reports an exec that
    // failed.
    execv(argv[0], argv.data());
    _exit(127);
}

} // namespace

// The scene loads into a fresh VIEWER first, so a failure leaves v untouched; only then is the old
// scene released. The particles are switched off and toggled back on, so they start afresh with
// the new scene.
bool VIEW_OPEN(VIEWER& v, const std::string& scene) {
    VIEWER fresh;
    fresh.SCENEFILE = scene;
    fresh.TEXTURES = SCENE_TEXTUREDIR(scene);
    fresh.SHOTDIR = v.SHOTDIR;
    std::string error;
    if (!VIEW_LOAD(fresh, fresh.SCENE, error)) {
        say(v, "cannot open " + scene + ": " + error, true);
        return false;
    }
    const bool particles = v.PARTICLES;
    VIEW_RELEASE(v);
    v.SCENE = fresh.SCENE;
    v.SCENEFILE = scene;
    v.TEXTURES = fresh.TEXTURES;
    v.TEXTURESGIVEN = false;
    v.CONFIG.clear(); // the config belonged to the old scene
    VIEW_LOADTEXTURES(v);
    v.LASTFRAME = VIEW_LASTFRAME(v.SCENE);
    v.FRAME = 0;
    v.PLAYING = true;
    v.PIVOT = -1;
    v.CAMERA.FREE = false;
    v.CAMERA.ZOOM = 1;
    v.PARTICLES = false;
    if (particles) VIEW_TOGGLEPARTICLES(v);
    say(v, "opened " + scene, false);
    return true;
}

void VIEW_DROP(VIEWER& v, VIEWIMPORT& im, const std::string& file) {
    // Only checks that the file can be read before it is sorted into a scene or a model.
    if (FILE* f = fopen(file.c_str(), "rb")) {
        fclose(f);
    } else {
        say(v, "cannot open " + file + ": " + strerror(errno), true);
        return;
    }
    if (isScene(file)) {
        VIEW_OPEN(v, file);
        return;
    }
    // The running importer is killed and reaped, so it leaves no zombie and only one import runs
    // at a time.
    if (im.PID > 0) {
        kill(im.PID, SIGKILL);
        waitpid(im.PID, nullptr, 0);
        im.PID = -1;
    }
    const char* tmp = getenv("TMPDIR");
    // TMPDIR is used when it is set and non-empty, else /tmp; mkdtemp replaces the X's in place.
    std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/kvnview-import-XXXXXX";
    if (!mkdtemp(dir.data())) {
        say(v, "cannot import " + file + ": no temporary folder (" + strerror(errno) + ")", true);
        return;
    }
    folders.push_back(dir);
    im.MODEL = file;
    im.DIR = dir;
    im.STARTED = SYS_TimerGet();
    // The output is named after the model's stem, so ".../ship.obj" gives DIR/ship.kvn.
    // VIEW_IMPORTPOLL builds the same name again.
    const std::string out = dir + "/" + std::filesystem::path(file).stem().string() + ".kvn";
    im.PID = startImport(im, out);
    if (im.PID < 0) {
        say(v, "cannot import " + file + ": cannot start " + im.KVNTOOL, true);
        return;
    }
    say(v, "importing " + file + " ...", false);
}

void VIEW_IMPORTPOLL(VIEWER& v, VIEWIMPORT& im) {
    if (im.PID <= 0) return;
    int status = 0;
    // With WNOHANG, 0 means the child is still running.
    const pid_t done = waitpid(im.PID, &status, WNOHANG);
    if (done == 0) {
        // Wall-clock milliseconds since the start, compared with SECONDS * 1000.
        if (SYS_TimerGet() - im.STARTED < im.SECONDS * 1000) return;
        kill(im.PID, SIGKILL);
        waitpid(im.PID, &status, 0);
        im.PID = -1;
        say(v,
            "cannot import " + im.MODEL + ": the importer took over " + std::to_string(im.SECONDS) +
                " s and was stopped",
            true);
        return;
    }
    // Any other result clears PID, so a finished child is handled once.
    im.PID = -1;
    const std::string log = im.DIR + "/import.log";
    const std::string why = lastLine(log);
    // Only a normal exit with status 0 counts as a finished import.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        const std::string out =
            im.DIR + "/" + std::filesystem::path(im.MODEL).stem().string() + ".kvn";
        if (VIEW_OPEN(v, out)) say(v, "imported " + im.MODEL, false);
        return;
    }
    // A kill by the processor-time limit ends in a signal. An allocation refused under the
    // address-space limit shows up as "bad_alloc" in the importer's last line.
    if (WIFSIGNALED(status))
        say(v,
            "cannot import " + im.MODEL + ": the importer ended by signal " +
                std::to_string(WTERMSIG(status)) + " (memory limit " + std::to_string(im.MEMORYMB) +
                " MB, time limit " + std::to_string(im.SECONDS) + " s)",
            true);
    else if (why.find("bad_alloc") != std::string::npos)
        say(v,
            "cannot import " + im.MODEL + ": the importer ran out of its " +
                std::to_string(im.MEMORYMB) + " MB memory limit",
            true);
    else
        say(v, "cannot import " + im.MODEL + ": " + (why.empty() ? "the importer failed" : why),
            true);
}

// Runs once the viewer's loop ends: no importer outlives the viewer, and every temporary folder
// made is removed.
void VIEW_IMPORTEND(VIEWIMPORT& im) {
    if (im.PID > 0) {
        kill(im.PID, SIGKILL);
        waitpid(im.PID, nullptr, 0);
        im.PID = -1;
    }
    for (const std::string& dir : folders) {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    folders.clear();
}
