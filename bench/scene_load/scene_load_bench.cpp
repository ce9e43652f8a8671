// Scene load benchmark: 1,000,000-triangle scenes (an open grid and a closed torus), packed and
// plain, each loaded once in a new process, against Assimp reading the same mesh as GLB in a new
// process (ReadFile with no post-processing). Both are timed inside the fresh process around the
// one call. Peak memory is the load's growth of the resident set over the unpacked arrays.
//
//   build/bench/bench_scene_load [RUNS]     (best of RUNS new processes, default 5)
//
// The new processes are this program started again as a child ("--child kvn FILE" or "--child
// assimp FILE"), which loads once and prints its time and memory.
#include "Korvane/kvn_connect.h"
#include "Korvane/kvn_dump.h"
#include "Korvane/kvn_io.h"
#include "Modules/base.h"
#include "cli.h"

#include <assimp/Importer.hpp>
#include <assimp/scene.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

template <class T> T* array(size_t n) {
    return static_cast<T*>(SYS_MemGet(uint32_t(n * sizeof(T)), "bench"));
}

// A W x H grid of quads, two triangles each, with normals and texture coordinates. closed wraps
// it around both ways into a torus (every edge shared by two triangles).
KVN_SCENE meshScene(int32_t W, int32_t H, bool closed) {
    KVN_SCENE s{};
    s.NAME = "bench";
    s.MATERIALS = 1;
    s.MATERIAL = array<KVN_MATERIAL>(1);
    s.MATERIAL[0].NAME = "ground";
    s.MATERIAL[0].TEXTURED = 1;
    s.OBJECTS = 1;
    s.OBJ = array<KVN_OBJECT>(1);
    KVN_OBJECT& o = s.OBJ[0];
    o.NAME = closed ? "torus" : "grid";
    o.VISIBLE = 1;
    o.NORMALS = 1;
    o.TEXTURE = 1;
    // An open grid needs one more vertex column and row than it has quads, while the torus reuses
    // its first column and row for the seam; for 1000 x 500 that is 501,501 vertices for the grid
    // and 500,000 for the torus.
    const int32_t cols = closed ? W : W + 1, rows = closed ? H : H + 1;
    o.VERTICES = cols * rows;
    o.VERTEX = array<KVN_VECTOR>(size_t(o.VERTICES));
    o.VERTEXNORMAL = array<KVN_VECTOR>(size_t(o.VERTICES));
    o.TEXCOORD = array<KVN_TEXTCOORD>(size_t(o.VERTICES));
    for (int32_t y = 0; y < rows; y++)
        for (int32_t x = 0; x < cols; x++) {
            const int32_t i = y * cols + x;
            // u and v run from 0 to 1 on the grid; on the torus x stays below W, so u stops at (W
            // - 1) / W and never repeats the seam vertex.
            const float u = float(x) / float(W), v = float(y) / float(H);
            if (closed) {
                // a turns around the main circle and b around the tube; n is a unit vector, so the
                // tube radius is 1 around a main radius of 3.
                const float a = 6.2831853f * u, b = 6.2831853f * v;
                const KVN_VECTOR n = {std::cos(a) * std::cos(b), std::sin(b),
                                      std::sin(a) * std::cos(b)};
                o.VERTEX[i] = {3 * std::cos(a) + n.X, n.Y, 3 * std::sin(a) + n.Z};
                o.VERTEXNORMAL[i] = n;
            } else {
                // The grid's height is a small sine and cosine bump of at most 0.25 on a 0.1
                // spacing, yet every normal points straight up along Y.
                const float h = 0.25f * std::sin(0.05f * float(x)) * std::cos(0.07f * float(y));
                o.VERTEX[i] = {float(x) * 0.1f, h, float(y) * 0.1f};
                o.VERTEXNORMAL[i] = {0, 1, 0};
            }
            o.TEXCOORD[i] = {u, v};
        }
    // Two triangles per quad, so the 1000 x 500 meshes of main have 1,000,000 faces each.
    o.FACES = 2 * W * H;
    o.FACE = array<KVN_FACE>(size_t(o.FACES));
    o.ORIG_FACE = array<KVN_FACE>(size_t(o.FACES));
    for (int32_t y = 0, f = 0; y < H; y++)
        for (int32_t x = 0; x < W; x++) {
            // On the grid x + 1 and y + 1 are always below cols and rows, so the modulo changes
            // nothing; on the torus x = W - 1 wraps to column 0 and y = H - 1 to row 0, which
            // closes the surface.
            const int32_t x1 = (x + 1) % cols, y1 = (y + 1) % rows;
            // Corners of the quad: a at (x, y), b at (x + 1, y), c at (x, y + 1), d at (x + 1, y +
            // 1); both triangles share the diagonal a to d.
            const int32_t a = y * cols + x, b = y * cols + x1, c = y1 * cols + x,
                          d = y1 * cols + x1;
            o.FACE[f++] = {a, b, d};
            o.FACE[f++] = {a, d, c};
        }
    memcpy(o.ORIG_FACE, o.FACE, size_t(o.FACES) * sizeof(KVN_FACE));
    // Gives the object a position track of two keys; key 0 is left as allocated and only key 1 is
    // set.
    o.POSKEYS = 2;
    o.POSITION = array<KVN_KEYVECTOR>(2);
    o.POSITION[1] = {100, 1, 2, 3};
    return s;
}

