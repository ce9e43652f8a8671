// Text dumps of a scene's geometry and the release of a loaded scene.
#include "Korvane/kvn_dump.h"
#include "Korvane/kvn_io.h"
#include "Modules/gl.h"
#include "scene/scene_fixture.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(Dump, VertexAndTriangleFiles) {
    KVN_TEST_START();
    std::vector<KVN_MATERIAL> mats(1);
    std::vector<KVN_OBJECT> objs(3);
    // These values check the four-decimal output: 0.00006 prints as 0.0001, -0.00004 keeps its
    // sign as -0.0000, and 1e6 prints in full.
    std::vector<KVN_VECTOR> verts = {{1, -2.5f, 0}, {0.00006f, 1e6f, -0.00004f}, {3, 4, 5}};
    std::vector<KVN_FACE> faces = {{0, 1, 2}, {2, 1, 0}};
    objs[0].NAME = "first";
    objs[0].VERTICES = 3;
    objs[0].VERTEX = verts.data();
    objs[0].FACES = 2;
    objs[0].FACE = faces.data();
    objs[1].NAME = "empty"; // no vertices: still its name and blank lines
    objs[2].NAME = "broken";
    objs[2].BROKEN = 1;
    objs[2].VERTICES = 1000000; // must not be read
    objs[2].FACES = 1000000;
    KVN_SCENE scene{};
    scene.MATERIAL = mats.data();
    scene.MATERIALS = 1;
    scene.OBJ = objs.data();
    scene.OBJECTS = 3;
    LogCapture log;
    std::string base = TEMPDIR() + "/geo";
    // Each object becomes a block in both files: its name, a line holding one space, then one
    // "index x y z" or "index a b c" row per vertex or face, all ending in CRLF. The broken object
    // gets only its name and blank line, plus a log entry naming its index.
    ASSERT_TRUE(KVN_DUMP(scene, base));
    EXPECT_EQ(READFILE(base + "v"), "first\r\n \r\n0 1.0000 -2.5000 0.0000\r\n"
                                    "1 0.0001 1000000.0000 -0.0000\r\n2 3.0000 4.0000 5.0000\r\n"
                                    "empty\r\n \r\nbroken\r\n \r\n");
    EXPECT_EQ(READFILE(base + "f"),
              "first\r\n \r\n0 0 1 2\r\n1 2 1 0\r\nempty\r\n \r\nbroken\r\n \r\n");
    EXPECT_TRUE(log.contains("KVN_DUMP: object 2 (broken) failed the load checks")) << log.text();
}

TEST(Dump, SceneWithoutObjectsAndUnwritablePath) {
    KVN_TEST_START();
    KVN_SCENE scene{};
    std::string base = TEMPDIR() + "/none";
    // With no objects both files are created empty and the call succeeds. A base path inside a
    // folder that does not exist makes KVN_DUMP return false and log.
    ASSERT_TRUE(KVN_DUMP(scene, base));
    EXPECT_EQ(READFILE(base + "v"), "");
    EXPECT_EQ(READFILE(base + "f"), "");
    LogCapture log;
    EXPECT_FALSE(KVN_DUMP(scene, TEMPDIR() + "/missing/folder/x"));
    EXPECT_TRUE(log.contains("cannot be created")) << log.text();
}

int64_t liveBlocks() {
    int64_t bytes = 0;
    // Only the block count returned by SYS_MemCount is used, and the byte total written through
    // the pointer is discarded.
    return SYS_MemCount("", &bytes);
}

template <class T> T* readArray(int n, const char* label) {
    // Arrays that a load reads come from SYS_MemGet with their own label. Computed arrays come
    // from MEM_MEMGET under " derived", so the release has to give back blocks from both
    // allocators.
    return static_cast<T*>(SYS_MemGet(uint32_t(sizeof(T) * size_t(n)), label));
}

template <class T> T* derivedArray(int n) {
    return static_cast<T*>(MEM_MEMGET(int32_t(sizeof(T) * size_t(n)), " derived"));
}

