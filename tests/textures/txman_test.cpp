// Texture manager under a real GL context: sharing and counts, every upload path read back from
// the GL, the listing file, release and reload.
#include "Korvane/txman_local.h"
#include "Korvane/txman.h"
#include "Modules/gl.h"
#include "Modules/tl.h"
#include "support/test_support.h"
#include "tex_fixtures.h"

#include <gtest/gtest.h>

namespace {

class TexManager : public testing::Test {
  protected:
    void SetUp() override {
        KVN_GL_START();
        // Starting from an empty table lets the tests expect slot 0 for their first texture;
        // TearDown releases again so that no GL textures outlive a test.
        TXMAN_RELEASE_ALL();
        dir = TEMPDIR();
    }
    void TearDown() override { TXMAN_RELEASE_ALL(); }
    std::string write(const std::string& name, const std::string& bytes) {
        std::string path = dir + "/" + name;
        EXPECT_TRUE(WRITEFILE(path, bytes));
        return path;
    }
    // A 24-bit, uncompressed, top-first TGA of one colour, 4 x 4 unless a size is given.
    std::string solidTga(const std::string& name, Rgba c, int w = 4, int h = 4) {
        return write(name, TGA_BYTES(w, h, 24, std::vector<Rgba>(w * h, c), false, true));
    }
    std::string dir;
};

GLint levelParam(uint32_t texture, int level, GLenum pname) {
    // Leaves texture bound. texels depends on this, and any check of the current binding must come
    // before these helpers run.
    glBindTexture(GL_TEXTURE_2D, texture);
    // -1 survives if the query writes nothing, so a failed query does not pass for 0.
    GLint v = -1;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, pname, &v);
    return v;
}

GLint texParam(uint32_t texture, GLenum pname) {
    glBindTexture(GL_TEXTURE_2D, texture);
    GLint v = -1;
    glGetTexParameteriv(GL_TEXTURE_2D, pname, &v);
    return v;
}

// Width and height of every level that has an image.
std::vector<std::pair<int, int>> levelSizes(uint32_t texture) {
    std::vector<std::pair<int, int>> sizes;
    // Stops at the first level whose width is not positive; 16 bounds the search.
    for (int i = 0; i < 16; i++) {
        GLint w = levelParam(texture, i, GL_TEXTURE_WIDTH);
        if (w <= 0) break;
        sizes.emplace_back(w, levelParam(texture, i, GL_TEXTURE_HEIGHT));
    }
    return sizes;
}

std::vector<Rgba> texels(uint32_t texture, int level) {
    int w = levelParam(texture, level, GL_TEXTURE_WIDTH);
    int h = levelParam(texture, level, GL_TEXTURE_HEIGHT);
    std::vector<Rgba> px(static_cast<size_t>(w) * h);
    // Alignment 1 keeps the rows tight, so a 5-wide level is read without padding and fits the w *
    // h vector of 4-byte texels.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // Reads the texture levelParam bound above; RGB textures come back with alpha 255.
    glGetTexImage(GL_TEXTURE_2D, level, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    return px;
}

int slotOf(uint32_t texture) {
    // Freed slots keep their old TEXTURE value, so only slots that are not EMPTY count.
    for (int i = 0; i < TXMAN_SLOTS; i++)
        if (!TXMAN_TEXTURES[i].EMPTY && TXMAN_TEXTURES[i].TEXTURE == texture) return i;
    return -1;
}

} // namespace

