// Scene config file: the dump's exact text, dump-then-load, and the reader's edge cases as a table.
#include "Korvane/kvn_config.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// A small scene held in vectors: materials W, X, X; objects A, Box.01, C; lights L0..L7.
struct Fixture {
    // The scene points into this vector's storage, so it must not be resized after the constructor
    // or scene.MATERIAL would be left pointing at freed memory.
    std::vector<KVN_MATERIAL> mats;
    std::vector<KVN_OBJECT> objs;
    KVN_SCENE scene{};

    // Counts run from 0 to 3, the size of the name tables below. The defaults give the three
    // materials W, X, X and the three objects A, Box.01, C.
    explicit Fixture(int materials = 3, int objects = 3) {
        KVN_TEST_START(); // the log and file names go through the base module
        const char* mnames[] = {"W", "X", "X"};
        mats.resize(size_t(materials));
        for (int i = 0; i < materials; i++) {
            mats[size_t(i)] = KVN_MATERIAL{};
            mats[size_t(i)].NAME = mnames[i];
            // With a depth of 24 and transparency 0, a dump-then-load proposes blend 0, as the
            // first row of the proposal table shows.
            mats[size_t(i)].TEXTURETYPE = 24;
        }
        const char* onames[] = {"A", "Box.01", "C"};
        objs.resize(size_t(objects));
        for (int i = 0; i < objects; i++) {
            objs[size_t(i)] = KVN_OBJECT{};
            objs[size_t(i)].NAME = onames[i];
            objs[size_t(i)].VISIBLE = 1;
            // Object i uses material i modulo the count. With three materials, A, Box.01 and C get
            // 0, 1 and 2; with one, all get 0. With none, the divisor falls back to 1, so MATERIAL
            // is 0 and nothing divides by zero.
            objs[size_t(i)].MATERIAL = i % (materials ? materials : 1);
        }
        // An empty table is given as a null pointer with count 0, which is the state
        // SceneWithoutMaterialsOrObjects feeds to the reader.
        scene.MATERIAL = materials ? mats.data() : nullptr;
        scene.MATERIALS = materials;
        scene.OBJ = objects ? objs.data() : nullptr;
        scene.OBJECTS = objects;
        // Lights are named L0 to L7 so that light(Ln) lines reach entry n; the table holds exactly
        // eight.
        for (int i = 0; i < 8; i++)
            scene.LIGHT[i].NAME = ShortString("L" + std::to_string(i));
    }
};

bool load(KVN_SCENE& scene, const std::string& text) {
    return KVN_LOADCFGBUFFER(scene, reinterpret_cast<const uint8_t*>(text.data()), text.size(),
                             "test.cfg");
}

struct Case {
    const char* what;
    std::string text;
    // Runs on the same Fixture after the load, so it sees exactly what the text changed.
    std::function<void(Fixture&)> check;
    const char* log = nullptr; // expected in the log, when set
    bool complete = true;      // every line read
};

// Compares within a few float steps, so 0.1f parsed from "0.1" matches the literal.
void expectRGB(const KVN_RGB& c, float r, float g, float b) {
    EXPECT_FLOAT_EQ(c.R, r);
    EXPECT_FLOAT_EQ(c.G, g);
    EXPECT_FLOAT_EQ(c.B, b);
}

