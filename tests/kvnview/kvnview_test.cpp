// kvnview: pictures of each mode drawn off screen, bad input, and a session driven by xdotool.
#include "scene/scene_fixture.h"
#include "support/test_support.h"

#include "Modules/tl.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

// A box from lo to hi with flat normals: each face has its own four vertices (FACE), while
// ORIG_FACE keeps the eight shared corners, so the box is closed for its shadow volume.
KVN_OBJECT box(const char* name, KVN_VECTOR lo, KVN_VECTOR hi, int32_t material) {
    KVN_VECTOR corner[8];
    for (int i = 0; i < 8; i++)
        corner[i] = {i & 1 ? hi.X : lo.X, i & 2 ? hi.Y : lo.Y, i & 4 ? hi.Z : lo.Z};
    const int quads[6][4] = {{1, 3, 7, 5}, {0, 4, 6, 2}, {2, 6, 7, 3},
                             {0, 1, 5, 4}, {4, 5, 7, 6}, {0, 2, 3, 1}};
    const KVN_VECTOR normals[6] = {{1, 0, 0},  {-1, 0, 0}, {0, 1, 0},
                                   {0, -1, 0}, {0, 0, 1},  {0, 0, -1}};
    std::vector<KVN_VECTOR> v, n;
    std::vector<KVN_FACE> face, orig;
    for (int q = 0; q < 6; q++) {
        const int32_t base = int32_t(v.size());
        for (int k = 0; k < 4; k++) {
            v.push_back(corner[quads[q][k]]);
            n.push_back(normals[q]);
        }
        face.push_back({base, base + 1, base + 2});
        face.push_back({base, base + 2, base + 3});
        orig.push_back({quads[q][0], quads[q][1], quads[q][2]});
        orig.push_back({quads[q][0], quads[q][2], quads[q][3]});
    }
    KVN_OBJECT o{};
    o.NAME = name;
    o.VISIBLE = 1;
    o.MATERIAL = material;
    o.NORMALS = 1;
    o.VERTICES = int32_t(v.size());
    o.VERTEX = SCENEARRAY(v);
    o.VERTEXNORMAL = SCENEARRAY(n);
    o.FACES = int32_t(face.size());
    o.FACE = SCENEARRAY(face);
    o.ORIG_FACE = SCENEARRAY(orig);
    o.POS = {(lo.X + hi.X) / 2, (lo.Y + hi.Y) / 2, (lo.Z + hi.Z) / 2};
    return o;
}

KVN_MATERIAL material(const char* name, KVN_RGB diffuse, bool lit) {
    KVN_MATERIAL m{};
    m.NAME = name;
    m.UTILE = m.VTILE = 1;
    m.AMBIENT = diffuse;
    m.DIFFUSE = diffuse;
    m.RECEIVELIGHT = lit;
    m.CONSTANTALPHA = 1;
    return m;
}

