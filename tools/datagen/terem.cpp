// datagen: "terem", the great hall (7-56 s of the show, frames 0-1485). A long stone hall with two
// rows of columns, stained-glass windows with light shafts, swaying chandeliers, a floating orb
// above the dais; the camera glides down the aisle, circles the orb and rises to look back.
#include "datagen.h"

#include <cmath>

namespace dg {

namespace {

// Hall bounds: x -40..40, y -14..14, z 0..18.
constexpr float HX = 40, HY = 14, HZ = 18;
constexpr KVN_RGBA HALLFOG{0.22f, 0.18f, 0.15f, 1};

} // namespace

void buildTerem(SceneDef& s) {
    s.name = "terem";
    s.frames = 1485;
    s.fov = 1.0f;
    s.znear = 0.3f;
    s.zfar = 250;
    s.drawDistance = 30;
    s.shadowValue = 0.3f;

    // Materials.
    KVN_MATERIAL floorM =
        material("marble floor", "HALL\\Marble.dds", {0.9f, 0.88f, 0.85f}, 0.5f, 40);
    floorM.UTILE = 10, floorM.VTILE = 3.5f;
    envmap(floorM, "hall\\env_hall.png", 1, {1, 0.95f, 0.85f}, 0.3f);
    const int mFloor = s.addMaterial(floorM);
    floorM.NAME = "dais marble";
    floorM.UTILE = floorM.VTILE = 1;
    const int mDais = s.addMaterial(floorM);
    const int mWall =
        s.addMaterial(material("stone wall", "hall/stonewall.JPG", {0.95f, 0.9f, 0.85f}, 0.05f));
    const int mWood =
        s.addMaterial(material("ceiling wood", "hall\\wood.bmp", {0.9f, 0.8f, 0.7f}, 0.1f));
    const int mColumn =
        s.addMaterial(material("column marble", "hall/Column.tga", {1, 0.97f, 0.92f}, 0.4f, 30));
    KVN_MATERIAL win = unlit("stained glass", "hall/window.png", {1, 1, 1});
    win.ALPHATEST = 0.5f;
    win.TEXTURETYPE = 32;
    const int mWindow = s.addMaterial(win);
    KVN_MATERIAL shaftM = unlit("light shaft", "hall/shaft.tga", {0.6f, 0.52f, 0.38f}, 1);
    shaftM.TEXTUREWRAP = 1;
    const int mShaft = s.addMaterial(shaftM);
    KVN_MATERIAL bannerM = material("banner", "Hall/Banner.DDS", {1, 1, 1}, 0.05f);
    bannerM.ALPHATEST = 0.5f;
    const int mBanner = s.addMaterial(bannerM);
    const int mCarpet = s.addMaterial(material("carpet", "", {0.45f, 0.06f, 0.07f}, 0.05f));
    KVN_MATERIAL gold = material("gold", "", {0.45f, 0.3f, 0.09f}, 0.6f, 60);
    envmap(gold, "hall/env_gold.jpg", 0, {0.8f, 0.6f, 0.3f}, 1);
    const int mGold = s.addMaterial(gold);
    KVN_MATERIAL orbM = material("orb glass", "", {0.2f, 0.35f, 0.8f}, 1, 80);
    envmap(orbM, "Hall/Env_Hall.png", 1, {0.8f, 0.9f, 1}, 0.6f);
    const int mOrb = s.addMaterial(orbM);
    const int mFlame = s.addMaterial(unlit("candle flame", "fx/flare.png", {1, 0.8f, 0.5f}, 1));
    KVN_MATERIAL flareM = unlit("glow flare", "fx/flare.png", {1, 0.85f, 0.6f}, 1);
    flareM.FLARESIZE = 2.5f;
    const int mFlare = s.addMaterial(flareM);
    const int mWax = s.addMaterial(material("wax", "", {0.95f, 0.9f, 0.8f}, 0.1f));
    KVN_MATERIAL blobM = unlit("orb shadow", "fx/blob.tga", {0, 0, 0}, 3);
    blobM.TEXTUREWRAP = 1;
    const int mBlob = s.addMaterial(blobM);
    const int mDust = s.addMaterial(unlit("dust", "", {1, 1, 1}));

    auto fogged = [&](KVN_OBJECT& o) { s.fog(o, 0, 0, 25, 110, HALLFOG); };
    // The room's floor, walls and ceiling enclose everything else: drawn after it.
    auto shell = [&](KVN_OBJECT& o) {
        fogged(o);
        s.drawLast(o);
    };

    // Room.
    KVN_OBJECT& fl =
        s.add("floor", panel({-HX, -HY, 0}, {2 * HX, 0, 0}, {0, 2 * HY, 0}, 40, 14), mFloor);
    fl.RECEIVESHADOW = 1;
    shell(fl);
    shell(s.add("north wall", panel({-HX, HY, 0}, {2 * HX, 0, 0}, {0, 0, HZ}, 20, 6, 16, 3.6f),
                mWall));
    shell(s.add("south wall", panel({HX, -HY, 0}, {-2 * HX, 0, 0}, {0, 0, HZ}, 20, 6, 16, 3.6f),
                mWall));
    shell(s.add("west wall", panel({-HX, -HY, 0}, {0, 2 * HY, 0}, {0, 0, HZ}, 8, 6, 5.6f, 3.6f),
                mWall));
    shell(s.add("east wall", panel({HX, HY, 0}, {0, -2 * HY, 0}, {0, 0, HZ}, 8, 6, 5.6f, 3.6f),
                mWall));
    shell(s.add("ceiling", panel({-HX, -HY, HZ}, {0, 2 * HY, 0}, {2 * HX, 0, 0}, 7, 20, 7, 20),
                mWood));
    Mesh beams;
    for (float x = -36; x <= 36; x += 8)
        beams.add(box({x - 0.5f, -HY, 16.5f}, {x + 0.5f, HY, HZ}, 0.25f));
    fogged(s.add("beams", beams, mWood));

    // Columns, each one object so that it casts its own shadow.
    int n = 0;
    for (float y : {-8.0f, 8.0f})
        for (float x = -30; x <= 30; x += 12) {
            Mesh c = box({x - 1.5f, y - 1.5f, 0}, {x + 1.5f, y + 1.5f, 0.8f});
            c.add(cylinder({x, y, 0.8f}, 1.0f, 0.9f, 14.4f, 16, false, 2, 3));
            c.add(box({x - 1.5f, y - 1.5f, 15.2f}, {x + 1.5f, y + 1.5f, 16.5f}));
            KVN_OBJECT& o = s.add("column " + std::to_string(++n), c, mColumn);
            o.CASTSHADOW = 1;
            fogged(o);
        }

    // Stained-glass windows between the columns, light shafts falling from the northern ones.
    Mesh northWin, southWin, shafts;
    for (float x = -24; x <= 24; x += 12) {
        northWin.add(rect({x - 2, HY - 0.05f, 6}, {4, 0, 0}, {0, 0, 8}));
        southWin.add(rect({x + 2, -HY + 0.05f, 6}, {-4, 0, 0}, {0, 0, 8}));
        shafts.add(rect({x + 4, 4, 0}, {-4, 0, 0}, {-2, HY - 4.1f, 13}));
    }
    fogged(s.add("north windows", northWin, mWindow));
    fogged(s.add("south windows", southWin, mWindow));
    fogged(s.add("rose window", rect({HX - 0.05f, 4, 5}, {0, -8, 0}, {0, 0, 12}), mWindow));
    KVN_OBJECT& sh = s.add("light shafts", shafts, mShaft);
    sh.PASSNO = 1;
    sh.BACKFACECULL = 0;

    // Banners on the aisle side of every column.
    n = 0;
    for (float x = -30; x <= 30; x += 12)
        for (float y : {-6.9f, 6.9f}) {
            const float w = y < 0 ? 2.0f : -2.0f;
            KVN_OBJECT& ban = s.add("banner " + std::to_string(++n),
                                    rect({x - w / 2, y, 7}, {w, 0, 0}, {0, 0, 6}), mBanner);
            ban.BACKFACECULL = 0;
            fogged(ban);
        }

    KVN_OBJECT& carpet =
        s.add("carpet", panel({-38, -2.5f, 0.02f}, {67, 0, 0}, {0, 5, 0}, 30, 2), mCarpet);
    carpet.RECEIVESHADOW = 1;
    fogged(carpet);

    // The dais, the throne and the orb above it.
    Mesh dais = box({30, -8, 0}, {HX, 8, 0.5f});
    dais.add(box({32, -6, 0.5f}, {HX, 6, 1}));
    dais.add(box({34, -4, 1}, {HX, 4, 1.5f}));
    KVN_OBJECT& d = s.add("dais", dais, mDais);
    d.RECEIVESHADOW = 1;
    fogged(d);
    Mesh throne = box({37, -1.2f, 1.5f}, {39, 1.2f, 3});
    throne.add(box({38.5f, -1.2f, 3}, {39.2f, 1.2f, 6.5f}));
    throne.add(box({37, -1.5f, 1.5f}, {39.2f, -1.2f, 3.8f}));
    throne.add(box({37, 1.2f, 1.5f}, {39.2f, 1.5f, 3.8f}));
    s.add("throne", throne, mWood).CASTSHADOW = 1;
    const V3 orbAt{33, 0, 6};
    KVN_OBJECT& orb = s.add("orb", sphere({0, 0, 0}, 1.5f, 32, 16), mOrb);
    orb.CASTSHADOW = 1;
    s.move(orb, bob(orbAt, 0.6f, 220, s.frames));
    // Two gold rings round the orb, tilted across each other, riding with it.
    Mesh rings;
    for (float tilt : {1.0f, -1.0f}) {
        Mesh ring = torus({0, 0, 0}, 2.1f, 0.06f, 32, 5);
        const float c = std::cos(tilt), sn = std::sin(tilt);
        for (size_t i = 0; i < ring.pos.size(); i++) {
            V3& p = ring.pos[i];
            V3& n = ring.nrm[i];
            p = {p.x, p.y * c - p.z * sn, p.y * sn + p.z * c};
            n = {n.x, n.y * c - n.z * sn, n.y * sn + n.z * c};
        }
        rings.add(turned(ring, tilt * 0.6f, {0, 0, 0}));
    }
    KVN_OBJECT& rg = s.add("orb rings", rings, mGold);
    rg.CASTSHADOW = 1;
    s.move(rg, bob(orbAt, 0.6f, 220, s.frames));
    KVN_OBJECT& blob = s.add("orb shadow", rect({31, 2, 1.52f}, {0, -4, 0}, {4, 0, 0}), mBlob);
    blob.PASSNO = 1;

    // Chandeliers: a gold ring on a chain with eight candles and a glow in the middle; each sways
    // gently up and down.
    n = 0;
    for (float x : {-20.0f, 0.0f, 20.0f}) {
        const std::string id = std::to_string(++n);
        const float phase = float(n) * 2.1f;
        auto keys = bob({x, 0, 0}, 0.3f, 300, s.frames, phase);
        Mesh ring = torus({0, 0, 11}, 2.2f, 0.12f, 24, 6);
        ring.add(tube({0, 0, 11}, {0, 0, HZ + 0.5f}, 0.06f, 6));
        for (int i = 0; i < 4; i++) {
            V3 spoke = rotz({2.2f, 0, 0}, float(i) * PI / 2);
            ring.add(tube({0, 0, 11}, spoke + V3{0, 0, 11}, 0.05f, 5));
        }
        KVN_OBJECT& r = s.add("chandelier " + id, ring, mGold);
        r.CASTSHADOW = 1;
        s.move(r, keys);
        Mesh wax, flames;
        for (int i = 0; i < 8; i++) {
            V3 p = rotz({2.2f, 0, 11.1f}, float(i) * PI / 4);
            wax.add(cylinder(p, 0.08f, 0.08f, 0.5f, 6, true));
            flames.add(sphere(p + V3{0, 0, 0.65f}, 0.14f, 6, 4));
        }
        s.move(s.add("candles " + id, wax, mWax), keys);
        KVN_OBJECT& f = s.add("flames " + id, flames, mFlame);
        f.PASSNO = 2;
        f.UVDELTA = {0.013f, 0.021f, 0}; // the glow wanders over the flames: a flicker
        s.move(f, keys);
        KVN_OBJECT& g = s.add("glow " + id, sphere({0, 0, 11.2f}, 0.25f, 8, 4), mFlare);
        g.PASSNO = 2;
        s.move(g, keys);
    }

    // Lanterns drifting along the hall between the columns and the walls.
    for (int i = 0; i < 4; i++) {
        const float y = i % 2 ? 11.0f : -11.0f;
        const float x0 = -36.0f + float(i) * 9;
        KVN_OBJECT& l =
            s.add("lantern " + std::to_string(i + 1), sphere({0, 0, 0}, 0.35f, 8, 6), mFlare);
        l.PASSNO = 2;
        s.move(l, slide({x0, y, 9.0f + float(i % 2)}, {x0 + 40, y, 9.5f}, 0, s.frames));
    }

    // Candle stands beside the aisle, only drawn near the camera.
    n = 0;
    for (float x = -24; x <= 24; x += 12)
        for (float y : {-5.5f, 5.5f}) {
            const std::string id = std::to_string(++n);
            Mesh stand = cylinder({x, y, 0}, 0.25f, 0.06f, 2.6f, 8, true);
            stand.add(cylinder({x, y, 2.6f}, 0.1f, 0.1f, 0.4f, 6, true));
            KVN_OBJECT& st = s.add("stand " + id, stand, mGold);
            st.LOD = 1;
            KVN_OBJECT& fl2 =
                s.add("stand flame " + id, sphere({x, y, 3.15f}, 0.12f, 6, 4), mFlame);
            fl2.LOD = 1;
            fl2.PASSNO = 2;
        }

    // Dust drifting in two of the light shafts.
    for (float x : {-12.0f, 12.0f}) {
        KVN_OBJECT& e = s.emitter("dust", {x - 1, 8, 7}, mDust, "fx/dust.bmp", 0.12f, 2, 1, 0.008f);
        e.PARTICLE.DELTAVECTOR = {0, -0.01f, -0.012f};
        e.PARTICLE.DELTAVECTORSPREAD = {0.03f, 0.03f, 0.01f};
        e.PARTICLE.COLOR = {0.6f, 0.55f, 0.4f};
        e.PARTICLE.COLORSPREAD = {0.1f, 0.1f, 0.1f};
    }

    // Lights: a warm light travelling down the hall, the orb's light, a cool fill, the chandeliers.
    s.setLight(0, "travelling", {-30, 11, 14}, {0.18f, 0.16f, 0.13f}, {0.75f, 0.62f, 0.45f},
               {0.6f, 0.5f, 0.4f});
    s.moveLight(0, slide({-30, 11, 14}, {30, 11, 14}, 0, s.frames));
    s.setLight(1, "orb", orbAt, {0, 0, 0}, {0.35f, 0.45f, 0.8f}, {0.6f, 0.7f, 1});
    s.moveLight(1, bob(orbAt, 0.6f, 220, s.frames));
    s.setLight(2, "fill", {0, -12, 8}, {0.08f, 0.08f, 0.1f}, {0.2f, 0.22f, 0.3f}, {0, 0, 0});
    s.setLight(3, "chandeliers", {0, 0, 10}, {0.05f, 0.04f, 0.03f}, {0.3f, 0.22f, 0.12f},
               {0.2f, 0.15f, 0.1f});

    // Camera: down the aisle, round the orb, then back up the hall, rising, still facing the
    // orb, until the whole hall lies between the entrance and the dais.
    s.camPos = {{0, -36, 0, 3},         {150, -26, -3, 3.5f},   {300, -10, 3, 4.5f},
                {450, 6, -3, 4},        {600, 20, 4, 3.5f},     {720, 27, 3, 4.5f},
                {820, 27.5f, -5, 6.5f}, {950, 22, -3.5f, 8.5f}, {1100, 8, 4.5f, 9.5f},
                {1250, -10, 4.5f, 11},  {1380, -24, 3.5f, 8},   {1485, -34, 0, 7}};
    s.camTarget = {{0, 0, 0, 5},     {150, 0, 2, 6},   {300, 10, -2, 7}, {450, 33, 0, 6},
                   {600, 33, 0, 6},  {720, 33, 0, 6},  {820, 33, 0, 6},  {950, 33, 0, 6},
                   {1100, 33, 0, 5}, {1250, 33, 0, 5}, {1380, 33, 0, 4}, {1485, 33, 0, 4}};
}

} // namespace dg
