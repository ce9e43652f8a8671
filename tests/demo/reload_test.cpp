// Live reload of the edit preview, through real file notices: a table of broken saves of every
// kind of file the show uses (cut short, garbage, removed, a file of another kind), each of which
// must leave the last good version in use with its error on screen, then a good save that must
// come in and clear the error; nothing leaks over the table or over a hundred reloads of a scene.
#include "render/render_fixture.h"
#include "support/test_support.h"

#include "Bass/bass.h"
#include "Korvane/kvn_io.h"
#include "Korvane/txman.h"
#include "Korvane/txman_local.h"
#include "demo/driver.h"
#include "demo/edit.h"
#include "demo/reload.h"
#include "demo/show.h"
#include "demo/timeline.h"

#include <gtest/gtest.h>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <thread>

namespace {

std::string showText(int32_t end) {
    return "music = \"music.wav\"\n"
           "end = " +
           std::to_string(end) +
           "\n"
           "scene_textures = \"tex\"\n"
           "overlay_textures = \"tex\"\n"
           "scenes = [\"scene.kvn\"]\n"
           "overlays = [\"over.ife\"]\n"
           "[[window]]\n"
           "name = \"only\"\n"
           "start = 0\n"
           "scene = \"scene.kvn\"\n"
           "divisor = 33\n"
           "post = \"plain\"\n"
           "overlays = [{ file = \"over.ife\", divisor = 10 }]\n";
}

// An overlay of LAYERS copies of a textured square in the middle of the screen.
std::string overlayText(int layers) {
    std::string text = std::to_string(layers) + "\n0\n";
    for (int i = 0; i < layers; i++)
        text += "sub/tex.png\ntex\nsquare\n2\n2\n"
                "0 512 384 0 0 200 200 255 255 255 255\n"
                "1000 512 384 0 0 200 200 255 255 255 255\n";
    return text;
}

// An 8 x 8 PNG of one colour.
std::string png(uint8_t r, uint8_t g, uint8_t b) {
    std::vector<uint8_t> rgb;
    for (int i = 0; i < 64; i++)
        rgb.insert(rgb.end(), {r, g, b});
    int size = 0;
    unsigned char* bytes = stbi_write_png_to_mem(rgb.data(), 24, 8, 8, 3, &size);
    std::string out(reinterpret_cast<char*>(bytes), size_t(size));
    STBIW_FREE(bytes);
    return out;
}

// FRAMES of silence as a mono 16-bit WAV.
std::string wav(uint32_t frames) {
    const auto le = [](std::string& s, uint32_t v, int n) {
        for (int i = 0; i < n; i++)
            s.push_back(char(v >> (8 * i) & 0xff));
    };
    std::string s = "RIFF";
    le(s, 36 + frames * 2, 4);
    s += "WAVEfmt ";
    le(s, 16, 4);
    le(s, 1, 2);
    le(s, 1, 2);
    le(s, 22050, 4);
    le(s, 44100, 4);
    le(s, 2, 2);
    le(s, 16, 2);
    s += "data";
    le(s, frames * 2, 4);
    return s + std::string(frames * 2, '\0');
}

std::string sceneBytes(int quads) {
    std::vector<RQUAD> q;
    for (int i = 0; i < quads; i++)
        q.push_back({float(i), 0, 0, 1});
    std::vector<uint8_t> out;
    EXPECT_TRUE(KVN_SAVEBUFFER(QUADSCENEDATA(q), out, "scene"));
    return std::string(out.begin(), out.end());
}

std::string garbage() {
    std::mt19937 random(22);
    std::string s(3000, '\0');
    for (char& c : s)
        c = char(random());
    return s;
}

// Saves as editors do: in place, or beside the file and renamed over it.
void save(const std::string& path, const std::string& bytes, bool rename = false) {
    if (!rename) {
        ASSERT_TRUE(WRITEFILE(path, bytes));
        return;
    }
    ASSERT_TRUE(WRITEFILE(path + ".tmp", bytes));
    std::filesystem::rename(path + ".tmp", path);
}

// Runs the reload between frames until DONE holds, for at most three seconds.
bool reloadUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 300; i++) {
        DEMO_RELOADCHANGES();
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

std::string errorOf(const std::string& file) {
    for (const DemoReloadError& e : DEMO_RELOADERRORS())
        if (e.FILE == file) return e.MESSAGE;
    return "";
}

// The first texel of the show's texture.
RGB8 texel() {
    uint8_t rgb[8 * 8 * 3] = {};
    const int32_t name = DEMO_ASSETS.OVERLAYS[0].LAYERS[0].TEXTURE;
    glBindTexture(GL_TEXTURE_2D, GLuint(name));
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, rgb);
    return {rgb[0], rgb[1], rgb[2]};
}