// The same file with every packed payload stored plain.
std::vector<uint8_t> unpacked(const std::vector<uint8_t>& packed) {
    // Rebuilds the file chunk by chunk: each chunk's 20-byte header is copied from the packed
    // bytes at h.OFFSET, then its payload is appended at its full CHUNKSIZE.
    std::vector<uint8_t> out;
    KVN_WALKCHUNKS(
        packed.data(), packed.size(),
        [&](const KVN_CHUNKHEAD& h, const uint8_t* payload) {
            const size_t at = out.size();
            out.insert(out.end(), packed.begin() + h.OFFSET, packed.begin() + h.OFFSET + 20);
            // Zeroes bytes 12 to 15 of the copied header before the plain payload is written after
            // it.
            memset(out.data() + at + 12, 0, 4);
            const size_t n = size_t(h.CHUNKSIZE);
            // Room for the unpacked payload; a chunk with COMPRESSEDSIZE 0 is copied as it stands,
            // any other is inflated into this space.
            out.resize(at + 20 + n);
            if (h.COMPRESSEDSIZE == 0)
                memcpy(out.data() + at + 20, payload, n);
            else
                SYS_ZUncompress(payload, uint32_t(h.COMPRESSEDSIZE), out.data() + at + 20,
                                uint32_t(n));
        },
        [](int64_t, const std::string&) {});
    return out;
}

// Bytes of the arrays a file carries, unpacked (the chunks with more than one element).
int64_t arrayBytes(const std::vector<uint8_t>& file) {
    // Only chunks with ARRAYSIZE above 1 count, and main calls this on the plain file, so
    // CHUNKSIZE is the unpacked size; the result is the divisor of every peak ratio.
    int64_t n = 0;
    KVN_WALKCHUNKS(
        file.data(), file.size(),
        [&](const KVN_CHUNKHEAD& h, const uint8_t*) {
            if (h.ARRAYSIZE > 1) n += h.CHUNKSIZE;
        },
        [](int64_t, const std::string&) {});
    return n;
}

// Little-endian: 0x12345678 is written as the bytes 78 56 34 12, the byte order binary glTF uses.
void put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; i++)
        out.push_back(uint8_t(v >> (8 * i)));
}

void putBytes(std::vector<uint8_t>& out, const void* p, size_t n) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    out.insert(out.end(), b, b + n);
}