// A floor, a red box that shadows it from the one light, a flare source ("sun") and a particle
// emitter ("fountain"); the camera swings a little over 100 frames. A box scale other than 1 is
// given to the box by a scale key, with a static turn about Z.
void writeViewScene(const std::string& path, float boxScale = 1) {
    KVN_TEST_START();
    KVN_SCENE s{};
    s.NAME = "view";
    s.FRAMES = 100;
    s.CAMFOV = 0.9f;
    s.CAMNEAR = 0.5f;
    s.CAMFAR = 200;
    s.SHADOWVALUE = 0.3f;
    s.DRAWDISTANCE = 1000;
    std::vector<KVN_MATERIAL> mats = {material("floor", {0.7f, 0.7f, 0.7f}, true),
                                      material("redpaint", {0.9f, 0.15f, 0.1f}, true),
                                      material("sunlight", {0.1f, 0.1f, 0.1f}, false),
                                      material("nozzle", {0.2f, 0.2f, 0.3f}, false)};
    mats[2].FLARESIZE = 1.5f;
    mats[2].AMBIENT = {1.0f, 0.85f, 0.4f};
    mats[2].TEXTURED = 1;
    mats[2].TEXTNAME = "glow.tga";
    mats[2].MAGTYPE = 1;
    s.MATERIALS = int32_t(mats.size());
    s.MATERIAL = SCENEARRAY(mats);
    KVN_OBJECT floor = box("floor", {-6, -6, -0.2f}, {6, 6, 0}, 0);
    floor.RECEIVESHADOW = 1;
    KVN_OBJECT red = box("box", {-1, -1, 0.5f}, {1, 1, 2.5f}, 1);
    red.CASTSHADOW = 1;
    red.RECEIVESHADOW = 1;
    if (boxScale != 1) {
        red.SCALEKEYS = 1;
        red.SCALE = SCENEARRAY<KVN_KEYVECTOR>({{0, boxScale, boxScale, boxScale}});
        red.STATICROTATE = {0, 0, 30};
    }
    KVN_OBJECT sun = box("sun", {-4.2f, 3.8f, 3.8f}, {-3.8f, 4.2f, 4.2f}, 2);
    KVN_OBJECT fountain = box("fountain", {2.8f, -3.2f, 0}, {3.2f, -2.8f, 0.4f}, 3);
    fountain.PARTICLE.ENABLED = 1;
    fountain.PARTICLE.NEWPARTICLE = 6;
    fountain.PARTICLE.DELTAVECTOR = {0, 0, 0.12f};
    fountain.PARTICLE.DELTAVECTORSPREAD = {0.08f, 0.08f, 0.04f};
    fountain.PARTICLE.COLOR = {0.2f, 0.5f, 1.0f};
    fountain.PARTICLE.COLORSPREAD = {0.2f, 0.2f, 0};
    fountain.PARTICLE.COLORATTRIB = 1;
    fountain.PARTICLE.POWER = 1;
    fountain.PARTICLE.DELTAPOWER = 0.04f;
    fountain.PARTICLE.SIZE = 0.3f;
    fountain.PARTICLE.TEXTURENAME = "glow.tga";
    s.OBJECTS = 4;
    s.OBJ = SCENEARRAY<KVN_OBJECT>({floor, red, sun, fountain});
    s.CAMPOSKEYS = 2;
    s.CAMPOSITION = SCENEARRAY<KVN_KEYVECTOR>({{0, 11, -9, 7}, {100, 9, -11, 7}});
    s.CAMTARGETKEYS = 1;
    s.CAMTARGET = SCENEARRAY<KVN_KEYVECTOR>({{0, 0, 0, 1}});
    KVN_LIGHT& l = s.LIGHT[0];
    l.NAME = "key";
    l.ENABLED = 1;
    l.POS = {-5, 6, 8};
    l.AMBIENT = {0.25f, 0.25f, 0.25f};
    l.DIFFUSE = {0.9f, 0.9f, 0.9f};
    ASSERT_TRUE(KVN_SAVE(s, path));
    FREEATEND freeS{s};
}

// A soft round spot for the flare and the particles: white in the middle, black at the rim.
void writeGlow(const std::string& path) {
    const int n = 64;
    std::vector<uint8_t> pixels;
    for (int y = 0; y < n; y++)
        for (int x = 0; x < n; x++) {
            const float r = std::hypot(x + 0.5f - n / 2.0f, y + 0.5f - n / 2.0f) / (n / 2.0f);
            const float v = r < 1 ? (1 - r) * (1 - r) : 0;
            for (int c = 0; c < 3; c++)
                pixels.push_back(uint8_t(255 * v));
        }
    const txBitmap image = TXRGBIMAGE(pixels.data(), pixels.size(), n, n);
    ASSERT_EQ(1, TXSAVE(TX_SAVE_TGA, path, &image));
}

struct RUNRESULT {
    int status = -1;
    std::string out, err;
};

pid_t spawn(const std::vector<std::string>& args, const std::string& out, const std::string& err) {
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&files, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The program's debug log goes to a file, not into the standard error it is judged by.
    std::vector<std::string> env = {"KVN_LOG=" + out + ".log"};
    for (char** e = environ; *e; e++)
        if (strncmp(*e, "KVN_LOG=", 8) != 0) env.push_back(*e);
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &files, nullptr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&files);
    return pid;
}

// Waits up to seconds for the process; its exit status, or -1 (killed) when it took too long.
int waitFor(pid_t pid, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > end) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

RUNRESULT run(const std::vector<std::string>& args, double seconds = 60) {
    const std::string dir = TEMPDIR();
    RUNRESULT r;
    pid_t pid = spawn(args, dir + "/out", dir + "/err");
    if (pid < 0) return r;
    r.status = waitFor(pid, seconds);
    r.out = READFILE(dir + "/out");
    r.err = READFILE(dir + "/err");
    return r;
}