// Whether the bottom rows over the status line show the error panel's reddish letters.
bool errorOnScreen() {
    FRESHFRAME();
    DEMO_DRAW(500);
    DEMO_EDITTEXT(500);
    for (int y = 16; y < 37; y++)
        for (int x = 0; x < 400; x++) {
            const RGB8 p = PIXEL(x, y);
            if (p.R > 200 && p.G > 80 && p.G < 150 && p.B < 120) return true;
        }
    return false;
}

// One kind of file: its name, its two good versions, what is in use ("0" or "1" for a version,
// "-1" for neither; a shader program's handle, new with every load), a file of another kind and
// how many bytes of the second version a save cut short keeps (0: half). A music cut within its
// sound plays as far as it goes, as any player does; cut within its header it cannot play.
struct Kind {
    const char* file;
    std::string good[2];
    std::function<std::string()> state;
    std::string otherKind;
    size_t cut = 0;
};

std::string version(bool first, bool second) {
    return first ? "0" : second ? "1" : "-1";
}

struct ReloadTest : testing::Test {
    static std::string dir;
    static std::vector<Kind> kinds;

    static void SetUpTestSuite() {
        KVN_GL_START();
        BASSINIT(BASS_DEVICE_NOSOUND, 0);
        dir = TEMPDIR();
        ASSERT_EQ(chdir(dir.c_str()), 0);
        std::filesystem::create_directories("tex/sub");
        std::filesystem::create_directories("shaders");
        for (const char* f : {"saturate.vs", "saturate.ps", "gauss_blur_h.vs", "gauss_blur_h.ps"})
            std::filesystem::copy_file(std::string(KVN_DATA_SHADERS) + "/" + f,
                                       std::string("shaders/") + f);
        const std::string shader = READFILE("shaders/saturate.ps");
        kinds = {
            {"show.toml",
             {showText(10000), showText(12000)},
             [] { return version(DEMO_SHOW.END == 10000, DEMO_SHOW.END == 12000); },
             overlayText(1)},
            {"scene.kvn",
             {sceneBytes(1), sceneBytes(2)},
             [] { return std::to_string(DEMO_ASSETS.SCENES[0].OBJECTS - 1); },
             png(0, 0, 255)},
            {"over.ife",
             {overlayText(1), overlayText(2)},
             [] { return std::to_string(DEMO_ASSETS.OVERLAYS[0].NUMOFLAYERS - 1); },
             sceneBytes(1)},
            {"tex/sub/tex.png",
             {png(0, 0, 255), png(0, 255, 0)},
             [] {
                 const RGB8 t = texel();
                 return version(t.B == 255 && t.G == 0, t.G == 255 && t.B == 0);
             },
             overlayText(1)},
            {"shaders/saturate.ps",
             {shader, shader + "\n// saved again\n"},
             [] { return "program " + std::to_string(DEMO_ASSETS.SHADER_SATURATE); },
             png(0, 0, 255)},
            {"music.wav",
             {wav(2205), wav(4410)},
             [] {
                 const uint32_t size = BASSMUSICS[0].SIZE;
                 return version(size == 44 + 2205 * 2, size == 44 + 4410 * 2);
             },
             png(0, 0, 255),
             30},
        };
        for (const Kind& k : kinds)
            save(k.file, k.good[0]);
        ASSERT_EQ(DEMO_OPENSHOW("show.toml"), "");
        DEMO_LOAD();
        ASSERT_TRUE(DEMO_RELOADSTART("show.toml"));
    }
    static void TearDownTestSuite() { DEMO_RELOADSTOP(); }
};
std::string ReloadTest::dir;
std::vector<Kind> ReloadTest::kinds;

} // namespace