// Each row gets a fresh Fixture and LogCapture, so no case sees another's values or log lines.
TEST(Config, ReaderEdgeCases) {
    // A 300-character value after the 24-character key "material(W).texturename=" makes the line
    // longer than the 255-character limit.
    const std::string longName(300, 'n');
    const std::vector<Case> cases = {
        {"four-decimal triple", "material(W).ambient=1.0000,0.5000,0.2500",
         [](Fixture& f) { expectRGB(f.mats[0].AMBIENT, 1, 0.5f, 0.25f); }},
        {"components of different lengths", "material(W).ambient=10,1,0.5",
         [](Fixture& f) { expectRGB(f.mats[0].AMBIENT, 10, 1, 0.5f); }},
        {"missing component", "light(L3).pos=1, 2",
         [](Fixture& f) {
             // "1, 2" has only two numbers: X and Y are still set, Z keeps its 0, and the line is
             // logged.
             EXPECT_FLOAT_EQ(f.scene.LIGHT[3].POS.X, 1);
             EXPECT_FLOAT_EQ(f.scene.LIGHT[3].POS.Y, 2);
             EXPECT_FLOAT_EQ(f.scene.LIGHT[3].POS.Z, 0);
         },
         "is not three numbers"},
        {"only 1 is true", "material(W).textured=1\nmaterial(W).textured=true",
         [](Fixture& f) { EXPECT_EQ(f.mats[0].TEXTURED, 0); }, "\"true\" is not 0 or 1"},
        {"trailing blank makes 0", "material(W).utile=2.5 ",
         [](Fixture& f) { EXPECT_EQ(f.mats[0].UTILE, 0.0f); }, "line 1: \"2.5 \" is not a number"},
        {"real forms", "camerafov= -1.5e2\ncameranear=+3\ncamerafar=.5",
         [](Fixture& f) {
             EXPECT_FLOAT_EQ(f.scene.CAMFOV, -150);
             EXPECT_FLOAT_EQ(f.scene.CAMNEAR, 3);
             EXPECT_EQ(f.scene.CAMFAR, 0.0f);
         },
         "line 3: \".5\" is not a number"},
        {"real beyond single", "camerafov=1e39",
         [](Fixture& f) { EXPECT_EQ(f.scene.CAMFOV, 0.0f); }, "is not a number"},
        {"last of two names", "material(X).shine=7",
         [](Fixture& f) {
             // Two materials are named X; the line lands on the later one, index 2, and index 1
             // keeps its 0.
             EXPECT_EQ(f.mats[1].SHINE, 0);
             EXPECT_EQ(f.mats[2].SHINE, 7);
         }},
        {"unknown name goes to entry 0", "light(nope).enabled=1\nobject(nope).passno=3",
         [](Fixture& f) {
             // An unknown name falls back to entry 0. Setting passno there also raises the scene's
             // MAXPASS to 3.
             EXPECT_EQ(f.scene.LIGHT[0].ENABLED, 1);
             EXPECT_EQ(f.objs[0].PASSNO, 3);
             EXPECT_EQ(f.scene.MAXPASS, 3);
         },
         "no light named \"nope\", set on light 0"},
        {"dot in a name", "object(Box.01).visible=0",
         [](Fixture& f) { EXPECT_EQ(f.objs[1].VISIBLE, 1); }, "unknown object key \"01).visible\""},
        {"blank section word", "material (W).utile=2",
         [](Fixture& f) { EXPECT_EQ(f.mats[0].UTILE, 0.0f); }, "unrecognised line"},
        {"byte keeps low 8 bits",
         "material(W).blend=258\nobject(C).rendermode=257\nobject(C).colorattrib=-1",
         [](Fixture& f) {
             // Byte fields keep value mod 256: 258 gives 2, 257 gives 1, and -1 gives 255.
             EXPECT_EQ(f.mats[0].BLEND, 2);
             EXPECT_EQ(f.objs[2].RENDERMODE, 1);
             EXPECT_EQ(f.objs[2].PARTICLE.COLORATTRIB, 255);
         }},
        {"strict integer ends the load",
         "object(A).passno=2\nobject(A).material=x\nobject(A).visible=0",
         [](Fixture& f) {
             EXPECT_EQ(f.objs[0].PASSNO, 2);
             EXPECT_EQ(f.objs[0].VISIBLE, 1);
             EXPECT_EQ(f.scene.MAXPASS, 2);
         },
         "line 2: \"x\" is not an integer; the rest of the file is not read", false},
        {"strict integer overflow", "object(A).newparticle=2147483648\nobject(A).size=1",
         [](Fixture& f) {
             // 2147483648 is one past INT32_MAX, so the integer is rejected. The read stops,
             // leaves NEWPARTICLE at 0 and never reaches the size line.
             EXPECT_EQ(f.objs[0].PARTICLE.NEWPARTICLE, 0);
             EXPECT_EQ(f.objs[0].PARTICLE.SIZE, 0.0f);
         },
         "not an integer", false},
        {"integer limits", "object(A).newparticle=-2147483648\nmaterial(W).shine= 2147483647",
         [](Fixture& f) {
             // Both ends of the 32-bit range are accepted, and so is a blank before the integer.
             EXPECT_EQ(f.objs[0].PARTICLE.NEWPARTICLE, INT32_MIN);
             EXPECT_EQ(f.mats[0].SHINE, INT32_MAX);
         }},
        {"material index outside the table",
         "object(A).material=3\nobject(A).material=-1\nobject(C).material=1",
         [](Fixture& f) {
             // Only indices 0 to 2 exist here: 3 and -1 are both ignored and A keeps 0, while C's
             // in-range 1 is applied.
             EXPECT_EQ(f.objs[0].MATERIAL, 0);
             EXPECT_EQ(f.objs[2].MATERIAL, 1);
         },
         "line 2: material -1 does not exist, line ignored"},
        {"comments and empty lines", "\n #material(W).utile=3\n#material(W).utile=3\n\r\n",
         [](Fixture& f) { EXPECT_EQ(f.mats[0].UTILE, 0.0f); }},
        {"line endings", "camerafov=1.5\rcameranear=2\r\ncamerafar=3\nmaterial(W).vtile=4",
         [](Fixture& f) {
             // A lone CR, CR LF and LF each end a line, and the last line needs no ending.
             EXPECT_FLOAT_EQ(f.scene.CAMFOV, 1.5f);
             EXPECT_FLOAT_EQ(f.scene.CAMNEAR, 2);
             EXPECT_FLOAT_EQ(f.scene.CAMFAR, 3);
             EXPECT_FLOAT_EQ(f.mats[0].VTILE, 4);
         }},
        {"overlong line is cut", "material(W).texturename=" + longName + "\nmaterial(W).utile=2",
         [](Fixture& f) {
             // The line is cut at 255 characters, which leaves 255 - 24 = 231 characters of name.
             // The next line is still read as its own line.
             EXPECT_EQ(f.mats[0].TEXTNAME.LEN, 255 - 24);
             EXPECT_FLOAT_EQ(f.mats[0].UTILE, 2);
         },
         "line 1: longer than 255 characters"},
        {"text values kept as written",
         "object(C).particletexture= spark.tga \nmaterial(W).envmaptexture=",
         [](Fixture& f) {
             // Text values keep their surrounding blanks, and an empty value gives a length of 0.
             EXPECT_EQ(f.objs[2].PARTICLE.TEXTURENAME.str(), " spark.tga ");
             EXPECT_EQ(f.mats[0].ENVTEXTNAME.LEN, 0);
         }},
        {"every object and light key",
         "object(C).deltavector=1,2,3\nobject(C).deltavectorspread=4,5,6\nobject(C).color=0.1,0.2,"
         "0.3\n"
         "object(C).colorspread=0.4,0.5,0.6\nobject(C).power=7\nobject(C).deltapower=8\n"
         "object(C).particleenabled=1\nobject(C).backfacecull=1\nobject(C).newparticle=9\n"
         "light(L7).ambient=1,1,1\nlight(L7).diffuse=2,2,2\nlight(L7).specular=3,3,3",
         [](Fixture& f) {
             // Covers the object and light keys that no other row sets, one line each.
             const KVN_PARTICLEDATA& p = f.objs[2].PARTICLE;
             EXPECT_FLOAT_EQ(p.DELTAVECTOR.Z, 3);
             EXPECT_FLOAT_EQ(p.DELTAVECTORSPREAD.X, 4);
             expectRGB(p.COLOR, 0.1f, 0.2f, 0.3f);
             expectRGB(p.COLORSPREAD, 0.4f, 0.5f, 0.6f);
             EXPECT_FLOAT_EQ(p.POWER, 7);
             EXPECT_FLOAT_EQ(p.DELTAPOWER, 8);
             EXPECT_EQ(p.ENABLED, 1);
             EXPECT_EQ(p.NEWPARTICLE, 9);
             EXPECT_EQ(f.objs[2].BACKFACECULL, 1);
             expectRGB(f.scene.LIGHT[7].AMBIENT, 1, 1, 1);
             expectRGB(f.scene.LIGHT[7].DIFFUSE, 2, 2, 2);
             expectRGB(f.scene.LIGHT[7].SPECULAR, 3, 3, 3);
         }},
        {"every material key",
         "material(W).texturename=a.tga\nmaterial(W).envmap=1\nmaterial(W).transparency=0.5\n"
         "material(W).receivelight=1\nmaterial(W).alphatest=0.25\nmaterial(W).flaresize=3\n"
         "material(W).magtype=2\nmaterial(W).texturewrap=1\nmaterial(W).constantalpha=0.75\n"
         "material(W).depthtest=3\nmaterial(W).diffuse=1,2,3\nmaterial(W).specular=4,5,6",
         [](Fixture& f) {
             // Covers the material keys that no other row sets.
             const KVN_MATERIAL& m = f.mats[0];
             EXPECT_EQ(m.TEXTNAME.str(), "a.tga");
             EXPECT_EQ(m.ENVMAP, 1);
             EXPECT_FLOAT_EQ(m.TRANSPARENCY, 0.5f);
             EXPECT_EQ(m.RECEIVELIGHT, 1);
             EXPECT_FLOAT_EQ(m.ALPHATEST, 0.25f);
             EXPECT_FLOAT_EQ(m.FLARESIZE, 3);
             EXPECT_EQ(m.MAGTYPE, 2);
             EXPECT_EQ(m.TEXTUREWRAP, 1);
             EXPECT_FLOAT_EQ(m.CONSTANTALPHA, 0.75f);
             EXPECT_EQ(m.DEPTHTEST, 3);
             expectRGB(m.DIFFUSE, 1, 2, 3);
             expectRGB(m.SPECULAR, 4, 5, 6);
         }},
        {"unknown words", "foo=1\nmaterial(W).colour=1,1,1",
         [](Fixture& f) { expectRGB(f.mats[0].AMBIENT, 0, 0, 0); },
         "unknown material key \"colour\""},
        {"NUL bytes and no delimiters", std::string("material\0(W).utile=5\nmaterial", 30),
         [](Fixture& f) { EXPECT_EQ(f.mats[0].UTILE, 0.0f); }},
        {"byte-order mark before the first line",
         "\xef\xbb\xbf"
         "camerafov=2\ncamerafar=3",
         [](Fixture& f) {
             EXPECT_FLOAT_EQ(f.scene.CAMFOV, 2);
             EXPECT_FLOAT_EQ(f.scene.CAMFAR, 3);
         }},
        {"byte-order mark on a later line",
         "camerafov=2\n\xef\xbb\xbf"
         "camerafar=3",
         [](Fixture& f) { EXPECT_EQ(f.scene.CAMFAR, 0.0f); }, "line 2: unrecognised line"},
        {"NUL byte in a text value",
         std::string("material(W).texturename=a.jpg\nmaterial(W).texturename=b\0.jpg", 60),
         [](Fixture& f) { EXPECT_EQ(f.mats[0].TEXTNAME.str(), "a.jpg"); },
         "line 2: the value holds a NUL byte, line ignored"},
    };
    // The rows with no check above cover cases where nothing may change: unknown words, text cut
    // short by a NUL byte, and a NUL byte inside a text value, where the earlier value stays.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        LogCapture log;
        // A row marked incomplete must make the load return false; every other row must return
        // true.
        EXPECT_EQ(load(f.scene, c.text), c.complete);
        c.check(f);
        if (c.log) {
            EXPECT_TRUE(log.contains(c.log)) << log.text();
            // Each problem is logged with the file name and a line number in front of the message.
            EXPECT_TRUE(log.contains("Config file (test.cfg) line ")) << log.text();
        }
    }
}

