// kvntool import and export: model files written by the tests, turned into scene files and back.
#include "scene_fixture.h"
#include "support/test_support.h"

#include "Korvane/kvn_dump.h"
#include "Korvane/kvn_math.h"

#include "kvntool_run.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

namespace {

// A glTF file's binary buffer, assembled view by view and accessor by accessor.
struct Gltf {
    std::string bin, views, accessors;
    int viewCount = 0, accessorCount = 0;

    int view(const std::string& bytes) {
        while (bin.size() % 4)
            bin += '\0';
        if (viewCount) views += ",";
        views += "{\"buffer\":0,\"byteOffset\":" + std::to_string(bin.size()) +
                 ",\"byteLength\":" + std::to_string(bytes.size()) + "}";
        bin += bytes;
        return viewCount++;
    }
    int add(const std::string& bytes, const std::string& type, int component, int n) {
        if (accessorCount) accessors += ",";
        accessors += "{\"bufferView\":" + std::to_string(view(bytes)) +
                     ",\"componentType\":" + std::to_string(component) +
                     ",\"count\":" + std::to_string(n) + ",\"type\":\"" + type + "\"}";
        return accessorCount++;
    }
    int floats(const std::vector<float>& v, const std::string& type, int per) {
        return add(BYTESOF(v.data(), v.size() * 4), type, 5126, int(v.size()) / per);
    }
    int indices(const std::vector<uint16_t>& v) {
        return add(BYTESOF(v.data(), v.size() * 2), "SCALAR", 5123, int(v.size()));
    }
};

// Two meshes in a node tree: "base" (translated) holds a textured quad and the child "arm"
// (turned 90 degrees about Y, its translation animated) with a see-through triangle, an extra
// vertex no triangle uses and a triangle without area; a camera and a moving point light.
void writeSceneGltf(const std::string& dir) {
    Gltf g;
    const int quadPos = g.floats({0, 0, 0, 1, 0, 0, 1, 0, -1, 0, 0, -1}, "VEC3", 3);
    const int quadNormal = g.floats({0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0}, "VEC3", 3);
    const int quadUv = g.floats({0, 0, 1, 0, 1, 0.5f, 0, 0.5f}, "VEC2", 2);
    const int quadIdx = g.indices({0, 1, 2, 0, 2, 3});
    const int triPos = g.floats({1, 0, 0, 0, 1, 0, 0, 0, 1, 5, 5, 5}, "VEC3", 3);
    const int triIdx = g.indices({0, 1, 2, 0, 0, 1});
    const int times = g.floats({0, 1}, "SCALAR", 1);
    const int moves = g.floats({0, 1, 0, 0, 1, 2}, "VEC3", 3);
    const int lampMoves = g.floats({0, 2, 0, 0, 2, 1}, "VEC3", 3);
    ASSERT_TRUE(WRITEFILE(dir + "/model.bin", g.bin));
    // 2 x 2 TGA, uncompressed 32-bit: with an alpha channel.
    std::string tga(18, '\0');
    tga[2] = 2, tga[12] = 2, tga[14] = 2, tga[16] = 32, tga[17] = 8;
    tga += std::string("\x00\x00\xff\xff\x00\xff\x00\x80\xff\x00\x00\x00\xff\xff\xff\xff", 16);
    ASSERT_TRUE(WRITEFILE(dir + "/checker.tga", tga));
    const std::string json = R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0,3]}],
"nodes":[
 {"name":"base","translation":[1,2,3],"mesh":0,"children":[1,2]},
 {"name":"arm","translation":[0,1,0],"rotation":[0,0.70710678,0,0.70710678],"mesh":1},
 {"name":"lamp","translation":[0,2,0],"extensions":{"KHR_lights_punctual":{"light":0}}},
 {"name":"cam","translation":[0,1,10],"camera":0}],