// A scene whose every array comes from the allocators, as a load leaves it.
void fillScene(KVN_SCENE& s, uint8_t minor) {
    // The scene is reset first, so every pointer not set below is null and every count is zero.
    s = KVN_SCENE{};
    s.MAJORVERSION = 1;
    s.MINORVERSION = minor;
    s.MATERIALS = 2;
    s.MATERIAL = readArray<KVN_MATERIAL>(2, "t materials");
    s.OBJECTS = 2;
    s.OBJ = readArray<KVN_OBJECT>(2, "t objects");
    s.CAMPOSKEYS = 2;
    s.CAMPOSITION = readArray<KVN_KEYVECTOR>(2, "t camera positions");
    s.CAMTARGETKEYS = 1;
    s.CAMTARGET = readArray<KVN_KEYVECTOR>(1, "t camera target positions");
    s.CAMPOSEASE = derivedArray<KVN_VECTOR>(2);
    s.CAMTARGETEASE = derivedArray<KVN_VECTOR>(1);
    // Only light 3 gets a position track, so the release also walks lights that have none.
    s.LIGHT[3].POSKEYS = 2;
    s.LIGHT[3].POSITION = readArray<KVN_KEYVECTOR>(2, "t light positions");
    s.VOLUMEARRAY = derivedArray<KVN_VECTOR>(24);
    s.VOLUMEARRAYINDEX = derivedArray<KVN_FACE>(12);
    for (int i = 0; i < 2; i++) {
        KVN_OBJECT& o = s.OBJ[i];
        o.VERTICES = 3;
        o.FACES = 1;
        o.STRIPLENGTH = 3;
        o.STRIP = readArray<uint16_t>(3, "t strip");
        o.VERTEX = readArray<KVN_VECTOR>(3, "t vertices");
        o.FACE = readArray<KVN_FACE>(1, "t faces");
        o.ORIG_FACE = readArray<KVN_FACE>(1, "t orig faces");
        o.FACECENTER = derivedArray<KVN_VECTOR>(1);
        o.PLANE = derivedArray<KVN_PLANE>(1);
        o.LIGHTVISIBLE = derivedArray<uint8_t>(17);
        o.CONTOUR = derivedArray<uint8_t>(19);
        // Before minor version 2 the neighbour array comes from the derived allocator, and from 2
        // on it comes from the read allocator. Running the test with minor 1 and minor 2 covers
        // both origins.
        o.NEIGHBOUR =
            minor < 2 ? derivedArray<KVN_FACE>(1) : readArray<KVN_FACE>(1, "t neighbours");
        o.FACENORMAL = derivedArray<KVN_VECTOR>(1);
        // Only object 0 gets colours, texture coordinates, normals and key tracks, so the release
        // meets objects both with and without these optional arrays.
        if (i == 0) {
            o.COLOR = o.TEXTURE = o.NORMALS = 1;
            o.CVERTEX = readArray<KVN_RGB>(3, "t colours");
            o.TEXCOORD = readArray<KVN_TEXTCOORD>(3, "t uv");
            o.VERTEXNORMAL = readArray<KVN_VECTOR>(3, "t normals");
            o.POSKEYS = o.ROTKEYS = o.SCALEKEYS = 1;
            o.POSITION = readArray<KVN_KEYVECTOR>(1, "t positions");
            o.ROTATE = readArray<KVN_KEYQUAT>(1, "t rotations");
            o.SCALE = readArray<KVN_KEYVECTOR>(1, "t scales");
        }
    }
}

TEST(Free, GivesBackEveryArray) {
    KVN_TEST_START();
    for (uint8_t minor : {uint8_t(1), uint8_t(2)}) {
        SCOPED_TRACE(int(minor));
        const int64_t before = liveBlocks();
        KVN_SCENE s;
        fillScene(s, minor);
        // This check confirms that the fill really allocated blocks, so the equality after
        // KVN_FREE is meaningful.
        EXPECT_GT(liveBlocks(), before);
        LogCapture log;
        KVN_FREE(s);
        EXPECT_EQ(liveBlocks(), before);
        // No complaint from the allocator about an unknown or doubly freed block.
        EXPECT_EQ(log.text(), "");
        // Besides giving the blocks back, KVN_FREE nulls the pointers and zeroes the counts, which
        // is what lets the second call below do nothing.
        EXPECT_EQ(s.OBJ, nullptr);
        EXPECT_EQ(s.MATERIAL, nullptr);
        EXPECT_EQ(s.CAMPOSEASE, nullptr);
        EXPECT_EQ(s.LIGHT[3].POSITION, nullptr);
        EXPECT_EQ(s.OBJECTS, 0);
        EXPECT_EQ(s.CAMPOSKEYS, 0);
        KVN_FREE(s); // a second release finds nothing to give back
        EXPECT_EQ(liveBlocks(), before);
    }
}