TEST_F(ReloadTest, BrokenSavesKeepTheLastGoodVersionUntilAGoodOne) {
    int64_t bytes0 = 0;
    const int32_t blocks0 = SYS_MemCount("", &bytes0), textures0 = TXMAN_COUNT();
    for (const Kind& k : kinds)
        ASSERT_NE(k.state(), "-1") << k.file;
    const std::vector<std::pair<const char*, std::function<void(const Kind&)>>> breaks = {
        {"cut short",
         [](const Kind& k) {
             save(k.file, k.good[1].substr(0, k.cut ? k.cut : k.good[1].size() / 2));
         }},
        {"garbage", [](const Kind& k) { save(k.file, garbage()); }},
        {"removed", [](const Kind& k) { std::filesystem::remove(k.file); }},
        {"another kind", [](const Kind& k) { save(k.file, k.otherKind, true); }},
    };
    for (const Kind& k : kinds)
        for (const auto& [what, breakIt] : breaks) {
            SCOPED_TRACE(std::string(k.file) + ", " + what);
            const bool versioned = k.state() == "0";
            const std::string first = k.state();
            LogCapture log;
            breakIt(k);
            ASSERT_TRUE(reloadUntil([&] { return !errorOf(k.file).empty(); }));
            EXPECT_EQ(k.state(), first) << errorOf(k.file);
            EXPECT_NE(errorOf(k.file).find(k.file), std::string::npos) << errorOf(k.file);
            EXPECT_TRUE(log.contains("[reload] " + errorOf(k.file))) << log.text();
            EXPECT_TRUE(errorOnScreen());
            // A good save: the new version, no error left.
            save(k.file, k.good[1], true);
            ASSERT_TRUE(reloadUntil([&] { return errorOf(k.file).empty(); })) << errorOf(k.file);
            const std::string second = k.state();
            EXPECT_NE(second, first);
            if (versioned) {
                EXPECT_EQ(second, "1");
            }
            EXPECT_FALSE(errorOnScreen());
            EXPECT_TRUE(DEMO_RELOADERRORS().empty());
            // Back to the first version for the next case.
            save(k.file, k.good[0]);
            ASSERT_TRUE(reloadUntil([&] { return k.state() != second; }));
            if (versioned) {
                EXPECT_EQ(k.state(), "0");
            }
        }
    int64_t bytes = 0;
    EXPECT_EQ(SYS_MemCount("", &bytes), blocks0);
    EXPECT_EQ(bytes, bytes0);
    EXPECT_EQ(TXMAN_COUNT(), textures0);
}

TEST_F(ReloadTest, AHundredReloadsOfASceneLeaveNothingBehind) {
    const auto resident = [] {
        std::ifstream f("/proc/self/status");
        std::string line;
        while (std::getline(f, line))
            if (line.rfind("VmRSS:", 0) == 0) return atol(line.c_str() + 6);
        return 0L;
    };
    save("scene.kvn", sceneBytes(40));
    ASSERT_TRUE(reloadUntil([] { return DEMO_ASSETS.SCENES[0].OBJECTS == 40; }));
    int64_t bytes0 = 0, bytes = 0;
    const int32_t blocks0 = SYS_MemCount("", &bytes0), textures0 = TXMAN_COUNT();
    const long resident0 = resident();
    std::vector<GLuint> buffers;
    for (int i = 0; i < 100; i++) {
        for (int32_t o = 0; o < DEMO_ASSETS.SCENES[0].OBJECTS; o++)
            buffers.push_back(GLuint(DEMO_ASSETS.SCENES[0].OBJ[o].VERTEXVBO));
        DEMO_RELOADFILE("scene.kvn");
    }
    EXPECT_TRUE(DEMO_RELOADERRORS().empty());
    EXPECT_EQ(SYS_MemCount("", &bytes), blocks0);
    EXPECT_EQ(bytes, bytes0);
    EXPECT_EQ(TXMAN_COUNT(), textures0);
    // The GL buffers of every replaced version are gone, but for names handed out again to the
    // version in use.
    std::vector<GLuint> current;
    for (int32_t o = 0; o < DEMO_ASSETS.SCENES[0].OBJECTS; o++)
        current.push_back(GLuint(DEMO_ASSETS.SCENES[0].OBJ[o].VERTEXVBO));
    int32_t stale = 0;
    for (GLuint b : buffers)
        stale += std::count(current.begin(), current.end(), b) == 0 && glIsBufferARB(b);
    EXPECT_EQ(stale, 0);
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define RESIDENT_UNSTEADY
#endif
#elif defined(__SANITIZE_ADDRESS__)
#define RESIDENT_UNSTEADY
#endif
#ifndef RESIDENT_UNSTEADY
    // The sanitizer holds freed memory back for a while, so only the plain build can tell.
    EXPECT_LT(resident() - resident0, 4096) << "kB more resident after 100 reloads";
#else
    (void)resident0;
#endif
}