// A picture read back as rows from the top, three floats a pixel in 0..1.
struct PICTURE {
    int w = 0, h = 0;
    std::vector<float> rgb;
    float at(int x, int y, int c) const { return rgb[size_t(3 * (y * w + x) + c)]; }
    float luma(int x, int y) const { return (at(x, y, 0) + at(x, y, 1) + at(x, y, 2)) / 3; }
};

PICTURE readPicture(const std::string& path) {
    PICTURE p;
    txBitmap* b = TXLOAD(path);
    if (!b) return p;
    p.w = b->WIDTH;
    p.h = b->HEIGHT;
    const int bytes = b->BPP / 8;
    for (int i = 0; i < p.w * p.h; i++)
        for (int c = 0; c < 3; c++)
            p.rgb.push_back(float(b->IMAGE[0][size_t(i * bytes + c)]) / 255.0f);
    txFree(&b);
    return p;
}

// Pixels of b brighter (luma) than those of a by more than by.
int brighter(const PICTURE& a, const PICTURE& b, float by) {
    int n = 0;
    for (int y = 0; y < a.h; y++)
        for (int x = 0; x < a.w; x++)
            n += b.luma(x, y) > a.luma(x, y) + by;
    return n;
}

class Kvnview : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        KVN_GL_START(); // the texture loader reads the pictures back
        dir = new std::string(TEMPDIR());
        writeViewScene(*dir + "/view.kvn");
        std::filesystem::create_directory(*dir + "/textures");
        writeGlow(*dir + "/textures/glow.tga");
    }
    static std::string scene() { return *dir + "/view.kvn"; }
    static PICTURE shot(const std::string& mode, const std::vector<std::string>& more = {}) {
        const std::string out = *dir + "/" + mode + std::to_string(more.size()) + ".png";
        std::vector<std::string> args = {KVNVIEW,  scene(), "--frame", "50",
                                         "--mode", mode,    "--shot",  out};
        args.insert(args.end(), more.begin(), more.end());
        RUNRESULT r = run(args);
        EXPECT_EQ(0, r.status) << r.err;
        return readPicture(out);
    }
    static std::string* dir;
};

std::string* Kvnview::dir = nullptr;

} // namespace

TEST_F(Kvnview, EachModeDrawsWhatItAdds) {
    const PICTURE plain = shot("plain"), lit = shot("lit"), shadows = shot("shadows"),
                  flares = shot("flares"), particles = shot("plain", {"--particles"});
    for (const PICTURE* p : {&plain, &lit, &shadows, &flares, &particles}) {
        ASSERT_EQ(800, p->w);
        ASSERT_EQ(600, p->h);
    }
    // The shadow only darkens the lit picture, over a patch of the floor.
    EXPECT_GT(brighter(shadows, lit, 0.1f), 2000) << "shadowed pixels are darker";
    EXPECT_LT(brighter(lit, shadows, 0.02f), 50) << "nothing gets brighter";
    EXPECT_LT(brighter(shadows, lit, 0.1f), 800 * 600 / 4);
    // A flare adds light around the sun; particles add light above the fountain.
    EXPECT_GT(brighter(plain, flares, 0.2f), 300);
    EXPECT_GT(brighter(plain, particles, 0.1f), 100);
    // A selected object is outlined in the lit and shadow views, not in the plain one.
    EXPECT_GT(brighter(lit, shot("lit", {"--select", "box"}), 0.3f), 300);
    EXPECT_GT(brighter(shadows, shot("shadows", {"--select", "box"}), 0.3f), 300);
    EXPECT_EQ(plain.rgb, shot("plain", {"--select", "box"}).rgb);
    // Particles repeat exactly from run to run.
    const PICTURE again = shot("plain", {"--particles"});
    EXPECT_EQ(particles.rgb, again.rgb);
}