TEST_F(TexManager, SameFileAndTypeIsSharedAndCounted) {
    std::string a = solidTga("a.tga", {255, 0, 0, 255});
    uint32_t t1 = TXMAN_LOAD(a, 3);
    ASSERT_NE(t1, 0u);
    // The same name and type return the same texture and raise its request count instead of taking
    // a second slot.
    EXPECT_EQ(TXMAN_LOAD(a, 3), t1);
    EXPECT_EQ(TXMAN_REQS(t1), 2);
    EXPECT_EQ(TXMAN_COUNT(), 1);
    // Unload lowers the count, and the texture is deleted only when the count reaches 0.
    TXMAN_UNLOAD(t1);
    EXPECT_TRUE(glIsTexture(t1));
    EXPECT_EQ(TXMAN_REQS(t1), 1);
    TXMAN_UNLOAD(t1);
    EXPECT_FALSE(glIsTexture(t1));
    EXPECT_TRUE(TXMAN_TEXTURES[0].EMPTY);
    EXPECT_EQ(TXMAN_COUNT(), 0);
    TXMAN_UNLOAD(t1); // no longer managed: nothing happens
    TXMAN_UNLOAD(123456);
    EXPECT_EQ(TXMAN_COUNT(), 0);
}

TEST_F(TexManager, TypesAndExactNamesMakeSeparateTextures) {
    std::string a = solidTga("a.tga", {255, 0, 0, 255});
    // The same file with another type gets a second texture in the next slot.
    uint32_t linearMip = TXMAN_LOAD(a, 3), linear = TXMAN_LOAD(a, 1);
    EXPECT_NE(linearMip, linear);
    EXPECT_EQ(slotOf(linearMip), 0);
    EXPECT_EQ(slotOf(linear), 1);
    // The resolver finds the file under either spelling; the manager still keeps two textures.
    std::string upper = dir + "/A.tga";
    // Names are compared as given, so A.tga becomes a third texture even though it reads the same
    // file.
    uint32_t other = TXMAN_LOAD(upper, 3);
    ASSERT_NE(other, 0u);
    EXPECT_NE(other, linearMip);
    EXPECT_EQ(TXMAN_COUNT(), 3);
    EXPECT_EQ(TXMAN_REQS(linearMip), 1);
}

TEST_F(TexManager, AFreedSlotIsReusedFirst) {
    std::string a = solidTga("a.tga", {255, 0, 0, 255}), b = solidTga("b.tga", {0, 255, 0, 255});
    uint32_t ta = TXMAN_LOAD(a, 1);
    uint32_t tb = TXMAN_LOAD(b, 1);
    EXPECT_EQ(slotOf(tb), 1);
    TXMAN_UNLOAD(ta);
    // A freed slot keeps its old values until reused.
    EXPECT_EQ(TXMAN_TEXTURES[0].NAME.str(), a);
    EXPECT_FALSE(TXMAN_TEXTURES[0].UPLOADED);
    std::string c = solidTga("c.tga", {0, 0, 255, 255});
    uint32_t tc = TXMAN_LOAD(c, 1);
    // The next load takes the lowest free slot, 0, not slot 2.
    EXPECT_EQ(slotOf(tc), 0);
    EXPECT_EQ(TXMAN_TEXTURES[0].NAME.str(), c);
}

TEST_F(TexManager, TypeOutsideTheTableTakesASlotWithoutImage) {
    std::string a = solidTga("a.tga", {255, 0, 0, 255});
    // Type 5 gets a texture marked uploaded but with no image at level 0, so its width reads 0.
    uint32_t t = TXMAN_LOAD(a, 5);
    ASSERT_NE(t, 0u);
    EXPECT_TRUE(TXMAN_TEXTURES[0].UPLOADED);
    EXPECT_EQ(levelParam(t, 0, GL_TEXTURE_WIDTH), 0);
    // GL's initial filters, not the manager's.
    EXPECT_EQ(texParam(t, GL_TEXTURE_MIN_FILTER), GL_NEAREST_MIPMAP_LINEAR);
    EXPECT_EQ(texParam(t, GL_TEXTURE_MAG_FILTER), GL_LINEAR);
    EXPECT_EQ(TXMAN_LOAD(a, 5), t);
}