// With no materials and no objects, the material and object lines are logged and skipped, but the
// load still returns true. Light lines still apply, and the skipped passno leaves MAXPASS at 0.
TEST(Config, SceneWithoutMaterialsOrObjects) {
    Fixture f(0, 0);
    LogCapture log;
    EXPECT_TRUE(load(f.scene, "material(W).utile=2\nobject(A).passno=4\nlight(L1).enabled=1"));
    EXPECT_TRUE(log.contains("line 1: the scene has no material, line ignored"));
    EXPECT_TRUE(log.contains("line 2: the scene has no object, line ignored"));
    EXPECT_EQ(f.scene.LIGHT[1].ENABLED, 1);
    EXPECT_EQ(f.scene.MAXPASS, 0);
}

TEST(Config, MissingFile) {
    Fixture f;
    LogCapture log;
    // These values must survive the failed load; MAXPASS staying 9 shows the scene is left
    // untouched.
    f.scene.CAMFOV = 0.5f;
    f.scene.MAXPASS = 9;
    std::string name = TEMPDIR() + "/none.cfg";
    // No file of this name is written by the test, so the load must fail with the "not found"
    // message.
    EXPECT_FALSE(KVN_LOADCFG(f.scene, name));
    EXPECT_TRUE(log.contains("Config file (" + name + ") not found.\n"));
    EXPECT_EQ(f.scene.MAXPASS, 9);
}