// The scene's one object as a binary glTF file: positions, normals, texture coordinates and
// 32-bit indices in one buffer.
std::vector<uint8_t> glb(const KVN_OBJECT& o) {
    // The buffer holds positions (12 bytes per vertex), normals (12), texture coordinates (8) and
    // faces (12, three 32-bit indices), so the views start at 0, 12V, 24V and 32V.
    const size_t V = size_t(o.VERTICES), F = size_t(o.FACES);
    std::vector<uint8_t> bin;
    putBytes(bin, o.VERTEX, V * 12);
    putBytes(bin, o.VERTEXNORMAL, V * 12);
    putBytes(bin, o.TEXCOORD, V * 8);
    putBytes(bin, o.FACE, F * 12);
    // glTF requires the bounds of the POSITION accessor, so they are found over every vertex.
    KVN_VECTOR lo = o.VERTEX[0], hi = o.VERTEX[0];
    for (size_t i = 0; i < V; i++) {
        lo = {std::min(lo.X, o.VERTEX[i].X), std::min(lo.Y, o.VERTEX[i].Y),
              std::min(lo.Z, o.VERTEX[i].Z)};
        hi = {std::max(hi.X, o.VERTEX[i].X), std::max(hi.Y, o.VERTEX[i].Y),
              std::max(hi.Z, o.VERTEX[i].Z)};
    }
    char json[2048];
    // The index accessor counts F * 3 scalars, 3,000,000 for a 1,000,000-triangle mesh; the byte
    // offsets repeat the layout above.
    snprintf(json, sizeof json,
             R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],)"
             R"("nodes":[{"mesh":0}],"meshes":[{"primitives":[{"attributes":)"
             R"({"POSITION":0,"NORMAL":1,"TEXCOORD_0":2},"indices":3}]}],)"
             R"("buffers":[{"byteLength":%zu}],"bufferViews":[)"
             R"({"buffer":0,"byteOffset":0,"byteLength":%zu,"target":34962},)"
             R"({"buffer":0,"byteOffset":%zu,"byteLength":%zu,"target":34962},)"
             R"({"buffer":0,"byteOffset":%zu,"byteLength":%zu,"target":34962},)"
             R"({"buffer":0,"byteOffset":%zu,"byteLength":%zu,"target":34963}],"accessors":[)"
             R"({"bufferView":0,"componentType":5126,"count":%zu,"type":"VEC3",)"
             R"("min":[%g,%g,%g],"max":[%g,%g,%g]},)"
             R"({"bufferView":1,"componentType":5126,"count":%zu,"type":"VEC3"},)"
             R"({"bufferView":2,"componentType":5126,"count":%zu,"type":"VEC2"},)"
             R"({"bufferView":3,"componentType":5125,"count":%zu,"type":"SCALAR"}]})",
             bin.size(), V * 12, V * 12, V * 12, V * 24, V * 8, V * 32, F * 12, V, double(lo.X),
             double(lo.Y), double(lo.Z), double(hi.X), double(hi.Y), double(hi.Z), V, V, F * 3);
    std::string js = json;
    // Binary glTF chunks must be 4-byte aligned: JSON is padded with spaces and BIN with zeros.
    while (js.size() % 4)
        js += ' ';
    while (bin.size() % 4)
        bin.push_back(0);
    std::vector<uint8_t> out;
    put32(out, 0x46546C67); // "glTF"
    put32(out, 2);
    // Total length: the 12-byte file header, the 8-byte JSON chunk header and its text, then the
    // 8-byte BIN chunk header and its bytes.
    put32(out, uint32_t(12 + 8 + js.size() + 8 + bin.size()));
    put32(out, uint32_t(js.size()));
    put32(out, 0x4E4F534A); // "JSON"
    putBytes(out, js.data(), js.size());
    put32(out, uint32_t(bin.size()));
    put32(out, 0x004E4942); // "BIN\0"
    putBytes(out, bin.data(), bin.size());
    return out;
}

// Succeeds only if every byte was written and the close succeeded; the file is closed even after a
// short write.
bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return fclose(f) == 0 && ok;
}

// Set by kvnLoad and assimpLoad and printed by child; 0 when nothing was read.
int64_t faceCount = 0; // of the last load, to check it read the whole mesh