TEST_F(TexManager, AnImageThatDoesNotLoadLeavesTheSlotFree) {
    LogCapture log;
    std::string missing = dir + "/missing.tga";
    EXPECT_EQ(TXMAN_LOAD(missing, 3), 0u);
    EXPECT_TRUE(log.contains("Error occoured ! Texture Loader Error. ( " + missing + " )\n"));
    EXPECT_TRUE(TXMAN_TEXTURES[0].EMPTY);
    EXPECT_EQ(TXMAN_COUNT(), 0);
    // The failed load left slot 0 free for the next one.
    EXPECT_EQ(slotOf(TXMAN_LOAD(solidTga("a.tga", {1, 2, 3, 255}), 3)), 0);
}

TEST_F(TexManager, AFullTableRefusesWithALogLine) {
    std::string a = solidTga("a.tga", {255, 0, 0, 255});
    // Types outside 0..3 upload nothing: a cheap way to fill every slot.
    for (int i = 0; i < TXMAN_SLOTS; i++)
        ASSERT_NE(TXMAN_LOAD(a, 100 + i), 0u) << i;
    EXPECT_EQ(TXMAN_COUNT(), TXMAN_SLOTS);
    LogCapture log;
    EXPECT_EQ(TXMAN_LOAD(a, 3), 0u);
    EXPECT_TRUE(
        log.contains("TXMAN_LOAD: all 1001 texture slots are in use, " + a + " not loaded\n"));
    // Sharing still works on a full table.
    EXPECT_EQ(TXMAN_LOAD(a, 100), TXMAN_TEXTURES[0].TEXTURE);
}

TEST_F(TexManager, SingleLevelImagesFollowTheFilterType) {
    std::vector<Rgba> px = PATTERN(5, 3); // odd RGB width: rows must not be read as padded
    std::string a = write("p.tga", TGA_BYTES(5, 3, 24, px, false, true));
    struct Case {
        int type;
        GLint mag, min;
        size_t levels;
    } cases[] = {{0, GL_NEAREST, GL_NEAREST, 1},
                 {1, GL_LINEAR, GL_LINEAR, 1},
                 {2, GL_NEAREST, GL_NEAREST_MIPMAP_NEAREST, 3},
                 {3, GL_LINEAR, GL_LINEAR_MIPMAP_LINEAR, 3}};
    // Types 0 and 1 upload level 0 alone with nearest or linear filters; types 2 and 3 build a
    // chain with the matching mipmap min filter.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        uint32_t t = TXMAN_LOAD(a, c.type);
        ASSERT_NE(t, 0u);
        GLint bound = 0;
        // The binding is checked before texParam, which rebinds.
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        EXPECT_EQ(static_cast<uint32_t>(bound), t);
        EXPECT_EQ(texParam(t, GL_TEXTURE_MAG_FILTER), c.mag);
        EXPECT_EQ(texParam(t, GL_TEXTURE_MIN_FILTER), c.min);
        auto sizes = levelSizes(t);
        ASSERT_EQ(sizes.size(), c.levels);
        if (c.levels == 1) {
            EXPECT_EQ(sizes[0], std::make_pair(5, 3));
            std::vector<Rgba> got = texels(t, 0);
            for (size_t i = 0; i < px.size(); i++) {
                EXPECT_EQ(got[i].r, px[i].r) << i;
                EXPECT_EQ(got[i].g, px[i].g) << i;
                EXPECT_EQ(got[i].b, px[i].b) << i;
                EXPECT_EQ(got[i].a, 255) << i;
            }
        } else {
            // gluBuild2DMipmaps scales to the nearest powers of two first: 4 x 4.
            EXPECT_EQ(sizes, (std::vector<std::pair<int, int>>{{4, 4}, {2, 2}, {1, 1}}));
        }
        // 24 follows the 24-bit source; a texture the manager does not hold gives 0.
        EXPECT_EQ(TXMAN_DATATYPE(t), 24);
    }
    EXPECT_EQ(TXMAN_DATATYPE(987654), 0);

    // The generated chain of a 4 x 2 image averages down to one texel.
    std::vector<Rgba> four = {{200, 0, 0, 255},     {0, 200, 0, 255},    {0, 0, 200, 255},
                              {200, 200, 200, 255}, {200, 0, 0, 255},    {0, 200, 0, 255},
                              {0, 0, 200, 255},     {200, 200, 200, 255}};
    // 4 x 2 needs no rescale, so the chain is 4 x 2, 2 x 1, 1 x 1. Each channel is 200 in half of
    // the eight texels, so the last level holds about 100.
    uint32_t t = TXMAN_LOAD(write("four.tga", TGA_BYTES(4, 2, 24, four, false, true)), 3);
    EXPECT_EQ(levelSizes(t), (std::vector<std::pair<int, int>>{{4, 2}, {2, 1}, {1, 1}}));
    Rgba mean = texels(t, 2)[0];
    EXPECT_NEAR(mean.r, 100, 2);
    EXPECT_NEAR(mean.g, 100, 2);
    EXPECT_NEAR(mean.b, 100, 2);
}

