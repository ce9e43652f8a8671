// datagen: "labor", the laboratory (56-99 s of the show, frames 0-1000). Glass tanks of bubbling
// liquid, a glowing pit under a floor grating with a hologram above it, a bank of scrolling
// monitors, a conveyor carrying crates, a gantry crane and a welding bench throwing sparks.
#include "datagen.h"

#include <cmath>

namespace dg {

namespace {

// Room bounds: x -20..20, y -12..12, z 0..8.
constexpr float RX = 20, RY = 12, RZ = 8;
constexpr KVN_RGBA LABFOG{0.04f, 0.09f, 0.08f, 1};

} // namespace

void buildLabor(SceneDef& s) {
    s.name = "labor";
    s.frames = 1000;
    s.fov = 1.05f;
    s.znear = 0.2f;
    s.zfar = 120;
    s.drawDistance = 16;

    KVN_MATERIAL floorM =
        material("floor tiles", "Lab\\LabFloor.dds", {0.85f, 0.9f, 0.9f}, 0.3f, 30);
    floorM.UTILE = 10, floorM.VTILE = 6;
    const int mFloor = s.addMaterial(floorM);
    const int mPanel =
        s.addMaterial(material("wall panels", "lab/panel.tga", {0.85f, 0.9f, 0.92f}, 0.3f, 25));
    const int mHazard =
        s.addMaterial(material("hazard stripes", "lab/Hazard.tga", {1, 1, 1}, 0.1f));
    KVN_MATERIAL grateM = material("grating", "lab/grate.png", {0.9f, 0.9f, 0.9f}, 0.4f);
    grateM.ALPHATEST = 0.5f;
    grateM.TEXTURETYPE = 32;
    const int mGrate = s.addMaterial(grateM);
    KVN_MATERIAL metalM = material("metal", "lab\\metal.jpg", {0.8f, 0.82f, 0.85f}, 0.7f, 50);
    envmap(metalM, "lab\\env_lab.bmp", 0, {0.9f, 1, 1}, 1);
    const int mMetal = s.addMaterial(metalM);
    const int mDark =
        s.addMaterial(material("housing", "lab/metal.jpg", {0.25f, 0.27f, 0.3f}, 0.3f));
    const int mScreen = s.addMaterial(unlit("monitor picture", "lab/screen.tga", {1, 1, 1}));
    const int mBelt = s.addMaterial(material("belt", "LAB/belt.bmp", {1, 1, 1}, 0.1f));
    const int mCrate = s.addMaterial(material("crate", "lab/crate.jpg", {1, 0.95f, 0.9f}, 0.1f));
    KVN_MATERIAL glassM = material("tank glass", "lab/glass.dds", {0.7f, 0.95f, 1}, 1, 90);
    glassM.BLEND = 2;
    glassM.DEPTHTEST = 1;
    glassM.TEXTURETYPE = 32;
    envmap(glassM, "lab/env_lab.bmp", 0, {0.35f, 0.45f, 0.45f}, 1);
    const int mGlass = s.addMaterial(glassM);
    const int mLiquid = s.addMaterial(unlit("liquid", "lab/liquid.jpg", {0.8f, 1, 0.9f}));
    KVN_MATERIAL holoM = unlit("hologram", "lab/holo.tga", {1, 1, 1}, 4);
    const int mHolo = s.addMaterial(holoM);
    const int mStrip = s.addMaterial(unlit("light strip", "", {1, 1, 1}));
    KVN_MATERIAL lampM = unlit("warning lamp", "fx/flare.png", {1, 0.25f, 0.15f}, 1);
    lampM.FLARESIZE = 1.5f;
    const int mLamp = s.addMaterial(lampM);
    const int mProp = s.addMaterial(material("props", "", {0.3f, 0.5f, 0.6f}, 0.5f, 40));
    const int mNone = s.addMaterial(unlit("emitter", "", {1, 1, 1}));
    const int mShelf =
        s.addMaterial(material("shelf steel", "lab/metal.jpg", {0.55f, 0.58f, 0.6f}, 0.4f));
    int mBottle[3];
    const KVN_RGB bottleColour[3] = {{0.2f, 0.7f, 0.3f}, {0.8f, 0.5f, 0.1f}, {0.2f, 0.4f, 0.9f}};
    for (int i = 0; i < 3; i++)
        mBottle[i] =
            s.addMaterial(material("bottle " + std::to_string(i + 1), "", bottleColour[i], 1, 90));
    KVN_MATERIAL ledM = unlit("rack lights", "lab/screen.tga", {0.8f, 1, 0.9f});
    ledM.UTILE = 0.25f;
    const int mLed = s.addMaterial(ledM);

    auto fogged = [&](KVN_OBJECT& o) -> KVN_OBJECT& {
        s.fog(o, 1, 0.035f, 0, 0, LABFOG);
        return o;
    };
    // The room's floor, walls and ceiling enclose everything else: drawn after it.
    auto shell = [&](KVN_OBJECT& o) -> KVN_OBJECT& {
        s.drawLast(o);
        return fogged(o);
    };

    // Floor around the pit (x -6..6, y -3..3), the pit walls and the glowing liquid under the
    // grating.
    Mesh floor;
    floor.add(panel({-RX, -RY, 0}, {2 * RX, 0, 0}, {0, RY - 3, 0}, 20, 4, 1, 0.375f));
    floor.add(panel({-RX, 3, 0}, {2 * RX, 0, 0}, {0, RY - 3, 0}, 20, 4, 1, 0.375f));
    floor.add(panel({-RX, -3, 0}, {RX - 6, 0, 0}, {0, 6, 0}, 7, 3, 0.35f, 0.25f));
    floor.add(panel({6, -3, 0}, {RX - 6, 0, 0}, {0, 6, 0}, 7, 3, 0.35f, 0.25f));
    KVN_OBJECT& fl = shell(s.add("floor", floor, mFloor));
    fl.RECEIVESHADOW = 1;
    Mesh pit;
    pit.add(rect({-6, -3, -2}, {12, 0, 0}, {0, 0, 2}, 4, 1));
    pit.add(rect({6, 3, -2}, {-12, 0, 0}, {0, 0, 2}, 4, 1));
    pit.add(rect({-6, 3, -2}, {0, -6, 0}, {0, 0, 2}, 2, 1));
    pit.add(rect({6, -3, -2}, {0, 6, 0}, {0, 0, 2}, 2, 1));
    fogged(s.add("pit walls", pit, mHazard));
    KVN_OBJECT& liq =
        s.add("pit liquid", panel({-6, -3, -1.3f}, {12, 0, 0}, {0, 6, 0}, 6, 3, 3, 1.5f), mLiquid);
    liq.UVDELTA = {0.002f, 0.003f, 0};
    KVN_OBJECT& gr =
        s.add("grating", panel({-6, -3, 0}, {12, 0, 0}, {0, 6, 0}, 6, 3, 6, 3), mGrate);
    gr.BACKFACECULL = 0;
    gr.RECEIVESHADOW = 1;

    // Walls with a hazard band along their feet, the ceiling and its light strips.
    shell(
        s.add("north wall", panel({-RX, RY, 0}, {2 * RX, 0, 0}, {0, 0, RZ}, 16, 4, 10, 2), mPanel));
    shell(s.add("south wall", panel({RX, -RY, 0}, {-2 * RX, 0, 0}, {0, 0, RZ}, 16, 4, 10, 2),
                mPanel));
    shell(
        s.add("west wall", panel({-RX, -RY, 0}, {0, 2 * RY, 0}, {0, 0, RZ}, 10, 4, 6, 2), mPanel));
    shell(s.add("east wall", panel({RX, RY, 0}, {0, -2 * RY, 0}, {0, 0, RZ}, 10, 4, 6, 2), mPanel));
    Mesh band;
    band.add(rect({-RX, RY - 0.02f, 0}, {2 * RX, 0, 0}, {0, 0, 0.5f}, 40, 0.5f));
    band.add(rect({RX, -RY + 0.02f, 0}, {-2 * RX, 0, 0}, {0, 0, 0.5f}, 40, 0.5f));
    band.add(rect({-RX + 0.02f, -RY, 0}, {0, 2 * RY, 0}, {0, 0, 0.5f}, 24, 0.5f));
    band.add(rect({RX - 0.02f, RY, 0}, {0, -2 * RY, 0}, {0, 0, 0.5f}, 24, 0.5f));
    fogged(s.add("hazard band", band, mHazard));
    shell(s.add("ceiling", panel({-RX, -RY, RZ}, {0, 2 * RY, 0}, {2 * RX, 0, 0}, 6, 10, 3, 5),
                mDark));

    // Monitors over a console on the north wall; their pictures scroll.
    Mesh housings, screens;
    for (float x = -12; x <= 12; x += 8) {
        housings.add(box({x - 3.2f, RY - 0.7f, 2.6f}, {x + 3.2f, RY, 5.6f}));
        screens.add(rect({x - 3, RY - 0.72f, 2.8f}, {6, 0, 0}, {0, 0, 2.6f}));
    }
    housings.add(box({-15, RY - 2, 0}, {15, RY - 0.5f, 1.1f}));
    fogged(s.add("monitor housings", housings, mDark));
    KVN_OBJECT& scr = s.add("monitor screens", screens, mScreen);
    scr.UVDELTA = {0, 0.004f, 0};

    // Conveyor along the south side; crates ride it through openings in the end walls.
    fogged(s.add("conveyor frame", box({-RX, -9, 0}, {RX, -7, 0.9f}), mDark));
    KVN_OBJECT& belt =
        s.add("belt", rect({-RX, -9, 0.92f}, {2 * RX, 0, 0}, {0, 2, 0}, 20, 1), mBelt);
    belt.UVDELTA = {-0.04f, 0, 0};
    for (int i = 0; i < 5; i++) {
        KVN_OBJECT& c = s.add("crate " + std::to_string(i + 1),
                              box({-0.8f, -0.8f, 0}, {0.8f, 0.8f, 1.6f}, 0.6f), mCrate);
        c.CASTSHADOW = 1;
        fogged(c);
        std::vector<KVN_KEYVECTOR> keys;
        // 0.08 units a frame; a crate wraps round behind the walls every 550 frames.
        for (int cycle = -1; cycle < 3; cycle++) {
            int f0 = cycle * 550 + i * 110;
            keys.push_back({f0, -22, -8, 0.92f});
            keys.push_back({f0 + 549, 21.92f, -8, 0.92f});
        }
        s.move(c, keys);
    }

    // Three tanks: metal base and cap, liquid column, glass, bubbles rising.
    int n = 0;
    const float TY = 7.5f;
    for (float x : {-14.0f, -8.0f, 12.0f}) {
        const std::string id = std::to_string(++n);
        Mesh metal = cylinder({x, TY, 0}, 1.7f, 1.6f, 0.6f, 20, true);
        metal.add(cylinder({x, TY, 5.6f}, 1.6f, 1.3f, 0.6f, 20, true));
        metal.add(tube({x, TY, 6.2f}, {x, TY, RZ}, 0.25f, 8));
        KVN_OBJECT& m = fogged(s.add("tank metal " + id, metal, mMetal));
        m.CASTSHADOW = 1;
        KVN_OBJECT& l = s.add("tank liquid " + id,
                              cylinder({x, TY, 0.6f}, 1.3f, 1.3f, 5, 20, false, 2, 2), mLiquid);
        l.UVDELTA = {0, 0.01f, 0};
        KVN_OBJECT& g =
            s.add("tank glass " + id, cylinder({x, TY, 0.6f}, 1.42f, 1.42f, 5, 24, false), mGlass);
        g.PASSNO = 1;
        KVN_OBJECT& e =
            s.emitter("bubbles " + id, {x, TY, 0.8f}, mNone, "fx/bubble.tga", 0.12f, 1, 1, 0.009f);
        e.PARTICLE.DELTAVECTOR = {0, 0, 0.045f};
        e.PARTICLE.DELTAVECTORSPREAD = {0.012f, 0.012f, 0.02f};
        e.PARTICLE.COLOR = {0.6f, 1, 0.8f};
        e.PARTICLE.COLORATTRIB = 0;
    }

    // Hologram over the pit: a sphere whose picture scrolls round it, in colour blending.
    KVN_OBJECT& holo = s.add("hologram", sphere({0, 0, 3.2f}, 1.4f, 24, 12), mHolo);
    holo.PASSNO = 2;
    holo.UVDELTA = {0.004f, 0.001f, 0};

    // Pipes along the ceiling and down the corners, one object each (their bounds stay tight).
    n = 0;
    auto pipe = [&](V3 a, V3 b, float r, int seg, float tv) {
        fogged(s.add("pipe " + std::to_string(++n), tube(a, b, r, seg, 1, tv), mMetal));
    };
    for (float y : {-10.5f, 10.5f}) {
        pipe({-RX, y, 7.2f}, {RX, y, 7.2f}, 0.22f, 10, 20);
        pipe({-RX, y + 0.6f, 6.7f}, {RX, y + 0.6f, 6.7f}, 0.14f, 8, 20);
    }
    for (float x : {-19.0f, 19.0f})
        for (float y : {-11.0f, 11.0f})
            pipe({x, y, 0}, {x, y, RZ}, 0.2f, 8, 4);

    // Gantry crane: a rail across the room and a trolley with an arm and a warning lamp.
    fogged(s.add("gantry rail", box({-RX, -0.3f, 7.3f}, {RX, 0.3f, 7.7f}), mDark));
    std::vector<KVN_KEYVECTOR> trolleyKeys = {{0, -8, 0, 0},   {250, 8, 0, 0},  {300, 8, 0, 0},
                                              {550, -8, 0, 0}, {600, -8, 0, 0}, {850, 8, 0, 0},
                                              {1000, 8, 0, 0}};
    Mesh trolley = box({-1, -0.8f, 6.6f}, {1, 0.8f, 7.3f});
    trolley.add(tube({0, 0, 6.6f}, {0, 0, 4.9f}, 0.12f, 8));
    trolley.add(box({-0.5f, -0.5f, 4.4f}, {0.5f, 0.5f, 4.9f}));
    KVN_OBJECT& tr = fogged(s.add("trolley", trolley, mMetal));
    tr.CASTSHADOW = 1;
    s.move(tr, trolleyKeys);
    KVN_OBJECT& lamp = s.add("trolley lamp", sphere({0, 0.9f, 7.0f}, 0.15f, 8, 4), mLamp);
    lamp.PASSNO = 2;
    s.move(lamp, trolleyKeys);
    for (float x : {-19.6f, 19.6f}) {
        KVN_OBJECT& wl =
            s.add(x < 0 ? "west lamp" : "east lamp", sphere({x, 0, 6}, 0.2f, 8, 4), mLamp);
        wl.PASSNO = 2;
    }

    // Welding bench: a robot arm whose head traces a small loop, sparks flying from its tip.
    fogged(s.add("bench", box({13, -4.5f, 0}, {18, -1.5f, 1}), mDark));
    Mesh armBase = cylinder({17, -3, 1}, 0.45f, 0.35f, 0.4f, 12, true);
    armBase.add(tube({17, -3, 1.4f}, {16.6f, -3, 2.6f}, 0.12f, 8));
    KVN_OBJECT& ab = fogged(s.add("arm base", armBase, mMetal));
    ab.CASTSHADOW = 1;
    std::vector<KVN_KEYVECTOR> loop;
    for (int f = 0; f <= 1040; f += 20) {
        const float a = float(f) * 2 * PI / 120;
        loop.push_back({f, 0.35f * std::cos(a), 0.35f * std::sin(a), 0.05f * std::sin(2 * a)});
    }
    Mesh armHead = tube({16.6f, -3, 2.6f}, {15, -3, 1.7f}, 0.1f, 8);
    armHead.add(cylinder({15, -3, 1.3f}, 0.06f, 0.14f, 0.4f, 8, true));
    KVN_OBJECT& ah = fogged(s.add("arm head", armHead, mMetal));
    s.move(ah, loop);
    KVN_OBJECT& sp =
        s.emitter("sparks", {15, -3, 1.25f}, mNone, "fx/spark.tga", 0.08f, 4, 1, 0.05f);
    sp.PARTICLE.DELTAVECTOR = {0, 0, 0.03f};
    sp.PARTICLE.DELTAVECTORSPREAD = {0.12f, 0.12f, 0.08f};
    sp.PARTICLE.COLOR = {1, 0.8f, 0.4f};
    sp.PARTICLE.COLORSPREAD = {0, 0.2f, 0.2f};
    sp.PARTICLE.COLORATTRIB = 1 | 2;
    s.move(sp, loop);

    // Shelves of bottles on the east wall.
    Mesh shelf;
    for (float y : {-1.0f, 4.0f, 9.0f})
        shelf.add(box({RX - 1.2f, y - 0.08f, 0}, {RX, y + 0.08f, 4.2f}));
    for (float z : {0.3f, 1.3f, 2.3f, 3.3f})
        shelf.add(box({RX - 1.2f, -1, z}, {RX, 9, z + 0.08f}));
    fogged(s.add("shelves", shelf, mShelf)).CASTSHADOW = 1;
    Rng rng(11);
    Mesh bottles[3];
    for (float z : {0.38f, 1.38f, 2.38f, 3.38f})
        for (float y = -0.6f; y < 8.7f; y += rng.range(0.45f, 0.8f)) {
            if (std::fabs(y - 4) < 0.3f) continue;
            const float h = rng.range(0.35f, 0.7f), r = rng.range(0.12f, 0.2f);
            const V3 at{RX - 0.6f, y, z};
            Mesh b = cylinder(at, r, r, h * 0.7f, 10, true);
            b.add(cylinder(at + V3{0, 0, h * 0.7f}, r, 0.05f, h * 0.3f, 10, true));
            bottles[rng.next() % 3].add(b);
        }
    for (int i = 0; i < 3; i++)
        fogged(s.add("bottles " + std::to_string(i + 1), bottles[i], mBottle[i]));

    // Racks of machines on the west wall, their lights flickering.
    Mesh racks, leds;
    for (float y : {-8.0f, -5.5f, -3.0f, 0.5f, 3.0f}) {
        racks.add(box({-RX, y, 0}, {-RX + 1.2f, y + 2.2f, 5}, 0.3f));
        for (float z = 1; z < 4.6f; z += 0.9f)
            leds.add(rect({-RX + 1.22f, y + 0.2f, z}, {0, 1.8f, 0}, {0, 0, 0.12f}));
    }
    KVN_OBJECT& rk = fogged(s.add("racks", racks, mDark));
    rk.CASTSHADOW = 1;
    KVN_OBJECT& led = s.add("rack lights", leds, mLed);
    led.UVDELTA = {0.013f, 0.07f, 0};

    // The small things on the desk and the bench that only show up close.
    Mesh props;
    props.add(box({14, -4, 1}, {15, -3.6f, 1.4f}));
    props.add(cylinder({13.6f, -2.2f, 1}, 0.15f, 0.15f, 0.35f, 8, true));
    props.add(box({13.3f, -4.3f, 1}, {14.3f, -4.1f, 1.08f}));
    for (float x = -13; x <= 13; x += 8)
        props.add(box({x - 1, RY - 1.9f, 1.1f}, {x + 1, RY - 1.3f, 1.16f}));
    KVN_OBJECT& pr = s.add("props", props, mProp);
    pr.LOD = 1;

    // The ceiling's light strips come last of all: the composition of this scene's frames draws
    // its middle strip in the colour the last object leaves, so that colour must be white.
    Mesh strips;
    for (float y : {-6.0f, 0.0f, 6.0f})
        strips.add(rect({-16, y - 0.3f, RZ - 0.05f}, {0, 0.6f, 0}, {32, 0, 0}));
    KVN_OBJECT& st = s.add("light strips", strips, mStrip);
    st.PASSNO = 2;

    // Lights: the ceiling strips, one riding the trolley, the pit's glow, the monitors.
    s.setLight(0, "ceiling", {0, 0, 7.5f}, {0.22f, 0.25f, 0.26f}, {0.55f, 0.6f, 0.62f},
               {0.5f, 0.5f, 0.5f});
    s.setLight(1, "trolley", {0, 0, 4}, {0, 0, 0}, {0.45f, 0.3f, 0.2f}, {0.3f, 0.2f, 0.1f});
    std::vector<KVN_KEYVECTOR> tl;
    for (KVN_KEYVECTOR k : trolleyKeys)
        tl.push_back({k.KEY, k.X, 0, 4});
    s.moveLight(1, tl);
    s.setLight(2, "pit", {0, 0, -1}, {0, 0.04f, 0.02f}, {0.15f, 0.5f, 0.35f}, {0, 0, 0});
    s.setLight(3, "monitors", {0, 9, 4}, {0, 0, 0}, {0.12f, 0.3f, 0.2f}, {0, 0, 0});

    // Camera: across the room from the south-west corner, between the tanks to the monitors,
    // along them, round to the pit and the bench, down the conveyor and back to the hologram.
    s.camPos = {{0, -17, -6, 5.5f},  {150, -3, 0.5f, 3.4f},  {300, 5, 2, 3},
                {450, 8, 1, 2.5f},   {600, 10, -1.5f, 2.8f}, {700, 8, -4.5f, 3.5f},
                {800, -5, -4, 3.5f}, {900, -12, -1, 4},      {1000, -17, 0, 5}};
    s.camTarget = {{0, 0, 6, 2},         {150, -3, 12, 4}, {300, 14, 11, 3},
                   {450, 0, 0, 1.5f},    {600, 15, -3, 1}, {700, 0, -8, 1.2f},
                   {800, -15, -8, 1.5f}, {900, 0, 0, 3},   {1000, 0, 2, 2.5f}};
}

} // namespace dg