TEST_F(ReloadTest, AShowThatNamesOtherFilesLoadsThemAndReleasesTheRest) {
    save("scene2.kvn", sceneBytes(3)); // the fixture's scene in memory stays
    int64_t bytes0 = 0, bytes = 0;
    const int32_t blocks0 = SYS_MemCount("", &bytes0), textures0 = TXMAN_COUNT();
    const int32_t objects0 = DEMO_ASSETS.SCENES[0].OBJECTS;
    const std::string showA = READFILE("show.toml");
    std::string showB = showA;
    for (const char* from : {"[\"scene.kvn\"]", "scene = \"scene.kvn\""}) {
        const std::string f = from;
        showB.replace(showB.find(f), f.size(),
                      f.substr(0, f.find("scene.kvn")) + "scene2.kvn" +
                          f.substr(f.find(".kvn") + 4));
    }
    showB.replace(showB.find("overlays = [\"over.ife\"]"), 23, "overlays = []");
    showB.replace(showB.find("overlays = [{"), showB.size(), "\n");
    save("show.toml", showB, true);
    ASSERT_TRUE(reloadUntil([] { return DEMO_SHOW.SCENES[0].NAME == "scene2.kvn"; }))
        << errorOf("show.toml");
    EXPECT_EQ(DEMO_ASSETS.SCENES.size(), 1u);
    EXPECT_EQ(DEMO_ASSETS.SCENES[0].OBJECTS, 3);
    EXPECT_TRUE(DEMO_ASSETS.OVERLAYS.empty());
    EXPECT_LT(TXMAN_COUNT(), textures0); // the overlay's texture went with it
    // A show naming a scene that does not load: the whole show stays as it was.
    save("scene3.kvn", garbage());
    std::string showC = showB;
    showC.replace(showC.find("scene2.kvn"), 10, "scene3.kvn");
    save("show.toml", showC);
    ASSERT_TRUE(reloadUntil([] { return !errorOf("show.toml").empty(); }));
    EXPECT_NE(errorOf("show.toml").find("scene scene3.kvn"), std::string::npos)
        << errorOf("show.toml");
    EXPECT_EQ(DEMO_SHOW.SCENES[0].NAME, "scene2.kvn");
    EXPECT_EQ(DEMO_ASSETS.SCENES[0].OBJECTS, 3);
    // Back to the first show: its files load again and nothing is left of the others.
    save("show.toml", showA);
    ASSERT_TRUE(reloadUntil([] { return DEMO_SHOW.SCENES[0].NAME == "scene.kvn"; }));
    EXPECT_TRUE(DEMO_RELOADERRORS().empty());
    EXPECT_EQ(DEMO_ASSETS.SCENES[0].OBJECTS, objects0);
    EXPECT_EQ(DEMO_ASSETS.OVERLAYS.size(), 1u);
    EXPECT_EQ(SYS_MemCount("", &bytes), blocks0);
    EXPECT_EQ(bytes, bytes0);
    EXPECT_EQ(TXMAN_COUNT(), textures0);
}
