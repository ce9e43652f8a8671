// The renderers' GL call streams: the demo scenes, whose objects have no rotation or scale keys,
// draw with the calls they have always drawn with; an object with keys adds its key matrix and
// nothing else.
#include "Korvane/kvn_engine.h"
#include "Korvane/kvn_flare.h"
#include "Korvane/kvn_io.h"
#include "Korvane/kvn_render.h"
#include "Korvane/kvn_scene.h"
#include "Korvane/kvn_shadow.h"
#include "Korvane/kvn_textures.h"
#include "Modules/gl.h"
#include "gl_record.h"
#include "render_fixture.h"
#include "scene/scene_fixture.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cmath>
#include <fstream>
#include <sstream>

namespace {

const std::string DEMO = KVN_DEMO_DIR;

// One frame of every drawing path that places objects: the main renderer, the lit preview with
// an outlined selection, picking, the volume pass and the shadowed renderer, the flare map.
std::string drawEverything(KVN_SCENE& s, float frame) {
    FRESHFRAME();
    KVN_ENGINE.SHOWSELECTION = true;
    KVN_ENGINE.MOUSEX = 400;
    KVN_ENGINE.MOUSEY = 300;
    GLRECORD_START();
    KVN_RENDERSCENEANIM(s, frame);
    KVN_RENDERSCENEANIM_LIT(s, frame);
    KVN_RENDERSCENEANIMPICK(s, frame);
    KVN_RENDERSTENCIL(s, KVN_VECTOR{50, -80, 120}, frame);
    KVN_RENDERSCENEANIMSHADOW(s, frame);
    KVN_FLAREMAP(s, frame);
    std::string calls = GLRECORD_STOP();
    KVN_ENGINE.MOUSEX = KVN_ENGINE.MOUSEY = 0;
    return calls;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

} // namespace

// Digests of the streams the renderers gave before they applied rotation and scale keys, by the
// digest of the scene file they drew: the generator's floating point differs between compilers,
// and the train scene that the clang build generates holds other numbers than the gcc build's. A
// change that is meant to alter what the renderers call, or what the generator writes, changes
// them: the test prints the new digests and leaves the stream in <scene>.calls for a diff.
TEST(CallStream, DemoScenesDrawWithTheirFormerCalls) {
    struct Recorded {
        uint64_t file, stream;
        size_t calls;
    };
    struct Case {
        const char* scene;
        float frame;
        std::vector<Recorded> recorded;
    };
    const Case cases[] = {
        {"terem", 300.5f, {{0xc4ce87be02be970eull, 0xc8305ad706d6fce4ull, 29059}}},
        {"labor", 200.5f, {{0xa18623654e14d4e8ull, 0x0f5d80bc51306d5full, 19843}}},
        {"train",
         400.5f,
         {{0xa89f11abfa4376c9ull, 0x4f0e247a25e7120eull, 113675},
          {0x2fe796f5b463c9a5ull, 0x0d3cfe6f2a6304f6ull, 113675}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scene);
        KVN_GL_START();
        const std::string file = DEMO + "/3ddata/" + c.scene + ".kvn";
        KVN_SCENE s{};
        KVN_LOAD(s, file);
        FREEATEND freeS{s};
        ASSERT_GT(s.OBJECTS, 0);
        KVN_LOADTEXTURES(s, DEMO + "/textures");
        for (int32_t i = 0; i < s.OBJECTS; i++) {
            ASSERT_EQ(0, s.OBJ[i].ROTKEYS);
            ASSERT_EQ(0, s.OBJ[i].SCALEKEYS);
            s.OBJ[i].SELECTED = i % 7 == 0;
        }
        const std::string calls = drawEverything(s, c.frame);
        KVN_RELEASETEXTURES(s);
        const Recorded got{GLRECORD_DIGEST(READFILE(file)), GLRECORD_DIGEST(calls),
                           lines(calls).size()};
        EXPECT_GT(got.calls, size_t(s.OBJECTS));
        bool same = false;
        for (const Recorded& r : c.recorded)
            same |= r.file == got.file && r.stream == got.stream && r.calls == got.calls;
        if (!same) {
            std::ofstream(std::string(c.scene) + ".calls") << calls;
            char text[96];
            snprintf(text, sizeof text, "{0x%016" PRIx64 "ull, 0x%016" PRIx64 "ull, %zu}", got.file,
                     got.stream, got.calls);
            ADD_FAILURE() << "not a recorded scene file and stream: " << text << " (written to "
                          << c.scene << ".calls)";
        }
    }
}

namespace {

// The lines of AFTER that are not in BEFORE, when AFTER is BEFORE with lines put in at places;
// empty with a failure when it is not.
std::vector<std::string> insertedLines(const std::string& before, const std::string& after) {
    const std::vector<std::string> a = lines(before), b = lines(after);
    std::vector<std::string> added;
    size_t i = 0;
    for (const std::string& line : b) {
        if (i < a.size() && a[i] == line)
            i++;
        else
            added.push_back(line);
    }
    if (i != a.size()) {
        ADD_FAILURE() << "a call went missing: " << a[i];
        return {};
    }
    return added;
}

} // namespace

// A half turn and a scale as keys of the one object: the object renderer, picking and the shadowed
// renderer each add the key matrix after the static rotation and keep normals of unit length
// while they draw; the outline and the flare map's occluders add it about the pivot. The volume
// pass moves its quadrilaterals itself. Nothing else changes.
TEST(CallStream, KeysAddTheirMatrixAndNothingElse) {
    KVN_SCENE s = QUADSCENE({{0, 0, 0, 1}});
    FREEATEND freeS{s};
    KVN_OBJECT& o = s.OBJ[0];
    o.POS = {1, 2, 3};
    o.SELECTED = 1;
    const std::string still = drawEverything(s, 5);
    o.ROTKEYS = 1;
    o.ROTATE = SCENEARRAY<KVN_KEYQUAT>({{0, 0, 0, 1, 0}});
    o.SCALEKEYS = 1;
    o.SCALE = SCENEARRAY<KVN_KEYVECTOR>({{0, 2, 3, 4}});
    const std::string keyed = drawEverything(s, 5);

    const std::string matrix = "glMultMatrixf([-2 0 0 0 0 -3 0 0 0 0 4 0 0 0 0 1])";
    const std::vector<std::string> drawn = {matrix,
                                            "glEnable(" + std::to_string(GL_NORMALIZE) + ")",
                                            "glDisable(" + std::to_string(GL_NORMALIZE) + ")"};
    const std::vector<std::string> aboutPivot = {"glTranslatef(1,2,3)", matrix,
                                                 "glTranslatef(-1,-2,-3)"};
    // Main; lit preview and the shadowed scene, each after its outline; picking; the occluder.
    std::vector<std::string> want;
    for (const auto* part : {&drawn, &aboutPivot, &drawn, &drawn, &aboutPivot, &drawn, &aboutPivot})
        want.insert(want.end(), part->begin(), part->end());
    EXPECT_EQ(want, insertedLines(still, keyed));
}