// Only KVN_LOAD is timed; the problem report and KVN_FREE come after the clock stops, and only the
// first problem is printed.
double kvnLoad(const std::string& path) {
    KVN_SCENE s{};
    Clock::time_point t = Clock::now();
    KVN_LOAD(s, path);
    const double ms = since(t);
    faceCount = s.OBJECTS ? s.OBJ[0].FACES : 0;
    if (!KVN_LOADPROBLEMS().empty()) fprintf(stderr, "%s\n", KVN_LOADPROBLEMS()[0].c_str());
    KVN_FREE(s);
    return ms;
}

// Flags 0 means no post-processing steps. The importer still owns the scene when timing ends and
// frees it on leaving the function, outside the timed span.
double assimpLoad(const std::string& path) {
    Assimp::Importer importer;
    Clock::time_point t = Clock::now();
    const aiScene* s = importer.ReadFile(path, 0);
    const double ms = since(t);
    faceCount = s && s->mNumMeshes ? s->mMeshes[0]->mNumFaces : 0;
    if (!s) fprintf(stderr, "assimp: %s\n", importer.GetErrorString());
    return ms;
}

// A "VmRSS" or "VmHWM" line of /proc/self/status, in KiB.
long statusKiB(const char* key) {
    // Every line is scanned and the last match wins; 0 if the file cannot be opened or the key is
    // absent. The + 1 skips the colon and atol skips the spaces, so "VmRSS:   12345 kB" gives
    // 12345.
    FILE* f = fopen("/proc/self/status", "r");
    if (!f) return 0;
    char line[256];
    long v = 0;
    while (fgets(line, sizeof line, f))
        if (!strncmp(line, key, strlen(key))) v = atol(line + strlen(key) + 1);
    fclose(f);
    return v;
}

// Child: one load in this fresh process; prints its time, the growth of the resident set at its
// peak, and the triangle count.
int child(const std::string& kind, const std::string& path) {
    // VmHWM is the peak resident set of the whole process, so subtracting the resident set taken
    // just before the load gives the load's growth at its peak.
    const long before = statusKiB("VmRSS");
    const double ms = kind == "kvn" ? kvnLoad(path) : assimpLoad(path);
    // One line of three fields, the format inNewProcess reads back with sscanf.
    printf("%f %ld %lld\n", ms, statusKiB("VmHWM") - before, (long long)faceCount);
    return 0;
}

// ms starts huge so the first successful run replaces it; it stays 1e30 if no run succeeds.
struct Fresh {
    double ms = 1e30;   // best time of the runs
    double peakMiB = 0; // resident-set growth of the last run
    int64_t faces = 0;
};

// Each run starts this program again with "--child KIND PATH" and the child's standard output on a
// pipe, then reads its one result line. A failed pipe, spawn or line ends the runs early and
// returns what the earlier runs gave.
Fresh inNewProcess(const char* self, const char* kind, const std::string& path, int runs) {
    Fresh r;
    for (int i = 0; i < runs; i++) {
        int fd[2];
        if (pipe(fd) != 0) break;
        posix_spawn_file_actions_t acts;
        posix_spawn_file_actions_init(&acts);
        posix_spawn_file_actions_adddup2(&acts, fd[1], 1);
        posix_spawn_file_actions_addclose(&acts, fd[0]);
        std::string arg0 = self, arg1 = "--child", arg2 = kind, arg3 = path;
        char* argv[] = {arg0.data(), arg1.data(), arg2.data(), arg3.data(), nullptr};
        pid_t pid;
        const int err = posix_spawn(&pid, self, &acts, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&acts);
        // The parent drops its write end so that fgets sees end of file if the child exits without
        // printing.
        close(fd[1]);
        char out[256] = {};
        FILE* f = fdopen(fd[0], "r");
        const bool got = f && fgets(out, sizeof out, f);
        if (f) fclose(f);
        int status = 0;
        if (err == 0) waitpid(pid, &status, 0);
        double ms;
        long kib;
        long long faces;
        if (err || !got || sscanf(out, "%lf %ld %lld", &ms, &kib, &faces) != 3) {
            fprintf(stderr, "child %s %s failed\n", kind, path.c_str());
            break;
        }
        // The time is the best of the runs, while peak and face count come from the last run that
        // succeeded.
        r.ms = std::min(r.ms, ms);
        r.peakMiB = double(kib) / 1024;
        r.faces = faces;
    }
    return r;
}

