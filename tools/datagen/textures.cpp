// datagen: every texture of the show, procedural, each in the file format listed beside it.
#include "datagen.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <functional>

namespace dg {

namespace {

struct C3 {
    float r, g, b;
};
// Linear interpolation per channel: t = 0 gives a, t = 1 gives b, and t outside 0..1 extrapolates.
// For example, mix({0,0,0}, {1,0.5,0}, 0.25) gives {0.25, 0.125, 0}.
C3 mix(C3 a, C3 b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}
C3 scale(C3 a, float s) {
    return {a.r * s, a.g * s, a.b * s};
}
float clamp01(float v) {
    return std::clamp(v, 0.0f, 1.0f);
}
// Smoothstep: maps x from [a, b] onto 0..1 with the cubic 3t² − 2t³, holding 0 at or below a and 1
// at or above b. a must differ from b. Example: sstep(0, 2, 0.5) gives t = 0.25 and 0.0625 × 2.5 =
// 0.156.
float sstep(float a, float b, float x) {
    float t = clamp01((x - a) / (b - a));
    return t * t * (3 - 2 * t);
}

// Fills an image from a colour function of (u, v) in 0..1 (v = 0 at the top row).
Image paint(int w, int h,
            const std::function<void(float, float, float&, float&, float&, float&)>& f) {
    Image img(w, h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            // Channels start at zero and alpha at 1, so a callback that never writes alpha yields
            // an opaque pixel, and any channel it leaves unset stays black.
            float r = 0, g = 0, b = 0, a = 1;
            // Sampling at pixel centres keeps u and v strictly inside 0..1. On a 256-wide image, x
            // = 0 gives u = 0.5/256 and the last column gives 255.5/256, so expressions such as
            // int(u * 2) never reach 2.
            f((float(x) + 0.5f) / float(w), (float(y) + 0.5f) / float(h), r, g, b, a);
            img.set(x, y, r, g, b, a);
        }
    return img;
}

Image solid(int w, int h, C3 c, float a = 1) {
    // Capturing c and a by reference works because paint calls the lambda only before solid
    // returns.
    return paint(w, h, [&](float, float, float& r, float& g, float& b, float& al) {
        r = c.r, g = c.g, b = c.b, al = a;
    });
}

// Marble tiles, 2 x 2 per image, alternating light and dark, with veins.
Image marble() {
    return paint(512, 512, [](float u, float v, float& r, float& g, float& b, float&) {
        // Tile indices are 0 or 1 in each direction, and (tx + ty) % 2 makes a checkerboard: (0,0)
        // and (1,1) are light, (1,0) and (0,1) are dark. Dark tiles also pass a different last
        // argument to fbm2.
        const int tx = int(u * 2), ty = int(v * 2);
        const bool dark = (tx + ty) % 2;
        float n = fbm2(u * 8, v * 8, 8, 5, dark ? 7 : 3);
        // |sin| of a diagonal ramp displaced by noise is zero along wandering lines where the
        // phase is a whole number. Those lines are the veins.
        float vein = std::fabs(std::sin((u * 6 + v * 3 + n * 4) * PI));
        // The fourth root pushes most values towards 1 (0.5 becomes 0.84, 0.01 becomes 0.32), so
        // the darker 75% colour in the mix below shows only on thin lines near the zeros.
        vein = std::pow(vein, 0.25f);
        C3 base = dark ? C3{0.22f, 0.12f, 0.10f} : C3{0.86f, 0.82f, 0.74f};
        C3 c = mix(scale(base, 0.75f), base, vein);
        // fu and fv are the position inside the current tile. edge is the distance to the nearest
        // tile border. Each tile is 256 px wide, so 0.01 is about 2.5 px of grout, darkened to
        // 55%.
        float fu = u * 2 - float(tx), fv = v * 2 - float(ty);
        float edge = std::min(std::min(fu, 1 - fu), std::min(fv, 1 - fv));
        c = scale(c, edge < 0.01f ? 0.55f : 1.0f);
        r = c.r, g = c.g, b = c.b;
    });
}

// Ashlar masonry: courses of blocks with mortar joints.
Image stonewall(C3 tint) {
    // Eight courses, each 64 px high, with four blocks per course. Odd courses shift by half a
    // block so the vertical joints stagger. Example: on row 1 with u = 0.9, fu becomes 4.1, giving
    // col 4 and fu 0.1.
    return paint(512, 512, [=](float u, float v, float& r, float& g, float& b, float&) {
        const float rows = 8;
        int row = int(v * rows);
        float fv = v * rows - float(row);
        float off = (row % 2) ? 0.5f : 0;
        float fu = u * 4 + off;
        int col = int(std::floor(fu));
        fu -= float(col);
        float n = fbm2(u * 16, v * 16, 16, 4, 11);
        // The noise is sampled at the block's integer indices, not at the pixel, so each block
        // gets one shade between 0.85 and 0.85 + 0.3 × noise. The fbm term then adds texture
        // within the block.
        float blockShade = 0.85f + 0.3f * noise2(float(col) * 3.1f, float(row) * 1.7f, 64, 5);
        // Joints sit at the top of each course (6% of 64 px, about 3.8 px) and at the left of each
        // block (2.5% of 128 px, about 3.2 px). They replace the block colour with 35% of the
        // tint.
        bool joint = fv < 0.06f || fu < 0.025f;
        C3 c = scale(tint, blockShade * (0.8f + 0.4f * n));
        if (joint) c = scale(tint, 0.35f);
        r = c.r, g = c.g, b = c.b;
    });
}

Image wood() {
    return paint(256, 256, [](float u, float v, float& r, float& g, float& b, float&) {
        float n = fbm2(u * 4, v * 16, 4, 4, 21);
        // sin(v·40π) gives 20 ring cycles down the image, bent sideways by six times the noise.
        // The colour mix takes 70% from the rings and 30% from the noise.
        float rings = 0.5f + 0.5f * std::sin((v * 40 + n * 6) * PI);
        C3 c = mix(C3{0.30f, 0.17f, 0.08f}, C3{0.55f, 0.34f, 0.16f}, rings * 0.7f + n * 0.3f);
        r = c.r, g = c.g, b = c.b;
    });
}

// Column shaft: vertical flutes.
Image column() {
    return paint(256, 256, [](float u, float v, float& r, float& g, float& b, float&) {
        // |cos(u·12π)| has 12 peaks across the width, so there are 12 flutes, with brightness
        // between 0.75 and 1.
        float flute = 0.75f + 0.25f * std::fabs(std::cos(u * 12 * PI));
        float n = fbm2(u * 8, v * 8, 8, 4, 31);
        C3 c = scale(C3{0.90f, 0.86f, 0.78f}, flute * (0.85f + 0.2f * n));
        r = c.r, g = c.g, b = c.b;
    });
}

// Gothic window: lead tracery (opaque) and coloured glass panes; the holes are alpha 0.
Image window() {
    return paint(256, 512, [](float u, float v, float& r, float& g, float& b, float& a) {
        // Window coordinates: x spans −1..1 across, and y spans 0..2 up from the bottom row, since
        // v = 0 is the top row.
        const float x = u * 2 - 1;   // -1..1
        const float y = (1 - v) * 2; // 0 (bottom) .. 2 (top)
        // The arch is an ellipse centred at (0, 1.4) with half-widths 1 in x and 0.6 in y, so its
        // top touches y = 2. Example: x = 0.8, y = 1.8 gives 0.64 + 0.16/0.36 = 1.08, which is cut
        // out.
        const float arch = x * x + (y - 1.4f) * (y - 1.4f) / 0.36f;
        if (y >= 1.4f && arch >= 1) { // outside the pointed arch: cut out
            r = g = b = 0, a = 0;
            return;
        }
        C3 lead{0.16f, 0.14f, 0.12f};
        C3 c;
        // A border of deep blue and ruby, a rose medallion in the arch, diamond quarries below.
        const float border = std::min(0.9f - std::fabs(x), y < 1.4f ? 2.0f : (1 - arch) * 0.5f);
        // Medallion coordinates are centred at (0, 1.35) with y divided by 0.9, and md is the
        // radius.
        const float mx = x, my = (y - 1.35f) / 0.9f, md = std::sqrt(mx * mx + my * my);
        if (border < 0.04f || y < 0.05f) {
            c = lead;
        } else if (border < 0.16f) {
            const bool ruby = int((y + 4) * 6) % 2;
            c = ruby ? C3{0.8f, 0.12f, 0.15f} : C3{0.15f, 0.25f, 0.8f};
            if (border > 0.14f) c = lead;
        } else if (md < 0.5f) {
            const float ang = std::atan2(my, mx);
            // sin(4·ang) is zero every π/4, giving eight spokes. There are also lead rings at
            // radius 0.5 and 0.18. Inside 0.18 the glass is gold. Beyond that, (ang + 4)·8/π
            // counts sectors π/8 wide, giving 16 alternating red and blue sectors, and the +4
            // keeps the argument positive because atan2 can return down to −π.
            const bool spoke = std::fabs(std::sin(ang * 4)) < 0.12f ||
                               std::fabs(md - 0.5f) < 0.03f || std::fabs(md - 0.18f) < 0.025f;
            c = spoke        ? lead
                : md < 0.18f ? C3{0.98f, 0.85f, 0.35f}
                             : (int((ang + 4) * 8 / PI) % 2 ? C3{0.85f, 0.2f, 0.25f}
                                                            : C3{0.3f, 0.55f, 0.95f});
        } else {
            // p and q run along the two diagonals, 3.5 units per unit of x + y. Lead lines follow
            // whole values of either one, which makes diamond-shaped cells.
            const float p = (x + y) * 3.5f, q = (y - x) * 3.5f;
            const bool onLead =
                std::fabs(p - std::round(p)) < 0.06f || std::fabs(q - std::round(q)) < 0.06f;
            const int cell = int(std::floor(p)) * 3 + int(std::floor(q)) * 5;
            const C3 pal[5] = {{0.92f, 0.88f, 0.72f},
                               {0.9f, 0.8f, 0.55f},
                               {0.6f, 0.75f, 0.95f},
                               {0.95f, 0.9f, 0.8f},
                               {0.55f, 0.8f, 0.5f}};
            // C++ % keeps the sign of the dividend, so adding 5 and taking % 5 again maps negative
            // cells into 0..4. Example: cell = −7 gives −2, then 3, then 3.
            c = onLead ? lead : pal[((cell % 5) + 5) % 5];
        }
        r = c.r, g = c.g, b = c.b, a = 0.85f;
    });
}

// Soft vertical light shaft: bright in the middle, fading to the sides and the bottom.
Image shaft() {
    return paint(64, 256, [](float u, float v, float& r, float& g, float& b, float&) {
        // sin²(uπ) is 1 at the centre column and 0 at the sides. (1 − 0.7v) fades from 1 at the
        // top to 0.3 at the bottom.
        float s = std::pow(std::sin(u * PI), 2.0f) * (1 - 0.7f * v);
        s *= 0.8f + 0.2f * noise2(u * 6, v * 2, 6, 41);
        r = s, g = s * 0.9f, b = s * 0.7f;
    });
}

// Banner cloth with a woven emblem and a swallow-tail cut out of its lower end.
Image banner(C3 cloth) {
    return paint(128, 256, [=](float u, float v, float& r, float& g, float& b, float& a) {
        float x = u * 2 - 1;
        // Pixels at or below v = 0.85 + 0.15|x| are cut out. That starts at v = 0.85 in the middle
        // and reaches the bottom edge at the sides, making a V-shaped notch 15% deep.
        float tail = 0.85f + 0.15f * std::fabs(x);
        a = v < tail ? 1 : 0;
        // Each sine completes one cycle every 2 px (64 cycles over 128 px, 128 over 256 px),
        // giving a fine ±10% checker.
        float weave = 0.9f + 0.1f * std::sin(u * 128 * PI) * std::sin(v * 256 * PI);
        C3 c = scale(cloth, weave);
        float dx = x, dy = (v - 0.4f) * 2;
        float d = std::sqrt(dx * dx + dy * dy);
        // The gold emblem is a ring and a cross centred at x = 0, v = 0.4. Later tests overwrite
        // earlier ones, so the gold hem (top 4% and outer 6% of each side) wins over everything.
        if (d > 0.45f && d < 0.55f) c = {0.95f, 0.8f, 0.3f};
        if (std::fabs(dx) < 0.06f && std::fabs(dy) < 0.4f) c = {0.95f, 0.8f, 0.3f};
        if (std::fabs(dy) < 0.06f && std::fabs(dx) < 0.4f) c = {0.95f, 0.8f, 0.3f};
        if (v < 0.04f || std::fabs(x) > 0.94f) c = {0.95f, 0.8f, 0.3f};
        r = c.r, g = c.g, b = c.b;
    });
}

// Sphere environment map of a surrounding given by a direction -> colour function, in eye space
// (x right, y up, z towards the viewer). `alpha` is the opacity of the reflection when the map is
// blended by alpha over a lit surface (whose own alpha is 1).
Image sphereMap(const std::function<C3(V3)>& env, float alpha = 1) {
    return paint(256, 256, [&](float u, float v, float& r, float& g, float& b, float& a) {
        // Each pixel on the unit disc is the normal (x, y, z) of a mirror sphere seen head-on.
        // Pixels outside the disc are pulled onto its rim, so the corners repeat rim directions.
        float x = u * 2 - 1, y = v * 2 - 1;
        float d = x * x + y * y;
        if (d > 1) {
            x /= std::sqrt(d), y /= std::sqrt(d), d = 1;
        }
        float z = std::sqrt(1 - d);
        // This reflects the direction to the viewer (0,0,1) about the normal: r = 2(n·e)n − e with
        // n·e = z. The centre, z = 1, reflects straight back to (0,0,1). The rim, z = 0, gives
        // (0,0,−1), straight behind the sphere.
        V3 rf{2 * z * x, 2 * z * y, 2 * z * z - 1};
        C3 c = env(rf);
        r = c.r, g = c.g, b = c.b, a = alpha;
    });
}

// A soft bright spot around direction at (unit vectors), width w.
float spot(V3 d, V3 at, float w) {
    // The dot product is the cosine of the angle between d and at, so the result is 1 when they
    // align and decays exponentially as they part. d must already be unit length. Example: w =
    // 0.04 at 20° gives exp(−0.06/0.04) ≈ 0.22.
    return std::exp((dot(d, normalize(at)) - 1) / w);
}

// Radial glow with rays, for flares and sparks.
Image glow(int size, C3 c, float rays, bool alpha) {
    return paint(size, size, [=](float u, float v, float& r, float& g, float& b, float& a) {
        float x = u * 2 - 1, y = v * 2 - 1;
        float d = std::sqrt(x * x + y * y);
        // The core is a tight Gaussian (0.32 at d = 0.25), and the halo is a wider quadratic
        // falloff that reaches 0 at the disc edge.
        float core = std::exp(-d * d * 18);
        float halo = std::pow(clamp01(1 - d), 2.0f) * 0.5f;
        // |cos 3θ| raised to the 40th power gives six thin spikes, where 3θ is a multiple of π.
        // They are scaled by rays and fade linearly to the rim, so rays = 0 draws none.
        float ray =
            rays * std::pow(std::fabs(std::cos(std::atan2(y, x) * 3)), 40.0f) * clamp01(1 - d);
        float s = clamp01(core + halo + ray);
        // With alpha, the colour stays flat and the shape is carried by alpha. Without it, the
        // shape is multiplied into RGB and alpha keeps paint's default of 1, fading to black at
        // the edge.
        if (alpha) {
            r = c.r, g = c.g, b = c.b, a = s;
        } else {
            r = c.r * s, g = c.g * s, b = c.b * s;
        }
    });
}

// Soft round puff (smoke, bubbles, dust).
Image puff(int size, C3 c, float ringy) {
    return paint(size, size, [=](float u, float v, float& r, float& g, float& b, float& a) {
        float x = u * 2 - 1, y = v * 2 - 1;
        float d = std::sqrt(x * x + y * y);
        float n = fbm2(u * 4, v * 4, 4, 3, 51);
        float s = clamp01(1 - d) * (0.6f + 0.4f * n);
        // When ringy is positive, the noisy disc is replaced by a Gaussian ring at radius 0.8 and
        // width about 1/8, plus a faint 0.2(1 − d) fill. The clamp removes the negative fill
        // outside the disc.
        if (ringy > 0) s = clamp01(std::exp(-std::pow((d - 0.8f) * 8, 2.0f)) + 0.2f * (1 - d));
        // Colour is premultiplied by the same s that becomes alpha.
        r = c.r * s, g = c.g * s, b = c.b * s, a = s;
    });
}

Image labFloor() {
    return paint(256, 256, [](float u, float v, float& r, float& g, float& b, float&) {
        // fmod repeats a 2 × 2 grid of 128-px tiles. edge below 0.02 (about 2.5 px) draws the dark
        // seam, and a ring at radius 0.30–0.33 from each tile centre is darkened to 80%.
        float fu = std::fmod(u * 2, 1.0f), fv = std::fmod(v * 2, 1.0f);
        float edge = std::min(std::min(fu, 1 - fu), std::min(fv, 1 - fv));
        float n = fbm2(u * 16, v * 16, 16, 3, 61);
        C3 c = scale(C3{0.62f, 0.66f, 0.68f}, 0.85f + 0.2f * n);
        if (edge < 0.02f) c = {0.2f, 0.22f, 0.24f};
        float dot = std::hypot(fu - 0.5f, fv - 0.5f);
        if (dot > 0.3f && dot < 0.33f) c = scale(c, 0.8f);
        r = c.r, g = c.g, b = c.b;
    });
}

Image panelTex() {
    return paint(256, 256, [](float u, float v, float& r, float& g, float& b, float&) {
        float n = fbm2(u * 8, v * 32, 8, 3, 71);
        C3 c = scale(C3{0.55f, 0.6f, 0.62f}, 0.8f + 0.25f * n);
        // There are two panels side by side. The dark frame runs along their vertical seams and
        // the top and bottom 1.5%. Four rivets per panel sit near the corners. The yellow band at
        // v 0.42–0.46 comes last and overrides both frame and rivets.
        float fu = std::fmod(u * 2, 1.0f);
        if (fu < 0.02f || fu > 0.98f || v < 0.015f || v > 0.985f) c = {0.15f, 0.16f, 0.17f};
        for (float rx : {0.06f, 0.94f})
            for (float ry : {0.05f, 0.95f})
                if (std::hypot(fu - rx, v - ry) < 0.018f) c = {0.8f, 0.82f, 0.85f};
        if (v > 0.42f && v < 0.46f) c = scale(C3{0.95f, 0.7f, 0.1f}, 0.9f);
        r = c.r, g = c.g, b = c.b;
    });
}

// Floor grating: bars opaque, holes alpha 0 (alpha-tested).
Image grate() {
    return paint(128, 128, [](float u, float v, float& r, float& g, float& b, float& a) {
        // An 8 × 8 grid of 16-px cells. Bars fill the first 22% (about 3.5 px) of each cell along
        // both axes, and everything else gets alpha 0.
        float fu = std::fmod(u * 8, 1.0f), fv = std::fmod(v * 8, 1.0f);
        bool bar = fu < 0.22f || fv < 0.22f;
        float n = noise2(u * 16, v * 16, 16, 81);
        C3 c = scale(C3{0.45f, 0.42f, 0.38f}, 0.8f + 0.3f * n);
        r = c.r, g = c.g, b = c.b, a = bar ? 1 : 0;
    });
}

// Monitor picture: green text-like rows and a graph, meant to scroll vertically.
Image screen() {
    return paint(256, 256, [](float u, float v, float& r, float& g, float& b, float&) {
        // There are 32 text rows of 8 px each. Glyphs fill only the middle half of a row. Each
        // row's length comes from noise on its index alone, so it is constant along the row.
        int row = int(v * 32);
        float fv = v * 32 - float(row);
        float len = 0.3f + 0.6f * noise2(float(row) * 1.3f, 0.5f, 32, 91);
        float glyph = noise2(u * 64, float(row) * 3, 64, 92) > 0.45f ? 1.0f : 0.0f;
        float text = (u > 0.05f && u < len && fv > 0.25f && fv < 0.75f) ? glyph : 0;
        // The graph is two sine periods across the width, drawn where v lies within 0.01 (about
        // 2.5 px) of the curve.
        float graph = std::fabs(v - (0.5f + 0.3f * std::sin(u * 4 * PI))) < 0.01f ? 1.0f : 0.0f;
        // sin(v·256π) completes 128 cycles over 256 rows, a 2-px scanline pattern between 0.6 and
        // 1.0 brightness. The base green stays lit even where s is 0.
        float scan = 0.8f + 0.2f * std::sin(v * 256 * PI);
        float s = std::max(text * 0.9f, graph);
        r = (0.05f + 0.3f * s) * scan, g = (0.12f + 0.85f * s) * scan,
        b = (0.08f + 0.4f * s) * scan;
    });
}

// Conveyor belt: dark rubber with cross ribs.
Image belt() {
    return paint(128, 128, [](float u, float v, float& r, float& g, float& b, float&) {
        // Eight ribs across u. The first 20% of each period is darkened to 60%, and the top and
        // bottom 5% are painted yellow afterwards.
        float rib = std::fmod(u * 8, 1.0f) < 0.2f ? 0.6f : 1.0f;
        float n = noise2(u * 32, v * 32, 32, 101);
        float s = (0.18f + 0.08f * n) * rib;
        r = s, g = s, b = s * 1.05f;
        if (v < 0.05f || v > 0.95f) r = 0.8f, g = 0.65f, b = 0.1f;
    });
}

Image crate() {
    return paint(256, 256, [](float u, float v, float& r, float& g, float& b, float&) {
        float n = fbm2(u * 4, v * 24, 4, 4, 111);
        // Five planks down the image, separated by dark gaps 4% wide.
        float plank = std::fmod(v * 5, 1.0f) < 0.04f ? 0.5f : 1.0f;
        C3 c = scale(mix(C3{0.5f, 0.35f, 0.18f}, C3{0.72f, 0.55f, 0.3f}, n), plank);
        float x = u * 2 - 1, y = v * 2 - 1;
        // The frame covers |x| or |y| above 0.84. The diagonal brace follows u = v, running from
        // the top-left to the bottom-right, and both use a darker wood ramp with the same noise.
        bool frame = std::fabs(x) > 0.84f || std::fabs(y) > 0.84f;
        bool diag = std::fabs(x - y) < 0.14f;
        if (frame || diag) c = scale(mix(C3{0.4f, 0.27f, 0.13f}, C3{0.6f, 0.43f, 0.22f}, n), 1.0f);
        r = c.r, g = c.g, b = c.b;
    });
}

// Tank glass: faint tint, brighter edges and streaks; alpha carries the opacity.
Image glass() {
    return paint(128, 256, [](float u, float v, float& r, float& g, float& b, float& a) {
        // |2u − 1|⁶ is 0 in the middle and 1 at the sides; it is only 1/64 halfway out, so the
        // bright edges are narrow. Alpha starts at 0.25 and rises with edges and the sparse
        // sixth-power streaks.
        float edge = std::pow(std::fabs(u * 2 - 1), 6.0f);
        float streak = std::pow(noise2(u * 12, v * 1.5f, 12, 121), 6.0f);
        r = 0.7f + 0.3f * edge, g = 0.9f, b = 0.95f;
        a = clamp01(0.25f + 0.5f * edge + 0.5f * streak);
    });
}

Image liquid() {
    return paint(256, 256, [](float u, float v, float& r, float& g, float& b, float&) {
        float n = fbm2(u * 6, v * 6, 6, 4, 131);
        // Bands run along v, bent by the fbm, and each channel keeps a fixed green-heavy base.
        float c = 0.5f + 0.5f * std::sin((n * 5 + v * 3) * PI);
        r = 0.1f + 0.2f * c, g = 0.6f + 0.4f * c, b = 0.35f + 0.2f * c;
    });
}

Image metal() {
    return paint(256, 256, [](float u, float v, float& r, float& g, float& b, float&) {
        // Scaling v by 128 and u by only 2 makes the noise change fast down the image and slowly
        // across it, giving horizontal brush streaks. The fbm adds broad variation, and the blue
        // channel is raised 6%.
        float brush = noise2(u * 2, v * 128, 2, 141) * 0.15f + 0.5f * fbm2(u * 4, v * 4, 4, 3, 142);
        float s = 0.5f + 0.4f * brush;
        r = s, g = s * 1.02f, b = s * 1.06f;
    });
}

// Hologram: a bright latitude and longitude grid and a band of glyphs on black (colour blending
// lets the black through).
Image holo() {
    return paint(256, 128, [](float u, float v, float& r, float& g, float& b, float&) {
        // lon and lat are distances from each cell's centre, 0..0.5, on a 16 × 8 grid. Smoothstep
        // near 0.5 lights the cell borders, and the latitude lines are wider because their ramp
        // starts at 0.42.
        float lon = std::fabs(std::fmod(u * 16, 1.0f) - 0.5f),
              lat = std::fabs(std::fmod(v * 8, 1.0f) - 0.5f);
        float line = std::max(sstep(0.44f, 0.5f, lon), sstep(0.42f, 0.5f, lat));
        float band = (v > 0.45f && v < 0.55f && noise2(u * 64, 3, 64, 93) > 0.5f) ? 1.0f : 0.0f;
        float s = std::max(line, band);
        r = 0.2f * s, g = 0.9f * s, b = 0.7f * s;
    });
}

Image hazard() {
    return paint(128, 128, [](float u, float v, float& r, float& g, float& b, float&) {
        // Stripes run diagonally with period 0.5 in u + v, half yellow and half dark. Example: u +
        // v = 0.1 gives 2.1 mod 0.5 = 0.1, yellow; 0.3 gives 0.3, dark.
        bool stripe = std::fmod(u + v + 2, 0.5f) < 0.25f;
        r = stripe ? 0.95f : 0.1f, g = stripe ? 0.75f : 0.1f, b = stripe ? 0.05f : 0.1f;
    });
}

// Dusk sky: deep blue at the zenith through orange to a glowing horizon; v = 0 is the zenith.
C3 duskSky(float up) {
    C3 zenith{0.08f, 0.10f, 0.28f}, mid{0.45f, 0.30f, 0.45f}, horizon{1.0f, 0.55f, 0.25f};
    // up = 0 is the horizon, 0.35 the mid colour and 1 the zenith. Example: up = 0.675 gives sstep
    // = 0.5, halfway between mid and zenith. Values below 0 hold the horizon colour and values
    // above 1 hold the zenith.
    if (up > 0.35f) return mix(mid, zenith, sstep(0.35f, 1.0f, up));
    return mix(horizon, mid, sstep(0.0f, 0.35f, up));
}

Image skyDusk() {
    return paint(512, 256, [](float u, float v, float& r, float& g, float& b, float&) {
        // The dome's v runs from the zenith (0) to a little below the horizon (1).
        float up = 1 - v * 1.1f;
        // up reaches 0 at v = 1/1.1 ≈ 0.91. Rows below that go negative and are clamped to 0, so
        // the band under the horizon repeats the horizon colour.
        C3 c = duskSky(std::max(up, 0.0f));
        // Clouds appear where the fbm exceeds 0.55, reaching full at 0.8, and fade out towards the
        // horizon through the second smoothstep.
        float cloud = sstep(0.55f, 0.8f, fbm2(u * 8, v * 3, 8, 5, 151)) * sstep(0.05f, 0.5f, up);
        c = mix(c, C3{0.9f, 0.45f, 0.35f}, cloud * 0.6f);
        // Sparse stars appear where the noise exceeds 0.985, only high in the sky. They are added
        // on top, so channels can exceed 1.
        float star = noise2(u * 256, v * 128, 256, 152) > 0.985f && up > 0.6f ? 0.8f : 0;
        r = c.r + star, g = c.g + star, b = c.b + star;
    });
}

float grassHeight(float u, float v) {
    return fbm2(u * 8, v * 8, 8, 5, 161);
}

Image grass() {
    return paint(512, 512, [](float u, float v, float& r, float& g, float& b, float&) {
        float n = grassHeight(u, v);
        // Broad colour follows the fbm, and fine per-pixel noise scales brightness by 0.8 plus up
        // to 0.3.
        float fine = noise2(u * 128, v * 128, 128, 162);
        C3 c = mix(C3{0.20f, 0.28f, 0.10f}, C3{0.42f, 0.45f, 0.18f}, n);
        c = scale(c, 0.8f + 0.3f * fine);
        // Dirt patches appear where a low-frequency fbm passes 0.6–0.75, blending up to 70%
        // towards brown.
        float dirt = sstep(0.6f, 0.75f, fbm2(u * 4, v * 4, 4, 3, 163));
        c = mix(c, C3{0.45f, 0.36f, 0.24f}, dirt * 0.7f);
        r = c.r, g = c.g, b = c.b;
    });
}

// A field in rows: ripe crop or young green, furrows between the rows.
Image field() {
    return paint(256, 256, [](float u, float v, float& r, float& g, float& b, float&) {
        // cos(u·32π) gives 16 crop rows across the image. row is 1 on a row's centre and 0 in the
        // furrow, and smoothstep turns values below 0.25 into soil and above 0.6 into crop.
        const float row = 0.5f + 0.5f * std::cos(u * 32 * PI);
        const float n = fbm2(u * 8, v * 8, 8, 4, 221);
        C3 crop = mix(C3{0.62f, 0.5f, 0.22f}, C3{0.75f, 0.62f, 0.3f}, n);
        C3 c = mix(C3{0.3f, 0.22f, 0.14f}, crop, sstep(0.25f, 0.6f, row));
        r = c.r, g = c.g, b = c.b;
    });
}

Image rock() {
    return paint(256, 256, [](float u, float v, float& r, float& g, float& b, float&) {
        float n = fbm2(u * 8, v * 8, 8, 6, 171);
        // Ten strata bands down the image, bent by the noise. The final mix takes 70% from noise
        // and 30% from strata.
        float strata = 0.5f + 0.5f * std::sin((v * 20 + n * 3) * PI);
        C3 c = mix(C3{0.30f, 0.27f, 0.26f}, C3{0.55f, 0.5f, 0.46f}, n * 0.7f + strata * 0.3f);
        r = c.r, g = c.g, b = c.b;
    });
}

Image water() {
    return paint(256, 256, [](float u, float v, float& r, float& g, float& b, float& a) {
        float n = fbm2(u * 8, v * 8, 8, 4, 181);
        // 16 ripple bands down the image. Squaring the ripple and halving it keeps most of the
        // surface near the dark colour, and alpha is a constant 0.7.
        float ripple = 0.5f + 0.5f * std::sin((v * 32 + n * 3) * PI);
        C3 c = mix(C3{0.12f, 0.16f, 0.24f}, C3{0.45f, 0.35f, 0.38f}, ripple * ripple * 0.5f);
        r = c.r, g = c.g, b = c.b, a = 0.7f;
    });
}

Image sleepers() {
    return paint(128, 128, [](float u, float v, float& r, float& g, float& b, float&) {
        // Four sleepers down the image, each filling 45% of its period (fv 0.2–0.65). The gaps
        // show ballast with a wider noise range.
        float fv = std::fmod(v * 4, 1.0f);
        bool sleeper = fv > 0.2f && fv < 0.65f;
        float n = noise2(u * 32, v * 32, 32, 191);
        C3 c = sleeper ? scale(C3{0.30f, 0.20f, 0.12f}, 0.8f + 0.3f * n)
                       : scale(C3{0.40f, 0.38f, 0.35f}, 0.6f + 0.5f * n);
        r = c.r, g = c.g, b = c.b;
    });
}

// Carriage side: painted body, a row of windows and a stripe.
Image carriage(C3 paintC) {
    return paint(512, 128, [=](float u, float v, float& r, float& g, float& b, float&) {
        float n = noise2(u * 64, v * 16, 64, 201);
        C3 c = scale(paintC, 0.9f + 0.15f * n);
        float fu = std::fmod(u * 8, 1.0f);
        // Eight windows across (fu in 0.15–0.85 of each eighth) between v 0.2 and 0.55, with a
        // warm gradient from top to bottom. The stripe and the dark base band come later and
        // override.
        bool win = v > 0.2f && v < 0.55f && fu > 0.15f && fu < 0.85f;
        if (win) c = mix(C3{1.0f, 0.82f, 0.45f}, C3{0.9f, 0.6f, 0.3f}, v);
        if (v > 0.68f && v < 0.74f) c = {0.9f, 0.8f, 0.5f};
        if (v > 0.9f) c = {0.1f, 0.1f, 0.1f};
        r = c.r, g = c.g, b = c.b;
    });
}

// Tree: a dark trunk and a rounded crown of leaves; the rest is alpha 0 (alpha-tested).
Image tree() {
    return paint(128, 256, [](float u, float v, float& r, float& g, float& b, float& a) {
        float x = u * 2 - 1, y = 1 - v; // y 0 bottom .. 1 top
        float n = fbm2(u * 8, v * 8, 8, 4, 211);
        bool trunk = std::fabs(x) < 0.07f && y < 0.45f;
        // The crown is an ellipse centred at y = 0.6 with half-widths 0.85 and 0.4. Its threshold
        // varies with the noise (0.7 + 0.5n), which roughens the outline.
        float cx = x / 0.85f, cy = (y - 0.6f) / 0.4f;
        bool crown = cx * cx + cy * cy < 0.7f + 0.5f * n;
        a = (trunk || crown) ? 1 : 0;
        C3 c = trunk ? C3{0.25f, 0.17f, 0.1f}
                     : mix(C3{0.08f, 0.16f, 0.06f}, C3{0.25f, 0.35f, 0.12f}, n * (0.5f + y * 0.5f));
        r = c.r, g = c.g, b = c.b;
    });
}

Image bridgeStone() {
    return stonewall({0.55f, 0.48f, 0.42f});
}

// One output texture: path relative to the output directory, file format, an alpha flag passed on
// to writeImage, and a generator that is called only when the entry is written.
struct Entry {
    const char* path;
    Format format;
    bool alpha;
    std::function<Image()> make;
};

} // namespace

// Creates the output directories, renders and writes each entry in list order, and returns false
// at the first write that fails, skipping the remaining entries and the text images. Otherwise it
// returns whatever makeTextImages returns.
bool makeTextures(const std::string& dir, const std::string& fontDir) {
    // Warm stone below, the lit vault above, the windows as soft bright patches.
    auto hallEnv = [](V3 d) {
        // The vertical gradient runs from dark stone at d.y ≤ −0.6 to warm light at d.y ≥ 0.8.
        // Three window spots lie at the left, at the right and behind (negative z, away from the
        // viewer).
        C3 c = mix(C3{0.22f, 0.15f, 0.1f}, C3{0.85f, 0.72f, 0.52f}, sstep(-0.6f, 0.8f, d.y));
        float win = spot(d, {-0.8f, 0.35f, 0.3f}, 0.04f) + spot(d, {0.8f, 0.35f, 0.3f}, 0.04f) +
                    spot(d, {0, 0.5f, -0.8f}, 0.05f);
        return mix(c, C3{1, 0.95f, 0.8f}, clamp01(win));
    };
    // Pulls the hall 40% towards gold and then darkens it to 40%, so the gold reflection stays
    // dim. It captures hallEnv by reference, which is valid only while this function runs.
    auto goldEnv = [&](V3 d) { return scale(mix(hallEnv(d), C3{0.9f, 0.6f, 0.2f}, 0.4f), 0.4f); };
    // Teal room, a bright strip light overhead; kept dark, for additive reflections.
    auto labEnv = [](V3 d) {
        C3 c = mix(C3{0.03f, 0.06f, 0.06f}, C3{0.25f, 0.4f, 0.38f}, sstep(-0.8f, 0.8f, d.y));
        // A Gaussian band around d.y = 0.75 with width 1/12. At d.y = 0.75 ± 0.083 it has dropped
        // to exp(−1) ≈ 0.37.
        float strip = std::exp(-std::pow((d.y - 0.75f) * 12, 2.0f));
        return mix(c, C3{0.6f, 0.65f, 0.65f}, strip);
    };
    // The dusk sky above the horizon, dark land below it.
    auto duskEnv = [](V3 d) {
        // Below the horizon the land darkens linearly, down to half brightness looking straight
        // down (d.y = −1).
        if (d.y < 0) return scale(C3{0.18f, 0.14f, 0.13f}, 1 + d.y * 0.5f);
        return duskSky(d.y);
    };
    // Several generators capture local environment lambdas by reference. That is valid because
    // every generator runs inside this function's loop below.
    const std::vector<Entry> entries = {
        {"hall/marble.dds", Format::DXT1, false, marble},
        {"hall/stonewall.jpg", Format::JPEG, false,
         [] {
             return stonewall({0.62f, 0.55f, 0.46f});
         }},
        {"hall/wood.bmp", Format::BMP, false, wood},
        {"hall/column.tga", Format::TGA_RLE, false, column},
        {"hall/window.png", Format::PNG, true, window},
        {"hall/shaft.tga", Format::TGA, false, shaft},
        {"hall/banner.dds", Format::DXT5, true,
         [] {
             return banner({0.55f, 0.08f, 0.1f});
         }},
        {"hall/env_hall.png", Format::PNG, true, [&] { return sphereMap(hallEnv, 0.3f); }},
        {"hall/env_gold.jpg", Format::JPEG, false, [&] { return sphereMap(goldEnv); }},
        {"lab/labfloor.dds", Format::DXT1, false, labFloor},
        {"lab/panel.tga", Format::TGA, false, panelTex},
        {"lab/grate.png", Format::PNG, true, grate},
        {"lab/screen.tga", Format::TGA_RLE, false, screen},
        {"lab/belt.bmp", Format::BMP, false, belt},
        {"lab/crate.jpg", Format::JPEG, false, crate},
        {"lab/glass.dds", Format::DXT5, true, glass},
        {"lab/liquid.jpg", Format::JPEG, false, liquid},
        {"lab/metal.jpg", Format::JPEG, false, metal},
        {"lab/hazard.tga", Format::TGA_RLE, false, hazard},
        {"lab/holo.tga", Format::TGA_RLE, false, holo},
        {"lab/env_lab.bmp", Format::BMP, false, [&] { return sphereMap(labEnv); }},
        {"land/sky_dusk.jpg", Format::JPEG, false, skyDusk},
        {"land/grass.dds", Format::DXT1, false, grass},
        {"land/rock.jpg", Format::JPEG, false, rock},
        {"land/field.jpg", Format::JPEG, false, field},
        {"land/water.tga", Format::TGA, true, water},
        {"land/sleepers.tga", Format::TGA_RLE, false, sleepers},
        {"land/carriage.dds", Format::DXT1, false,
         [] {
             return carriage({0.45f, 0.08f, 0.06f});
         }},
        {"land/engine.bmp", Format::BMP, false,
         [] {
             return carriage({0.1f, 0.22f, 0.15f});
         }},
        {"land/tree.png", Format::PNG, true, tree},
        {"land/bridge.jpg", Format::JPEG, false, bridgeStone},
        {"land/env_dusk.tga", Format::TGA, true, [&] { return sphereMap(duskEnv, 0.45f); }},
        {"fx/flare.png", Format::PNG, true,
         [] {
             return glow(128, {1, 0.9f, 0.7f}, 0.6f, true);
         }},
        {"fx/spark.tga", Format::TGA_RLE, true,
         [] {
             return glow(64, {1, 0.8f, 0.5f}, 0, true);
         }},
        {"fx/sun.dds", Format::DXT1, false,
         [] {
             // Without alpha, the glow is multiplied into the colour over black.
             return glow(128, {1, 0.75f, 0.45f}, 1, false);
         }},
        {"fx/smoke.png", Format::PNG, true,
         [] {
             return puff(64, {0.45f, 0.42f, 0.42f}, 0);
         }},
        {"fx/bubble.tga", Format::TGA, true,
         [] {
             // A positive ringy value switches puff to the ring shape.
             return puff(64, {0.6f, 1, 0.8f}, 1);
         }},
        {"fx/blob.tga", Format::TGA, true,
         [] {
             // Black, opaque where the shadow is lightest: drawn with inverted alpha blending.
             return paint(64, 64, [](float u, float v, float& r, float& g, float& b, float& a) {
                 float d = std::hypot(u * 2 - 1, v * 2 - 1);
                 // Alpha is 0.3 at the centre, rises as 1 − 0.7(1 − d²), and reaches 1 at the disc
                 // edge and beyond. Example: d = 0.5 gives 1 − 0.7 × 0.75 = 0.475.
                 r = g = b = 0, a = 1 - 0.7f * clamp01(1 - d * d);
             });
         }},
        {"fx/dust.bmp", Format::BMP, false,
         [] {
             return puff(32, {0.5f, 0.45f, 0.35f}, 0);
         }},
        {"feher.tga", Format::TGA, false,
         [] {
             return solid(8, 8, {1, 1, 1});
         }},
        {"ui/bar.tga", Format::TGA, true,
         [] {
             return paint(256, 32, [](float, float v, float& r, float& g, float& b, float& a) {
                 // Alpha follows half a sine period down the 32 rows: near 0 at the top and bottom
                 // edges (0.05 at the first pixel centre) and 1 in the middle.
                 r = g = b = 1, a = std::sin(v * PI);
             });
         }},
    };
    // mkdir creates one level at a time and its result is ignored, so existing directories pass.
    // The empty suffix creates dir itself, and dir's parent must already exist.
    for (const char* sub : {"", "/hall", "/lab", "/land", "/fx", "/ui"})
        mkdir((dir + sub).c_str(), 0777);
    // Each image is generated just before it is written, so only one image is held at a time.
    for (const Entry& e : entries)
        if (!writeImage(e.make(), e.format, dir + "/" + e.path, e.alpha)) return false;
    return makeTextImages(dir, fontDir);
}

} // namespace dg
