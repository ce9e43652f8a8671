// Writes the scene loader's fuzz seeds (scene_seeds FOLDER): a small scene that calls for every
// kind of chunk, once as the writer stores it (packed.kvn) and once with every chunk plain. FOLDER
// is taken from the program's own folder, where the base module moves.
#include "Korvane/kvn_dump.h"
#include "Korvane/kvn_io.h"
#include "Modules/base.h"

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

// An array from the base module's allocator, as the loader makes them.
template <class T> T* array(std::initializer_list<T> items) {
    T* p = static_cast<T*>(SYS_MemGet(uint32_t(items.size() * sizeof(T)), "seed array"));
    std::copy(items.begin(), items.end(), p);
    return p;
}

template <class T> T* table(int32_t n) {
    return static_cast<T*>(SYS_MemGet(uint32_t(n * sizeof(T)), "seed table"));
}

// Two materials (one textured with an environment map); a quad with a strip, colours, texture
// coordinates, normals, all three tracks and an emitter; a triangle casting a shadow; camera and
// light tracks.
KVN_SCENE seedScene() {
    KVN_SCENE s{};
    s.NAME = "seed";
    s.FRAMES = 100;
    s.CAMFOV = 0.8f;
    s.CAMNEAR = 0.5f;
    s.CAMFAR = 500.0f;
    s.DRAWDISTANCE = 200.0f;
    s.SHADOWVALUE = 0.3f;
    s.CAMPOSKEYS = 2;
    s.CAMPOSITION = array<KVN_KEYVECTOR>({{0, 0, 2, 8}, {99, 4, 2, 8}});
    s.CAMTARGETKEYS = 1;
    s.CAMTARGET = array<KVN_KEYVECTOR>({{0, 0, 0, 0}});

    s.MATERIALS = 2;
    s.MATERIAL = table<KVN_MATERIAL>(2);
    s.MATERIAL[0].NAME = "plain";
    s.MATERIAL[0].DIFFUSE = {0.8f, 0.7f, 0.6f};
    KVN_MATERIAL& shiny = s.MATERIAL[1];
    shiny.NAME = "shiny";
    shiny.TEXTNAME = "wall.tga";
    shiny.TEXTURED = 1;
    shiny.TEXTURETYPE = 24;
    shiny.ENVTEXTNAME = "sky.jpg";
    shiny.ENVMAP = 1;
    shiny.ENVMAPALPHA = 0.5f;
    shiny.RECEIVELIGHT = 1;
    shiny.SHINE = 20;
    shiny.BLEND = 1;

    s.OBJECTS = 2;
    s.OBJ = table<KVN_OBJECT>(2);
    KVN_OBJECT& quad = s.OBJ[0];
    quad.NAME = "quad";
    quad.VISIBLE = 1;
    quad.MATERIAL = 1;
    quad.VERTICES = 4;
    quad.VERTEX = array<KVN_VECTOR>({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
    quad.FACES = 2;
    quad.FACE = array<KVN_FACE>({{0, 1, 2}, {0, 2, 3}});
    quad.ORIG_FACE = array<KVN_FACE>({{0, 1, 2}, {0, 2, 3}});
    quad.STRIPLENGTH = 4;
    quad.STRIP = array<uint16_t>({1, 2, 0, 3});
    quad.COLOR = 1;
    quad.CVERTEX = array<KVN_RGB>({{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}});
    quad.TEXTURE = 1;
    quad.TEXCOORD = array<KVN_TEXTCOORD>({{0, 0}, {1, 0}, {1, 1}, {0, 1}});
    quad.NORMALS = 1;
    quad.VERTEXNORMAL = array<KVN_VECTOR>({{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}});
    quad.POSKEYS = 2;
    quad.POSITION = array<KVN_KEYVECTOR>({{0, 0, 0, 0}, {50, 1, 0, 0}});
    quad.ROTKEYS = 2;
    quad.ROTATE = array<KVN_KEYQUAT>({{0, 0, 0, 0, 1}, {50, 0, 0.6f, 0, 0.8f}});
    quad.SCALEKEYS = 1;
    quad.SCALE = array<KVN_KEYVECTOR>({{0, 1, 2, 1}});
    quad.PARTICLE.ENABLED = 1;
    quad.PARTICLE.NEWPARTICLE = 3;
    quad.PARTICLE.POWER = 2.0f;
    quad.PARTICLE.SIZE = 0.1f;
    quad.PARTICLE.TEXTURENAME = "spark.tga";

    KVN_OBJECT& tri = s.OBJ[1];
    tri.NAME = "caster";
    tri.VISIBLE = 1;
    tri.CASTSHADOW = 1;
    tri.VERTICES = 3;
    tri.VERTEX = array<KVN_VECTOR>({{0, 2, 0}, {1, 2, 0}, {0, 3, 1}});
    tri.FACES = 1;
    tri.FACE = array<KVN_FACE>({{0, 1, 2}});
    tri.ORIG_FACE = array<KVN_FACE>({{0, 1, 2}});

    s.LIGHT[0].NAME = "sun";
    s.LIGHT[0].ENABLED = 1;
    s.LIGHT[0].DIFFUSE = {1, 1, 0.9f};
    s.LIGHT[0].POSKEYS = 2;
    s.LIGHT[0].POSITION = array<KVN_KEYVECTOR>({{0, 5, 5, 5}, {99, -5, 5, 5}});
    return s;
}

// The image with every packed payload stored plain; empty when one does not unpack.
std::vector<uint8_t> unpacked(const std::vector<uint8_t>& image) {
    std::vector<uint8_t> out;
    bool whole = true;
    KVN_WALKCHUNKS(
        image.data(), image.size(),
        [&](const KVN_CHUNKHEAD& h, const uint8_t* payload) {
            std::vector<uint8_t> plain(payload, payload + h.CHUNKSIZE * (h.COMPRESSEDSIZE == 0));
            if (h.COMPRESSEDSIZE > 0) {
                plain.resize(size_t(h.CHUNKSIZE));
                whole &= SYS_ZUncompress(payload, uint32_t(h.COMPRESSEDSIZE), plain.data(),
                                         uint32_t(h.CHUNKSIZE)) == h.CHUNKSIZE;
            }
            KVN_WRITE_CHUNK(out, h.DATATYPE, h.VALUETYPE, 1, h.ARRAYSIZE, h.REFERENCEINDEX,
                            plain.data());
        },
        [&](int64_t, const std::string&) { whole = false; });
    return whole ? out : std::vector<uint8_t>();
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: scene_seeds FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    BASE_init();
    KVN_IO_init();
    KVN_SCENE s = seedScene();
    std::vector<uint8_t> packed;
    const bool stored = KVN_SAVEBUFFER(s, packed, "seed.kvn");
    KVN_FREE(s);
    const std::vector<uint8_t> plain = stored ? unpacked(packed) : std::vector<uint8_t>();
    std::string why = plain.empty() ? "the stored scene does not unpack" : "";
    if (why.empty()) why = FILEREPLACE(folder + "/packed.kvn", packed);
    if (why.empty()) why = FILEREPLACE(folder + "/plain.kvn", plain);
    if (!why.empty()) fprintf(stderr, "scene_seeds: %s\n", why.c_str());
    return why.empty() ? 0 : 1;
}
