// Overlay file parser and loader: values, comments, key lines, counts, textures and fatal errors.
#include "Korvane/txman_local.h"
#include "support/test_support.h"

#include "Korvane/kvn_capture.h"
#include "Korvane/txman.h"
#include "Modules/gl.h"
#include "ife/ife_main.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>

namespace {

// Computed once on first call, so every overlay, image and the texture directory handed to
// IFE_LOAD in this file share one temporary directory.
std::string dir() {
    static std::string d = TEMPDIR();
    return d;
}

// A failed write is recorded as a test failure, but the path is still returned so the caller goes
// on and fails where the file is read.
std::string writeOverlay(const std::string& name, const std::string& text) {
    std::string path = dir() + "/" + name;
    EXPECT_TRUE(WRITEFILE(path, text));
    return path;
}

// The header of one layer: texture, texture path, layer name, key count and blend mode.
std::string layer(const std::string& texture, int keys, int blend) {
    // Five value lines in the order the parser reads them; the path holds a literal backslash,
    // which is kept as written, and the key count and blend mode are plain integer text.
    return texture + "\nsome\\path\n" + "layer " + texture + "\n" + std::to_string(keys) + "\n" +
           std::to_string(blend) + "\n";
}

// Parses a file without the texture manager; fails the test on a parse error.
ife_interface parseFile(const std::string& path) {
    // With no file the empty interface comes back at once and fclose is skipped; the path goes to
    // IFE_PARSE only for its messages, and error is streamed only when parsing fails.
    ife_interface ife;
    FILE* f = fopen(path.c_str(), "rb");
    EXPECT_NE(f, nullptr);
    if (!f) return ife;
    std::string error;
    EXPECT_TRUE(IFE_PARSE(ife, f, path, error)) << error;
    fclose(f);
    return ife;
}

// Arguments follow the eleven fields of a key line in file order: time, x, y, interpolation,
// angle, width, height, then red, green, blue and alpha.
void expectKey(const ife_keys& k, int32_t time, float x, float y, int interp, float angle, float w,
               float h, float r, float g, float b, float a) {
    EXPECT_EQ(k.TIME, time);
    EXPECT_FLOAT_EQ(k.X, x);
    EXPECT_FLOAT_EQ(k.Y, y);
    EXPECT_EQ(k.INTERPOLATION, interp);
    EXPECT_FLOAT_EQ(k.ANGLE, angle);
    EXPECT_FLOAT_EQ(k.WIDTH, w);
    EXPECT_FLOAT_EQ(k.HEIGHT, h);
    EXPECT_FLOAT_EQ(k.R, r);
    EXPECT_FLOAT_EQ(k.G, g);
    EXPECT_FLOAT_EQ(k.B, b);
    EXPECT_FLOAT_EQ(k.A, a);
}

// A death test's child copies each log line to standard error with this prefix.
void logToStderr() {
    // The text is written as given, with no newline added, so each logged line keeps its own line
    // end; EXPECT_EXIT reads only standard error, which is why the child needs this sink.
    SYS_DbgSetSink([](const char* text, void*) { fprintf(stderr, "[log] %s", text); }, nullptr);
}

} // namespace