TEST(Free, DeletesBufferObjects) {
    KVN_GL_START();
    KVN_SCENE s;
    fillScene(s, 2);
    std::vector<GLuint> names;
    for (int i = 0; i < 2; i++) {
        KVN_OBJECT& o = s.OBJ[i];
        // Each object gets four buffer names, eight in all, and each is stored in the object's
        // buffer fields as KVN_FREE will find them.
        for (int32_t* vbo : {&o.VERTEXVBO, &o.FACEVBO, &o.NORMALVBO, &o.UVWVBO}) {
            GLuint n = 0;
            glGenBuffersARB(1, &n);
            glBindBufferARB(GL_ARRAY_BUFFER_ARB, n); // a name becomes a buffer when bound
            *vbo = int32_t(n);
            names.push_back(n);
        }
    }
    // The binding is reset to 0, so none of the names is still bound when they are checked and
    // freed.
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
    for (GLuint n : names)
        ASSERT_TRUE(glIsBufferARB(n));
    KVN_FREE(s);
    for (GLuint n : names)
        EXPECT_FALSE(glIsBufferARB(n)) << n;
}

// Whatever the loader made from a file (whole, an old version, cut short anywhere) goes back.
TEST(Free, AfterLoadNothingIsLeft) {
    KVN_GL_START();
    KVN_SCENE full = FULLSCENE();
    const std::string whole = SAVEBYTES(full);
    ASSERT_FALSE(whole.empty());
    std::vector<TCHUNK> chunks = PARSECHUNKS(whole);
    int minor = FINDCHUNK(chunks, 2);
    ASSERT_GE(minor, 0);
    // The chunk's payload becomes the single byte 1, and the re-encoded bytes form the file
    // labelled version 1.1.
    chunks[size_t(minor)].PAYLOAD = std::string(1, char(1));
    const std::string old = ENCODECHUNKS(chunks);

    std::vector<std::pair<std::string, std::string>> files = {{"whole", whole},
                                                              {"version 1.1", old}};
    // Cuts start at byte 20 and step by a 23rd of the size. For example, a 2300-byte file is cut
    // at 20, 120, … 2220, which gives 23 truncated files.
    for (size_t cut = 20; cut < whole.size(); cut += whole.size() / 23)
        files.push_back({"cut at " + std::to_string(cut), whole.substr(0, cut)});
    for (const auto& [what, bytes] : files) {
        SCOPED_TRACE(what);
        const int64_t before = liveBlocks();
        KVN_SCENE s = LOADBYTES(bytes);
        std::vector<GLuint> names;
        // A cut load may leave OBJ null. Only non-zero buffer fields are collected, since those
        // are the names the load created.
        for (int32_t i = 0; s.OBJ && i < s.OBJECTS; i++)
            for (int32_t n :
                 {s.OBJ[i].VERTEXVBO, s.OBJ[i].FACEVBO, s.OBJ[i].NORMALVBO, s.OBJ[i].UVWVBO})
                if (n) names.push_back(GLuint(n));
        // Only the whole file is certain to load every object, with all four buffers per object.
        if (what == "whole") {
            EXPECT_EQ(s.OBJECTS, full.OBJECTS);
            EXPECT_EQ(names.size(), size_t(4 * full.OBJECTS));
        }
        LogCapture log;
        KVN_FREE(s);
        // After the release, the block count is back to its starting value, the allocator has
        // logged nothing, and every collected buffer name is gone.
        EXPECT_EQ(liveBlocks(), before);
        EXPECT_EQ(log.text(), "");
        for (GLuint n : names)
            EXPECT_FALSE(glIsBufferARB(n)) << n;
    }
    // The source scene was never loaded through the counted path, so it is released separately at
    // the end.
    KVN_FREE(full);
}

} // namespace