TEST_F(Kvnview, BadInputGivesOneLineAndAStatus) {
    const std::string broken = *dir + "/broken.kvn", nocamera = *dir + "/nocamera.kvn",
                      badcfg = *dir + "/bad.cfg";
    WRITEFILE(broken, std::string(100, 'x'));
    {
        KVN_SCENE s = SMALLSCENE();
        FREEATEND freeS{s};
        ASSERT_TRUE(KVN_SAVE(s, nocamera));
    }
    WRITEFILE(badcfg, "object(box).passno=two\n");
    struct Case {
        std::vector<std::string> args;
        const char* says;
        int status = 1; // 2: the command line is wrong
    };
    const Case cases[] = {
        {{}, "missing SCENE", 2},
        {{*dir + "/missing.kvn"}, "cannot read the scene"},
        {{broken}, "is damaged"},
        {{nocamera}, "no camera"},
        {{scene(), "--textures", *dir + "/nowhere"}, "texture folder"},
        {{scene(), "--config", *dir + "/missing.cfg"}, "cannot read the config file"},
        {{scene(), "--config", badcfg}, "is bad"},
        {{scene(), "--mode", "wireframe"}, "--mode wants", 2},
        {{scene(), "--frame", "ten"}, "--frame wants", 2},
        {{scene(), "--colour"}, "unknown option", 2},
        {{scene(), "--select", "nothing"}, "no object named nothing"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {KVNVIEW};
        args.insert(args.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(c.says);
        RUNRESULT r = run(args, 20);
        EXPECT_EQ(c.status, r.status);
        EXPECT_EQ(0u, r.err.find("kvnview: ")) << r.err;
        EXPECT_NE(std::string::npos, r.err.find(c.says)) << r.err;
        size_t lines = 0;
        for (size_t at = 0; (at = r.err.find("kvnview: ", at)) != std::string::npos; at++)
            lines++;
        EXPECT_EQ(1u, lines) << r.err;
    }
    RUNRESULT help = run({KVNVIEW, "--help"});
    EXPECT_EQ(0, help.status);
    EXPECT_NE(std::string::npos, help.out.find("F12"));
}

namespace {

int xdotool(const std::vector<std::string>& args, std::string* out = nullptr) {
    std::vector<std::string> argv = {"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    RUNRESULT r = run(argv, 20);
    if (out) *out = r.out;
    return r.status;
}

// The centre of the pixels that look like the red box.
bool findRed(const PICTURE& p, int& x, int& y) {
    long sx = 0, sy = 0, n = 0;
    for (int j = 0; j < p.h; j++)
        for (int i = 0; i < p.w; i++)
            if (p.at(i, j, 0) > 0.3f && p.at(i, j, 1) < 0.15f && p.at(i, j, 2) < 0.15f) {
                sx += i;
                sy += j;
                n++;
            }
    if (n < 100) return false;
    x = int(sx / n);
    y = int(sy / n);
    return true;
}

// Waits up to 30 s until the file holds TEXT at least n times: a loaded machine may take seconds
// over a click, and the next events must not overtake it.
bool waitForCount(const std::string& file, const std::string& text, int n) {
    for (int tries = 0; tries < 300; tries++) {
        const std::string said = READFILE(file);
        int found = 0;
        for (size_t at = said.find(text); at != std::string::npos; at = said.find(text, at + 1))
            found++;
        if (found >= n) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

} // namespace

TEST_F(Kvnview, ASessionPicksStepsSwitchesModeAndEnds) {
    int bx = 0, by = 0;
    ASSERT_TRUE(findRed(shot("lit"), bx, by));
    // Frame 50 as in the shot, so the box is where it was found.
    const std::string out = *dir + "/session.out", err = *dir + "/session.err";
    pid_t pid =
        spawn({KVNVIEW, scene(), "--frame", "50", "--mode", "lit", "--shot-dir", *dir}, out, err);
    ASSERT_GT(pid, 0);
    std::string window;
    xdotool({"search", "--sync", "--onlyvisible", "--pid", std::to_string(pid)}, &window);
    window = window.substr(0, window.find('\n'));
    ASSERT_FALSE(window.empty()) << READFILE(err);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // Events go to the window itself: other tests' windows may hold the focus meanwhile.
    const std::string pick = "picked: box (object 1, material redpaint, 12 triangles)\n";
    xdotool({"mousemove", "--window", window, std::to_string(bx), std::to_string(by)});
    xdotool({"click", "--window", window, "1"});
    EXPECT_TRUE(waitForCount(out, pick, 1)) << "the first click\n" << READFILE(out);
    xdotool({"key", "--window", window, "Right", "Right", "3", "F12", "End", "4", "F12", "R"});
    // Wider than 4:3: the picture stands centred with bars beside it, so the box moved right.
    xdotool({"windowsize", "--sync", window, "1000", "600"});
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    xdotool({"mousemove", "--window", window, std::to_string(bx + 100), std::to_string(by)});
    xdotool({"click", "--window", window, "1"});
    waitForCount(out, pick, 2);
    xdotool({"key", "--window", window, "Escape"});
    EXPECT_EQ(0, waitFor(pid, 30)) << READFILE(err);

    const std::string said = READFILE(out);
    const size_t first = said.find(pick);
    ASSERT_NE(std::string::npos, first) << said;
    EXPECT_NE(std::string::npos, said.find(pick, first + 1)) << "the click after resizing\n"
                                                             << said;
    EXPECT_NE(std::string::npos, said.find("reloaded ")) << said;
    EXPECT_NE(std::string::npos, said.find(*dir + "/view-shadows-00052-0.png")) << said;
    EXPECT_NE(std::string::npos, said.find("view-flares-00100-0.png")) << said;
    EXPECT_EQ(800, readPicture(*dir + "/view-shadows-00052-0.png").w);
}

namespace {

// A running kvnview and its window, driven through xdotool; F12 shots come back as pictures.
struct SESSION {
    pid_t pid = -1;
    std::string window, out, err, shots;
    int taken = 0;

    bool start(const std::vector<std::string>& args, const std::string& folder) {
        shots = folder;
        std::filesystem::create_directories(shots);
        out = shots + "/session.out";
        err = shots + "/session.err";
        std::vector<std::string> argv = {KVNVIEW};
        argv.insert(argv.end(), args.begin(), args.end());
        argv.insert(argv.end(), {"--shot-dir", shots});
        pid = spawn(argv, out, err);
        if (pid < 0) return false;
        xdotool({"search", "--sync", "--onlyvisible", "--pid", std::to_string(pid)}, &window);
        window = window.substr(0, window.find('\n'));
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        return !window.empty();
    }
    void keys(const std::vector<std::string>& k) {
        std::vector<std::string> a = {"key", "--window", window};
        a.insert(a.end(), k.begin(), k.end());
        xdotool(a);
    }
    // A press of BUTTON at (x0, y0), moved in steps to (x1, y1), released.
    void drag(int button, int x0, int y0, int x1, int y1) {
        const std::string b = std::to_string(button);
        xdotool({"mousemove", "--window", window, std::to_string(x0), std::to_string(y0)});
        xdotool({"mousedown", "--window", window, b});
        for (int i = 1; i <= 8; i++)
            xdotool({"mousemove", "--window", window, std::to_string(x0 + (x1 - x0) * i / 8),
                     std::to_string(y0 + (y1 - y0) * i / 8)});
        xdotool({"mouseup", "--window", window, b});
    }
    // KEY held down for MS milliseconds.
    void hold(const std::string& key, int ms) {
        xdotool({"keydown", "--window", window, key});
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        xdotool({"keyup", "--window", window, key});
    }
    void click(int button, int x, int y, int times = 1) {
        xdotool({"mousemove", "--window", window, std::to_string(x), std::to_string(y)});
        for (int i = 0; i < times; i++)
            xdotool({"click", "--window", window, std::to_string(button)});
    }
    // F12, waited for; the picture it wrote.
    PICTURE shot() {
        keys({"F12"});
        taken++;
        if (!waitForCount(out, "screenshot: ", taken)) return {};
        const std::string said = READFILE(out);
        const size_t at = said.rfind("screenshot: ") + 12;
        return readPicture(said.substr(at, said.find('\n', at) - at));
    }
    int end() {
        keys({"Escape"});
        return waitFor(pid, 30);
    }
};

// Pixels above the timeline bar (the picture without the viewer's own interface) that differ
// between a and b by more than 2/255 in any channel.
int differing(const PICTURE& a, const PICTURE& b) {
    int n = 0;
    for (int y = 0; y < 552; y++)
        for (int x = 0; x < a.w; x++)
            for (int c = 0; c < 3; c++)
                if (std::fabs(a.at(x, y, c) - b.at(x, y, c)) > 2.5f / 255) {
                    n++;
                    break;
                }
    return n;
}

// Width and centre column of the red box's pixels.
bool redExtent(const PICTURE& p, int& width, float& centre) {
    int lo = p.w, hi = -1, n = 0;
    long sum = 0;
    for (int y = 0; y < 552; y++)
        for (int x = 0; x < p.w; x++)
            if (p.at(x, y, 0) > 0.3f && p.at(x, y, 1) < 0.15f && p.at(x, y, 2) < 0.15f) {
                lo = std::min(lo, x);
                hi = std::max(hi, x);
                sum += x;
                n++;
            }
    if (n < 100) return false;
    width = hi - lo + 1;
    centre = float(sum) / float(n);
    return true;
}

} // namespace

// Orbit, scene camera again, wheel zoom, pan, the timeline bar and the help, as a user does them.
TEST_F(Kvnview, ASessionOrbitsZoomsPansScrubsAndShowsHelp) {
    const PICTURE headless = shot("lit");
    SESSION s;
    ASSERT_TRUE(s.start({scene(), "--frame", "50", "--mode", "lit"}, *dir + "/moves"))
        << READFILE(s.err);
    const PICTURE first = s.shot();
    ASSERT_EQ(800, first.w);
    EXPECT_LT(differing(first, headless), 100) << "the window shows what the headless shot does";

    s.drag(1, 400, 300, 480, 330); // orbit
    const PICTURE orbited = s.shot();
    EXPECT_GT(differing(first, orbited), 20000);

    s.keys({"c"}); // back to the scene camera
    const PICTURE back = s.shot();
    EXPECT_LT(differing(back, headless), 100);

    int w0 = 0, w1 = 0;
    float c0 = 0, c1 = 0;
    ASSERT_TRUE(redExtent(back, w0, c0));
    s.click(4, 400, 300, 3); // three notches in
    const PICTURE zoomed = s.shot();
    ASSERT_TRUE(redExtent(zoomed, w1, c1));
    EXPECT_NEAR(float(w1) / float(w0), 1.1f * 1.1f * 1.1f, 0.05f * 1.331f) << w0 << " -> " << w1;

    s.drag(2, 400, 300, 460, 300); // pan to the right
    const PICTURE panned = s.shot();
    int w2 = 0;
    float c2 = 0;
    ASSERT_TRUE(redExtent(panned, w2, c2));
    EXPECT_GT(c2 - c1, 20) << "the picture follows the pan";

    s.click(1, 4 + 792 / 4, 562); // a quarter along the bar: frame 25
    s.keys({"h"});
    const PICTURE help = s.shot();
    EXPECT_NE(std::string::npos, READFILE(s.out).find("view-lit-00025-")) << READFILE(s.out);
    // The help's letters over the top left of the picture.
    int letters = 0;
    for (int y = 40; y < 250; y++)
        for (int x = 40; x < 400; x++)
            letters += help.luma(x, y) > 0.8f && panned.luma(x, y) < 0.5f;
    EXPECT_GT(letters, 2000);

    EXPECT_EQ(0, s.end()) << READFILE(s.err);
    EXPECT_EQ(std::string::npos, READFILE(s.out).find("picked:")) << "drags never pick";
}

// Fly mode (a key held, a right drag) and F, as a user does them.
TEST_F(Kvnview, FFramesTheSelectionAndFlyingMovesAndTurnsTheCamera) {
    SESSION s;
    ASSERT_TRUE(
        s.start({scene(), "--frame", "50", "--mode", "lit", "--select", "box"}, *dir + "/fly"))
        << READFILE(s.err);
    int w0 = 0, w1 = 0, w2 = 0, w3 = 0, w4 = 0;
    float c0 = 0, c1 = 0, c2 = 0, c3 = 0, c4 = 0;
    ASSERT_TRUE(redExtent(s.shot(), w0, c0));

    s.keys({"f"}); // the selected box fills the view, in its middle
    ASSERT_TRUE(redExtent(s.shot(), w1, c1));
    EXPECT_GT(w1, 2 * w0) << w0 << " -> " << w1;
    EXPECT_NEAR(400, c1, 40);

    s.hold("w", 400); // forward, towards the box
    ASSERT_TRUE(redExtent(s.shot(), w2, c2));
    EXPECT_GT(float(w2), 1.05f * float(w1)) << w1 << " -> " << w2;

    s.drag(3, 400, 300, 460, 300); // look to the right: the box goes left
    ASSERT_TRUE(redExtent(s.shot(), w3, c3));
    EXPECT_LT(c3, c2 - 30) << c2 << " -> " << c3;

    s.keys({"f"}); // framed again, looking the new way
    ASSERT_TRUE(redExtent(s.shot(), w4, c4));
    EXPECT_NEAR(400, c4, 40);

    EXPECT_EQ(0, s.end()) << READFILE(s.err);
    EXPECT_EQ(std::string::npos, READFILE(s.out).find("picked:")) << "drags never pick";
}

// F frames the box as it is drawn: grown by its scale key, not as its vertices lie in the file.
TEST_F(Kvnview, FFramesAnObjectAsItsKeysScaleIt) {
    const std::string scaled = *dir + "/scaled.kvn";
    writeViewScene(scaled, 3);
    SESSION s;
    ASSERT_TRUE(
        s.start({scaled, "--frame", "50", "--mode", "lit", "--select", "box"}, *dir + "/scaled"))
        << READFILE(s.err);
    s.keys({"f"});
    int width = 0;
    float centre = 0;
    ASSERT_TRUE(redExtent(s.shot(), width, centre));
    EXPECT_LT(width, 700) << "the box runs off the picture";
    EXPECT_GT(width, 200);
    EXPECT_NEAR(400, centre, 40);
    EXPECT_EQ(0, s.end()) << READFILE(s.err);
}

namespace {

// A glTF 2.0 file with one triangle, its buffer inline.
void writeTriangleGltf(const std::string& path) {
    const float corners[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    const auto* bytes = reinterpret_cast<const unsigned char*>(corners);
    const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string b64;
    for (size_t i = 0; i < sizeof corners; i += 3) {
        const unsigned n = bytes[i] << 16 | bytes[i + 1] << 8 | bytes[i + 2];
        for (int k = 3; k >= 0; k--)
            b64 += digits[(n >> (6 * k)) & 63];
    }
    WRITEFILE(path, R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],)"
                    R"("nodes":[{"mesh":0}],"meshes":[{"primitives":[{"attributes":)"
                    R"({"POSITION":0}}]}],"accessors":[{"bufferView":0,"componentType":5126,)"
                    R"("count":3,"type":"VEC3","min":[0,0,0],"max":[1,1,0]}],)"
                    R"("bufferViews":[{"buffer":0,"byteLength":36}],"buffers":[{"byteLength":36,)"
                    R"("uri":"data:application/octet-stream;base64,)" +
                        b64 + R"("}]})");
}

// A binary STL of n flat triangles.
void writeStl(const std::string& path, int n) {
    std::string bytes(80, '\0');
    bytes.append(reinterpret_cast<const char*>(&n), 4);
    for (int i = 0; i < n; i++) {
        const float x = float(i % 1000), y = float(i / 1000);
        const float t[12] = {0, 0, 1, x, y, 0, x + 1, y, 0, x, y + 1, 0};
        bytes.append(reinterpret_cast<const char*>(t), sizeof t);
        bytes.append(2, '\0');
    }
    WRITEFILE(path, bytes);
}

std::string title(const std::string& window) {
    std::string name;
    xdotool({"getwindowname", window}, &name);
    return name.substr(0, name.find('\n'));
}

} // namespace

