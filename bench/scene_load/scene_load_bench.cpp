// Scene load benchmark: a 1,000,000-triangle scene file, packed and plain, loaded without GL and
// timed against reading the same file's bytes in the same run; then the connectivity of its mesh.
#include "Korvane/kvn_connect.h"
#include "Korvane/kvn_dump.h"
#include "Korvane/kvn_io.h"
#include "Modules/base.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

template <class T> T* array(size_t n, const char* label) {
    return static_cast<T*>(SYS_MemGet(uint32_t(n * sizeof(T)), label));
}

// A W x H grid of quads, two triangles each, with normals, texture coordinates and a track.
KVN_SCENE gridScene(int32_t W, int32_t H) {
    KVN_SCENE s{};
    s.NAME = "bench";
    s.MATERIALS = 1;
    s.MATERIAL = array<KVN_MATERIAL>(1, "bench");
    s.MATERIAL[0].NAME = "ground";
    s.MATERIAL[0].TEXTURED = 1;
    s.OBJECTS = 1;
    s.OBJ = array<KVN_OBJECT>(1, "bench");
    KVN_OBJECT& o = s.OBJ[0];
    o.NAME = "grid";
    o.VISIBLE = 1;
    o.NORMALS = 1;
    o.TEXTURE = 1;
    o.VERTICES = (W + 1) * (H + 1);
    o.VERTEX = array<KVN_VECTOR>(size_t(o.VERTICES), "bench");
    o.VERTEXNORMAL = array<KVN_VECTOR>(size_t(o.VERTICES), "bench");
    o.TEXCOORD = array<KVN_TEXTCOORD>(size_t(o.VERTICES), "bench");
    for (int32_t y = 0; y <= H; y++)
        for (int32_t x = 0; x <= W; x++) {
            const int32_t i = y * (W + 1) + x;
            const float h = 0.25f * std::sin(0.05f * float(x)) * std::cos(0.07f * float(y));
            o.VERTEX[i] = {float(x) * 0.1f, h, float(y) * 0.1f};
            o.VERTEXNORMAL[i] = {0, 1, 0};
            o.TEXCOORD[i] = {float(x) / float(W), float(y) / float(H)};
        }
    o.FACES = 2 * W * H;
    o.FACE = array<KVN_FACE>(size_t(o.FACES), "bench");
    o.ORIG_FACE = array<KVN_FACE>(size_t(o.FACES), "bench");
    for (int32_t y = 0, f = 0; y < H; y++)
        for (int32_t x = 0; x < W; x++) {
            const int32_t a = y * (W + 1) + x, b = a + 1, c = a + W + 1, d = c + 1;
            o.FACE[f++] = {a, b, d};
            o.FACE[f++] = {a, d, c};
        }
    memcpy(o.ORIG_FACE, o.FACE, size_t(o.FACES) * sizeof(KVN_FACE));
    o.POSKEYS = 2;
    o.POSITION = array<KVN_KEYVECTOR>(2, "bench");
    o.POSITION[1] = {100, 1, 2, 3};
    return s;
}

