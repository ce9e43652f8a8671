// Scene test fixtures: in-memory scenes and chunk editing.
#include "scene_fixture.h"

#include "support/test_support.h"

#include "Korvane/kvn_dump.h"

#include <algorithm>

namespace {

// Gives every stored material field a value of its own by scaling with f = i + 1, so a field
// copied into the wrong material or dropped shows in a byte comparison; for i = 2, f = 3 gives
// TRANSPARENCY 0.375, UTILE 6, VTILE 9, SHINE 12 and MAGTYPE 2. TEXTURETYPE stays 24, the value a
// load always sets, so a round trip compares equal.
void fillMaterial(KVN_MATERIAL& m, int i) {
    const float f = float(i + 1);
    m.NAME = "mat" + std::to_string(i);
    m.TEXTNAME = "tex" + std::to_string(i) + ".tga";
    m.TRANSPARENCY = 0.125f * f;
    m.UTILE = 2.0f * f;
    m.VTILE = 3.0f * f;
    m.TEXTURETYPE = 24;
    m.TEXTURED = 1;
    m.AMBIENT = {0.1f * f, 0.2f, 0.3f};
    m.DIFFUSE = {0.4f, 0.5f * f, 0.6f};
    m.SPECULAR = {0.7f, 0.8f, 0.9f * f};
    m.SHINE = 10 + i;
    m.ENVTEXTNAME = "env" + std::to_string(i) + ".jpg";
    m.ENVMAP = 1;
    m.MAGTYPE = i % 4;
    m.RECEIVELIGHT = 1;
    m.ALPHATEST = 0.25f * f;
    m.DEPTHTEST = uint8_t(1 + i);
    m.BLEND = uint8_t(2 + i);
    m.TEXTUREWRAP = 1;
    m.CONSTANTALPHA = 0.5f * f;
    m.FLARESIZE = 1.5f * f;
    m.DEPTHMODE = uint8_t(3 + i);
    m.ENVMAPCOLOR = {0.3f, 0.2f * f, 0.1f};
    m.ENVMAPALPHA = 0.75f * f;
    m.ENVMODE = 1;
}

// Every stored single value of an object.
void fillObject(KVN_OBJECT& o, int i) {
    const float f = float(i + 1);
    o.RENDERMODE = 1;
    o.VISIBLE = 1;
    o.NAME = "obj" + std::to_string(i);
    // Cycles over the three materials FULLSCENE makes, so the index never points outside its
    // table.
    o.MATERIAL = i % 3;
    o.BACKFACECULL = 1;
    o.PASSNO = i;
    o.LOD = uint8_t(i % 2);
    // Each of the sixteen matrix entries is distinct and scaled per object; for i = 1, M[2][3] =
    // 11 * 2 = 22.
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++)
            o.INITMATRIX.M[r][c] = float(r * 4 + c) * f;
    o.POS = {1.0f * f, 2.0f, 3.0f};
    o.PARTICLE.ENABLED = 1;
    o.PARTICLE.DELTAVECTOR = {0.1f, 0.2f, 0.3f * f};
    o.PARTICLE.DELTAVECTORSPREAD = {0.4f * f, 0.5f, 0.6f};
    o.PARTICLE.COLOR = {0.7f, 0.8f * f, 0.9f};
    o.PARTICLE.COLORSPREAD = {0.01f, 0.02f, 0.03f * f};
    o.PARTICLE.COLORATTRIB = uint8_t(5 + i);
    o.PARTICLE.POWER = 4.0f * f;
    o.PARTICLE.DELTAPOWER = -0.5f * f;
    o.PARTICLE.NEWPARTICLE = 7 + i;
    o.PARTICLE.TEXTURENAME = "spark" + std::to_string(i) + ".tga";
    o.PARTICLE.SIZE = 0.25f * f;
    o.UVDELTA = {0.01f * f, 0.02f, 0.0f};
    o.CASTSHADOW = 1;
    o.RECEIVESHADOW = 1;
    o.USEFOG = 1;
    o.FOGMODE = uint8_t(i % 3);
    o.FOGPARAM = {0.05f * f, 10.0f, 100.0f * f};
    o.FOGCOLOR = {0.1f, 0.2f, 0.3f * f, 0.4f};
}