// Files dropped onto the window through the window system's own drop protocol.
TEST_F(Kvnview, DroppedFilesOpenOrLeaveTheSceneWithOneLine) {
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define IMPORTER_SANITIZED
#endif
#elif defined(__SANITIZE_ADDRESS__)
#define IMPORTER_SANITIZED
#endif
#ifdef IMPORTER_SANITIZED
    // The importer runs under an address-space limit, which a sanitized importer's shadow memory
    // cannot fit in; the plain build runs this.
    GTEST_SKIP() << "the importer's memory limit leaves no room for the sanitizer's shadow memory";
#endif
    const std::string drops = *dir + "/drops";
    std::filesystem::create_directories(drops);
    std::filesystem::copy_file(scene(), drops + "/other.kvn");
    writeTriangleGltf(drops + "/triangle.gltf");
    WRITEFILE(drops + "/broken.obj", "v 1 2\nf 1 2 3 4 5\nthis is not a model\n");
    writeStl(drops + "/huge.stl", 400000);

    SESSION s;
    ASSERT_TRUE(s.start({scene(), "--frame", "50", "--import-memory", "64"}, drops))
        << READFILE(s.err);
    auto drop = [&](const std::string& file) {
        RUNRESULT r = run({XDND_DROP, s.window, drops + "/" + file}, 30);
        EXPECT_EQ(0, r.status) << file << ": " << r.err;
    };
    drop("other.kvn");
    EXPECT_TRUE(waitForCount(s.out, "opened " + drops + "/other.kvn", 1)) << READFILE(s.out);
    EXPECT_EQ("kvnview - other.kvn - plain", title(s.window));

    drop("triangle.gltf");
    EXPECT_TRUE(waitForCount(s.out, "imported " + drops + "/triangle.gltf", 1))
        << READFILE(s.out) << READFILE(s.err);
    EXPECT_EQ("kvnview - triangle.kvn - plain", title(s.window));

    drop("broken.obj");
    EXPECT_TRUE(waitForCount(s.err, "cannot import " + drops + "/broken.obj: ", 1))
        << READFILE(s.err);
    drop("huge.stl");
    EXPECT_TRUE(waitForCount(s.err, "huge.stl: the importer ran out of its 64 MB memory limit", 1))
        << READFILE(s.err);
    // Neither failure touched the scene on show.
    EXPECT_EQ("kvnview - triangle.kvn - plain", title(s.window));
    EXPECT_EQ(0, s.end()) << READFILE(s.err);
}