// The same file with every packed payload stored plain.
std::vector<uint8_t> unpacked(const std::vector<uint8_t>& packed) {
    std::vector<uint8_t> out;
    KVN_WALKCHUNKS(
        packed.data(), packed.size(),
        [&](const KVN_CHUNKHEAD& h, const uint8_t* payload) {
            const size_t at = out.size();
            out.insert(out.end(), packed.begin() + h.OFFSET, packed.begin() + h.OFFSET + 20);
            memset(out.data() + at + 12, 0, 4);
            const size_t n = size_t(h.CHUNKSIZE);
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

bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return fclose(f) == 0 && ok;
}

// Reading the file's bytes the way a loader at its fastest would: one block read.
double readTime(const std::string& path) {
    Clock::time_point t = Clock::now();
    FILE* f = fopen(path.c_str(), "rb");
    fseek(f, 0, SEEK_END);
    const long n = ftell(f);
    fseek(f, 0, SEEK_SET);
    std::unique_ptr<uint8_t[]> buf(new uint8_t[size_t(n)]);
    const size_t got = fread(buf.get(), 1, size_t(n), f);
    fclose(f);
    const double ms = since(t);
    if (got != size_t(n)) fprintf(stderr, "short read of %s\n", path.c_str());
    return ms;
}

double loadTime(const std::string& path, int32_t& faces) {
    KVN_SCENE s{};
    Clock::time_point t = Clock::now();
    KVN_LOAD(s, path);
    const double ms = since(t);
    faces = s.OBJECTS ? s.OBJ[0].FACES : 0;
    if (!KVN_LOADPROBLEMS().empty()) fprintf(stderr, "%s\n", KVN_LOADPROBLEMS()[0].c_str());
    KVN_FREE(s);
    return ms;
}

} // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    std::vector<char> cwd(4096);
    if (!getcwd(cwd.data(), cwd.size())) return 1;
    setenv("KVN_LOG", "-", 0);
    BASE_init();
    KVN_IO_init();
    if (chdir(cwd.data()) != 0) return 1;

    char dirTemplate[] = "/tmp/kvnbench-XXXXXX";
    const std::string dir = mkdtemp(dirTemplate) ? dirTemplate : ".";
    const std::string packedPath = dir + "/grid-packed.kvn", plainPath = dir + "/grid-plain.kvn";
    KVN_SCENE grid = gridScene(1000, 500);
    std::vector<uint8_t> packed;
    Clock::time_point t = Clock::now();
    if (!KVN_SAVEBUFFER(grid, packed, "grid")) return 1;
    const double saveMs = since(t);
    if (!writeFile(packedPath, packed) || !writeFile(plainPath, unpacked(packed))) return 1;
    printf("scene: 1 object, %d triangles, %d vertices, normals, texture coordinates\n",
           grid.OBJ[0].FACES, grid.OBJ[0].VERTICES);
    printf("file image built by the writer in %.1f ms\n\n", saveMs);

    printf("%-8s %12s %10s %10s %8s   (best of %d)\n", "file", "bytes", "read ms", "load ms",
           "ratio", runs);
    for (const std::string& path : {packedPath, plainPath}) {
        double read = 1e30, load = 1e30;
        int32_t faces = 0;
        readTime(path); // warm the page cache
        for (int i = 0; i < runs; i++) {
            read = std::min(read, readTime(path));
            load = std::min(load, loadTime(path, faces));
        }
        FILE* f = fopen(path.c_str(), "rb");
        fseek(f, 0, SEEK_END);
        const long size = ftell(f);
        fclose(f);
        printf("%-8s %12ld %10.2f %10.2f %8.1f   load / read of the same bytes%s\n",
               path == packedPath ? "packed" : "plain", size, read, load, load / read,
               faces == grid.OBJ[0].FACES ? "" : "  (WRONG TRIANGLE COUNT)");
    }

    KVN_OBJECT& o = grid.OBJ[0];
    o.NEIGHBOUR = array<KVN_FACE>(size_t(o.FACES), "bench");
    double conn = 1e30;
    for (int i = 0; i < runs; i++) {
        t = Clock::now();
        KVN_SETCONNECTIVITY(o);
        conn = std::min(conn, since(t));
    }
    // An inner triangle has all three neighbours.
    const KVN_FACE& n = o.NEIGHBOUR[2 * (250 * 1000 + 500)];
    printf("\nconnectivity of %d triangles: %.1f ms%s\n", o.FACES, conn,
           n.A >= 0 && n.B >= 0 && n.C >= 0 ? "" : "  (WRONG)");
    KVN_FREE(grid);
    remove(packedPath.c_str());
    remove(plainPath.c_str());
    remove(dir.c_str());
    return 0;
}