// Each case writes a file, parses it, runs its checks, then frees it and checks that the
// allocation counts and fields are back where they started.
TEST(IfeParser, FilesOfEveryShape) {
    KVN_TEST_START();
    struct Case {
        const char* what;
        std::string text;
        std::function<void(const ife_interface&)> check;
    };
    const Case cases[] = {
        {"zero layers", "0\n17\n",
         [](const ife_interface& o) {
             EXPECT_EQ(o.NUMOFLAYERS, 0);
             EXPECT_EQ(o.KEYS, 17);
             EXPECT_EQ(o.LAYERS, nullptr);
         }},
        {"comments before values and between key lines",
         "# title\n#\n1\n-4\n# layer\n" + layer("RT", 2, 2) +
             "0 1 2 0 3 4 5 6 7 8 9\n# between\n#100 0 0 0 0 0 0 0 0 0 0\n"
             "100 10 20 1 30 40 50 60 70 80 90\n",
         [](const ife_interface& o) {
             ASSERT_EQ(o.NUMOFLAYERS, 1);
             EXPECT_EQ(o.KEYS, -4);
             const ife_layer& l = o.LAYERS[0];
             EXPECT_EQ(l.TEXTURENAME.str(), "RT");
             EXPECT_EQ(l.TEXTUREPATH.str(), "some\\path");
             EXPECT_EQ(l.LAYERNAME.str(), "layer RT");
             EXPECT_EQ(l.BLEND, 2);
             ASSERT_EQ(l.KEYS, 2);
             expectKey(l.KEY[0], 0, 1, 2, 0, 3, 4, 5, 6, 7, 8, 9);
             expectKey(l.KEY[1], 100, 10, 20, 1, 30, 40, 50, 60, 70, 80, 90);
         }},
        {"spaces then # is a value; an empty line is a value",
         "1\n0\n   # not a comment \t\n\nname\n1\n+1\n5 6 7 0 0 8 9 1 2 3 4\n",
         [](const ife_interface& o) {
             ASSERT_EQ(o.NUMOFLAYERS, 1);
             EXPECT_EQ(o.LAYERS[0].TEXTURENAME.str(), "# not a comment");
             EXPECT_EQ(o.LAYERS[0].TEXTUREPATH.str(), "");
             EXPECT_EQ(o.LAYERS[0].LAYERNAME.str(), "name");
             EXPECT_EQ(o.LAYERS[0].BLEND, 1);
             expectKey(o.LAYERS[0].KEY[0], 5, 6, 7, 0, 0, 8, 9, 1, 2, 3, 4);
         }},
        {"seven fields: black and transparent; two spaces shift the rest",
         "1\n0\n" + layer("RT", 2, 0) + "10 1 2 0 3 4 5\n20  1 2 0 3 4 5 6 7 8 9\n",
         [](const ife_interface& o) {
             expectKey(o.LAYERS[0].KEY[0], 10, 1, 2, 0, 3, 4, 5, 0, 0, 0, 0);
             expectKey(o.LAYERS[0].KEY[1], 20, 0, 1, 2, 0, 3, 4, 5, 6, 7, 8);
         }},
        {"times and curves round halves to even",
         "1\n0\n" + layer("RT", 5, 0) +
             "12.5 0 0 1.0 0 0 0 0 0 0 0\n13.5 0 0 2.5 0 0 0 0 0 0 0\n-2.5 0 0 0.5 0 0 0 0 0 0 0\n"
             "1e2 0 0 257 0 0 0 0 0 0 0\n3e10 0 0 -1 0 0 0 0 0 0 0\n",
         [](const ife_interface& o) {
             const ife_keys* k = o.LAYERS[0].KEY;
             EXPECT_EQ(k[0].TIME, 12);
             EXPECT_EQ(k[0].INTERPOLATION, 1);
             EXPECT_EQ(k[1].TIME, 14);
             EXPECT_EQ(k[1].INTERPOLATION, 2);
             EXPECT_EQ(k[2].TIME, -2);
             EXPECT_EQ(k[2].INTERPOLATION, 0);
             EXPECT_EQ(k[3].TIME, 100);
             EXPECT_EQ(k[3].INTERPOLATION, 1); // low 8 bits of 257
             EXPECT_EQ(k[4].TIME, INT32_MAX);  // held in range
             EXPECT_EQ(k[4].INTERPOLATION, 255);
         }},
        {"CR LF and lone CR end lines; a long line is cut and its rest skipped",
         "1\r\n0\r" + std::string(300, 'x') + "\nRT\r\nname\r1\r\n3\r\n" +
             "1 2 3 0 4 5 6 7 8 9 10\r",
         [](const ife_interface& o) {
             ASSERT_EQ(o.NUMOFLAYERS, 1);
             EXPECT_EQ(o.LAYERS[0].TEXTURENAME.str(), std::string(255, 'x'));
             EXPECT_EQ(o.LAYERS[0].TEXTUREPATH.str(), "RT");
             EXPECT_EQ(o.LAYERS[0].LAYERNAME.str(), "name");
             EXPECT_EQ(o.LAYERS[0].BLEND, 3);
             expectKey(o.LAYERS[0].KEY[0], 1, 2, 3, 0, 4, 5, 6, 7, 8, 9, 10);
         }},
        {"key lines past the end of the file read as zero",
         "2\n0\n" + layer("A", 1, 260) + "5 1 1 1 1 1 1 1 1 1 1\n" + layer("B", 3, -1) +
             "7 1 1 1 1 1 1 1 1 1 1",
         [](const ife_interface& o) {
             ASSERT_EQ(o.NUMOFLAYERS, 2);
             EXPECT_EQ(o.LAYERS[0].BLEND, 4); // low 8 bits of 260
             EXPECT_EQ(o.LAYERS[1].BLEND, 255);
             ASSERT_EQ(o.LAYERS[1].KEYS, 3);
             EXPECT_EQ(o.LAYERS[1].KEY[0].TIME, 7);
             expectKey(o.LAYERS[1].KEY[2], 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
         }},
        {"a layer with no keys has no key array", "1\n0\n" + layer("RT", 0, 0),
         [](const ife_interface& o) {
             EXPECT_EQ(o.LAYERS[0].KEYS, 0);
             EXPECT_EQ(o.LAYERS[0].KEY, nullptr);
         }},
    };
    // Gives each case its own file name, so no case reads a file written by another.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Counts taken by allocation tag before the parse; matching them after IFE_FREE shows that
        // every layer array and key array the parse made was released.
        int32_t layersBefore = SYS_MemCount("Interface layers", nullptr);
        int32_t keysBefore = SYS_MemCount("Animation keys for interface", nullptr);
        ife_interface o = parseFile(writeOverlay("case" + std::to_string(n++) + ".ife", c.text));
        c.check(o);
        // parseFile bypasses the texture manager, so no layer may come back with a texture.
        for (int32_t i = 0; i < o.NUMOFLAYERS; i++)
            EXPECT_EQ(o.LAYERS[i].TEXTURE, 0);
        // Freeing must also reset the count and pointer, so a second free or a reuse of the same
        // interface finds nothing left.
        IFE_FREE(o);
        EXPECT_EQ(o.NUMOFLAYERS, 0);
        EXPECT_EQ(o.LAYERS, nullptr);
        EXPECT_EQ(SYS_MemCount("Interface layers", nullptr), layersBefore);
        EXPECT_EQ(SYS_MemCount("Animation keys for interface", nullptr), keysBefore);
    }
}