// Scenes in 3ddata/ beside textures/, as the demo keeps them: found with no option; a texture
// that is nowhere gives one warning line naming it.
TEST_F(Kvnview, TexturesBesideTheSceneFolder) {
    const std::string demo = *dir + "/demo";
    std::filesystem::create_directories(demo + "/3ddata");
    std::filesystem::copy(*dir + "/textures", demo + "/textures");
    std::filesystem::copy_file(scene(), demo + "/3ddata/view.kvn");
    auto flares = [&](const std::vector<std::string>& more, RUNRESULT& r) {
        const std::string out = demo + "/shot.png";
        std::vector<std::string> args = {
            KVNVIEW, demo + "/3ddata/view.kvn", "--frame", "50", "--mode", "flares", "--shot", out};
        args.insert(args.end(), more.begin(), more.end());
        r = run(args);
        EXPECT_EQ(0, r.status) << r.err;
        return readPicture(out);
    };
    RUNRESULT found, given, none;
    const PICTURE byDefault = flares({}, found);
    const PICTURE byOption = flares({"--textures", demo + "/textures"}, given);
    EXPECT_EQ(byDefault.rgb, byOption.rgb);
    EXPECT_EQ("", found.err);
    std::filesystem::remove_all(demo + "/textures");
    const PICTURE without = flares({}, none);
    EXPECT_GT(brighter(without, byDefault, 0.2f) + brighter(byDefault, without, 0.2f), 300)
        << "the flare needs its texture";
    EXPECT_NE(std::string::npos, none.err.find("kvnview: warning: texture glow.tga not found"))
        << none.err;
}