TEST_F(TexManager, CarriedLevelsAreUploadedWhateverTheType) {
    std::string a = write("l.dds", DDS_RGB_BYTES(8, 4, 32, 4));
    // Levels carried by the file are uploaded as they are for type 1 as for type 3, and the max
    // level is the last index, 3.
    for (int type : {1, 3}) {
        SCOPED_TRACE(type);
        uint32_t t = TXMAN_LOAD(a, type);
        ASSERT_NE(t, 0u);
        auto sizes = levelSizes(t);
        std::vector<std::pair<int, int>> want = {{8, 4}, {4, 2}, {2, 1}, {1, 1}};
        EXPECT_EQ(sizes, want);
        EXPECT_EQ(texParam(t, GL_TEXTURE_MAX_LEVEL), 3);
        EXPECT_EQ(TXMAN_DATATYPE(t), 32);
        for (int i = 0; i < 4; i++) {
            std::vector<Rgba> want = LEVEL_PATTERN(sizes[i].first, sizes[i].second, i);
            EXPECT_EQ(texels(t, i), want) << "level " << i;
        }
    }
}

TEST_F(TexManager, CompressedLevelsKeepTheirSizes) {
    // ASSERT, so a GL without S3TC stops here instead of failing every check below.
    ASSERT_TRUE(GLHAVEDXT1 && GLHAVEDXT5) << "the test GL has S3TC";
    struct Case {
        const char* fourcc;
        GLint format;
    } cases[] = {{"DXT1", GL_COMPRESSED_RGB_S3TC_DXT1_EXT},
                 {"DXT5", GL_COMPRESSED_RGBA_S3TC_DXT5_EXT}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fourcc);
        uint32_t t = TXMAN_LOAD(
            write(std::string(c.fourcc) + ".dds", DDS_DXT_BYTES(256, 64, c.fourcc, 9, 9)), 0);
        ASSERT_NE(t, 0u);
        std::vector<std::pair<int, int>> want = {{256, 64}, {128, 32}, {64, 16}, {32, 8}, {16, 4},
                                                 {8, 2},    {4, 1},    {2, 1},   {1, 1}};
        EXPECT_EQ(levelSizes(t), want);
        EXPECT_EQ(texParam(t, GL_TEXTURE_MAX_LEVEL), 8);
        EXPECT_EQ(levelParam(t, 0, GL_TEXTURE_INTERNAL_FORMAT), c.format);
        // Level 0 keeps its block size: 1024 blocks of 8 bytes for DXT1 or 16 for DXT5.
        EXPECT_EQ(levelParam(t, 0, GL_TEXTURE_COMPRESSED_IMAGE_SIZE),
                  DXT_LEVEL_BYTES(256, 64, c.fourcc));
        // Each level is one colour exact in 5:6:5 with full alpha, so decoding returns LEVEL_COLOR
        // unchanged; level 8 shows LEVEL_COLOR(1).
        for (int i : {0, 4, 8}) {
            Rgba want = LEVEL_COLOR(i);
            EXPECT_EQ(texels(t, i)[0], want) << "level " << i;
        }
    }
}

