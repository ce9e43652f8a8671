// Scene file tests: chunk bytes, writer order and counts, save/load round trip, derived data.
#include "scene_fixture.h"
#include "Korvane/kvn_dump.h"
#include "Korvane/kvn_math.h"
#include "Korvane/kvn_shadow.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>

namespace {

// Field-by-field equality of what the file stores, through masked copies of the records (the
// fixtures and the loader both start from zero-filled blocks, so padding compares equal).
template <class T> T masked(const T& r) {
    T c;
    memcpy(static_cast<void*>(&c), &r, sizeof c);
    return c;
}

void expectMaterialsEqual(const KVN_MATERIAL& a, const KVN_MATERIAL& b, int i) {
    KVN_MATERIAL x = masked(a), y = masked(b);
    for (KVN_MATERIAL* m : {&x, &y})
        m->TEXTURE = m->ENVTEXTURE = m->SELECTED = 0;
    EXPECT_EQ(0, memcmp(&x, &y, sizeof x)) << "material " << i;
}

template <class T> void expectArray(const T* a, const T* b, int32_t n, const char* what, int i) {
    if (n == 0) return;
    ASSERT_TRUE(a && b) << what << " of " << i;
    EXPECT_EQ(0, memcmp(a, b, size_t(n) * sizeof(T))) << what << " of " << i;
}

void expectObjectsEqual(const KVN_OBJECT& a, const KVN_OBJECT& b, int i) {
    KVN_OBJECT x = masked(a), y = masked(b);
    for (KVN_OBJECT* o : {&x, &y}) {
        o->FACEVBO = o->VERTEXVBO = o->NORMALVBO = o->UVWVBO = 0;
        o->TEMPCOLOR = {0, 0, 0};
        o->SELECTED = o->PICKED = o->BROKEN = 0;
        o->STATICROTATE = {0, 0, 0};
        o->PARTICLE.TEXTURE = 0;
        o->STRIP = nullptr;
        o->FACE = o->ORIG_FACE = o->NEIGHBOUR = nullptr;
        o->VERTEX = o->VERTEXNORMAL = o->FACENORMAL = o->FACECENTER = nullptr;
        o->CVERTEX = nullptr;
        o->TEXCOORD = nullptr;
        o->POSITION = o->SCALE = nullptr;
        o->ROTATE = nullptr;
        o->PLANE = nullptr;
        o->LIGHTVISIBLE = o->CONTOUR = nullptr;
    }
    EXPECT_EQ(0, memcmp(&x, &y, sizeof x)) << "object " << i;
    expectArray(a.STRIP, b.STRIP, a.STRIPLENGTH, "strip", i);
    expectArray(a.VERTEX, b.VERTEX, a.VERTICES, "vertices", i);
    expectArray(a.FACE, b.FACE, a.FACES, "faces", i);
    expectArray(a.ORIG_FACE, b.ORIG_FACE, a.FACES, "original faces", i);
    if (a.NEIGHBOUR) expectArray(a.NEIGHBOUR, b.NEIGHBOUR, a.FACES, "neighbours", i);
    if (a.COLOR) expectArray(a.CVERTEX, b.CVERTEX, a.VERTICES, "colours", i);
    if (a.TEXTURE) expectArray(a.TEXCOORD, b.TEXCOORD, a.VERTICES, "uv", i);
    if (a.NORMALS) expectArray(a.VERTEXNORMAL, b.VERTEXNORMAL, a.VERTICES, "normals", i);
    expectArray(a.POSITION, b.POSITION, a.POSKEYS, "position track", i);
    expectArray(a.ROTATE, b.ROTATE, a.ROTKEYS, "rotation track", i);
    expectArray(a.SCALE, b.SCALE, a.SCALEKEYS, "scale track", i);
}

void expectLightsEqual(const KVN_LIGHT& a, const KVN_LIGHT& b, int i) {
    KVN_LIGHT x = masked(a), y = masked(b);
    x.POSITION = y.POSITION = nullptr;
    EXPECT_EQ(0, memcmp(&x, &y, sizeof x)) << "light " << i;
    expectArray(a.POSITION, b.POSITION, a.POSKEYS, "light track", i);
}

std::vector<uint8_t> chunkIds(const std::string& bytes) {
    std::vector<uint8_t> ids;
    for (const TCHUNK& c : PARSECHUNKS(bytes))
        ids.push_back(c.ID);
    return ids;
}

int32_t numOfChunks(const std::string& bytes) {
    std::vector<TCHUNK> c = PARSECHUNKS(bytes);
    int32_t v = 0;
    memcpy(&v, c.at(0).PAYLOAD.data(), 4);
    return v;
}

} // namespace

TEST(SceneChunks, WorkedExampleIsByteForByte) {
    KVN_TEST_START();
    std::vector<uint8_t> out;
    int32_t three = 3;
    KVN_WRITE_CHUNK(out, 3, 5, 1, 1, 0, &three);
    const std::vector<uint8_t> expect = {0x51, 0x21, 0x03, 0x05, 0x01, 0x00, 0x00, 0x00,
                                         0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                         0x00, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00};
    EXPECT_EQ(expect, out);
}

TEST(SceneChunks, ElementSizesAndVersion) {
    KVN_TEST_START();
    const int32_t sizes[14] = {1, 1, 2, 4, 4, 8, 12, 16, 256, 12, 16, 20, 64, 1};
    for (int i = 0; i < 14; i++)
        EXPECT_EQ(sizes[i], DATATYPESIZE[i]) << i;
    EXPECT_EQ(1, VERSIONA);
    EXPECT_EQ(2, VERSIONB);
}

TEST(SceneChunks, PackedChunkIsSmallerAndUnpacksToThePayload) {
    KVN_TEST_START();
    std::vector<KVN_VECTOR> v(1000, KVN_VECTOR{1, 2, 3});
    std::vector<uint8_t> out;
    KVN_WRITE_CHUNK(out, 6, 51, 0, 1000, 4, v.data());
    std::vector<TCHUNK> c = PARSECHUNKS(std::string(out.begin(), out.end()));
    ASSERT_EQ(1u, c.size());
    EXPECT_EQ(12000, c[0].SIZE);
    EXPECT_GT(c[0].PACKED, 0);
    EXPECT_LT(c[0].PACKED, 12000);
    EXPECT_EQ(4, c[0].REF);
    std::vector<KVN_VECTOR> back(1000);
    EXPECT_EQ(12000,
              SYS_ZUncompress(c[0].PAYLOAD.data(), uint32_t(c[0].PACKED), back.data(), 12000));
    EXPECT_EQ(0, memcmp(v.data(), back.data(), 12000));

    // Nothing to gain (a short string of noise, or no bytes at all): stored plain, no log line.
    LogCapture log;
    out.clear();
    uint8_t noise[8] = {0x13, 0xf1, 0x77, 0x02, 0x9c, 0x4e, 0xd0, 0x3b};
    KVN_WRITE_CHUNK(out, 1, 50, 0, 8, 0, noise);
    KVN_WRITE_CHUNK(out, 2, 50, 0, 0, 0, nullptr);
    c = PARSECHUNKS(std::string(out.begin(), out.end()));
    ASSERT_EQ(2u, c.size());
    EXPECT_EQ(0, c[0].PACKED);
    EXPECT_EQ(BYTESOF(noise, 8), c[0].PAYLOAD);
    EXPECT_EQ(0, c[1].PACKED);
    EXPECT_EQ(0, c[1].SIZE);
    EXPECT_FALSE(log.contains("Packing error"));
}