// Light i sits at (f, -f, 2f); for i = 3 that is (4, -4, 8). ENABLED alternates 0, 1, 0, ... so
// both states are written. No track is set here; FULLSCENE adds tracks only to lights 0 and 5.
void fillLight(KVN_LIGHT& l, int i) {
    const float f = float(i + 1);
    l.NAME = "light" + std::to_string(i);
    l.POS = {f, -f, 2 * f};
    l.AMBIENT = {0.01f * f, 0.02f, 0.03f};
    l.DIFFUSE = {0.1f, 0.2f * f, 0.3f};
    l.SPECULAR = {0.4f, 0.5f, 0.6f * f};
    l.ENABLED = uint8_t(i % 2);
}

} // namespace

KVN_SCENE FULLSCENE() {
    KVN_TEST_START();
    // Zero-initialised, so every count and pointer not set below stays zero or null and the writer
    // emits nothing optional for it.
    KVN_SCENE s{};
    s.NAME = "full";
    s.FRAMES = 250;
    s.CAMFOV = 0.7854f;
    s.CAMNEAR = 0.5f;
    s.CAMFAR = 900.0f;
    s.DRAWDISTANCE = 300.0f;
    s.SHADOWVALUE = 0.4f;
    s.CAMPOSKEYS = 3;
    // Every array is sized to match its count field, here three keys for CAMPOSKEYS = 3; a count
    // larger than its array would make the writer read past the block.
    s.CAMPOSITION = SCENEARRAY<KVN_KEYVECTOR>({{0, 0, 1, 10}, {50, 5, 1, 10}, {100, 5, 2, 0}});
    s.CAMTARGETKEYS = 2;
    s.CAMTARGET = SCENEARRAY<KVN_KEYVECTOR>({{0, 0, 0, 0}, {100, 1, 0, 0}});

    s.MATERIALS = 3;
    s.MATERIAL = static_cast<KVN_MATERIAL*>(SYS_MemGet(3 * sizeof(KVN_MATERIAL), "test"));
    for (int i = 0; i < 3; i++)
        fillMaterial(s.MATERIAL[i], i);

    s.OBJECTS = 3;
    s.OBJ = static_cast<KVN_OBJECT*>(SYS_MemGet(3 * sizeof(KVN_OBJECT), "test"));
    for (int i = 0; i < 3; i++)
        fillObject(s.OBJ[i], i);

    KVN_OBJECT& a = s.OBJ[0]; // a quad with everything
    a.VERTICES = 4;
    a.VERTEX = SCENEARRAY<KVN_VECTOR>({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
    a.FACES = 2;
    a.FACE = SCENEARRAY<KVN_FACE>({{0, 1, 2}, {0, 2, 3}});
    a.ORIG_FACE = SCENEARRAY<KVN_FACE>({{0, 1, 2}, {0, 2, 3}});
    // Triangles (0,1,2) and (0,2,3) share edge 2-0. It is slot C of triangle 0 (edge C to A) and
    // slot A of triangle 1 (edge A to B), so those slots name each other and the rest are -1.
    a.NEIGHBOUR = SCENEARRAY<KVN_FACE>({{-1, -1, 1}, {0, -1, -1}});
    a.STRIPLENGTH = 4;
    a.STRIP = SCENEARRAY<uint16_t>({1, 2, 0, 3});
    a.COLOR = 1;
    a.CVERTEX = SCENEARRAY<KVN_RGB>({{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}});
    a.TEXTURE = 1;
    a.TEXCOORD = SCENEARRAY<KVN_TEXTCOORD>({{0, 0}, {1, 0}, {1, 1}, {0, 1}});
    a.NORMALS = 1;
    a.VERTEXNORMAL = SCENEARRAY<KVN_VECTOR>({{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}});
    a.POSKEYS = 2;
    a.POSITION = SCENEARRAY<KVN_KEYVECTOR>({{0, 0, 0, 0}, {10, 1, 2, 3}});
    a.ROTKEYS = 2;
    a.ROTATE = SCENEARRAY<KVN_KEYQUAT>({{0, 0, 0, 0, 1}, {10, 0, 0.7071f, 0, 0.7071f}});
    a.SCALEKEYS = 1;
    a.SCALE = SCENEARRAY<KVN_KEYVECTOR>({{0, 1, 1, 1}});

    KVN_OBJECT& b = s.OBJ[1]; // bare
    b.VERTICES = 3;
    b.VERTEX = SCENEARRAY<KVN_VECTOR>({{0, 0, 0}, {2, 0, 0}, {0, 2, 0}});
    b.FACES = 1;
    b.FACE = SCENEARRAY<KVN_FACE>({{0, 1, 2}});
    b.ORIG_FACE = SCENEARRAY<KVN_FACE>({{0, 1, 2}});
    b.NEIGHBOUR = SCENEARRAY<KVN_FACE>({{-1, -1, -1}});

    // NEIGHBOUR stays null. The writer derives it: triangles (0,1,2) and (2,3,0) share edge 2-0 in
    // slot C of each, so the reloaded table has 1 and 0 there.
    KVN_OBJECT& c = s.OBJ[2]; // textured, one key, connectivity left to the writer
    c.VERTICES = 4;
    c.VERTEX = SCENEARRAY<KVN_VECTOR>({{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}});
    c.FACES = 2;
    c.FACE = SCENEARRAY<KVN_FACE>({{0, 1, 2}, {2, 3, 0}});
    c.ORIG_FACE = SCENEARRAY<KVN_FACE>({{0, 1, 2}, {2, 3, 0}});
    c.TEXTURE = 1;
    c.TEXCOORD = SCENEARRAY<KVN_TEXTCOORD>({{0, 0}, {2, 0}, {2, 2}, {0, 2}});
    c.POSKEYS = 1;
    c.POSITION = SCENEARRAY<KVN_KEYVECTOR>({{5, 9, 8, 7}});

    // LIGHT is a fixed table of eight records, filled whether or not a light has a track.
    for (int i = 0; i < 8; i++)
        fillLight(s.LIGHT[i], i);
    // Only lights 0 and 5 get POSKEYS; the others keep zero keys from the zero-initialised record.
    s.LIGHT[0].POSKEYS = 2;
    s.LIGHT[0].POSITION = SCENEARRAY<KVN_KEYVECTOR>({{0, 1, 1, 1}, {20, 2, 2, 2}});
    s.LIGHT[5].POSKEYS = 1;
    s.LIGHT[5].POSITION = SCENEARRAY<KVN_KEYVECTOR>({{3, 4, 5, 6}});
    return s;
}

// Only the material's NAME is set; every other material field keeps its zero start.
KVN_SCENE SMALLSCENE() {
    KVN_TEST_START();
    KVN_SCENE s{};
    s.NAME = "small";
    s.MATERIALS = 1;
    s.MATERIAL = static_cast<KVN_MATERIAL*>(SYS_MemGet(sizeof(KVN_MATERIAL), "test"));
    s.MATERIAL[0].NAME = "m";
    s.OBJECTS = 1;
    s.OBJ = static_cast<KVN_OBJECT*>(SYS_MemGet(sizeof(KVN_OBJECT), "test"));
    KVN_OBJECT& o = s.OBJ[0];
    o.NAME = "tri";
    o.VISIBLE = 1;
    o.VERTICES = 3;
    o.VERTEX = SCENEARRAY<KVN_VECTOR>({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    o.FACES = 1;
    o.FACE = SCENEARRAY<KVN_FACE>({{0, 1, 2}});
    o.ORIG_FACE = SCENEARRAY<KVN_FACE>({{0, 1, 2}});
    o.NEIGHBOUR = SCENEARRAY<KVN_FACE>({{-1, -1, -1}});
    return s;
}

// Every call writes the same file in TEMPDIR, so each save overwrites the last. A failed save
// yields an empty string, which callers test for.
std::string SAVEBYTES(const KVN_SCENE& s) {
    std::string path = TEMPDIR() + "/scene.kvn";
    if (!KVN_SAVE(s, path)) return "";
    return READFILE(path);
}

// The scene is taken by value and the guard holds a reference to that copy. Its destructor runs
// KVN_FREE only after SAVEBYTES has returned the bytes, so a temporary such as FULLSCENE() is
// released once saved.
std::string SAVEANDFREE(KVN_SCENE s) {
    FREEATEND freeS{s};
    return SAVEBYTES(s);
}

KVN_SCENE LOADBYTES(const std::string& bytes, const char* name) {
    KVN_TEST_START();
    KVN_SCENE s{};
    // The name given here is the one that appears in the load's problem lines, e.g. "KVN_LOAD:
    // corrupt.kvn: ...".
    KVN_LOADBUFFER(s, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), name);
    return s;
}

std::vector<TCHUNK> PARSECHUNKS(const std::string& bytes) {
    std::vector<TCHUNK> out;
    KVN_WALKCHUNKS(
        reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
        [&](const KVN_CHUNKHEAD& h, const uint8_t* payload) {
            // A packed chunk's payload is COMPRESSEDSIZE bytes of packed data, left unpacked here;
            // tests must SYS_ZUncompress it themselves. A plain chunk takes CHUNKSIZE bytes.
            size_t n = size_t(h.COMPRESSEDSIZE ? h.COMPRESSEDSIZE : h.CHUNKSIZE);
            out.push_back({h.DATATYPE, h.VALUETYPE, h.ARRAYSIZE, h.CHUNKSIZE, h.COMPRESSEDSIZE,
                           h.REFERENCEINDEX,
                           std::string(reinterpret_cast<const char*>(payload), n)});
        },
        [](int64_t, const std::string&) {});
    return out;
}

std::string I32(int32_t v) {
    // Copies the value in host byte order.
    return BYTESOF(&v, 4);
}

// Each 128 KiB block takes 4 bytes: a 3-byte little-endian header (size << 3, run-length type 1 <<
// 1, last flag) and the one zero byte it repeats. For n = 300000 the blocks are 131072, 131072 and
// 37856; the last header is 37856 << 3 | 2 | 1 = 0x49F03, written 03 9F 04. For n = 0 only the
// header is written.
std::string ZEROFRAME(uint64_t n) {
    std::string f = "\x28\xb5\x2f\xfd\xe0"; // magic; single segment, 8-byte content size
    for (int i = 0; i < 8; i++)
        f += char(uint8_t(n >> (8 * i)));
    for (uint64_t left = n; left > 0;) {
        // The 128 KiB cap keeps size << 3 within the 24-bit header (2^17 << 3 = 2^20).
        const uint32_t size = uint32_t(std::min<uint64_t>(left, 128 * 1024));
        left -= size;
        const uint32_t block = size << 3 | 1 << 1 | (left == 0 ? 1 : 0); // run-length block
        for (int i = 0; i < 3; i++)
            f += char(uint8_t(block >> (8 * i)));
        f += '\0';
    }
    return f;
}

std::string BYTESOF(const void* p, size_t n) {
    return std::string(static_cast<const char*>(p), n);
}

std::string ENCODECHUNK(const TCHUNK& c) {
    // A 20-byte header of marker, type, id and four 32-bit fields, then the payload as it is.
    // Nothing checks SIZE or PACKED against the payload, which is what lets tests write corrupt
    // chunks.
    std::string s = "\x51\x21";
    s += char(c.TYPE);
    s += char(c.ID);
    s += I32(c.COUNT) + I32(c.SIZE) + I32(c.PACKED) + I32(c.REF) + c.PAYLOAD;
    return s;
}

std::string ENCODECHUNKS(const std::vector<TCHUNK>& chunks) {
    std::string s;
    for (const TCHUNK& c : chunks)
        s += ENCODECHUNK(c);
    return s;
}

// Returns the first match only. The default ref 0 selects object 0's or light 0's chunk, or a
// scene-level one.
int FINDCHUNK(const std::vector<TCHUNK>& chunks, uint8_t id, int32_t ref) {
    for (size_t i = 0; i < chunks.size(); i++)
        if (chunks[i].ID == id && chunks[i].REF == ref) return int(i);
    return -1;
}

TCHUNK PLAINCHUNK(uint8_t type, uint8_t id, int32_t count, int32_t ref, const std::string& bytes) {
    // SIZE is the byte length and PACKED is 0, while COUNT is taken as given, so COUNT can be set
    // to disagree with the bytes.
    return TCHUNK{type, id, count, int32_t(bytes.size()), 0, ref, bytes};
}

// Holds a reference, so the guard must be declared after the scene it frees, and must not outlive
// it.
FREEATEND::~FREEATEND() {
    KVN_FREE(SCENE);
}
