// datagen: "train", a train crossing a landscape at dusk (99-200 s of the show, frames 0-1000).
// The track runs along y = 0 through a flat valley between hills, past a small station and over a
// stone bridge across a river; mountains close the view on both sides and the sun sets behind.
#include "datagen.h"

#include <algorithm>
#include <cmath>

namespace dg {

namespace {

// The river's centre line. The ground cut, the water, the bridge, and the gaps left for poles,
// trees and fences all use it.
constexpr float RIVERX = 120;
constexpr KVN_RGBA DUSKFOG{0.52f, 0.36f, 0.36f, 1};

float sstep(float a, float b, float x) {
    float t = std::clamp((x - a) / (b - a), 0.0f, 1.0f);
    return t * t * (3 - 2 * t);
}

// Ground height: flat near the track, hills further out, mountains beyond; the river cuts
// through everything at x = RIVERX.
float ground(float x, float y) {
    // Hills grow in from |y| = 25 to 110 and mountains from 150 to 300, so for |y| < 25 the ground
    // is exactly 0, the level of the track. Within 12 of the river s is 0 and the height is −7.
    // From 30 out it is untouched, and in between the two blend.
    const float ay = std::fabs(y);
    float h = sstep(25, 110, ay) * (6 + 22 * fbm2(x / 90 + 50, y / 90 + 50, 1024, 4, 7));
    h += sstep(150, 300, ay) * 110 * (0.5f + fbm2(x / 150 + 20, y / 150 + 20, 1024, 4, 8));
    const float s = sstep(12, 30, std::fabs(x - RIVERX));
    return h * s - 7 * (1 - s);
}

// A hand's breadth above the ground, for the fields laid over it.
float aboveGround(float x, float y) {
    // Lifting fields 0.12 keeps them just above the terrain tiles instead of coinciding with them.
    return ground(x, y) + 0.12f;
}

// Train position along the track: the locomotive's rear end at frame f.
float trainX(float f) {
    // The train moves 0.9 units per frame: x = −420 at frame 0 and 480 at frame 1000. It reaches
    // the bridge at x = 120 around frame 600.
    return -420 + 0.9f * f;
}

std::vector<KVN_KEYVECTOR> trainKeys(float dx, float y, float z) {
    // Every train part uses these same keys from frame 0 to frame 1000, offset by dx, so all parts
    // stay locked together.
    return slide({trainX(0) + dx, y, z}, {trainX(1000) + dx, y, z}, 0, 1000);
}

} // namespace

void buildTrain(SceneDef& s) {
    s.name = "train";
    s.frames = 1000;
    s.fov = 0.95f;
    s.znear = 0.5f;
    s.zfar = 2000;
    s.drawDistance = 430;

    // The sky and the sun lie behind everything: drawn last, where the depth buffer is still
    // clear, tested but not written.
    KVN_MATERIAL skyM = unlit("dusk sky", "land/sky_dusk.jpg", {1, 1, 1});
    skyM.DEPTHTEST = 1;
    const int mSky = s.addMaterial(skyM);
    KVN_MATERIAL sunM = unlit("sun", "FX\\Sun.dds", {1, 0.85f, 0.7f}, 1);
    sunM.DEPTHTEST = 1;
    sunM.FLARESIZE = 60;
    const int mSun = s.addMaterial(sunM);
    const int mGrass =
        s.addMaterial(material("grass", "land\\grass.dds", {0.9f, 0.85f, 0.75f}, 0.02f, 5));
    KVN_MATERIAL rockM = material("rock", "land/rock.jpg", {0.85f, 0.8f, 0.8f}, 0.05f, 5);
    rockM.UTILE = 2, rockM.VTILE = 2;
    const int mRock = s.addMaterial(rockM);
    KVN_MATERIAL waterM = unlit("water", "land/water.tga", {0.8f, 0.7f, 0.75f}, 2);
    waterM.TEXTURETYPE = 32;
    // The river is 40 wide and 640 long, so 3 and 48 repeats both come to about 13.3 units per
    // tile, keeping the texture square.
    waterM.UTILE = 3, waterM.VTILE = 48;
    envmap(waterM, "land/env_dusk.tga", 1, {1, 0.9f, 0.85f}, 1);
    const int mWater = s.addMaterial(waterM);
    KVN_MATERIAL sleeperM = material("track bed", "land/Sleepers.tga", {0.9f, 0.85f, 0.8f}, 0.02f);
    // The track bed is 1280 long, so 640 repeats make one texture every 2 units. With four
    // sleepers per texture, that is a sleeper every 0.5 units.
    sleeperM.UTILE = 640;
    const int mSleepers = s.addMaterial(sleeperM);
    KVN_MATERIAL railM = material("rail steel", "", {0.4f, 0.4f, 0.42f}, 1, 80);
    envmap(railM, "land/env_dusk.tga", 1, {0.6f, 0.45f, 0.4f}, 1);
    const int mRail = s.addMaterial(railM);
    const int mStone =
        s.addMaterial(material("bridge stone", "land/bridge.jpg", {0.9f, 0.85f, 0.8f}, 0.05f));
    const int mCarriage =
        s.addMaterial(material("carriage", "land/carriage.dds", {1, 1, 1}, 0.3f, 30));
    KVN_MATERIAL engineM = material("engine paint", "land/engine.bmp", {1, 1, 1}, 0.6f, 40);
    envmap(engineM, "Land/Env_Dusk.TGA", 1, {0.3f, 0.22f, 0.2f}, 1);
    const int mEngine = s.addMaterial(engineM);
    const int mIron = s.addMaterial(material("iron", "", {0.12f, 0.12f, 0.13f}, 0.5f, 30));
    const int mWindow = s.addMaterial(unlit("lit window", "", {1, 0.78f, 0.42f}));
    KVN_MATERIAL lampM = unlit("lamp", "fx/flare.png", {1, 0.9f, 0.65f}, 1);
    lampM.FLARESIZE = 3;
    const int mLamp = s.addMaterial(lampM);
    KVN_MATERIAL treeM = material("tree", "land/tree.png", {0.9f, 0.9f, 0.8f}, 0, 1);
    treeM.ALPHATEST = 0.5f;
    treeM.TEXTURETYPE = 32;
    treeM.TEXTUREWRAP = 1;
    const int mTree = s.addMaterial(treeM);
    const int mWood = s.addMaterial(material("poles", "hall/wood.bmp", {0.7f, 0.6f, 0.5f}, 0.05f));
    const int mNone = s.addMaterial(unlit("emitter", "", {1, 1, 1}));
    const int mField =
        s.addMaterial(material("field", "land/field.jpg", {0.85f, 0.8f, 0.7f}, 0.02f, 5));
    const int mRoof =
        s.addMaterial(material("roof tiles", "hall/wood.bmp", {0.55f, 0.22f, 0.16f}, 0.05f));

    // Applies the same dusk fog to an object and hands it back, so it can wrap s.add(...) inline.
    auto fogged = [&](KVN_OBJECT& o) -> KVN_OBJECT& {
        s.fog(o, 2, 0.0045f, 0, 0, DUSKFOG);
        return o;
    };

    // The sky, then the sun low in the east, down the valley, in front of it.
    KVN_OBJECT& sky = s.add("sky", dome({0, 0, -60}, 1000, 32, 8), mSky);
    sky.BACKFACECULL = 0;
    s.drawLast(sky, 2);
    // The sun lies mostly along +x, the direction of travel, slightly towards −y and just below
    // the horizontal.
    const V3 sunDir = normalize({0.96f, -0.26f, 0.08f});
    const V3 sunAt = sunDir * 900;
    // side is horizontal and perpendicular to the sun direction. The sun quad starts half a width
    // along −side and 90 down from sunAt, so its 180 × 180 square is centred on sunAt.
    const V3 side = normalize(cross({0, 0, 1}, sunDir * -1));
    KVN_OBJECT& sun =
        s.add("sun", rect(sunAt - side * 90 - V3{0, 0, 90}, side * 180, {0, 0, 180}), mSun);
    sun.BACKFACECULL = 0;
    s.drawLast(sun, 2);

    // Terrain in tiles: narrow bands near the track, so that every tile's bounds stay low where
    // the camera flies, wider ones further out.
    const float bands[] = {-320, -160, -80, -40, -20, 20, 40, 80, 160, 320};
    int n = 0;
    // Nine y-bands times 16 tiles of 80 along x (−640..640) make 144 terrain tiles, numbered 1 to
    // 144.
    for (int b = 0; b + 1 < int(std::size(bands)); b++)
        for (float x = -640; x < 640; x += 80) {
            // Only the outermost bands, both edges at |y| ≥ 160, count as far. They use rock and
            // the other scale argument.
            const bool far = std::fabs(bands[b]) >= 160 && std::fabs(bands[b + 1]) >= 160;
            Mesh tile = heightfield(x, bands[b], x + 80, bands[b + 1], 8, ground,
                                    far ? 1 / 40.0f : 1 / 20.0f);
            KVN_OBJECT& t =
                fogged(s.add("ground " + std::to_string(++n), tile, far ? mRock : mGrass));
            t.RECEIVESHADOW = 1;
            t.LOD = 1;
            s.drawLast(t); // under the fields, trees and buildings
        }

    KVN_OBJECT& water =
        s.add("river", panel({RIVERX - 20, -320, -2.5f}, {40, 0, 0}, {0, 640, 0}, 2, 32), mWater);
    water.PASSNO = 1;
    water.UVDELTA = {0, -0.02f, 0};
    fogged(water);

    // Track bed and rails, the bridge over the river.
    fogged(s.add("track bed", panel({-640, -1.6f, 0.15f}, {1280, 0, 0}, {0, 3.2f, 0}, 64, 1),
                 mSleepers));
    // Rails sit at y = ±0.75, 0.12 wide, with their tops at 0.33 on the bed at 0.15.
    for (float y : {-0.75f, 0.75f})
        fogged(s.add(y < 0 ? "rail right" : "rail left",
                     box({-640, y - 0.06f, 0.15f}, {640, y + 0.06f, 0.33f}, 0), mRail));
    // The deck spans RIVERX ± 21 with parapets up to z = 1 along both sides.
    Mesh deck = box({RIVERX - 21, -3, -0.8f}, {RIVERX + 21, 3, 0.05f}, 0.1f);
    deck.add(box({RIVERX - 21, -3.1f, 0.05f}, {RIVERX + 21, -2.7f, 1}, 0.1f));
    deck.add(box({RIVERX - 21, 2.7f, 0.05f}, {RIVERX + 21, 3.1f, 1}, 0.1f));
    KVN_OBJECT& dk = fogged(s.add("bridge deck", deck, mStone));
    dk.CASTSHADOW = 1;
    // Three piers, 14 apart, run from z = −9, below the −7 river bed, up to the deck's underside
    // at −0.8.
    for (float x : {RIVERX - 14, RIVERX, RIVERX + 14}) {
        KVN_OBJECT& p =
            fogged(s.add("bridge pier " + std::to_string(int(x)),
                         box({x - 1.2f, -2.5f, -9}, {x + 1.2f, 2.5f, -0.8f}, 0.1f), mStone));
        p.CASTSHADOW = 1;
    }

    // A small station: platform, hut and lamp posts.
    fogged(s.add("platform", box({-190, 2.5f, 0}, {-110, 7, 1}, 0.1f), mStone));
    Mesh hut = box({-160, 3.5f, 1}, {-150, 6.5f, 4.5f}, 0.1f);
    KVN_OBJECT& h = fogged(s.add("station hut", hut, mWood));
    h.CASTSHADOW = 1;
    fogged(s.add("hut roof", box({-160.5f, 3.2f, 4.5f}, {-149.5f, 6.8f, 4.9f}), mIron));
    n = 0;
    for (float x : {-180.0f, -135.0f, -118.0f}) {
        const std::string id = std::to_string(++n);
        fogged(s.add("lamp post " + id, cylinder({x, 6.2f, 1}, 0.12f, 0.1f, 4, 6, true), mIron));
        s.add("station lamp " + id, sphere({x, 6.2f, 5.2f}, 0.25f, 8, 4), mLamp).PASSNO = 2;
    }

    // Telegraph poles beside the track, only drawn near the camera.
    n = 0;
    // Poles stand every 40 from −600 to 600 on the −y side. Only x = 120 falls within 25 of the
    // river, so 30 of the 31 positions get a pole.
    for (float x = -600; x <= 600; x += 40) {
        if (std::fabs(x - RIVERX) < 25) continue;
        Mesh pole = box({x - 0.15f, -6.15f, 0}, {x + 0.15f, -5.85f, 8}, 0.5f);
        pole.add(box({x - 0.1f, -7.2f, 7.2f}, {x + 0.1f, -4.8f, 7.45f}, 0.5f));
        KVN_OBJECT& p = fogged(s.add("pole " + std::to_string(++n), pole, mWood));
        p.LOD = 1;
        p.CASTSHADOW = 1;
    }

    // Trees in clusters on the hillsides, away from the track and the river.
    Rng rng(2026);
    for (int i = 0; i < 60; i++) {
        const float cx = rng.range(-600, 600);
        // Odd clusters go to +y and even ones to −y, 42 to 130 from the track.
        const float cy = (i % 2 ? 1 : -1) * rng.range(42, 130);
        if (std::fabs(cx - RIVERX) < 40) continue;
        Mesh trees;
        for (int t = 0; t < 6; t++) {
            const float x = cx + rng.range(-12, 12), y = cy + rng.range(-12, 12);
            const float hgt = rng.range(9, 15);
            // Each tree base sits 0.3 below the ground so it does not float on slopes. Its width
            // is 0.55 of its height.
            trees.add(crossed({x, y, ground(x, y) - 0.3f}, hgt * 0.55f, hgt));
        }
        KVN_OBJECT& t = fogged(s.add("trees " + std::to_string(i + 1), trees, mTree));
        t.BACKFACECULL = 0;
        t.LOD = 1;
    }

    // Fields beside the track on the flat floor of the valley.
    const float fields[][4] = {{-430, 24, -330, 44}, {-300, -46, -220, -24}, {-80, 24, 20, 46},
                               {180, -44, 260, -24}, {200, 24, 300, 42},     {380, 24, 520, 46}};
    n = 0;
    for (const auto& f : fields) {
        Mesh m = heightfield(f[0], f[1], f[2], f[3], 10, aboveGround, 1 / 24.0f);
        KVN_OBJECT& o = fogged(s.add("field " + std::to_string(++n), m, mField));
        o.RECEIVESHADOW = 1;
    }

    // A fence beside the track, in lengths drawn only near the camera.
    n = 0;
    for (float x0 = -640; x0 < 640; x0 += 80) {
        // This skips sections whose centre is within 50 of the river, and sections that overlap
        // the station's x range of −195 to −105. Example: x0 = 40 (centre 80) and x0 = 80 (centre
        // 120) are skipped; x0 = 0 (centre 40) is kept.
        if (std::fabs(x0 + 40 - RIVERX) < 50 || (x0 + 80 > -195 && x0 < -105)) continue;
        Mesh fence = box({x0, 4.45f, 0.55f}, {x0 + 80, 4.55f, 0.65f}, 0.5f);
        fence.add(box({x0, 4.45f, 1.05f}, {x0 + 80, 4.55f, 1.15f}, 0.5f));
        for (float x = x0; x < x0 + 80; x += 4)
            fence.add(box({x - 0.08f, 4.4f, 0}, {x + 0.08f, 4.6f, 1.3f}, 0.5f));
        KVN_OBJECT& f = fogged(s.add("fence " + std::to_string(++n), fence, mWood));
        f.LOD = 1;
    }

    // Houses of a village by the station and a few farms, their windows lit for the evening.
    // x, y and the turn about the vertical (radians) of each house.
    const V3 houses[] = {{-215, -44, 0},  {-188, -52, 1.2f}, {-152, -46, 0.3f}, {-122, -55, 2.6f},
                         {35, -38, 0.5f}, {62, -46, 2},      {285, 37, 1},      {340, -40, 0}};
    n = 0;
    for (V3 h : houses) {
        const std::string id = std::to_string(++n);
        // Each house is 8 × 6 × 4.2 with a ridge 2.4 higher, sunk 0.4 into the ground and built
        // around its own origin.
        const float z0 = ground(h.x, h.y) - 0.4f, w = 4, d = 3, ht = 4.2f, ridge = 2.4f;
        Mesh walls = box({-w, -d, 0}, {w, d, ht}, 0.2f);
        Mesh roof;
        // Two roof slopes run from eaves overhanging 0.4 in x and 0.5 in y up to the ridge at y =
        // 0. The second slope uses the mirrored corner and negated edges, so it faces the other
        // way.
        roof.add(
            rect({-w - 0.4f, -d - 0.5f, ht}, {2 * w + 0.8f, 0, 0}, {0, d + 0.5f, ridge}, 3, 1));
        roof.add(
            rect({w + 0.4f, d + 0.5f, ht}, {-2 * w - 0.8f, 0, 0}, {0, -d - 0.5f, ridge}, 3, 1));
        // The gable triangles use normals of ±x. The vertex order is swapped on the −x end so both
        // ends wind outward.
        for (float sx : {-1.0f, 1.0f}) {
            const int a = roof.vertex({sx * w, -d, ht}, {sx, 0, 0}, 0, 1);
            const int b = roof.vertex({sx * w, d, ht}, {sx, 0, 0}, 1, 1);
            const int c = roof.vertex({sx * w, 0, ht + ridge}, {sx, 0, 0}, 0.5f, 0);
            if (sx > 0)
                roof.tri.push_back({a, b, c});
            else
                roof.tri.push_back({b, a, c});
        }
        roof.add(box({w * 0.4f, 0.6f, ht + 0.6f}, {w * 0.4f + 0.8f, 1.4f, ht + ridge + 1.2f}));
        Mesh lit;
        for (float x : {-w * 0.55f, w * 0.55f})
            for (float sy : {-1.0f, 1.0f}) {
                // Windows sit 0.02 outside the long walls. Their width vector flips sign with the
                // side, so each quad faces outward.
                const float y = sy * (d + 0.02f), ww = sy * 1.1f;
                lit.add(rect({x - ww / 2, y, 1.6f}, {ww, 0, 0}, {0, 0, 1.2f}));
            }
        // Each part is moved to the house's position and then turned by h.z radians about that
        // point.
        auto place = [&](Mesh m) { return turned(moved(m, {h.x, h.y, z0}), h.z, {h.x, h.y, z0}); };
        KVN_OBJECT& hw = fogged(s.add("house " + id, place(walls), mStone));
        hw.CASTSHADOW = 1;
        fogged(s.add("roof " + id, place(roof), mRoof)).CASTSHADOW = 1;
        fogged(s.add("house windows " + id, place(lit), mWindow));
        // Houses 1, 4 and 7 get chimney smoke.
        if (n % 3 == 1) {
            // The chimney's centre offset is rotated like the house, then raised 0.1 above the
            // chimney top at ht + ridge + 1.2.
            const V3 top =
                rotz({w * 0.4f + 0.4f, 1, 0}, h.z) + V3{h.x, h.y, z0 + ht + ridge + 1.3f};
            KVN_OBJECT& e =
                s.emitter("chimney " + id, top, mNone, "fx/smoke.png", 0.9f, 1, 1, 0.008f);
            e.PARTICLE.DELTAVECTOR = {0.02f, 0.01f, 0.05f};
            e.PARTICLE.DELTAVECTORSPREAD = {0.03f, 0.03f, 0.02f};
            e.PARTICLE.COLOR = {0.25f, 0.23f, 0.23f};
            e.PARTICLE.COLORATTRIB = 1 | 8;
        }
    }

    // The train: engine and three carriages, all on the same track keys.
    auto wheels = [](Mesh& m, float x0, float x1) {
        // Three axles: x0, the midpoint and x1. The +0.01 tolerance keeps x1 in despite float
        // rounding. Example: wheels(3, 10) puts axles at 3, 6.5 and 10.
        for (float x = x0; x <= x1 + 0.01f; x += (x1 - x0) / 2)
            m.add(tube({x, -1.45f, 0.75f}, {x, 1.45f, 0.75f}, 0.6f, 10));
    };
    // The engine is built along +x from its rear at 0 to its front at 14, with the cab at the rear
    // and the chimney at 11.5, so it leads in the direction of travel.
    Mesh engine = box({0, -1.5f, 0.6f}, {14, 1.5f, 1.3f}, 0.3f);
    engine.add(tube({4, 0, 2.6f}, {13.5f, 0, 2.6f}, 1.3f, 16, 2, 1));
    engine.add(box({0, -1.6f, 1.3f}, {4, 1.6f, 4.8f}, 0.25f));
    engine.add(cylinder({11.5f, 0, 3.6f}, 0.4f, 0.55f, 1.8f, 10, true));
    KVN_OBJECT& eng = fogged(s.add("engine", engine, mEngine));
    eng.CASTSHADOW = 1;
    s.move(eng, trainKeys(0, 0, 0));
    Mesh engineIron;
    wheels(engineIron, 3, 10);
    engineIron.add(box({-0.2f, -1.7f, 4.8f}, {4.2f, 1.7f, 5.1f}));
    KVN_OBJECT& ei = fogged(s.add("engine wheels", engineIron, mIron));
    s.move(ei, trainKeys(0, 0, 0));
    KVN_OBJECT& head = s.add("headlight", sphere({14.15f, 0, 2.5f}, 0.3f, 8, 4), mLamp);
    head.PASSNO = 2;
    s.move(head, trainKeys(0, 0, 0));
    KVN_OBJECT& smoke =
        s.emitter("smoke", {11.5f, 0, 5.6f}, mNone, "fx/smoke.png", 1.2f, 2, 1, 0.01f);
    smoke.PARTICLE.DELTAVECTOR = {-0.05f, 0.02f, 0.09f};
    smoke.PARTICLE.DELTAVECTORSPREAD = {0.06f, 0.06f, 0.04f};
    smoke.PARTICLE.COLOR = {0.35f, 0.32f, 0.32f};
    smoke.PARTICLE.COLORSPREAD = {0.05f, 0.05f, 0.05f};
    smoke.PARTICLE.COLORATTRIB = 1 | 8;
    s.move(smoke, trainKeys(0, 0, 0));
    for (int c = 0; c < 3; c++) {
        // Carriages hang behind the engine at 16-unit pitch and are 15 long. Carriage 1 spans
        // −16.5..−1.5, a 1.5 gap from the engine, and the next ones leave 1-unit gaps.
        const float x0 = -16.5f - 16 * float(c), x1 = x0 + 15;
        const std::string id = std::to_string(c + 1);
        Mesh body;
        // Only the four sides are quads. The roof is the iron box at 4.2–4.5 added to the frame
        // below.
        body.add(rect({x0, -1.5f, 1}, {15, 0, 0}, {0, 0, 3.2f}));
        body.add(rect({x1, 1.5f, 1}, {-15, 0, 0}, {0, 0, 3.2f}));
        body.add(rect({x0, 1.5f, 1}, {0, -3, 0}, {0, 0, 3.2f}, 0.2f, 1));
        body.add(rect({x1, -1.5f, 1}, {0, 3, 0}, {0, 0, 3.2f}, 0.2f, 1));
        KVN_OBJECT& car = fogged(s.add("carriage " + id, body, mCarriage));
        car.CASTSHADOW = 1;
        s.move(car, trainKeys(0, 0, 0));
        Mesh iron = box({x0 - 0.2f, -1.7f, 4.2f}, {x1 + 0.2f, 1.7f, 4.5f});
        iron.add(box({x0, -1.4f, 0.6f}, {x1, 1.4f, 1}));
        wheels(iron, x0 + 1.5f, x0 + 4.5f);
        wheels(iron, x1 - 4.5f, x1 - 1.5f);
        KVN_OBJECT& ci = fogged(s.add("carriage frame " + id, iron, mIron));
        s.move(ci, trainKeys(0, 0, 0));
        Mesh windows;
        for (int w = 0; w < 8; w++) {
            // Eight windows per side, each 70% of its 1.875 slot (1.3125 wide) and starting 15%
            // into it. The far side's quads are mirrored so they face outward.
            const float wx = x0 + 15 * (float(w) + 0.15f) / 8, ww = 15 * 0.7f / 8;
            windows.add(rect({wx, -1.52f, 2.44f}, {ww, 0, 0}, {0, 0, 1.12f}));
            windows.add(rect({wx + ww, 1.52f, 2.44f}, {-ww, 0, 0}, {0, 0, 1.12f}));
        }
        KVN_OBJECT& win = fogged(s.add("carriage windows " + id, windows, mWindow));
        s.move(win, trainKeys(0, 0, 0));
    }

    // Lights: the low sun, the sky above, a warm light riding with the train.
    s.setLight(0, "sun", sunAt, {0.34f, 0.25f, 0.28f}, {0.95f, 0.58f, 0.38f}, {0.9f, 0.6f, 0.4f});
    s.setLight(1, "sky", {0, 200, 600}, {0.05f, 0.05f, 0.1f}, {0.16f, 0.16f, 0.3f}, {0, 0, 0});
    s.setLight(2, "train", {0, 0, 6}, {0, 0, 0}, {0.2f, 0.16f, 0.1f}, {0, 0, 0});
    // The train light is offset 6 ahead of the locomotive's rear, 4 to the +y side and 6 up, and
    // it moves on the same keys.
    s.moveLight(2, trainKeys(6, 4, 6));

    // The first value of each key matches a frame: at frame 0 the target sits at x = −420,
    // trainX(0). At frame 600 the camera is 30 up beside x = 125 as the train crosses the bridge.
    s.camPos = {{0, -330, 15, 6},   {100, -300, 12, 4}, {200, -230, 14, 3.5f}, {300, -140, 16, 5},
                {400, -40, 12, 12}, {500, -10, 22, 30}, {600, 125, 30, 30},    {700, 190, 12, 6},
                {800, 330, 8, 3},   {900, 350, 14, 6},  {1000, 360, 18, 20}};
    s.camTarget = {{0, -420, 0, 3},   {100, -330, 0, 2.5f}, {200, -250, 0, 2.5f},
                   {300, -160, 0, 2}, {400, -60, 0, 2},     {500, 60, 0, 0},
                   {600, 120, 0, -2}, {700, 215, 0, 2.5f},  {800, 300, 0, 2.5f},
                   {900, 400, 0, 3},  {1000, 520, -40, 5}};
}

} // namespace dg