"extensionsUsed":["KHR_lights_punctual"],
"extensions":{"KHR_lights_punctual":{"lights":[{"type":"point","color":[1,0.5,0.25],"intensity":2}]}},
"cameras":[{"type":"perspective","perspective":{"yfov":0.6,"aspectRatio":1.5,"znear":0.5,"zfar":200}}],
"meshes":[
 {"name":"quad","primitives":[{"attributes":{"POSITION":)" +
                             std::to_string(quadPos) + R"(,"NORMAL":)" +
                             std::to_string(quadNormal) + R"(,"TEXCOORD_0":)" +
                             std::to_string(quadUv) + R"(},"indices":)" + std::to_string(quadIdx) +
                             R"(,"material":0}]},
 {"name":"tri","primitives":[{"attributes":{"POSITION":)" +
                             std::to_string(triPos) + R"(},"indices":)" + std::to_string(triIdx) +
                             R"(,"material":1}]}],
"materials":[
 {"name":"painted","pbrMetallicRoughness":{"baseColorFactor":[0.8,0.4,0.2,1],"baseColorTexture":{"index":0}}},
 {"name":"glass","pbrMetallicRoughness":{"baseColorFactor":[0.1,0.2,0.9,0.25]},"alphaMode":"BLEND"}],
"textures":[{"source":0}],"images":[{"uri":"checker.tga"}],
"animations":[{"channels":[{"sampler":0,"target":{"node":1,"path":"translation"}},
  {"sampler":1,"target":{"node":2,"path":"translation"}}],
 "samplers":[{"input":)" + std::to_string(times) +
                             R"(,"output":)" + std::to_string(moves) + R"(},{"input":)" +
                             std::to_string(times) + R"(,"output":)" + std::to_string(lampMoves) +
                             R"(}]}],
"buffers":[{"uri":"model.bin","byteLength":)" +
                             std::to_string(g.bin.size()) + R"(}],
"bufferViews":[)" + g.views + R"(],"accessors":[)" +
                             g.accessors + "]}";
    ASSERT_TRUE(WRITEFILE(dir + "/model.gltf", json));
}

// A 2 x 1 PNG: one green and one blue pixel.
const std::string
    PNG("\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x02"
        "\x00\x00\x00\x01\x08\x02\x00\x00\x00\x7b\x40\xe8\xdd\x00\x00\x00\x0d\x49\x44"
        "\x41\x54\x78\x9c\x63\xf8\xcf\x00\x04\xff\x01\x07\x00\x01\xff\xe2\x23\x9e\x59"
        "\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82",
        70);

// A GLB file: one textured triangle whose image is stored inside the file.
std::string embeddedTextureGlb() {
    Gltf g;
    const int pos = g.floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3", 3);
    const int uv = g.floats({0, 0, 1, 0, 0, 1}, "VEC2", 2);
    const int idx = g.indices({0, 1, 2});
    const int image = g.view(PNG);
    while (g.bin.size() % 4)
        g.bin += '\0';
    std::string json = R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],
"nodes":[{"name":"sign","mesh":0}],
"meshes":[{"primitives":[{"attributes":{"POSITION":)" +
                       std::to_string(pos) + R"(,"TEXCOORD_0":)" + std::to_string(uv) +
                       R"(},"indices":)" + std::to_string(idx) + R"(,"material":0}]}],
"materials":[{"name":"poster","pbrMetallicRoughness":{"baseColorTexture":{"index":0}}}],
"textures":[{"source":0}],"images":[{"bufferView":)" +
                       std::to_string(image) + R"(,"mimeType":"image/png"}],
"buffers":[{"byteLength":)" +
                       std::to_string(g.bin.size()) + R"(}],"bufferViews":[)" + g.views +
                       R"(],"accessors":[)" + g.accessors + "]}";
    while (json.size() % 4)
        json += ' ';
    const std::string body = I32(int32_t(json.size())) + "JSON" + json +
                             I32(int32_t(g.bin.size())) + std::string("BIN\0", 4) + g.bin;
    return "glTF" + I32(2) + I32(int32_t(12 + body.size())) + body;
}

// Scene file -> loaded scene (freed at the end of the test through FREEATEND).
KVN_SCENE loadScene(const std::string& path) {
    return LOADBYTES(READFILE(path), path.c_str());
}

void expectNear(const KVN_VECTOR& want, const KVN_VECTOR& got, float tolerance = 1e-5f) {
    EXPECT_NEAR(want.X, got.X, tolerance);
    EXPECT_NEAR(want.Y, got.Y, tolerance);
    EXPECT_NEAR(want.Z, got.Z, tolerance);
}

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

} // namespace

TEST(KvntoolImport, GltfNodeTreeMaterialsCameraLightAndAnimation) {
    const std::string dir = TEMPDIR();
    writeSceneGltf(dir);
    ToolRun r = kvntool("import " + dir + "/model.gltf " + dir + "/model.kvn");
    ASSERT_EQ(0, r.status) << r.out;
    EXPECT_TRUE(has(r.out, "2 objects, 3 triangles, 2 materials, 1 textures, 1 lights")) << r.out;
    EXPECT_TRUE(has(r.out, "dropped: 1 triangles without area")) << r.out;
    ToolRun check = kvntool("check " + dir + "/model.kvn");
    EXPECT_EQ(0, check.status) << check.out;

    KVN_SCENE s = loadScene(dir + "/model.kvn");
    FREEATEND freeS{s};
    ASSERT_EQ(2, s.OBJECTS);
    ASSERT_EQ(2, s.MATERIALS);

    // The glTF point (x, y, z) is the engine's (x, -z, y).
    const KVN_OBJECT& quad = s.OBJ[0];
    EXPECT_EQ("base", quad.NAME.str());
    ASSERT_EQ(4, quad.VERTICES);
    ASSERT_EQ(2, quad.FACES);
    expectNear({1, -3, 2}, quad.VERTEX[0]);      // (0, 0, 0) + (1, 2, 3)
    expectNear({2, -2, 2}, quad.VERTEX[2]);      // (1, 0, -1) + (1, 2, 3)
    expectNear({1, -3, 2}, quad.POS);            // the node's origin
    expectNear({0, 0, 1}, quad.VERTEXNORMAL[1]); // glTF's up
    ASSERT_TRUE(quad.TEXTURE);
    EXPECT_EQ(1.0f, quad.TEXCOORD[1].U); // v runs down the image in both
    EXPECT_EQ(0.0f, quad.TEXCOORD[1].V);
    EXPECT_EQ(0.5f, quad.TEXCOORD[2].V);
    EXPECT_EQ(2, quad.PASSNO); // its texture has an alpha channel: drawn last
    EXPECT_EQ(0, quad.POSKEYS);

    const KVN_OBJECT& tri = s.OBJ[1];
    EXPECT_EQ("arm", tri.NAME.str());
    ASSERT_EQ(3, tri.VERTICES); // not the vertex no triangle uses
    ASSERT_EQ(1, tri.FACES);
    // (1, 0, 0) turned about Y is (0, 0, -1); then + (0, 1, 0) + (1, 2, 3) = (1, 3, 2).
    expectNear({1, -2, 3}, tri.VERTEX[tri.FACE[0].A]);
    expectNear({1, -3, 3}, tri.POS);
    EXPECT_TRUE(tri.NORMALS); // made by the import
    EXPECT_EQ(1, tri.PASSNO); // see-through: drawn after the opaque pass
    // One second of animation is frame 30; the node moved (0, 0, 2) in glTF.
    ASSERT_EQ(2, tri.POSKEYS);
    EXPECT_EQ(0, tri.POSITION[0].KEY);
    expectNear({0, 0, 0}, {tri.POSITION[0].X, tri.POSITION[0].Y, tri.POSITION[0].Z});
    EXPECT_EQ(30, tri.POSITION[1].KEY);
    expectNear({0, -2, 0}, {tri.POSITION[1].X, tri.POSITION[1].Y, tri.POSITION[1].Z});

    const KVN_MATERIAL& painted = s.MATERIAL[quad.MATERIAL];
    EXPECT_EQ("painted", painted.NAME.str());
    expectNear({0.8f, 0.4f, 0.2f}, {painted.DIFFUSE.R, painted.DIFFUSE.G, painted.DIFFUSE.B});
    EXPECT_TRUE(painted.TEXTURED);
    EXPECT_EQ("checker.tga", painted.TEXTNAME.str());
    EXPECT_EQ(READFILE(dir + "/checker.tga"), READFILE(dir + "/textures/checker.tga"));
    EXPECT_EQ(0.0f, painted.TRANSPARENCY);
    EXPECT_EQ(2, painted.BLEND); // alpha blending, as the config dump proposes for 32-bit images
    const KVN_MATERIAL& glass = s.MATERIAL[tri.MATERIAL];
    EXPECT_EQ("glass", glass.NAME.str());
    expectNear({0.1f, 0.2f, 0.9f}, {glass.DIFFUSE.R, glass.DIFFUSE.G, glass.DIFFUSE.B});
    EXPECT_NEAR(0.75f, glass.TRANSPARENCY, 1e-6f);
    EXPECT_EQ(1, glass.BLEND); // the blend the config dump proposes for a transparent material
    EXPECT_FALSE(glass.TEXTURED);

    // The camera at (0, 1, 10) looks down glTF's -Z: the engine's +Y.
    ASSERT_EQ(1, s.CAMPOSKEYS);
    ASSERT_EQ(1, s.CAMTARGETKEYS);
    expectNear({0, -10, 1}, {s.CAMPOSITION[0].X, s.CAMPOSITION[0].Y, s.CAMPOSITION[0].Z});
    EXPECT_NEAR(0.0f, s.CAMTARGET[0].X, 1e-5f);
    EXPECT_GT(s.CAMTARGET[0].Y, -10.0f);
    EXPECT_NEAR(1.0f, s.CAMTARGET[0].Z, 1e-5f);
    EXPECT_NEAR(0.6f, s.CAMFOV, 1e-5f);
    EXPECT_NEAR(0.5f, s.CAMNEAR, 1e-6f);
    EXPECT_NEAR(200.0f, s.CAMFAR, 1e-4f);

    // The lamp at (0, 2, 0) under "base"; its colour scaled into 0..1.
    EXPECT_TRUE(s.LIGHT[0].ENABLED);
    EXPECT_EQ("lamp", s.LIGHT[0].NAME.str());
    expectNear({1, -3, 4}, s.LIGHT[0].POS);
    // Its track holds places: one second on it has moved (0, 0, 1) in glTF.
    ASSERT_EQ(2, s.LIGHT[0].POSKEYS);
    const KVN_KEYVECTOR& lampAt30 = s.LIGHT[0].POSITION[1];
    EXPECT_EQ(30, lampAt30.KEY);
    expectNear({1, -4, 4}, {lampAt30.X, lampAt30.Y, lampAt30.Z});
    expectNear({1, 0.5f, 0.25f},
               {s.LIGHT[0].DIFFUSE.R, s.LIGHT[0].DIFFUSE.G, s.LIGHT[0].DIFFUSE.B});
    for (int i = 1; i < 8; i++)
        EXPECT_FALSE(s.LIGHT[i].ENABLED) << i;
}

TEST(KvntoolImport, EmbeddedTextureWrittenAsPngIntoTheTextureFolder) {
    const std::string dir = TEMPDIR();
    ASSERT_TRUE(WRITEFILE(dir + "/sign.glb", embeddedTextureGlb()));
    ToolRun r =
        kvntool("import " + dir + "/sign.glb " + dir + "/sign.kvn --textures " + dir + "/maps");
    ASSERT_EQ(0, r.status) << r.out;
    EXPECT_TRUE(has(r.out, "1 objects, 1 triangles, 1 materials, 1 textures")) << r.out;
    KVN_SCENE s = loadScene(dir + "/sign.kvn");
    FREEATEND freeS{s};
    ASSERT_EQ(1, s.MATERIALS);
    const std::string name = s.MATERIAL[0].TEXTNAME.str();
    EXPECT_TRUE(s.MATERIAL[0].TEXTURED);
    ASSERT_GT(name.size(), 4u);
    EXPECT_EQ(".png", name.substr(name.size() - 4));
    EXPECT_EQ(PNG, READFILE(dir + "/maps/" + name));
    EXPECT_FALSE(std::filesystem::exists(dir + "/textures"));
    EXPECT_EQ(0, s.MATERIAL[0].BLEND); // no alpha channel
    EXPECT_EQ(0, s.OBJ[0].PASSNO);
}

// A pyramid in OBJ without normals, its base a quad: placed by the options (OBJ files are Y-up
// unless told otherwise), normals made.
TEST(KvntoolImport, ObjWithoutNormalsUnderScaleAndAxisOptions) {
    const std::string dir = TEMPDIR();
    ASSERT_TRUE(WRITEFILE(dir + "/pyramid.obj", "o pyramid\n"
                                                "v -1 -1 0\nv 1 -1 0\nv 1 1 0\nv -1 1 0\nv 0 0 2\n"
                                                "f 4 3 2 1\nf 1 2 5\nf 2 3 5\nf 3 4 5\nf 4 1 5\n"));
    struct Case {
        const char* options;
        float scale;
        bool yUp;
        const char* axisLine;
    };
    for (const Case& c : {Case{"", 1, true, "turned Z-up from Y-up (OBJ)"},
                          Case{"--z-up --scale 2", 2, false, "kept Z-up (--z-up)"},
                          Case{"--y-up", 1, true, "turned Z-up from Y-up (--y-up)"},
                          Case{"--z-up", 1, false, "kept Z-up (--z-up)"},
                          Case{"--scale 0.5", 0.5f, true, "turned Z-up from Y-up (OBJ)"}}) {
        SCOPED_TRACE(c.options);
        ToolRun r = kvntool("import " + dir + "/pyramid.obj " + dir + "/pyramid.kvn " + c.options);
        EXPECT_TRUE(has(r.out, std::string("\n") + c.axisLine + "\n")) << r.out;
        ASSERT_EQ(0, r.status) << r.out;
        EXPECT_TRUE(has(r.out, "1 objects, 6 triangles")) << r.out;
        EXPECT_EQ(0, kvntool("check " + dir + "/pyramid.kvn").status);
        KVN_SCENE s = loadScene(dir + "/pyramid.kvn");
        FREEATEND freeS{s};
        ASSERT_EQ(1, s.OBJECTS);
        const KVN_OBJECT& o = s.OBJ[0];
        ASSERT_TRUE(o.NORMALS);
        // The apex (0, 0, 2) and every normal leaning away from the pyramid's inside.
        const KVN_VECTOR apex =
            c.yUp ? KVN_VECTOR{0, -2 * c.scale, 0} : KVN_VECTOR{0, 0, 2 * c.scale};
        const KVN_VECTOR inside = VECSCALE(apex, 0.25f);
        int apexSeen = 0;
        for (int32_t i = 0; i < o.VERTICES; i++) {
            const KVN_VECTOR& v = o.VERTEX[i];
            if (VECLENGTH(VECSUB(v, apex)) < 1e-5f) apexSeen++;
            EXPECT_NEAR(1.0f, VECLENGTH(o.VERTEXNORMAL[i]), 1e-4f);
            const KVN_VECTOR out = VECSUB(v, inside);
            const float dot = out.X * o.VERTEXNORMAL[i].X + out.Y * o.VERTEXNORMAL[i].Y +
                              out.Z * o.VERTEXNORMAL[i].Z;
            EXPECT_GT(dot, 0.0f) << "vertex " << i;
        }
        EXPECT_GE(apexSeen, 1);

        // No camera in the file: one circles the model once over 1000 frames, looking at it.
        EXPECT_EQ(1000, s.FRAMES);
        ASSERT_GE(s.CAMPOSKEYS, 4);
        ASSERT_EQ(1, s.CAMTARGETKEYS);
        const KVN_KEYVECTOR& t = s.CAMTARGET[0];
        const KVN_KEYVECTOR& first = s.CAMPOSITION[0];
        const KVN_KEYVECTOR& last = s.CAMPOSITION[s.CAMPOSKEYS - 1];
        EXPECT_EQ(0, first.KEY);
        EXPECT_EQ(1000, last.KEY);
        expectNear({first.X, first.Y, first.Z}, {last.X, last.Y, last.Z}, 1e-3f);
        const float radius = std::hypot(first.X - t.X, first.Y - t.Y);
        EXPECT_GT(radius, 0.0f);
        for (int32_t k = 0; k < s.CAMPOSKEYS; k++)
            EXPECT_NEAR(radius, std::hypot(s.CAMPOSITION[k].X - t.X, s.CAMPOSITION[k].Y - t.Y),
                        radius * 1e-4f);
        EXPECT_TRUE(s.LIGHT[0].ENABLED); // a light so the lit material shows
    }
}

// Scene -> model file -> scene keeps every triangle and corner position (objects as they stand
// at frame 0). OBJ comes back Y-up, as it was written.
TEST(KvntoolImport, RoundTripKeepsTrianglesAndPositions) {
    const std::string dir = TEMPDIR();
    KVN_SCENE original = FULLSCENE();
    FREEATEND freeOriginal{original};
    ASSERT_TRUE(KVN_SAVE(original, dir + "/full.kvn"));
    struct Case {
        const char* file;
        const char* options;
    };
    for (const Case& c :
         {Case{"full.glb", ""}, Case{"full.gltf", ""}, Case{"full.obj", "--y-up"}}) {
        SCOPED_TRACE(c.file);
        ToolRun ex = kvntool("export " + dir + "/full.kvn " + dir + "/" + c.file);
        ASSERT_EQ(0, ex.status) << ex.out;
        ToolRun im = kvntool("import " + dir + "/" + c.file + " " + dir + "/back.kvn " + c.options);
        ASSERT_EQ(0, im.status) << im.out;
        KVN_SCENE back = loadScene(dir + "/back.kvn");
        FREEATEND freeBack{back};
        ASSERT_EQ(original.OBJECTS, back.OBJECTS);
        for (int32_t i = 0; i < original.OBJECTS; i++) {
            const KVN_OBJECT& a = original.OBJ[i];
            const KVN_OBJECT& b = back.OBJ[i];
            KVN_VECTOR at{0, 0, 0};
            if (a.POSKEYS) GETOBJECTPOS(at, original, i, 0.0f);
            ASSERT_EQ(a.FACES, b.FACES) << "object " << i;
            for (int32_t f = 0; f < a.FACES; f++) {
                const int32_t ca[3] = {a.FACE[f].A, a.FACE[f].B, a.FACE[f].C};
                const int32_t cb[3] = {b.FACE[f].A, b.FACE[f].B, b.FACE[f].C};
                for (int k = 0; k < 3; k++)
                    expectNear(VECADD(a.VERTEX[ca[k]], at), b.VERTEX[cb[k]]);
            }
        }
        if (std::string(c.file) != "full.obj") {
            EXPECT_NEAR(original.CAMFOV, back.CAMFOV, 1e-6f);
            KVN_VECTOR eye, target, eyeBack, targetBack;
            GETCAMERAPATH(eye, target, original, 0.0f);
            GETCAMERAPATH(eyeBack, targetBack, back, 0.0f);
            expectNear(eye, eyeBack, 1e-4f);
            // The file's camera looks at the target along the same line.
            const KVN_VECTOR look = VECNORMALIZE(VECSUB(target, eye));
            const KVN_VECTOR lookBack = VECNORMALIZE(VECSUB(targetBack, eyeBack));
            expectNear(look, lookBack, 1e-4f);
            // The texture cannot be found: it is left out of the file.
            EXPECT_TRUE(has(ex.out, " textures that could not be read or turned into PNG"))
                << ex.out;
        } else
            EXPECT_TRUE(has(im.out, "textures not found (tex1.tga)")) << im.out;
        const KVN_MATERIAL& m = back.MATERIAL[back.OBJ[1].MATERIAL];
        EXPECT_EQ("mat1", m.NAME.str());
        expectNear({original.MATERIAL[1].DIFFUSE.R, original.MATERIAL[1].DIFFUSE.G,
                    original.MATERIAL[1].DIFFUSE.B},
                   {m.DIFFUSE.R, m.DIFFUSE.G, m.DIFFUSE.B});
    }
    // glTF gets its images beside it (a TGA turned into PNG); OBJ names texture files by their
    // path from the written file.
    std::filesystem::create_directory(dir + "/out");
    std::filesystem::create_directory(dir + "/maps");
    std::string tga(18, '\0');
    tga[2] = 2, tga[12] = 1, tga[14] = 1, tga[16] = 24;
    ASSERT_TRUE(WRITEFILE(dir + "/maps/tex1.tga", tga + "\x10\x20\x30"));
    ToolRun away = kvntool("export " + dir + "/full.kvn " + dir + "/out/full.gltf --textures " +
                           dir + "/maps");
    ASSERT_EQ(0, away.status) << away.out;
    EXPECT_TRUE(has(READFILE(dir + "/out/full.gltf"), "\"tex1.png\""));
    EXPECT_EQ(0, READFILE(dir + "/out/tex1.png").compare(0, 4, "\x89PNG"));
    ToolRun obj =
        kvntool("export " + dir + "/full.kvn " + dir + "/out/full.obj --textures " + dir + "/maps");
    ASSERT_EQ(0, obj.status) << obj.out;
    EXPECT_TRUE(has(READFILE(dir + "/out/full.mtl"), "../maps/tex1.tga"));

    // PLY holds one mesh: every triangle, merged.
    ToolRun ply = kvntool("export " + dir + "/full.kvn " + dir + "/full.ply");
    ASSERT_EQ(0, ply.status) << ply.out;
    ToolRun back = kvntool("import " + dir + "/full.ply " + dir + "/ply.kvn");
    EXPECT_EQ(0, back.status) << back.out;
    EXPECT_TRUE(has(back.out, "1 objects, 5 triangles")) << back.out;
}

// Files the import cannot read: one error line and status 1; bad arguments: status 2.
TEST(KvntoolImport, UnreadableInputsAndBadArguments) {
    const std::string dir = TEMPDIR();
    writeSceneGltf(dir);
    const std::string glb = dir + "/model.glb";
    ASSERT_EQ(0, kvntool("import " + dir + "/model.gltf " + dir + "/m.kvn").status);
    ASSERT_EQ(0, kvntool("export " + dir + "/m.kvn " + glb).status);
    ASSERT_EQ(0, kvntool("export " + dir + "/m.kvn " + dir + "/m.ply").status);
    const std::string ply = READFILE(dir + "/m.ply");
    ASSERT_NE(std::string::npos, ply.find("end_header"));
    const std::string whole = READFILE(glb);
    ASSERT_GT(whole.size(), 100u);
    std::string garbage;
    for (int i = 0; i < 4000; i++)
        garbage += char((i * 7919 + 13) % 251);
    ASSERT_TRUE(WRITEFILE(dir + "/truncated.glb", whole.substr(0, whole.size() / 2)));
    ASSERT_TRUE(WRITEFILE(dir + "/garbage.glb", garbage));
    // Cut inside the header's last line: the library alone would read it forever.
    ASSERT_TRUE(WRITEFILE(dir + "/truncated.ply", ply.substr(0, ply.find("end_header") + 7)));
    ASSERT_TRUE(WRITEFILE(dir + "/garbage.obj", garbage));
    ASSERT_TRUE(WRITEFILE(dir + "/garbage.bin", garbage));
    ASSERT_TRUE(WRITEFILE(dir + "/empty.fbx", ""));
    for (const char* name : {"truncated.glb", "truncated.ply", "garbage.glb", "garbage.obj",
                             "garbage.bin", "empty.fbx", "none.glb"}) {
        SCOPED_TRACE(name);
        ToolRun r = kvntool("import " + dir + "/" + name + " " + dir + "/out.kvn");
        EXPECT_EQ(1, r.status) << r.out;
        EXPECT_TRUE(has(r.out, "kvntool import: ")) << r.out;
        EXPECT_EQ(1, std::count(r.out.begin(), r.out.end(), '\n')) << r.out;
    }
    EXPECT_FALSE(std::filesystem::exists(dir + "/out.kvn"));

    for (const char* args : {"", "only-one.obj", "a.obj b.kvn --scale", "a.obj b.kvn --scale -1",
                             "a.obj b.kvn --scale 2x", "a.obj b.kvn --frobnicate"}) {
        SCOPED_TRACE(args);
        EXPECT_EQ(2, kvntool(std::string("import ") + args).status);
    }
    EXPECT_EQ(2, kvntool("export " + dir + "/m.kvn " + dir + "/m.stl").status);
    ToolRun missing = kvntool("export " + dir + "/none.kvn " + dir + "/m.glb");
    EXPECT_EQ(1, missing.status) << missing.out;
}

// A node turned and scaled by its animation: the object keeps its rest shape in its vertices and
// gets rotation and scale keys about its pivot, in the engine's axes.
TEST(KvntoolImport, NodeRotationAndScaleAnimationBecomeKeys) {
    const std::string dir = TEMPDIR();
    Gltf g;
    const int pos = g.floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3", 3);
    const int idx = g.indices({0, 1, 2});
    const int times = g.floats({0, 1}, "SCALAR", 1);
    // A quarter turn about glTF's Y (the engine's Z); the scale doubles.
    const int turns = g.floats({0, 0, 0, 1, 0, 0.70710678f, 0, 0.70710678f}, "VEC4", 4);
    const int sizes = g.floats({1, 1, 1, 2, 2, 2}, "VEC3", 3);
    ASSERT_TRUE(WRITEFILE(dir + "/spin.bin", g.bin));
    const std::string json = R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],
"nodes":[{"name":"spin","translation":[1,0,0],"mesh":0}],
"meshes":[{"primitives":[{"attributes":{"POSITION":)" +
                             std::to_string(pos) + R"(},"indices":)" + std::to_string(idx) +
                             R"(}]}],
"animations":[{"channels":[{"sampler":0,"target":{"node":0,"path":"rotation"}},
  {"sampler":1,"target":{"node":0,"path":"scale"}}],
 "samplers":[{"input":)" + std::to_string(times) +
                             R"(,"output":)" + std::to_string(turns) + R"(},{"input":)" +
                             std::to_string(times) + R"(,"output":)" + std::to_string(sizes) +
                             R"(}]}],
"buffers":[{"uri":"spin.bin","byteLength":)" +
                             std::to_string(g.bin.size()) + R"(}],"bufferViews":[)" + g.views +
                             R"(],"accessors":[)" + g.accessors + "]}";
    ASSERT_TRUE(WRITEFILE(dir + "/spin.gltf", json));
    ToolRun r = kvntool("import " + dir + "/spin.gltf " + dir + "/spin.kvn");
    ASSERT_EQ(0, r.status) << r.out;
    EXPECT_FALSE(has(r.out, "dropped")) << r.out;
    KVN_SCENE s = loadScene(dir + "/spin.kvn");
    FREEATEND freeS{s};
    ASSERT_EQ(1, s.OBJECTS);
    const KVN_OBJECT& o = s.OBJ[0];
    expectNear({1, 0, 0}, o.POS);
    EXPECT_EQ(0, o.POSKEYS); // the pivot stays where it is
    ASSERT_EQ(2, o.ROTKEYS);
    ASSERT_EQ(2, o.SCALEKEYS);
    EXPECT_EQ(30, o.ROTATE[1].KEY);
    const float half = std::sqrt(0.5f);
    const float sign = o.ROTATE[1].W < 0 ? -1.0f : 1.0f;
    EXPECT_NEAR(0.0f, o.ROTATE[1].X, 1e-5f);
    EXPECT_NEAR(0.0f, o.ROTATE[1].Y, 1e-5f);
    EXPECT_NEAR(half, sign * o.ROTATE[1].Z, 1e-5f);
    EXPECT_NEAR(half, sign * o.ROTATE[1].W, 1e-5f);
    expectNear({2, 2, 2}, {o.SCALE[1].X, o.SCALE[1].Y, o.SCALE[1].Z});
    // At the last key the corner (2, 0, 0), one unit out along X from the pivot, stands two
    // units out along Y.
    float m[16];
    ASSERT_TRUE(KVN_OBJECTKEYMATRIX(s, 0, 30.0f, m));
    const KVN_VECTOR arm{1, 0, 0};
    expectNear({0, 2, 0}, {m[0] * arm.X + m[4] * arm.Y + m[8] * arm.Z,
                           m[1] * arm.X + m[5] * arm.Y + m[9] * arm.Z,
                           m[2] * arm.X + m[6] * arm.Y + m[10] * arm.Z});
}

// A binary STL whose stored normal points against the winding: normals come from the winding.
TEST(KvntoolImport, StlNormalsAgainstTheWindingAreMadeAgain) {
    const std::string dir = TEMPDIR();
    auto f32 = [](float v) { return BYTESOF(&v, 4); };
    struct Case {
        float storedZ;
        bool remade;
    };
    for (const Case& c : {Case{-1, true}, Case{1, false}}) {
        SCOPED_TRACE(c.storedZ);
        std::string stl(80, ' ');
        stl += I32(1) + f32(0) + f32(0) + f32(c.storedZ);
        for (float v : {0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f, 0.f})
            stl += f32(v);
        stl += std::string(2, '\0');
        ASSERT_TRUE(WRITEFILE(dir + "/tri.stl", stl));
        ToolRun r = kvntool("import " + dir + "/tri.stl " + dir + "/tri.kvn");
        ASSERT_EQ(0, r.status) << r.out;
        EXPECT_TRUE(has(r.out, "kept Z-up (STL)")) << r.out;
        EXPECT_EQ(c.remade, has(r.out, "normals made from the winding: 1 of 1 triangles")) << r.out;
        KVN_SCENE s = loadScene(dir + "/tri.kvn");
        FREEATEND freeS{s};
        ASSERT_EQ(1, s.OBJECTS);
        ASSERT_TRUE(s.OBJ[0].NORMALS);
        for (int32_t i = 0; i < s.OBJ[0].VERTICES; i++)
            expectNear({0, 0, 1}, s.OBJ[0].VERTEXNORMAL[i]);
    }
}