// One material and one object, so the whole dump can be compared line by line.
TEST(Config, DumpText) {
    // Gives one material W and one object A, which keeps the expected text short enough to write
    // out in full.
    Fixture f(1, 1);
    KVN_MATERIAL& m = f.mats[0];
    m.TEXTNAME = "wood.tga";
    m.TRANSPARENCY = 0.25f;
    m.UTILE = 2;
    m.VTILE = -0.5f;
    m.TEXTURED = 1;
    m.AMBIENT = {1, 0.5f, 0.25f};
    m.SHINE = 12;
    m.ENVTEXTNAME = "env.jpg";
    m.MAGTYPE = 3;
    m.DEPTHTEST = 2;
    m.TEXTUREWRAP = 1;
    m.CONSTANTALPHA = 1;
    m.BLEND = 4; // not written: the proposal is
    KVN_OBJECT& o = f.objs[0];
    o.RENDERMODE = 1;
    // Dumped as passno=1, the pass proposed for a 24-bit material whose transparency is 0.25, not
    // the stored 5.
    o.PASSNO = 5;
    o.BACKFACECULL = 1;
    o.PARTICLE.NEWPARTICLE = -3;
    o.PARTICLE.TEXTURENAME = "p.tga";
    // Checks the four-decimal output: 0.00004 prints as 0.0000 and -0.00006 as -0.0001. 123456.78f
    // is stored as 123456.78125 and prints as 123456.7812.
    o.PARTICLE.DELTAVECTOR = {0.00004f, -0.00006f, 123456.78f};
    // 0.7853982 rounds to 0.7854 with four decimals.
    f.scene.CAMFOV = 0.7853982f;
    f.scene.CAMNEAR = 1;
    f.scene.CAMFAR = 5000;
    f.scene.LIGHT[2].ENABLED = 1;
    f.scene.LIGHT[2].POS = {1, 2, 3};
    std::string path = TEMPDIR() + "/scene.cfg";
    // The dump writes CR LF line endings; the whole file is compared byte for byte with the text
    // below.
    ASSERT_TRUE(KVN_DUMPCFG(f.scene, path));
    std::string want =
        "# Korvane config "
        "file\r\n#\r\ncamerafov=0.7854\r\ncameranear=1.0000\r\ncamerafar=5000.0000\r\n#\r\n"
        "# Material Info\r\n# \r\n#                  Texture min/mag filters:\r\n"
        "# 0 - NEAREST, 1 - LINEAR, 2 - MIPMAP_NEAREST, 3 - MIPMAP_LINEAR (default)\r\n# \r\n"
        "# Depthtest : 0 -R/W ; 1 -R ; 2 -W ; 3 -N/A\r\n"
        "# Alphatest : 0 -N/A ; 0..1 -alpha testing value\r\n"
        "# Blend     : 0 -NO  ; 1 -ONE/ONE ; 2 -ALPHA ; 3 -1-ALPHA\r\n# \r\n"
        "material(W).texturename=wood.tga\r\nmaterial(W).transparency=0.2500\r\n"
        "material(W).utile=2.0000\r\nmaterial(W).vtile=-0.5000\r\nmaterial(W).textured=1\r\n"
        "material(W).ambient=1.0000,0.5000,0.2500\r\nmaterial(W).diffuse=0.0000,0.0000,0.0000\r\n"
        "material(W).specular=0.0000,0.0000,0.0000\r\nmaterial(W).shine=12\r\nmaterial(W).envmap="
        "0\r\n"
        "material(W).envmaptexture=env.jpg\r\nmaterial(W).magtype=3\r\nmaterial(W).receivelight="
        "0\r\n"
        "material(W).depthtest=2\r\nmaterial(W).alphatest=0.0000\r\nmaterial(W).texturewrap=1\r\n"
        "material(W).constantalpha=1.0000\r\nmaterial(W).flaresize=0.0000\r\nmaterial(W).blend="
        "1\r\n#\r\n"
        "# Object Info\r\n"
        "object(A).material=0\r\nobject(A).rendermode=1\r\nobject(A).visible=1\r\n"
        "object(A).particleenabled=0\r\nobject(A).deltavector=0.0000,-0.0001,123456.7812\r\n"
        "object(A).deltavectorspread=0.0000,0.0000,0.0000\r\nobject(A).color=0.0000,0.0000,0."
        "0000\r\n"
        "object(A).colorspread=0.0000,0.0000,0.0000\r\nobject(A).colorattrib=0\r\n"
        "object(A).power=0.0000\r\nobject(A).deltapower=0.0000\r\nobject(A).newparticle=-3\r\n"
        "object(A).particletexture=p.tga\r\nobject(A).size=0.0000\r\n"
        "object(A).passno=1\r\n#transparent material :wood.tga\r\nobject(A).backfacecull=1\r\n#\r\n"
        "# Light Info\r\n";
    // Every light gets the same five lines and a "#" separator; only L2 carries nonzero values.
    for (int i = 0; i < 8; i++) {
        std::string p = "light(L" + std::to_string(i) + ").";
        want += p + "enabled=" + (i == 2 ? "1" : "0") + "\r\n";
        want += p + "pos=" + (i == 2 ? "1.0000,2.0000,3.0000" : "0.0000,0.0000,0.0000") + "\r\n";
        for (const char* k : {"ambient", "diffuse", "specular"})
            want += p + k + "=0.0000,0.0000,0.0000\r\n";
        want += "#\r\n";
    }
    EXPECT_EQ(READFILE(path), want);
}