TEST_F(Kvnview, AShowOpensTheSceneItDrawsAtATime) {
    const std::string show = *dir + "/show.toml", bad = *dir + "/bad.toml";
    WRITEFILE(show, "end = 10000\n"
                    "scene_textures = \"textures\"\n"
                    "overlay_textures = \"textures\"\n"
                    "[[window]]\nname = \"black\"\nstart = 0\n"
                    "[[window]]\nname = \"view\"\nstart = 2000\nscene = \"view.kvn\"\n"
                    "divisor = 40\npost = \"plain\"\n");
    WRITEFILE(bad, "end = 10000\n[[window]]\nname = \"view\"\nstart = 2000\ndivisor = 0\n");
    // At 4 s the view window is at frame (4000 - 2000) / 40 = 50: the picture of --frame 50.
    const std::string out = *dir + "/show.png";
    RUNRESULT r = run({KVNVIEW, "--show", show, "--data", *dir, "--at", "4", "--shot", out});
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_NE(std::string::npos, r.out.find("window \"view\"")) << r.out;
    EXPECT_EQ(readPicture(out).rgb, shot("plain").rgb);
    struct Case {
        std::vector<std::string> args;
        const char* says;
        int status = 1;
    };
    const Case cases[] = {
        {{"--show", show, "--data", *dir, "--at", "1"}, "window \"black\" at 1 s draws no scene"},
        {{"--show", show, "--data", *dir, "--at", "12"}, "12 s is past the end of the show (10 s)"},
        {{"--show", bad, "--data", *dir},
         "bad.toml:5:11: divisor of window \"view\" needs a scene"},
        {{"--show", show, "--data", *dir + "/nowhere"}, "cannot enter the demo folder"},
        {{"--show", show, scene()}, "not both", 2},
        {{"--show", show, "--frame", "3"}, "--frame does not go with --show", 2},
        {{scene(), "--at", "3"}, "go with --show", 2},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {KVNVIEW};
        args.insert(args.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(c.says);
        RUNRESULT e = run(args, 20);
        EXPECT_EQ(c.status, e.status);
        EXPECT_NE(std::string::npos, e.err.find(c.says)) << e.err;
    }
}