TEST(SceneWriter, OrderTypesAndCounts) {
    KVN_SCENE s = FULLSCENE();
    FREEATEND freeS{s};
    std::string bytes = SAVEBYTES(s);
    std::vector<TCHUNK> c = PARSECHUNKS(bytes);
    // 14 + 25 per material + per object 41 and its optional arrays + camera + lights.
    const int32_t expect = 14 + 3 * 25 + (41 + 6) + 41 + (41 + 2) + 2 + 8 * 7 + 2;
    EXPECT_EQ(expect, int32_t(c.size()));
    EXPECT_EQ(expect, numOfChunks(bytes));

    const std::vector<uint8_t> head = {87, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 84, 90, 12};
    const std::vector<uint8_t> ids = chunkIds(bytes);
    EXPECT_EQ(head, std::vector<uint8_t>(ids.begin(), ids.begin() + 15));
    // Object 0: single values, then its arrays in order.
    int first = FINDCHUNK(c, 33, 0);
    ASSERT_GE(first, 0);
    const std::vector<uint8_t> obj = {33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44,
                                      45, 46, 88, 89, 83, 47, 48, 49, 91, 95, 96, 97,
                                      98, 59, 60, 61, 62, 63, 64, 65, 66, 67, 68, 69,
                                      50, 51, 52, 99, 86, 53, 54, 55, 56, 57, 58};
    for (size_t i = 0; i < obj.size(); i++) {
        EXPECT_EQ(obj[i], c[size_t(first) + i].ID) << i;
        EXPECT_EQ(0, c[size_t(first) + i].REF);
    }
    // The bare object has exactly the five arrays.
    int bare = FINDCHUNK(c, 50, 1);
    ASSERT_GE(bare, 0);
    EXPECT_EQ(0, c[size_t(bare)].COUNT);
    EXPECT_EQ(0, c[size_t(bare)].SIZE);
    EXPECT_EQ(-1, FINDCHUNK(c, 53, 1));
    EXPECT_EQ(-1, FINDCHUNK(c, 56, 1));
    EXPECT_EQ(86, c[size_t(bare) + 4].ID);
    EXPECT_EQ(33, c[size_t(bare) + 5].ID); // the next object

    // Tails: camera tracks then lights 0..7, light 0 with its track.
    int cam = FINDCHUNK(c, 70);
    ASSERT_GE(cam, 0);
    EXPECT_EQ(71, c[size_t(cam) + 1].ID);
    EXPECT_EQ(72, c[size_t(cam) + 2].ID);
    EXPECT_EQ(79, c[size_t(cam) + 9].ID);
    EXPECT_EQ(72, c[c.size() - 7].ID);
    EXPECT_EQ(7, c[c.size() - 7].REF);
    EXPECT_EQ(78, c.back().ID);

    // Element types and packing as the format lists them.
    struct {
        uint8_t id, type;
        bool packed;
    } kinds[] = {{87, 3, false}, {1, 1, false},  {3, 8, true},    {84, 4, false}, {90, 4, false},
                 {13, 8, true},  {93, 6, false}, {94, 13, false}, {29, 1, false}, {48, 12, true},
                 {98, 7, false}, {97, 6, false}, {50, 2, true},   {54, 5, true},  {57, 11, true},
                 {70, 10, true}, {79, 10, true}};
    for (auto& k : kinds) {
        int i = FINDCHUNK(c, k.id);
        ASSERT_GE(i, 0) << int(k.id);
        EXPECT_EQ(k.type, c[size_t(i)].TYPE) << int(k.id);
        EXPECT_EQ(DATATYPESIZE[k.type] * c[size_t(i)].COUNT, c[size_t(i)].SIZE) << int(k.id);
        if (!k.packed) {
            EXPECT_EQ(0, c[size_t(i)].PACKED) << int(k.id);
        }
    }
    EXPECT_EQ(256, c[size_t(FINDCHUNK(c, 3))].SIZE);
}

TEST(SceneWriter, NumOfChunksOfTheExamples) {
    KVN_TEST_START();
    // No materials, objects, light or camera keys: 14 + 8 x 7.
    KVN_SCENE empty{};
    std::string bytes = SAVEBYTES(empty);
    EXPECT_EQ(70u, PARSECHUNKS(bytes).size());
    EXPECT_EQ(70, numOfChunks(bytes));

    // One material and one object with all three flags and one key in each track: 41 + 3 + 3.
    KVN_SCENE s = SMALLSCENE();
    FREEATEND freeS{s};
    KVN_OBJECT& o = s.OBJ[0];
    o.COLOR = o.TEXTURE = o.NORMALS = 1;
    o.CVERTEX = SCENEARRAY<KVN_RGB>({{1, 0, 0}, {0, 1, 0}, {0, 0, 1}});
    o.TEXCOORD = SCENEARRAY<KVN_TEXTCOORD>({{0, 0}, {1, 0}, {0, 1}});
    o.VERTEXNORMAL = SCENEARRAY<KVN_VECTOR>({{0, 0, 1}, {0, 0, 1}, {0, 0, 1}});
    o.POSKEYS = o.ROTKEYS = o.SCALEKEYS = 1;
    o.POSITION = SCENEARRAY<KVN_KEYVECTOR>({{0, 1, 2, 3}});
    o.ROTATE = SCENEARRAY<KVN_KEYQUAT>({{0, 0, 0, 0, 1}});
    o.SCALE = SCENEARRAY<KVN_KEYVECTOR>({{0, 1, 1, 1}});
    // A light with no keys writes no track, whatever its pointer holds.
    s.LIGHT[2].POSITION = SCENEARRAY<KVN_KEYVECTOR>({{0, 1, 1, 1}});
    bytes = SAVEBYTES(s);
    EXPECT_EQ(70 + 25 + 47, numOfChunks(bytes));
    EXPECT_EQ(70u + 25 + 47, PARSECHUNKS(bytes).size());
    EXPECT_EQ(-1, FINDCHUNK(PARSECHUNKS(bytes), 79, 2));
}