// The log is captured across all three files, so later checks may also match lines logged by
// earlier parses.
TEST(IfeParser, CountsBeyondTheRecordsAreHeldAndLogged) {
    LogCapture log;
    // Layer 0 claims 20000 keys; the key lines beyond 10001 are passed over, so layer 1 follows.
    std::string keys;
    // 10005 key lines whose times count up from 0; the four beyond IFE_MAXKEYS must be skipped, or
    // layer 1's header would be read from key lines and its name would not be GLOW.
    for (int i = 0; i < 10005; i++)
        keys += std::to_string(i) + " 1 2 0 0 0 0 0 0 0 0\n";
    std::string path =
        writeOverlay("big.ife", "2\n0\n" + layer("RT", 10005, 0) + keys + layer("GLOW", -3, 0));
    ife_interface o = parseFile(path);
    ASSERT_EQ(o.NUMOFLAYERS, 2);
    EXPECT_EQ(o.LAYERS[0].KEYS, IFE_MAXKEYS);
    // The last kept key has time 10000, so the first 10001 lines are kept in file order.
    EXPECT_EQ(o.LAYERS[0].KEY[IFE_MAXKEYS - 1].TIME, IFE_MAXKEYS - 1);
    EXPECT_EQ(o.LAYERS[1].TEXTURENAME.str(), "GLOW");
    // A negative key count is held at 0 and no key line is read for that layer.
    EXPECT_EQ(o.LAYERS[1].KEYS, 0);
    EXPECT_TRUE(log.contains("number of keys of layer 0 \"layer RT\" 10005 is outside 0..10001; "
                             "10001 used"))
        << log.text();
    EXPECT_TRUE(
        log.contains("number of keys of layer 1 \"layer GLOW\" -3 is outside 0..10001; 0 used"));
    IFE_FREE(o);

    // Layers beyond 1001 are not read.
    std::string layers;
    // Exactly IFE_MAXLAYERS layers are written even though the header claims 5000; because reading
    // stops at the limit, it never runs past the end of the file.
    for (int i = 0; i < IFE_MAXLAYERS; i++)
        layers += layer("RT", 0, 0);
    o = parseFile(writeOverlay("many.ife", "5000\n0\n" + layers));
    EXPECT_EQ(o.NUMOFLAYERS, IFE_MAXLAYERS);
    EXPECT_EQ(o.LAYERS[IFE_MAXLAYERS - 1].TEXTURENAME.str(), "RT");
    EXPECT_TRUE(log.contains("number of layers 5000 is outside 0..1001; 1001 used"));
    IFE_FREE(o);
    // A negative layer count reads as no layers, and nothing else is read from the file.
    o = parseFile(writeOverlay("negative.ife", "-2\n0\n"));
    EXPECT_EQ(o.NUMOFLAYERS, 0);
    EXPECT_TRUE(log.contains("number of layers -2 is outside 0..1001; 0 used"));
}

