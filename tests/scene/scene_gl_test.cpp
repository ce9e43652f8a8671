// Scene loader with a GL context: the static buffer objects of every object.
#include "scene_fixture.h"
#include "support/test_support.h"

#include "Modules/gl.h"

#include <gtest/gtest.h>

namespace {

GLint bufferSize(GLenum target, int32_t name) {
    // Leaves the buffer bound to target, so any binding checks must come before calls to this.
    glBindBufferARB(target, GLuint(name));
    // Stays -1 if the query writes nothing.
    GLint size = -1;
    glGetBufferParameterivARB(target, GL_BUFFER_SIZE_ARB, &size);
    return size;
}

} // namespace

TEST(SceneBuffers, EachObjectGetsItsBuffersWithItsData) {
    KVN_GL_START();
    KVN_SCENE s = FULLSCENE();
    FREEATEND freeS{s};
    // Object 2 keeps its coordinates, so only its material decides that its coordinate buffer
    // stays empty.
    s.MATERIAL[2].TEXTURED = 0; // object 2 has coordinates but its material no texture
    const std::string path = TEMPDIR() + "/gl.kvn";
    ASSERT_TRUE(KVN_SAVE(s, path));
    KVN_SCENE t{};
    FREEATEND freeT{t};
    KVN_LOAD(t, path);
    ASSERT_EQ(3, t.OBJECTS);

    // The last object's buffers stay bound.
    GLint bound = 0;
    // Read before any bufferSize call, since that call rebinds both targets.
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING_ARB, &bound);
    EXPECT_EQ(t.OBJ[2].UVWVBO, bound);
    glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING_ARB, &bound);
    EXPECT_EQ(t.OBJ[2].FACEVBO, bound);

    for (int i = 0; i < 3; i++) {
        const KVN_OBJECT& o = t.OBJ[i];
        // All four buffers are made for every object, even when one holds nothing.
        for (int32_t b : {o.VERTEXVBO, o.FACEVBO, o.NORMALVBO, o.UVWVBO}) {
            EXPECT_NE(0, b) << i;
            EXPECT_TRUE(glIsBufferARB(GLuint(b))) << i;
        }
        // 12 bytes per vertex and per triangle; object 0 has 4 * 12 = 48 vertex bytes and 2 * 12 =
        // 24 face bytes.
        EXPECT_EQ(o.VERTICES * 12, bufferSize(GL_ARRAY_BUFFER_ARB, o.VERTEXVBO)) << i;
        EXPECT_EQ(o.FACES * 12, bufferSize(GL_ELEMENT_ARRAY_BUFFER_ARB, o.FACEVBO)) << i;
    }
    EXPECT_EQ(4 * 12, bufferSize(GL_ARRAY_BUFFER_ARB, t.OBJ[0].NORMALVBO));
    EXPECT_EQ(0, bufferSize(GL_ARRAY_BUFFER_ARB, t.OBJ[1].NORMALVBO)); // no normals
    // 8 bytes per coordinate pair: 4 * 8 = 32 for object 0.
    EXPECT_EQ(4 * 8, bufferSize(GL_ARRAY_BUFFER_ARB, t.OBJ[0].UVWVBO));
    EXPECT_EQ(0, bufferSize(GL_ARRAY_BUFFER_ARB, t.OBJ[1].UVWVBO)); // no coordinates
    EXPECT_EQ(0, bufferSize(GL_ARRAY_BUFFER_ARB, t.OBJ[2].UVWVBO)); // material untextured

    // The buffers hold the arrays themselves.
    KVN_VECTOR v[4];
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, GLuint(t.OBJ[0].VERTEXVBO));
    glGetBufferSubDataARB(GL_ARRAY_BUFFER_ARB, 0, sizeof v, v);
    EXPECT_EQ(0, memcmp(v, t.OBJ[0].VERTEX, sizeof v));
    KVN_FACE f[2];
    glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, GLuint(t.OBJ[0].FACEVBO));
    glGetBufferSubDataARB(GL_ELEMENT_ARRAY_BUFFER_ARB, 0, sizeof f, f);
    EXPECT_EQ(0, memcmp(f, t.OBJ[0].FACE, sizeof f));
    KVN_TEXTCOORD uv[4];
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, GLuint(t.OBJ[0].UVWVBO));
    glGetBufferSubDataARB(GL_ARRAY_BUFFER_ARB, 0, sizeof uv, uv);
    EXPECT_EQ(0, memcmp(uv, t.OBJ[0].TEXCOORD, sizeof uv));
    EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError());
}

TEST(SceneBuffers, UndrawableObjectsGetNone) {
    KVN_GL_START();
    KVN_SCENE s = SMALLSCENE();
    FREEATEND freeS{s};
    std::vector<TCHUNK> c = PARSECHUNKS(SAVEBYTES(s));
    // Replaces the triangle table (chunk 52, type 9) with one triangle whose corner 2 is 9,
    // outside the three vertices. The load marks the object broken and gives it no buffers.
    c[size_t(FINDCHUNK(c, 52))] = PLAINCHUNK(9, 52, 1, 0, I32(0) + I32(1) + I32(9));
    KVN_SCENE t = LOADBYTES(ENCODECHUNKS(c));
    FREEATEND freeT{t};
    EXPECT_EQ(1, t.OBJ[0].BROKEN);
    EXPECT_EQ(0, t.OBJ[0].VERTEXVBO);
    EXPECT_EQ(0, t.OBJ[0].FACEVBO);

    // A material index outside the table: buffers, but no coordinates read through it.
    s.OBJ[0].TEXTURE = 1;
    s.OBJ[0].TEXCOORD = SCENEARRAY<KVN_TEXTCOORD>({{0, 0}, {1, 0}, {0, 1}});
    // Index 7 is outside the one-material table, so the coordinate buffer is made but left empty.
    s.OBJ[0].MATERIAL = 7;
    KVN_SCENE u = LOADBYTES(SAVEBYTES(s));
    FREEATEND freeU{u};
    EXPECT_NE(0, u.OBJ[0].UVWVBO);
    EXPECT_EQ(0, bufferSize(GL_ARRAY_BUFFER_ARB, u.OBJ[0].UVWVBO));
}