TEST(Config, DumpThenLoadProposesBlendAndPass) {
    // texture depth, transparency -> proposed blend and pass (-1: no line, the old value stays)
    struct Proposal {
        uint8_t type;
        float transparency;
        int blend;
    };
    // A 24-bit opaque texture gives blend 0 and a transparent one gives 1. A 32-bit texture gives
    // 2 whatever the transparency. Negative transparency, or a depth of 8, writes no proposal, so
    // the old blend 3 and pass 7 stay.
    const Proposal proposals[] = {{24, 0.0f, 0}, {24, 0.5f, 1},   {32, 0.0f, 2},
                                  {32, 0.7f, 2}, {24, -0.5f, -1}, {8, 0.0f, -1}};
    for (const Proposal& p : proposals) {
        SCOPED_TRACE(std::to_string(p.type) + " " + std::to_string(p.transparency));
        Fixture f(1, 3);
        f.mats[0].TEXTURETYPE = p.type;
        f.mats[0].TRANSPARENCY = p.transparency;
        // Blend 3 and pass 7 are values no proposal produces, so any change shows a proposal was
        // read back.
        f.mats[0].BLEND = 3;
        for (KVN_OBJECT& o : f.objs)
            o.PASSNO = 7;
        f.objs[1].BROKEN = 1; // not indexed through: no pass proposal
        std::string path = TEMPDIR() + "/p.cfg";
        ASSERT_TRUE(KVN_DUMPCFG(f.scene, path));
        ASSERT_TRUE(KVN_LOADCFG(f.scene, path));
        EXPECT_EQ(f.mats[0].BLEND, p.blend < 0 ? 3 : p.blend);
        EXPECT_EQ(f.objs[0].PASSNO, p.blend < 0 ? 7 : p.blend);
        // The broken object keeps pass 7. MAXPASS is 7 in every row, so the object left at 7 still
        // counts toward the maximum.
        EXPECT_EQ(f.objs[1].PASSNO, 7);
        EXPECT_EQ(f.scene.MAXPASS, 7);
    }
}