TEST_F(TexManager, ListingFile) {
    std::string list = dir + "/list.txt";
    TXMAN_INFO(list);
    // An empty table writes only the title and a line holding one space, with CRLF line ends.
    EXPECT_EQ(READFILE(list), "Quellorin texture management system\r\n \r\n");
    std::string a = solidTga("wood.tga", {9, 9, 9, 255});
    uint32_t t1 = TXMAN_LOAD(a, 3);
    TXMAN_LOAD(a, 3);
    uint32_t t2 = TXMAN_LOAD(a, 0);
    TXMAN_INFO(list);
    // One line per used slot in slot order, giving name, GL name, upload flag, type and request
    // count.
    EXPECT_EQ(READFILE(list),
              "Quellorin texture management system\r\n \r\n" + a +
                  " OpenGL ref.:" + std::to_string(t1) + " uploaded:TRUE type:3 reqs.:2\r\n" + a +
                  " OpenGL ref.:" + std::to_string(t2) + " uploaded:TRUE type:0 reqs.:1\r\n");
    TXMAN_INFO(dir + "/no/such/dir/list.txt"); // silently skipped
}

TEST_F(TexManager, ReleaseEmptiesAndReloadKeepsNames) {
    std::string a = solidTga("a.tga", {255, 0, 0, 255});
    std::string b =
        write("b.tga", TGA_BYTES(2, 2, 32, std::vector<Rgba>(4, {0, 0, 255, 128}), true, true));
    uint32_t ta = TXMAN_LOAD(a, 1);
    TXMAN_LOAD(a, 1);
    uint32_t tb = TXMAN_LOAD(b, 3);
    // New pictures in the files, then everything from the files again.
    solidTga("a.tga", {0, 255, 0, 255}, 2, 2);
    // Reload must reread each used slot's file into the same texture and slot, keeping the request
    // counts and filters.
    TXMAN_RELOAD_ALL();
    EXPECT_EQ(TXMAN_TEXTURES[0].TEXTURE, ta);
    EXPECT_EQ(TXMAN_TEXTURES[1].TEXTURE, tb);
    EXPECT_EQ(TXMAN_REQS(ta), 2);
    EXPECT_EQ(levelSizes(ta), (std::vector<std::pair<int, int>>{{2, 2}}));
    EXPECT_EQ(texels(ta, 0)[0], (Rgba{0, 255, 0, 255}));
    EXPECT_EQ(texParam(ta, GL_TEXTURE_MIN_FILTER), GL_LINEAR);
    // b is a single colour, so its generated level 1 keeps (0, 0, 255, 128) exactly.
    EXPECT_EQ(texels(tb, 1)[0], (Rgba{0, 0, 255, 128}));
    EXPECT_EQ(TXMAN_DATATYPE(tb), 32);

    // A file gone at reload: logged, the texture stays as it was.
    std::remove(a.c_str());
    LogCapture log;
    TXMAN_RELOAD_ALL();
    EXPECT_TRUE(log.contains("Error occoured ! Texture Loader Error. (NIL RETURN VALUE)\n"));
    EXPECT_TRUE(glIsTexture(ta));
    EXPECT_EQ(texels(ta, 0)[0], (Rgba{0, 255, 0, 255}));

    TXMAN_RELEASE_ALL();
    EXPECT_FALSE(glIsTexture(ta));
    EXPECT_FALSE(glIsTexture(tb));
    EXPECT_EQ(TXMAN_COUNT(), 0);
    // Release renames slots to "empty" but leaves TEXTTYPE, so slot 1 still shows b's type 3.
    EXPECT_EQ(TXMAN_TEXTURES[1].NAME.str(), "empty");
    EXPECT_EQ(TXMAN_TEXTURES[1].TEXTTYPE, 3);
    uint32_t again = TXMAN_LOAD(b, 3);
    EXPECT_EQ(TXMAN_REQS(again), 1);
    // The new load starts over with request count 1 in slot 0.
    EXPECT_EQ(slotOf(again), 0);
}