// VS picks field n, counting from 1, where fields are split at every single space; n = 0, an n
// past the end, or the gap between two spaces gives an empty field. Tabs stay inside a field,
// though leading and trailing blanks are trimmed, as in "a\t-2.5". VV reads the same field as a
// real and gives 0 unless the whole field is a decimal number with an optional sign, point and
// exponent, so hex, inf, commas and trailing letters all give 0, while an overflowing exponent
// gives infinity.
TEST(IfeParser, FieldsSplitAtSingleSpacesAndRealsAreStrict) {
    KVN_TEST_START();
    struct Case {
        const char* line;
        int32_t n;
        const char* field;
        float value;
    };
    const Case cases[] = {
        {"1 2 3", 1, "1", 1},
        {"1 2 3", 3, "3", 3},
        {"1 2 3", 4, "", 0},
        {"1 2 3", 0, "", 0},
        {"1  3", 2, "", 0},
        {"1  3", 3, "3", 3},
        {" 7", 1, "", 0},
        {"a\t-2.5\t b", 1, "a\t-2.5", 0},
        {"x \t-2.5\t", 2, "-2.5", -2.5f},
        {"x +.5", 2, "+.5", 0.5f},
        {"x 5.", 2, "5.", 5},
        {"x 1E+2", 2, "1E+2", 100},
        {"x -3e-1", 2, "-3e-1", -0.3f},
        {"x 1e999", 2, "1e999", INFINITY},
        {"x .", 2, ".", 0},
        {"x +", 2, "+", 0},
        {"x 1e", 2, "1e", 0},
        {"x 1.2.3", 2, "1.2.3", 0},
        {"x 0x10", 2, "0x10", 0},
        {"x inf", 2, "inf", 0},
        {"x 12abc", 2, "12abc", 0},
        {"x 1,5", 2, "1,5", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.line) + " / " + std::to_string(c.n));
        EXPECT_EQ(VS(c.line, c.n).str(), c.field);
        EXPECT_FLOAT_EQ(VV(c.line, c.n), c.value);
    }
}

// Lines starting with # are skipped, and so is a lone #; spaces, tabs and the CR are trimmed from
// each value; once the file is used up, every further call returns an empty value.
TEST(IfeParser, ReadValueSkipsCommentsAndIsEmptyAtTheEnd) {
    KVN_TEST_START();
    std::string path = writeOverlay("values.txt", "#c\n  a  \n#\n\tb\t\r\n");
    FILE* f = fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(READVALUE(f).str(), "a");
    EXPECT_EQ(READVALUE(f).str(), "b");
    EXPECT_EQ(READVALUE(f).str(), "");
    EXPECT_EQ(READVALUE(f).str(), "");
    fclose(f);
}