TEST(Config, DumpThenLoadChangesNothingElse) {
    Fixture f;
    // Every value here prints exactly with four decimals, so the text round trip cannot change a
    // single bit.
    f.mats[1].SHINE = 40;
    f.mats[2].UTILE = 3.25f;
    f.objs[2].PARTICLE.POWER = 1.5f;
    f.scene.LIGHT[5].DIFFUSE = {0.5f, 0.25f, 1};
    f.scene.CAMFOV = 1.25f;
    // The names X repeat, so the two X lines go to the second X: make them equal first.
    f.mats[1] = f.mats[2];
    f.objs[1].NAME = "B"; // a dot in a name cannot be read back
    const std::vector<KVN_MATERIAL> mats = f.mats;
    const std::vector<KVN_OBJECT> objs = f.objs;
    const KVN_SCENE before = f.scene;
    std::string path = TEMPDIR() + "/same.cfg";
    ASSERT_TRUE(KVN_DUMPCFG(f.scene, path));
    LogCapture log;
    ASSERT_TRUE(KVN_LOADCFG(f.scene, path));
    // A clean round trip must log no line at all about the config file.
    EXPECT_EQ(log.text().find("Config file"), std::string::npos) << log.text();
    // The structures are compared as raw bytes, so any field the load rewrites differently, even
    // slightly, fails the test.
    EXPECT_EQ(std::memcmp(mats.data(), f.mats.data(), sizeof(KVN_MATERIAL) * mats.size()), 0);
    EXPECT_EQ(std::memcmp(objs.data(), f.objs.data(), sizeof(KVN_OBJECT) * objs.size()), 0);
    // The scene's table pointers match because neither vector was resized between the copy and the
    // load.
    EXPECT_EQ(std::memcmp(&before, &f.scene, sizeof before), 0);
}

TEST(Config, DumpToUnwritablePath) {
    Fixture f;
    LogCapture log;
    // The folder does not exist, so the file cannot be opened for writing; the dump must return
    // false and log the path.
    std::string path = TEMPDIR() + "/no/such/folder/x.cfg";
    EXPECT_FALSE(KVN_DUMPCFG(f.scene, path));
    EXPECT_TRUE(log.contains("Config file (" + path + ") cannot be created")) << log.text();
}

} // namespace