TEST(SceneRoundTrip, SaveLoadSaveIsIdenticalAndEveryFieldComesBack) {
    KVN_SCENE s = FULLSCENE();
    FREEATEND freeS{s};
    std::string first = SAVEBYTES(s);
    ASSERT_FALSE(first.empty());
    LogCapture log;
    KVN_SCENE t = LOADBYTES(first);
    FREEATEND freeT{t};
    EXPECT_TRUE(KVN_LOADPROBLEMS().empty()) << log.text();
    std::string second = SAVEBYTES(t);
    EXPECT_EQ(first, second);

    EXPECT_EQ(numOfChunks(first), t.NUMOFCHUNKS);
    EXPECT_EQ(1, t.MAJORVERSION);
    EXPECT_EQ(2, t.MINORVERSION);
    EXPECT_EQ("full", t.NAME.str());
    EXPECT_EQ(s.FRAMES, t.FRAMES);
    EXPECT_EQ(s.MATERIALS, t.MATERIALS);
    EXPECT_EQ(s.OBJECTS, t.OBJECTS);
    EXPECT_EQ(s.CAMFOV, t.CAMFOV);
    EXPECT_EQ(s.CAMNEAR, t.CAMNEAR);
    EXPECT_EQ(s.CAMFAR, t.CAMFAR);
    EXPECT_EQ(s.DRAWDISTANCE, t.DRAWDISTANCE);
    EXPECT_EQ(s.SHADOWVALUE, t.SHADOWVALUE);
    ASSERT_EQ(s.CAMPOSKEYS, t.CAMPOSKEYS);
    ASSERT_EQ(s.CAMTARGETKEYS, t.CAMTARGETKEYS);
    expectArray(s.CAMPOSITION, t.CAMPOSITION, s.CAMPOSKEYS, "camera", 0);
    expectArray(s.CAMTARGET, t.CAMTARGET, s.CAMTARGETKEYS, "target", 0);
    for (int i = 0; i < 3; i++)
        expectMaterialsEqual(s.MATERIAL[i], t.MATERIAL[i], i);
    for (int i = 0; i < 3; i++)
        expectObjectsEqual(s.OBJ[i], t.OBJ[i], i);
    for (int i = 0; i < 8; i++)
        expectLightsEqual(s.LIGHT[i], t.LIGHT[i], i);
    // The writer derived object 2's connectivity: its two triangles share edge 2-0.
    ASSERT_NE(nullptr, t.OBJ[2].NEIGHBOUR);
    EXPECT_EQ(1, t.OBJ[2].NEIGHBOUR[0].C);
    EXPECT_EQ(0, t.OBJ[2].NEIGHBOUR[1].C);
}

TEST(SceneRoundTrip, StoredTextureTypeReadsBackAs24AndEditorMarksAreRead) {
    KVN_SCENE s = SMALLSCENE();
    FREEATEND freeS{s};
    s.MATERIAL[0].TEXTURETYPE = 32;
    std::vector<TCHUNK> c = PARSECHUNKS(SAVEBYTES(s));
    int tt = FINDCHUNK(c, 29);
    ASSERT_GE(tt, 0);
    EXPECT_EQ(32, uint8_t(c[size_t(tt)].PAYLOAD[0]));
    // SELECTED and PICKED are never written but are read (any non-zero byte).
    c.push_back(PLAINCHUNK(13, 80, 1, 0, "\x02"));
    c.push_back(PLAINCHUNK(13, 81, 1, 0, "\x01"));
    KVN_SCENE t = LOADBYTES(ENCODECHUNKS(c));
    FREEATEND freeT{t};
    EXPECT_EQ(24, t.MATERIAL[0].TEXTURETYPE);
    EXPECT_EQ(2, t.OBJ[0].SELECTED);
    EXPECT_EQ(1, t.OBJ[0].PICKED);
}

TEST(SceneLoader, GarbageBetweenChunksIsSkippedInFourByteSteps) {
    KVN_SCENE s = SMALLSCENE();
    FREEATEND freeS{s};
    s.FRAMES = 77;
    std::vector<TCHUNK> c = PARSECHUNKS(SAVEBYTES(s));
    int frames = FINDCHUNK(c, 4);
    std::string bytes;
    for (size_t i = 0; i < c.size(); i++) {
        // Eight bytes of noise before FRAMES, holding a marker at an odd offset that must not
        // be taken for a chunk.
        if (int(i) == frames) bytes += std::string("\x00\x51\x21\x03\x07\x07\x07\x07", 8);
        bytes += ENCODECHUNK(c[i]);
    }
    LogCapture log;
    KVN_SCENE t = LOADBYTES(bytes);
    FREEATEND freeT{t};
    EXPECT_EQ(77, t.FRAMES);
    EXPECT_EQ(1, t.OBJECTS);
    EXPECT_TRUE(log.contains("8 bytes without a chunk marker skipped")) << log.text();

    // Two bytes of noise put every later chunk off the four-byte grid: none of them is found.
    bytes.clear();
    for (size_t i = 0; i < c.size(); i++) {
        if (int(i) == frames) bytes += "??";
        bytes += ENCODECHUNK(c[i]);
    }
    KVN_SCENE u = LOADBYTES(bytes);
    FREEATEND freeU{u};
    EXPECT_EQ(0, u.FRAMES);
    EXPECT_EQ(0, u.OBJECTS);
}

TEST(SceneLoader, ChunkSizeCorruptionIsLoggedAndTheChunkSkipped) {
    KVN_SCENE s = SMALLSCENE();
    FREEATEND freeS{s};
    s.FRAMES = 5;
    s.CAMFOV = 1.25f;
    std::vector<TCHUNK> c = PARSECHUNKS(SAVEBYTES(s));
    // FRAMES declares 4 elements of 4 bytes but 8 bytes: the 8 bytes are consumed and the next
    // chunk (MATERIALS) is read as usual.
    TCHUNK& f = c[size_t(FINDCHUNK(c, 4))];
    f.COUNT = 4;
    f.SIZE = 8;
    f.PAYLOAD = I32(99) + I32(98);
    LogCapture log;
    KVN_SCENE t = LOADBYTES(ENCODECHUNKS(c), "corrupt.kvn");
    FREEATEND freeT{t};
    // One line for the one bad chunk.
    ASSERT_EQ(1u, KVN_LOADPROBLEMS().size()) << log.text();
    EXPECT_EQ(log.text(), KVN_LOADPROBLEMS()[0] + "\n");
    EXPECT_NE(std::string::npos,
              log.text().find("KVN_LOAD: corrupt.kvn: chunk 4 at byte " +
                              std::to_string(ENCODECHUNKS(c).find(ENCODECHUNK(f))) +
                              ": Chunk size corruption ! CHUNKSIZE 8 is not 4 elements of 4 bytes"))
        << log.text();
    EXPECT_EQ(0, t.FRAMES);
    EXPECT_EQ(1.25f, t.CAMFOV);
    EXPECT_EQ(1, t.MATERIALS);
}