TEST(IfeLoad, CapturesAreBorrowedAndImagesComeFromTheTextureDirectory) {
    KVN_GL_START();
    // A 2 x 2 white image; the same file in two layers (and in a second overlay) is shared.
    std::string tga(18, '\0');
    tga[2] = 2;
    tga[12] = 2;
    tga[14] = 2;
    tga[16] = 24;
    tga[17] = 0x20;
    tga += std::string(12, '\xff');
    ASSERT_TRUE(WRITEFILE(dir() + "/white.tga", tga));
    // The same bytes saved as lower-case "rt", so that layer must load as an image file and not as
    // the capture texture.
    ASSERT_TRUE(WRITEFILE(dir() + "/rt", tga));
    std::string key = "0 1 2 0 0 0 0 0 0 0 0\n";
    // Five layers: white.tga twice with different blend modes, then RT, GLOW and rt; every layer
    // has one key.
    std::string text = "5\n0\n" + layer("white.tga", 1, 0) + key + layer("RT", 1, 0) + key +
                       layer("GLOW", 1, 0) + key + layer("white.tga", 1, 2) + key +
                       layer("rt", 1, 0) + key;
    std::string path = writeOverlay("textures.ife", text);
    // Sets up the capture textures that RT and GLOW are expected to resolve to.
    KVN_INITFRAMEBUFFER();

    LogCapture log;
    // Counts textures the manager holds; the loads should add exactly two, white.tga and rt, and
    // the frees should remove both.
    int32_t live = TXMAN_COUNT();
    ife_interface a, b;
    IFE_LOAD(a, path, dir());
    // Loading shared images again leaves the wrapping of whatever texture is bound alone.
    glBindTexture(GL_TEXTURE_2D, KVN_FRAME_BUFFER_TEXTURE[1]);
    IFE_LOAD(b, path, dir());
    EXPECT_TRUE(log.contains("[ife] load: " + path + "\n")) << log.text();
    const ife_layer* l = a.LAYERS;
    ASSERT_EQ(a.NUMOFLAYERS, 5);
    EXPECT_NE(l[0].TEXTURE, 0);
    EXPECT_EQ(l[3].TEXTURE, l[0].TEXTURE);
    EXPECT_EQ(b.LAYERS[0].TEXTURE, l[0].TEXTURE);
    // Four requests: two layers in each overlay name white.tga.
    EXPECT_EQ(TXMAN_REQS(l[0].TEXTURE), 4);
    // Upper-case RT resolves to the first capture texture instead of any file.
    EXPECT_EQ(l[1].TEXTURE, static_cast<int32_t>(KVN_FRAME_BUFFER_TEXTURE[0]));
    EXPECT_NE(l[1].TEXTURE, 0);
    EXPECT_EQ(l[2].TEXTURE, static_cast<int32_t>(KVN_GLOW_TEXTURE));
    // Lower-case "rt" is an ordinary image file.
    EXPECT_NE(l[4].TEXTURE, l[1].TEXTURE);
    // One rt layer in each of the two overlays.
    EXPECT_EQ(TXMAN_REQS(l[4].TEXTURE), 2);
    EXPECT_EQ(TXMAN_COUNT(), live + 2);
    // Images clamp at their edges; the capture texture keeps its own wrapping.
    GLint wrap = 0;
    glBindTexture(GL_TEXTURE_2D, l[0].TEXTURE);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrap);
    EXPECT_EQ(wrap, GL_CLAMP);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &wrap);
    EXPECT_EQ(wrap, GL_CLAMP);
    // Both capture textures keep clamp-to-edge, including the one that was bound while the second
    // overlay loaded.
    for (uint32_t capture : {KVN_FRAME_BUFFER_TEXTURE[0], KVN_FRAME_BUFFER_TEXTURE[1]}) {
        glBindTexture(GL_TEXTURE_2D, capture);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrap);
        EXPECT_EQ(wrap, GL_CLAMP_TO_EDGE);
    }

    IFE_FREE(a);
    // Freeing one overlay drops only its own two requests, and the image stays loaded for the
    // other.
    EXPECT_EQ(TXMAN_REQS(b.LAYERS[0].TEXTURE), 2);
    IFE_FREE(b);
    EXPECT_EQ(TXMAN_COUNT(), live);
    // The capture texture survives both frees: the layers used it but did not own it.
    EXPECT_TRUE(glIsTexture(KVN_FRAME_BUFFER_TEXTURE[0]));
}

// Each case runs IFE_LOAD in a child process, which must exit with status 217 after logging the
// load line and then the error message.
TEST(IfeLoadDeath, UnreadableFileOrBadCountEndsWithStatus217) {
    KVN_TEST_START();
    struct Case {
        const char* what;
        std::string text; // empty: no file at all
        std::string message;
    };
    // A file in a subdirectory that is never created, so opening it fails.
    std::string missing = dir() + "/nowhere/missing.ife";
    const Case cases[] = {
        {"missing file", "", "IFE_LOAD: cannot open overlay file \"" + missing + "\""},
        {"layer count", "three\n0\n", "line 1, number of layers: \"three\" is an invalid integer"},
        {"second value", "0\n 1.5 \n",
         "line 2, second header value: \"1.5\" is an invalid integer"},
        {"key count", "1\n0\n#c\nRT\np\nname\n2x\n",
         "line 7, number of keys of layer 0 \"name\": \"2x\" is an invalid integer"},
        {"blend past the end", "1\n0\nRT\np\nname\n0\n",
         "past the end of the file, blend mode of layer 0 \"name\": \"\" is an invalid integer"},
        {"out of range", "1\n0\nRT\np\nname\n0\n4294967296\n",
         "line 7, blend mode of layer 0 \"name\": \"4294967296\" is an invalid integer"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string path =
            c.text.empty() ? missing : writeOverlay("bad" + std::to_string(n++) + ".ife", c.text);
        // Parse errors carry the quoted path after the IFE_LOAD prefix; the missing-file message
        // already names the path itself.
        std::string message =
            c.text.empty() ? c.message : "IFE_LOAD: \"" + path + "\", " + c.message;
        std::string pattern;
        // Puts a backslash before each regular-expression special character, so dots, quotes and
        // brackets in the path and message are matched literally.
        for (char ch : message) {
            if (std::string("\\.[]()*+?{}|^$").find(ch) != std::string::npos) pattern += '\\';
            pattern += ch;
        }
        // The load line, then the message on standard error and through the log.
        EXPECT_EXIT(
            {
                logToStderr();
                ife_interface o;
                IFE_LOAD(o, path, dir());
            },
            testing::ExitedWithCode(217),
            "\\[log\\] \\[ife\\] load: (.*\n)*" + pattern + "\n(.*\n)*\\[log\\] " + pattern + "\n");
    }
}