// Minimum of runs calls to f, used for the in-process connectivity timing.
template <class F> double best(int runs, F f) {
    double ms = 1e30;
    for (int i = 0; i < runs; i++)
        ms = std::min(ms, f());
    return ms;
}

// The goals: a new-process load of the packed file in at most this share of Assimp's, its peak at
// most this many times the unpacked arrays.
constexpr double TIME_GOAL = 0.6, PEAK_GOAL = 1.5;

const CLI_TOOL TOOL = {
    "bench_scene_load", "[RUNS]",
    "Loads 1,000,000-triangle scene files (packed and plain) in new processes and compares time\n"
    "and peak memory with Assimp reading the same mesh as GLB; the best of RUNS (default 5) new\n"
    "processes each."};

} // namespace

int main(int argc, char** argv) {
    // Overwrite flag 0 keeps any KVN_LOG the caller already set; the children inherit it through
    // environ.
    setenv("KVN_LOG", "-", 0);
    // "--child FILE KIND" is how the bench starts its own timed processes, not a user's option.
    const bool isChild = argc == 4 && !strcmp(argv[1], "--child");
    int runs = 5;
    if (!isChild) {
        std::vector<std::string> args;
        if (int status; !CLI_COUNTED(TOOL, argv + 1, 5, runs, args, status)) return status;
    }
    // BASE_init leaves the working folder, so it is saved here and restored after, letting
    // relative paths and the "." fallback below resolve where the program was started.
    std::vector<char> cwd(4096);
    if (!getcwd(cwd.data(), cwd.size())) return 1;
    BASE_init(); // moves into the program's folder
    KVN_IO_init();
    if (chdir(cwd.data()) != 0) return 1;
    // A child returns here after the same initialisation as the parent, before any files are
    // written.
    if (isChild) return child(argv[2], argv[3]);
    char self[4096];
    // readlink does not end the text with a zero, hence the one byte kept free and the zero set
    // below.
    const ssize_t len = readlink("/proc/self/exe", self, sizeof self - 1);
    if (len <= 0) return 1;
    self[len] = 0;

    const char* tmp = getenv("TMPDIR");
    std::string dirTemplate = std::string(tmp && *tmp ? tmp : "/tmp") + "/kvnbench-XXXXXX";
    // mkdtemp fills in the XXXXXX; if it fails the files go to the current folder.
    const std::string dir = mkdtemp(dirTemplate.data()) ? dirTemplate : ".";
    printf("Scene load in a new process, best of %d runs, as ratios to Assimp reading the same\n"
           "mesh as GLB in a new process (time) and to the unpacked arrays (peak: the growth of\n"
           "the resident set). Goals for packed files: time <= %.1f x assimp, peak <= %.1f.\n\n",
           runs, TIME_GOAL, PEAK_GOAL);
    printf("%-14s %9s %9s %9s\n", "file", "/assimp", "peak", "assimp");
    printf("%-14s %9s %9s %9s\n", "", "", "", "peak");
    std::string baselines, connectivity;
    bool met = true;
    for (bool closed : {false, true}) {
        // The grid comes first, then the torus, each 1000 x 500 quads, 1,000,000 triangles.
        KVN_SCENE mesh = meshScene(1000, 500, closed);
        const std::string name = closed ? "torus" : "grid";
        std::vector<uint8_t> packed;
        if (!KVN_SAVEBUFFER(mesh, packed, name)) return 1;
        // The plain file is derived from the packed one, so both carry the same scene.
        const std::vector<uint8_t> plain = unpacked(packed);
        const std::string glbPath = dir + "/" + name + ".glb";
        const std::string paths[2] = {dir + "/" + name + "-packed.kvn",
                                      dir + "/" + name + "-plain.kvn"};
        if (!writeFile(paths[0], packed) || !writeFile(paths[1], plain) ||
            !writeFile(glbPath, glb(mesh.OBJ[0])))
            return 1;
        const double arraysMiB = double(arrayBytes(plain)) / (1 << 20);

        // Assimp's best time is the baseline of both ratios below; a triangle count that differs
        // from the mesh is only reported.
        const Fresh assimpNew = inNewProcess(self, "assimp", glbPath, runs);
        if (assimpNew.faces != mesh.OBJ[0].FACES)
            fprintf(stderr, "assimp read %lld triangles of %s\n", (long long)assimpNew.faces,
                    glbPath.c_str());
        double packedMs = 0;
        for (int p = 0; p < 2; p++) {
            const Fresh fresh = inNewProcess(self, "kvn", paths[p], runs);
            // For example a packed best of 120 ms against Assimp's 300 ms gives 0.4, within
            // TIME_GOAL of 0.6.
            const double time = fresh.ms / assimpNew.ms, peak = fresh.peakMiB / arraysMiB;
            const bool whole = fresh.faces == mesh.OBJ[0].FACES;
            // Only the packed file (p == 0) must meet the time and peak goals; the plain file must
            // still read the whole mesh.
            const bool goals = p || (time <= TIME_GOAL && peak <= PEAK_GOAL);
            met &= whole && goals;
            printf("%-14s %9.3f %9.2f %9.2f%s%s\n", (name + (p ? " plain" : " packed")).c_str(),
                   time, peak, assimpNew.peakMiB / arraysMiB, goals ? "" : "  (misses a goal)",
                   whole ? "" : "  (WRONG TRIANGLE COUNT)");
            char line[256];
            snprintf(line, sizeof line, "  %s %s: %zu bytes, new process %.1f ms, peak %.1f MiB\n",
                     name.c_str(), p ? "plain" : "packed", (p ? plain : packed).size(), fresh.ms,
                     fresh.peakMiB);
            baselines += line;
            if (!p) packedMs = fresh.ms;
        }
        char line[256];
        snprintf(line, sizeof line,
                 "  %s: %d triangles, unpacked arrays %.1f MiB; assimp new process %.1f ms, "
                 "peak %.1f MiB\n",
                 name.c_str(), mesh.OBJ[0].FACES, arraysMiB, assimpNew.ms, assimpNew.peakMiB);
        baselines += line;

        // Only the torus is checked for connectivity, since every edge of it is shared and each
        // face must end with three neighbours of index 0 or more.
        if (closed) {
            KVN_OBJECT& o = mesh.OBJ[0];
            o.NEIGHBOUR = array<KVN_FACE>(size_t(o.FACES));
            // Timed in this process, best of runs, and printed as a ratio to the packed file's
            // new-process load.
            const double conn = best(runs, [&] {
                Clock::time_point t = Clock::now();
                KVN_SETCONNECTIVITY(o);
                return since(t);
            });
            bool closedAll = true; // every triangle of a torus has three neighbours
            for (int32_t f = 0; f < o.FACES; f++)
                closedAll &=
                    o.NEIGHBOUR[f].A >= 0 && o.NEIGHBOUR[f].B >= 0 && o.NEIGHBOUR[f].C >= 0;
            snprintf(line, sizeof line,
                     "\nconnectivity of the torus (old files): %.2f x its packed load%s\n",
                     conn / packedMs, closedAll ? "" : "  (WRONG)");
            connectivity = line;
        }
        // Frees the scene and deletes the three files so the temporary folder is empty for the
        // remove at the end.
        KVN_FREE(mesh);
        for (const std::string& p : paths)
            remove(p.c_str());
        remove(glbPath.c_str());
    }
    printf("%s", connectivity.c_str());
    printf("\nbaselines (for reference only; the machine is shared):\n%s", baselines.c_str());
    // met is false if any count was wrong or a packed file missed a goal.
    printf("\n%s\n", met ? "every goal met" : "a goal missed");
    remove(dir.c_str());
    return 0;
}