TEST(SceneLoader, UndefinedChunkIdsAreConsumed) {
    KVN_SCENE s = SMALLSCENE();
    FREEATEND freeS{s};
    std::vector<TCHUNK> c = PARSECHUNKS(SAVEBYTES(s));
    c.insert(c.begin() + 3, PLAINCHUNK(3, 85, 1, 0, I32(12345)));
    c.insert(c.begin() + 3, PLAINCHUNK(8, 200, 1, 9, std::string(256, 'x')));
    c.insert(c.begin() + 3, PLAINCHUNK(0, 0, 3, 0, "abc"));
    LogCapture log;
    KVN_SCENE t = LOADBYTES(ENCODECHUNKS(c));
    FREEATEND freeT{t};
    EXPECT_TRUE(KVN_LOADPROBLEMS().empty()) << log.text();
    EXPECT_EQ(1, t.OBJECTS);
}

TEST(SceneLoader, OldFilesGetConnectivityComputed) {
    // Two triangles sharing edge 0-2; the file's table claims no neighbours.
    KVN_SCENE s = SMALLSCENE();
    FREEATEND freeS{s};
    KVN_OBJECT& o = s.OBJ[0];
    for (void* p : {(void*)o.VERTEX, (void*)o.FACE, (void*)o.ORIG_FACE, (void*)o.NEIGHBOUR})
        SYS_MemFree(&p);
    o.VERTICES = 4;
    o.VERTEX = SCENEARRAY<KVN_VECTOR>({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
    o.FACES = 2;
    o.FACE = SCENEARRAY<KVN_FACE>({{0, 1, 2}, {0, 2, 3}});
    o.ORIG_FACE = SCENEARRAY<KVN_FACE>({{0, 1, 2}, {0, 2, 3}});
    o.NEIGHBOUR = SCENEARRAY<KVN_FACE>({{-1, -1, -1}, {-1, -1, -1}});
    std::vector<TCHUNK> c = PARSECHUNKS(SAVEBYTES(s));

    // Version 1.2: the file's table is kept as it is.
    KVN_SCENE t = LOADBYTES(ENCODECHUNKS(c));
    FREEATEND freeT{t};
    EXPECT_EQ(-1, t.OBJ[0].NEIGHBOUR[0].C);

    // Version 1.1: computed, though the file carries chunk 86.
    c[size_t(FINDCHUNK(c, 2))].PAYLOAD = "\x01";
    LogCapture log;
    KVN_SCENE u = LOADBYTES(ENCODECHUNKS(c));
    FREEATEND freeU{u};
    EXPECT_EQ(1, u.MINORVERSION);
    EXPECT_TRUE(KVN_LOADPROBLEMS().empty()) << log.text();
    ASSERT_NE(nullptr, u.OBJ[0].NEIGHBOUR);
    EXPECT_EQ(1, u.OBJ[0].NEIGHBOUR[0].C);
    EXPECT_EQ(0, u.OBJ[0].NEIGHBOUR[1].A);
    EXPECT_EQ(-1, u.OBJ[0].NEIGHBOUR[0].A);

    // Version 1.1 without chunk 86 loads the same.
    c.erase(c.begin() + FINDCHUNK(c, 86));
    KVN_SCENE v = LOADBYTES(ENCODECHUNKS(c));
    FREEATEND freeV{v};
    ASSERT_NE(nullptr, v.OBJ[0].NEIGHBOUR);
    EXPECT_EQ(1, v.OBJ[0].NEIGHBOUR[0].C);

    // Version 1.2 without chunk 86: computed too (the shadow passes need it), and reported.
    c[size_t(FINDCHUNK(c, 2))].PAYLOAD = "\x02";
    log.clear();
    KVN_SCENE w = LOADBYTES(ENCODECHUNKS(c));
    FREEATEND freeW{w};
    EXPECT_TRUE(log.contains("no connectivity chunk; computed instead")) << log.text();
    ASSERT_NE(nullptr, w.OBJ[0].NEIGHBOUR);
    EXPECT_EQ(1, w.OBJ[0].NEIGHBOUR[0].C);
    EXPECT_TRUE(KVN_OBJECTUSABLE(w, 0));
}

TEST(SceneLoader, DerivedArraysMatchHandComputedValues) {
    KVN_TEST_START();
    KVN_SCENE s{};
    FREEATEND freeS{s};
    s.NAME = "derived";
    s.MATERIALS = 1;
    s.MATERIAL = static_cast<KVN_MATERIAL*>(SYS_MemGet(sizeof(KVN_MATERIAL), "test"));
    s.MATERIAL[0].TEXTURETYPE = 32;
    s.OBJECTS = 2;
    s.OBJ = static_cast<KVN_OBJECT*>(SYS_MemGet(2 * sizeof(KVN_OBJECT), "test"));
    KVN_OBJECT& a = s.OBJ[0];
    a.VERTICES = 4;
    a.VERTEX = SCENEARRAY<KVN_VECTOR>({{1, 0, 0}, {0, 2, 0}, {0, 0, 3}, {0.1f, 0.2f, 0.7f}});
    a.FACES = 2;
    a.FACE = SCENEARRAY<KVN_FACE>({{0, 1, 2}, {1, 1, 3}}); // the second is degenerate
    a.ORIG_FACE = SCENEARRAY<KVN_FACE>({{0, 1, 2}, {1, 1, 3}});
    a.PASSNO = 2;
    a.STATICROTATE = {5, 6, 7};
    KVN_OBJECT& b = s.OBJ[1]; // no triangles
    b.PASSNO = 1;
    s.CAMPOSKEYS = 2;
    s.CAMPOSITION = SCENEARRAY<KVN_KEYVECTOR>({{0, 0, 0, 0}, {10, 6, 0, 0}});
    s.CAMTARGETKEYS = 1;
    s.CAMTARGET = SCENEARRAY<KVN_KEYVECTOR>({{0, 0, 0, 1}});
    s.VOLUMEARRAYLENGTH = 0;

    KVN_SCENE t = LOADBYTES(SAVEBYTES(s));
    FREEATEND freeT{t};
    EXPECT_EQ(24, t.MATERIAL[0].TEXTURETYPE);
    EXPECT_EQ(2, t.MAXPASS);
    EXPECT_EQ(2, t.MAXFACES);
    EXPECT_EQ(1000.0f, t.INFINITYFACTOR);
    const KVN_OBJECT& o = t.OBJ[0];
    EXPECT_EQ(0.0f, o.STATICROTATE.X);

    // Normal of (1,0,0) (0,2,0) (0,0,3): (A - B) x (C - B) = (1,-2,0) x (0,-2,3) = (-6,-3,-2),
    // length 7.
    ASSERT_NE(nullptr, o.FACENORMAL);
    EXPECT_NEAR(-6.0f / 7, o.FACENORMAL[0].X, 1e-6f);
    EXPECT_NEAR(-3.0f / 7, o.FACENORMAL[0].Y, 1e-6f);
    EXPECT_NEAR(-2.0f / 7, o.FACENORMAL[0].Z, 1e-6f);
    EXPECT_EQ(0.0f, o.FACENORMAL[1].X);
    EXPECT_EQ(0.0f, o.FACENORMAL[1].Y);
    EXPECT_EQ(0.0f, o.FACENORMAL[1].Z);
    // Centres: summed in corner order, divided in double, rounded once.
    ASSERT_NE(nullptr, o.FACECENTER);
    EXPECT_EQ(float(1.0 / 3.0), o.FACECENTER[0].X);
    EXPECT_EQ(float(2.0 / 3.0), o.FACECENTER[0].Y);
    EXPECT_EQ(1.0f, o.FACECENTER[0].Z);
    EXPECT_EQ(float((0.0 + 0.0 + double(0.1f)) / 3.0), o.FACECENTER[1].X);
    EXPECT_EQ(float((2.0 + 2.0 + double(0.2f)) / 3.0), o.FACECENTER[1].Y);
    EXPECT_EQ(float((0.0 + 0.0 + double(0.7f)) / 3.0), o.FACECENTER[1].Z);
    EXPECT_NE(nullptr, o.PLANE);
    EXPECT_NE(nullptr, o.LIGHTVISIBLE);
    EXPECT_NE(nullptr, o.CONTOUR);
    // The empty object gets its (empty) triangle arrays too.
    EXPECT_NE(nullptr, t.OBJ[1].FACENORMAL);
    EXPECT_NE(nullptr, t.OBJ[1].NEIGHBOUR);

    // Volume index table for T = 2: slot q holds (4q, 4q+1, 4q+2), (4q+2, 4q+3, 4q). Both volume
    // arrays are made at the first volume pass, not by the load.
    EXPECT_EQ(nullptr, t.VOLUMEARRAY);
    EXPECT_EQ(nullptr, t.VOLUMEARRAYINDEX);
    ASSERT_EQ(3 * 2, KVN_VOLUMEARRAYS(t));
    ASSERT_NE(nullptr, t.VOLUMEARRAYINDEX);
    ASSERT_NE(nullptr, t.VOLUMEARRAY);
    const int T = 2;
    for (int q = 0; q < 3 * T; q++) {
        const KVN_FACE& e = t.VOLUMEARRAYINDEX[2 * q];
        const KVN_FACE& f = t.VOLUMEARRAYINDEX[2 * q + 1];
        EXPECT_TRUE(e.A == 4 * q && e.B == 4 * q + 1 && e.C == 4 * q + 2) << q;
        EXPECT_TRUE(f.A == 4 * q + 2 && f.B == 4 * q + 3 && f.C == 4 * q) << q;
    }
    const KVN_FACE& last = t.VOLUMEARRAYINDEX[6 * T - 1];
    EXPECT_EQ(12 * T - 2, last.A);
    EXPECT_EQ(12 * T - 1, last.B);
    EXPECT_EQ(12 * T - 4, last.C);

    // Camera handles exist (both tracks have keys) and hold one handle per key.
    ASSERT_NE(nullptr, t.CAMPOSEASE);
    ASSERT_NE(nullptr, t.CAMTARGETEASE);
    EXPECT_EQ(1.0f, t.CAMPOSEASE[0].X); // (6 - 0) / 6, one-sided at the start

    // Without target keys neither handle array is made.
    s.CAMTARGETKEYS = 0;
    KVN_SCENE u = LOADBYTES(SAVEBYTES(s));
    FREEATEND freeU{u};
    EXPECT_EQ(nullptr, u.CAMPOSEASE);
    EXPECT_EQ(nullptr, u.CAMTARGETEASE);
}

// Every triangle of a large object comes out bit for bit as the scalar vector routines make it,
// degenerate and extreme ones included.
TEST(SceneLoader, DerivedArraysOfALargeObjectMatchTheVectorRoutinesBitForBit) {
    KVN_SCENE s = SMALLSCENE();
    FREEATEND freeS{s};
    KVN_OBJECT& o = s.OBJ[0];
    const int32_t V = 40000, F = 70015;
    std::vector<KVN_VECTOR> v(static_cast<size_t>(V), KVN_VECTOR{0, 0, 0});
    uint32_t seed = 12345;
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    const float extreme[] = {0.0f, -0.0f, 1e-30f, 3e38f, -3e38f, 1e-45f, 0.1f, 7.0f};
    for (KVN_VECTOR& p : v) {
        float* c = &p.X;
        for (int k = 0; k < 3; k++)
            c[k] = next() % 16 == 0 ? extreme[next() % 8]
                                    : float(int32_t(next() % 20001) - 10000) / 97.0f;
    }
    v[1] = v[0]; // two equal corners: no length
    // A centre whose sum rounds differently in another order: 2^60 + 128 + 128.
    v[2] = {1152921504606846976.0f, 0, 0};
    v[3] = v[4] = {128, 0, 0};
    // Edges that overflow to infinities whose cross product has no length at all (NaN).
    v[5] = {3e38f, 3e38f, 3e38f};
    v[6] = {-3e38f, -3e38f, -3e38f};
    v[7] = {3e38f, -3e38f, 3e38f};
    std::vector<KVN_FACE> f(static_cast<size_t>(F));
    for (int32_t i = 0; i < F; i++)
        f[size_t(i)] = {int32_t(next() % V), int32_t(next() % V), int32_t(next() % V)};
    for (int32_t at : {8, F / 2 + 8, 35000, 35004}) {
        f[size_t(at)] = {0, 1, 2};
        f[size_t(at + 1)] = {2, 3, 4};
        f[size_t(at + 2)] = {5, 6, 7};
    }
    f[F - 1] = {7, 7, 7};
    for (void* p : {(void*)o.VERTEX, (void*)o.FACE, (void*)o.ORIG_FACE, (void*)o.NEIGHBOUR})
        SYS_MemFree(&p);
    o.NEIGHBOUR = nullptr; // computed by the load
    o.VERTICES = V;
    o.VERTEX = SCENEARRAY(v);
    o.FACES = F;
    o.FACE = SCENEARRAY(f);
    o.ORIG_FACE = SCENEARRAY(f);

    KVN_SCENE t = LOADBYTES(SAVEBYTES(s));
    FREEATEND freeT{t};
    const KVN_OBJECT& l = t.OBJ[0];
    ASSERT_EQ(0, l.BROKEN);
    ASSERT_TRUE(l.FACENORMAL && l.FACECENTER);
    int32_t wrong = 0, first = -1;
    for (int32_t i = 0; i < F; i++) {
        const KVN_VECTOR a = v[size_t(f[size_t(i)].A)], b = v[size_t(f[size_t(i)].B)],
                         c = v[size_t(f[size_t(i)].C)];
        const KVN_VECTOR n = VECNORMALIZE(VECCROSS(VECSUB(a, b), VECSUB(c, b)));
        const KVN_VECTOR m = {float((double(a.X) + b.X + c.X) / 3.0),
                              float((double(a.Y) + b.Y + c.Y) / 3.0),
                              float((double(a.Z) + b.Z + c.Z) / 3.0)};
        if (memcmp(&n, &l.FACENORMAL[i], sizeof n) || memcmp(&m, &l.FACECENTER[i], sizeof m)) {
            wrong++;
            if (first < 0) first = i;
        }
    }
    EXPECT_EQ(0, wrong) << "first at triangle " << first;
    EXPECT_EQ(0.0f, l.FACENORMAL[8].X); // no length: zero normal
    EXPECT_TRUE(std::isnan(l.FACENORMAL[10].X));
}

TEST(SceneLoader, VolumeIndexTableIsSharedGrownAndNeverFreedWithAScene) {
    KVN_TEST_START();
    KVN_SCENE small = LOADBYTES(SAVEANDFREE(SMALLSCENE())); // one triangle
    FREEATEND freeSmall{small};
    KVN_SCENE full = LOADBYTES(SAVEANDFREE(FULLSCENE()));
    FREEATEND freeFull{full};
    int64_t triangles = 0;
    for (int32_t i = 0; i < full.OBJECTS; i++)
        triangles += full.OBJ[i].FACES;
    ASSERT_GT(triangles, 1);

    ASSERT_EQ(3, KVN_VOLUMEARRAYS(small));
    const KVN_FACE* first = small.VOLUMEARRAYINDEX;
    ASSERT_EQ(3 * triangles, KVN_VOLUMEARRAYS(full));
    // Every slot of the larger scene holds the pattern, whichever table it got.
    for (int64_t q = 0; q < 3 * triangles; q++) {
        const KVN_FACE& e = full.VOLUMEARRAYINDEX[2 * q];
        const KVN_FACE& f = full.VOLUMEARRAYINDEX[2 * q + 1];
        ASSERT_TRUE(e.A == 4 * q && e.B == 4 * q + 1 && e.C == 4 * q + 2) << q;
        ASSERT_TRUE(f.A == 4 * q + 2 && f.B == 4 * q + 3 && f.C == 4 * q) << q;
    }
    // A second pass of the same scene allocates nothing.
    int64_t bytes = 0;
    const int32_t blocks = SYS_MemCount("", &bytes);
    KVN_VOLUMEARRAYS(full);
    KVN_VOLUMEARRAYS(small);
    EXPECT_EQ(blocks, SYS_MemCount("", &bytes));
    // Releasing a scene gives back its volume array only; the smaller scene's table still reads.
    const int32_t tables = SYS_MemCount(" volume array index", &bytes);
    const int32_t volumes = SYS_MemCount(" volume array ", &bytes) - tables;
    LogCapture log;
    KVN_FREE(full);
    EXPECT_EQ(tables, SYS_MemCount(" volume array index", &bytes));
    EXPECT_EQ(volumes - 1, SYS_MemCount(" volume array ", &bytes) - tables);
    EXPECT_EQ(small.VOLUMEARRAYINDEX, first);
    EXPECT_EQ(4, first[2].A);
    EXPECT_EQ(log.text(), "");
    KVN_SCENE again = LOADBYTES(SAVEANDFREE(SMALLSCENE()));
    FREEATEND freeAgain{again};
    ASSERT_EQ(3, KVN_VOLUMEARRAYS(again));
    EXPECT_EQ(4, again.VOLUMEARRAYINDEX[2].A);
}

TEST(SceneLoader, SceneWithoutObjects) {
    KVN_TEST_START();
    KVN_SCENE s{};
    FREEATEND freeS{s};
    s.MAXPASS = 4;
    s.MAXFACES = 9;
    KVN_SCENE t = LOADBYTES(SAVEBYTES(s));
    FREEATEND freeT{t};
    EXPECT_EQ(0, t.MAXPASS);
    EXPECT_EQ(0, t.MAXFACES);
    EXPECT_FALSE(KVN_OBJECTUSABLE(t, 0));
    EXPECT_EQ(0, KVN_VOLUMEARRAYS(t)); // no triangle, no volume
}

TEST(SceneLoader, MissingFileLeavesTheRecordAsItWas) {
    KVN_TEST_START();
    KVN_SCENE s = SMALLSCENE();
    FREEATEND freeS{s};
    KVN_SCENE before = s;
    LogCapture log;
    KVN_LOAD(s, "no/such/scene.kvn");
    EXPECT_TRUE(log.contains("File (no/such/scene.kvn) not found.\n")) << log.text();
    EXPECT_EQ(0, memcmp(&before, &s, sizeof s));
    EXPECT_EQ(1u, KVN_LOADPROBLEMS().size());
}

// A file is read chunk by chunk: packed payloads, plain ones read straight into their arrays, and
// garbage between chunks all load as they do from the same bytes in memory.
// One object of 400,000 triangles over a bumpy grid: its packed triangle tables are read from many
// pieces of the file.
KVN_SCENE bigScene() {
    KVN_SCENE s = SMALLSCENE();
    s.MATERIAL[0].TEXTURETYPE = 24; // what every load sets
    KVN_OBJECT& o = s.OBJ[0];
    for (void* p : {(void*)o.VERTEX, (void*)o.FACE, (void*)o.ORIG_FACE, (void*)o.NEIGHBOUR})
        SYS_MemFree(&p);
    const int32_t W = 500, H = 400;
    std::vector<KVN_VECTOR> v;
    uint32_t seed = 7;
    for (int32_t y = 0; y <= H; y++)
        for (int32_t x = 0; x <= W; x++) {
            seed = seed * 1664525u + 1013904223u;
            v.push_back({float(x), float(seed >> 8) / 16777216.0f, float(y)});
        }
    std::vector<KVN_FACE> f;
    for (int32_t y = 0; y < H; y++)
        for (int32_t x = 0; x < W; x++) {
            const int32_t a = y * (W + 1) + x, b = a + 1, c = a + W + 1, d = c + 1;
            f.push_back({a, b, d});
            f.push_back({a, d, c});
        }
    o.VERTICES = int32_t(v.size());
    o.VERTEX = SCENEARRAY(v);
    o.FACES = int32_t(f.size());
    o.FACE = SCENEARRAY(f);
    o.ORIG_FACE = SCENEARRAY(f);
    o.NEIGHBOUR = nullptr; // the writer derives it
    return s;
}

// The index checks of a large table run over it as one flat table: an entry out of range anywhere,
// even the very last one, is found.
TEST(SceneLoader, LargeTablesAreCheckedToTheirLastEntry) {
    KVN_TEST_START();
    const std::vector<TCHUNK> chunks = PARSECHUNKS(SAVEANDFREE(bigScene()));
    struct Case {
        uint8_t id;   // the table's chunk
        size_t entry; // which of its entries, from the end
        int32_t value;
        const char* message;
    } cases[] = {
        {52, 1, 200901, "triangle 399999 corner 2 is 200901, outside its 200901 vertices"},
        {52, 600000, -1, "triangle 200000 corner 0 is -1, outside its 200901 vertices"},
        {86, 1, 400000, "triangle 399999 has neighbour 400000, outside its 400000 triangles"},
        {86, 1000000, -2, "triangle 66666 has neighbour -2, outside its 400000 triangles"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        std::vector<TCHUNK> edited = chunks;
        TCHUNK& t = edited[size_t(FINDCHUNK(edited, c.id))];
        std::string plain(size_t(t.SIZE), '\0');
        ASSERT_EQ(t.SIZE, SYS_ZUncompress(t.PAYLOAD.data(), uint32_t(t.PACKED), plain.data(),
                                          uint32_t(t.SIZE)));
        memcpy(&plain[plain.size() - 4 * c.entry], &c.value, 4);
        t.PAYLOAD = plain;
        t.PACKED = 0;
        KVN_SCENE s = LOADBYTES(ENCODECHUNKS(edited));
        FREEATEND freeS{s};
        std::string all;
        for (const std::string& p : KVN_LOADPROBLEMS())
            all += p + "\n";
        EXPECT_NE(std::string::npos, all.find(c.message)) << all;
        EXPECT_EQ(c.id == 52, s.OBJ[0].BROKEN != 0);
    }
}

TEST(SceneLoader, FileLoadsAsItsBytesInMemory) {
    KVN_TEST_START();
    const std::string dir = TEMPDIR();
    for (bool big : {false, true}) {
        SCOPED_TRACE(big ? "large arrays" : "every field");
        const std::string packed = SAVEANDFREE(big ? bigScene() : FULLSCENE());
        std::vector<TCHUNK> chunks = PARSECHUNKS(packed);
        std::string plain;
        for (TCHUNK c : chunks) {
            if (c.PACKED) {
                std::string out(size_t(c.SIZE), '\0');
                ASSERT_EQ(c.SIZE, SYS_ZUncompress(c.PAYLOAD.data(), uint32_t(c.PACKED), out.data(),
                                                  uint32_t(c.SIZE)));
                c.PAYLOAD = out;
                c.PACKED = 0;
            }
            plain += ENCODECHUNK(c) + (c.ID == 51 ? "junk" : "");
        }
        for (const std::string& bytes : {packed, plain}) {
            ASSERT_TRUE(WRITEFILE(dir + "/f.kvn", bytes));
            KVN_SCENE fromFile{};
            FREEATEND freeFile{fromFile};
            KVN_LOAD(fromFile, dir + "/f.kvn");
            const std::vector<std::string> fileProblems = KVN_LOADPROBLEMS();
            KVN_SCENE fromMemory = LOADBYTES(bytes, (dir + "/f.kvn").c_str());
            FREEATEND freeMemory{fromMemory};
            EXPECT_EQ(KVN_LOADPROBLEMS(), fileProblems);
            EXPECT_EQ(bytes == plain, !fileProblems.empty()); // the junk is reported
            EXPECT_EQ(SAVEBYTES(fromMemory), SAVEBYTES(fromFile));
            EXPECT_EQ(packed, SAVEBYTES(fromFile));
        }
    }
}

// A large packed array damaged in its middle is reported and taken back, from a file and from
// memory alike: a good table after it is taken with no further line, and a second good table
// replaces the first with one line.
TEST(SceneLoader, ADamagedLargeArrayIsReportedAndTakenBack) {
    KVN_TEST_START();
    const std::string dir = TEMPDIR();
    const std::string intact = SAVEANDFREE(bigScene());
    const std::vector<TCHUNK> chunks = PARSECHUNKS(intact);
    const int at = FINDCHUNK(chunks, 52);
    ASSERT_GE(at, 0);
    TCHUNK damaged = chunks[size_t(at)];
    for (size_t i = damaged.PAYLOAD.size() / 2; i < damaged.PAYLOAD.size() / 2 + 64; i++)
        damaged.PAYLOAD[i] = char(damaged.PAYLOAD[i] ^ 0x5a);
    const std::string damage =
        "chunk 52 at byte " + std::to_string(intact.find(ENCODECHUNK(chunks[size_t(at)]))) +
        ": packed payload of " + std::to_string(damaged.PACKED) + " bytes is damaged";
    std::vector<TCHUNK> broken = chunks, mended = chunks, twice = chunks;
    broken[size_t(at)] = damaged;
    mended[size_t(at)] = damaged;
    mended.insert(mended.begin() + at + 1, chunks[size_t(at)]); // the good table after it
    twice.insert(twice.begin() + at + 1, chunks[size_t(at)]);
    struct Case {
        const char* name;
        std::string bytes;
        const char* problem; // the load's first problem
        bool whole;          // the scene comes out as it was saved, with no other problem
    } cases[] = {{"broken", ENCODECHUNKS(broken), "", false},
                 {"mended", ENCODECHUNKS(mended), "", true},
                 {"twice", ENCODECHUNKS(twice), "the later chunk replaces it", true}};
    for (Case& c : cases) {
        if (!*c.problem) c.problem = damage.c_str();
        ASSERT_TRUE(WRITEFILE(dir + "/" + c.name + ".kvn", c.bytes));
    }
    for (bool file : {false, true})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (file ? " from a file" : " from memory"));
            KVN_SCENE s{};
            if (file)
                KVN_LOAD(s, dir + "/" + c.name + ".kvn");
            else
                s = LOADBYTES(c.bytes, c.name);
            FREEATEND freeS{s};
            const std::vector<std::string> problems = KVN_LOADPROBLEMS();
            ASSERT_FALSE(problems.empty());
            EXPECT_NE(std::string::npos, problems[0].find(c.problem)) << problems[0];
            EXPECT_EQ(c.whole, problems.size() == 1) << problems.back();
            EXPECT_EQ(!c.whole, s.OBJ[0].BROKEN != 0);
            EXPECT_EQ(!c.whole, s.OBJ[0].FACE == nullptr);
            if (c.whole) {
                EXPECT_EQ(intact, SAVEBYTES(s));
            }
        }
}

// A name that is no regular file: a directory reports an absurd size, a pipe none at all.
TEST(SceneLoader, ReadsWhatIsNoRegularFile) {
    KVN_TEST_START();
    const std::string dir = TEMPDIR();
    KVN_SCENE d{};
    FREEATEND freeD{d};
    LogCapture log;
    KVN_LOAD(d, dir);
    EXPECT_TRUE(log.contains("read error after 0 bytes")) << log.text();
    EXPECT_EQ(0, d.OBJECTS);

    const std::string fifo = dir + "/pipe.kvn";
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    const std::string bytes = SAVEANDFREE(SMALLSCENE());
    signal(SIGPIPE, SIG_IGN);
    std::thread writer([&] {
        FILE* f = fopen(fifo.c_str(), "wb");
        if (!f) return;
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
    });
    KVN_SCENE p{};
    FREEATEND freeP{p};
    KVN_LOAD(p, fifo);
    writer.join();
    EXPECT_EQ(1, p.OBJECTS);
    EXPECT_TRUE(KVN_LOADPROBLEMS().empty());
}

TEST(SceneLoader, LoadsThroughThePathResolver) {
    KVN_SCENE s = SMALLSCENE();
    FREEATEND freeS{s};
    std::string dir = TEMPDIR();
    ASSERT_TRUE(KVN_SAVE(s, dir + "/Scene.KVN"));
    KVN_SCENE t{};
    FREEATEND freeT{t};
    std::string windowsName = dir + "\\scene.kvn";
    KVN_LOAD(t, windowsName);
    EXPECT_EQ(1, t.OBJECTS);
    EXPECT_TRUE(KVN_LOADPROBLEMS().empty());
}

namespace {

std::vector<std::string> filesIn(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

TEST(SceneWriter, FailedSaveLeavesTheOldFile) {
    KVN_SCENE s = SMALLSCENE();
    FREEATEND freeS{s};
    const std::string dir = TEMPDIR();
    const std::string path = dir + "/keep.kvn";
    ASSERT_TRUE(WRITEFILE(path, "old contents"));
    LogCapture log;

    // A scene whose counts call for an array it does not have is refused before anything is
    // written.
    KVN_SCENE bad = SMALLSCENE();
    FREEATEND freeBad{bad};
    KVN_VECTOR* vertices = bad.OBJ[0].VERTEX;
    bad.OBJ[0].VERTEX = nullptr;
    EXPECT_FALSE(KVN_SAVE(bad, path));
    bad.OBJ[0].VERTEX = vertices;
    EXPECT_TRUE(log.contains("KVN_SAVE: " + path +
                             ": object 0 (tri) has no array for its vertex "
                             "vectors; the old file is left as it was"))
        << log.text();
    EXPECT_EQ("old contents", READFILE(path));

    // A write that fails half-way (the file size limit stands in for a full disk).
    struct rlimit old;
    getrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 100;
    ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &small));
    log.clear();
    const bool saved = KVN_SAVE(s, path);
    setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_FALSE(saved);
    EXPECT_TRUE(log.contains("write failed after 100 bytes")) << log.text();
    EXPECT_EQ("old contents", READFILE(path));
    EXPECT_EQ(std::vector<std::string>{"keep.kvn"}, filesIn(dir));

    // The target is a folder: nothing is renamed over it and no temporary file is left.
    std::filesystem::create_directory(dir + "/folder.kvn");
    log.clear();
    EXPECT_FALSE(KVN_SAVE(s, dir + "/folder.kvn"));
    EXPECT_TRUE(log.contains("cannot rename the temporary file over it")) << log.text();
    EXPECT_TRUE(std::filesystem::is_directory(dir + "/folder.kvn"));
    EXPECT_EQ((std::vector<std::string>{"folder.kvn", "keep.kvn"}), filesIn(dir));

    // No folder to write into.
    log.clear();
    EXPECT_FALSE(KVN_SAVE(s, dir + "/missing/scene.kvn"));
    EXPECT_TRUE(log.contains("cannot create a temporary file beside it")) << log.text();

    // A successful save replaces the file and keeps its permissions.
    chmod(path.c_str(), 0640);
    EXPECT_TRUE(KVN_SAVE(s, path));
    struct stat st;
    ASSERT_EQ(0, stat(path.c_str(), &st));
    EXPECT_EQ(0640u, st.st_mode & 0777);
    EXPECT_EQ(SAVEBYTES(s), READFILE(path));
}

TEST(SceneWriter, DamagedObjectIsStoredWithoutGeometry) {
    KVN_SCENE s = SMALLSCENE();
    FREEATEND freeS{s};
    std::vector<TCHUNK> c = PARSECHUNKS(SAVEBYTES(s));
    c[size_t(FINDCHUNK(c, 34))].PAYLOAD = I32(50); // VERTICES beyond its array
    KVN_SCENE t = LOADBYTES(ENCODECHUNKS(c));
    FREEATEND freeT{t};
    ASSERT_EQ(1, t.OBJ[0].BROKEN);
    LogCapture log;
    KVN_SCENE u = LOADBYTES(SAVEBYTES(t));
    FREEATEND freeU{u};
    EXPECT_TRUE(log.contains("object 0 (tri) is damaged; stored without geometry")) << log.text();
    EXPECT_TRUE(KVN_LOADPROBLEMS().empty());
    EXPECT_TRUE(KVN_OBJECTUSABLE(u, 0));
    EXPECT_EQ("tri", u.OBJ[0].NAME.str());
    EXPECT_EQ(1, u.OBJ[0].VISIBLE);
    EXPECT_EQ(0, u.OBJ[0].VERTICES);
    EXPECT_EQ(0, u.OBJ[0].FACES);
}
