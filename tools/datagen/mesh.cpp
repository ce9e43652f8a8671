// datagen: vector maths, noise and the mesh primitives the scenes are built from.
#include "datagen.h"

#include <cmath>
#include <utility>

namespace dg {

// Right-handed: cross({1,0,0},{0,1,0}) is {0,0,1}; panel uses eu×ev as its normal, so edge order
// picks the side a face shows.
V3 cross(V3 a, V3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

float length(V3 a) {
    return std::sqrt(dot(a, a));
}

V3 normalize(V3 a) {
    float l = length(a);
    return l > 0 ? a * (1.0f / l) : a;
}

// Counter-clockwise seen from +z, z kept: rotz({1,0,0}, PI/2) is about {0,1,0}.
V3 rotz(V3 a, float rad) {
    float c = std::cos(rad), s = std::sin(rad);
    return {a.x * c - a.y * s, a.x * s + a.y * c, a.z};
}

// A 64-bit multiply-add step, then an xor-shift down to 32 bits rotated right by the state's top
// five bits; one seed always gives one sequence.
uint32_t Rng::next() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    uint32_t x = uint32_t(((state >> 18) ^ state) >> 27);
    uint32_t rot = uint32_t(state >> 59);
    // The & 31 makes the left shift 0 rather than an undefined 32 when rot is 0.
    return (x >> rot) | (x << ((32 - rot) & 31));
}

// Top 24 bits over 2^24 give a float in [0, 1) whose every value is exact.
float Rng::unit() {
    return float(next() >> 8) / float(1 << 24);
}

namespace {

// Unsigned arithmetic wraps, so negative corners hash too; the low 24 bits map into [0, 1] with 1
// included.
float lattice(int x, int y, uint32_t seed) {
    uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    h ^= h >> 16;
    return float(h & 0xFFFFFF) / float(0xFFFFFF);
}

// 3t² - 2t³ has zero slope at 0 and 1, so the noise shows no creases at cell borders.
float smooth(float t) {
    return t * t * (3 - 2 * t);
}

// % keeps the dividend's sign: wrap(-1, 4) is -1 + 4 = 3. period must be positive.
int wrap(int v, int period) {
    v %= period;
    return v < 0 ? v + period : v;
}

} // namespace

// Corners wrap by period, so the noise tiles: with period 4, x = 3.5 blends corners 3 and 0
// exactly as x = -0.5 does.
float noise2(float x, float y, int period, uint32_t seed) {
    int xi = int(std::floor(x)), yi = int(std::floor(y));
    float fx = smooth(x - float(xi)), fy = smooth(y - float(yi));
    int x0 = wrap(xi, period), x1 = wrap(xi + 1, period);
    int y0 = wrap(yi, period), y1 = wrap(yi + 1, period);
    float a = lattice(x0, y0, seed), b = lattice(x1, y0, seed);
    float c = lattice(x0, y1, seed), d = lattice(x1, y1, seed);
    return (a + (b - a) * fx) + ((c + (d - c) * fx) - (a + (b - a) * fx)) * fy;
}

// Each octave doubles frequency and period, so all octaves tile over the same span, halves the
// weight and shifts the seed; dividing by the summed weights (0.875 for three octaves) keeps the
// result in [0, 1], and needs at least one octave.
float fbm2(float x, float y, int period, int octaves, uint32_t seed) {
    float sum = 0, amp = 0.5f, total = 0;
    for (int i = 0; i < octaves; i++) {
        sum += amp * noise2(x, y, period, seed + uint32_t(i) * 101u);
        total += amp;
        x *= 2, y *= 2, period *= 2, amp *= 0.5f;
    }
    return sum / total;
}

// Incoming indices are offset by the vertex count before the append: with 4 vertices here, m's
// face {0,1,2} becomes {4,5,6}.
void Mesh::add(const Mesh& m) {
    const int32_t base = int32_t(pos.size());
    pos.insert(pos.end(), m.pos.begin(), m.pos.end());
    nrm.insert(nrm.end(), m.nrm.begin(), m.nrm.end());
    uv.insert(uv.end(), m.uv.begin(), m.uv.end());
    for (KVN_FACE f : m.tri)
        tri.push_back({f.A + base, f.B + base, f.C + base});
}

int Mesh::vertex(V3 p, V3 n, float u, float v) {
    pos.push_back(p);
    nrm.push_back(normalize(n));
    uv.push_back({u, v});
    return int(pos.size()) - 1;
}

void Mesh::quad(int a, int b, int c, int d) {
    tri.push_back({a, b, c});
    tri.push_back({a, c, d});
}

// Rows of nu+1 vertices start at first; a cell's corners are a, a+1, a+nu+2, a+nu+1, so for nu = 2
// the first cell is 0, 1, 4, 3.
void Mesh::grid(int first, int nu, int nv) {
    for (int j = 0; j < nv; j++)
        for (int i = 0; i < nu; i++) {
            int a = first + j * (nu + 1) + i;
            quad(a, a + 1, a + nu + 2, a + nu + 1);
        }
}

Mesh moved(Mesh m, V3 offset) {
    for (V3& p : m.pos)
        p = p + offset;
    return m;
}

// Normals turn about the origin, not pivot, since directions have no position; the by-value mesh
// leaves the caller's copy untouched.
Mesh turned(Mesh m, float radZ, V3 pivot) {
    for (V3& p : m.pos)
        p = rotz(p - pivot, radZ) + pivot;
    for (V3& n : m.nrm)
        n = rotz(n, radZ);
    return m;
}

Mesh rect(V3 o, V3 eu, V3 ev, float tu, float tv) {
    return panel(o, eu, ev, 1, 1, tu, tv);
}

// u runs 0..tu along eu and v runs tv..0 along ev; nu and nv must be at least 1.
Mesh panel(V3 o, V3 eu, V3 ev, int nu, int nv, float tu, float tv) {
    Mesh m;
    V3 n = cross(eu, ev);
    for (int j = 0; j <= nv; j++)
        for (int i = 0; i <= nu; i++) {
            float fu = float(i) / float(nu), fv = float(j) / float(nv);
            m.vertex(o + eu * fu + ev * fv, n, tu * fu, tv * (1 - fv));
        }
    m.grid(0, nu, nv);
    return m;
}

// Edge orders make every normal point out (bottom ey×ex is -z, front ex×ez is -y); UVs grow with
// length times tex, so a 2-unit edge at tex 0.6 spans 1.2 on every face.
Mesh box(V3 lo, V3 hi, float tex) {
    Mesh m;
    V3 d = hi - lo;
    V3 ex{d.x, 0, 0}, ey{0, d.y, 0}, ez{0, 0, d.z};
    m.add(rect(lo, ey, ex, d.y * tex, d.x * tex));                      // bottom
    m.add(rect({lo.x, lo.y, hi.z}, ex, ey, d.x * tex, d.y * tex));      // top
    m.add(rect(lo, ex, ez, d.x * tex, d.z * tex));                      // front (-y)
    m.add(rect({hi.x, hi.y, lo.z}, ex * -1, ez, d.x * tex, d.z * tex)); // back (+y)
    m.add(rect({lo.x, hi.y, lo.z}, ey * -1, ez, d.y * tex, d.z * tex)); // left (-x)
    m.add(rect({hi.x, lo.y, lo.z}, ey, ez, d.y * tex, d.z * tex));      // right (+x)
    return m;
}

// seg+1 columns repeat the seam vertex so u reaches tu. Side normals lean by (r - rt) / h, 0.5 for
// r 1.6, rt 1.3, h 0.6, tilting up where the shape narrows; h must be nonzero.
Mesh cylinder(V3 base, float r, float rt, float h, int seg, bool caps, float tu, float tv) {
    Mesh m;
    const float slope = (r - rt) / h;
    for (int i = 0; i <= seg; i++) {
        float a = 2 * PI * float(i) / float(seg);
        V3 dir{std::cos(a), std::sin(a), 0};
        V3 n{dir.x, dir.y, slope};
        m.vertex(base + dir * r, n, tu * float(i) / float(seg), tv);
        m.vertex(base + dir * rt + V3{0, 0, h}, n, tu * float(i) / float(seg), 0);
    }
    for (int i = 0; i < seg; i++)
        m.quad(2 * i, 2 * i + 2, 2 * i + 3, 2 * i + 1);
    if (caps) {
        // Caps get their own vertices for their flat normals; the bottom fan winds the other way
        // to face down.
        for (int top = 0; top < 2; top++) {
            const float rr = top ? rt : r;
            const float z = top ? h : 0;
            V3 n{0, 0, top ? 1.0f : -1.0f};
            int c = m.vertex(base + V3{0, 0, z}, n, 0.5f, 0.5f);
            int first = int(m.pos.size());
            for (int i = 0; i <= seg; i++) {
                float a = 2 * PI * float(i) / float(seg);
                m.vertex(base + V3{std::cos(a) * rr, std::sin(a) * rr, z}, n,
                         0.5f + 0.5f * std::cos(a), 0.5f + 0.5f * std::sin(a));
            }
            for (int i = 0; i < seg; i++)
                if (top)
                    m.tri.push_back({c, first + i, first + i + 1});
                else
                    m.tri.push_back({c, first + i + 1, first + i});
        }
    }
    return m;
}

Mesh tube(V3 a, V3 b, float r, int seg, float tu, float tv) {
    V3 axis = b - a;
    float len = length(axis);
    V3 w = normalize(axis);
    // x replaces z as helper when the axis is near vertical, so the cross product never nears
    // zero; u, v, w form an orthonormal frame and the ends stay open.
    V3 helper = std::fabs(w.z) < 0.9f ? V3{0, 0, 1} : V3{1, 0, 0};
    V3 u = normalize(cross(helper, w));
    V3 v = cross(w, u);
    Mesh m;
    for (int i = 0; i <= seg; i++) {
        float t = 2 * PI * float(i) / float(seg);
        V3 dir = u * std::cos(t) + v * std::sin(t);
        m.vertex(a + dir * r, dir, tu * float(i) / float(seg), 0);
        m.vertex(a + dir * r + w * len, dir, tu * float(i) / float(seg), tv);
    }
    for (int i = 0; i < seg; i++)
        m.quad(2 * i, 2 * i + 2, 2 * i + 3, 2 * i + 1);
    return m;
}

namespace {

// A band of a sphere between latitudes phi0 and phi1; u runs round, v from the top (0) down.
Mesh latLong(V3 c, float r, int seg, int rings, float phi0, float phi1, bool inward) {
    Mesh m;
    for (int j = 0; j <= rings; j++) {
        float phi = phi0 + (phi1 - phi0) * float(j) / float(rings);
        for (int i = 0; i <= seg; i++) {
            float th = 2 * PI * float(i) / float(seg);
            V3 d{std::cos(phi) * std::cos(th), std::cos(phi) * std::sin(th), std::sin(phi)};
            m.vertex(c + d * r, inward ? d * -1 : d, float(i) / float(seg),
                     1 - float(j) / float(rings));
        }
    }
    m.grid(0, seg, rings);
    // With normals flipped, swapping B and C reverses the winding so faces show from inside.
    if (inward)
        for (KVN_FACE& f : m.tri)
            std::swap(f.B, f.C);
    return m;
}

} // namespace

Mesh sphere(V3 c, float r, int seg, int rings) {
    return latLong(c, r, seg, rings, -PI / 2, PI / 2, false);
}

Mesh dome(V3 c, float r, int seg, int rings) {
    // From a little below the horizon up to the zenith.
    return latLong(c, r, seg, rings, -0.15f, PI / 2, true);
}

Mesh torus(V3 c, float R, float r, int seg, int side) {
    Mesh m;
    for (int i = 0; i <= seg; i++) {
        float a = 2 * PI * float(i) / float(seg);
        V3 dir{std::cos(a), std::sin(a), 0};
        for (int j = 0; j <= side; j++) {
            float b = 2 * PI * float(j) / float(side);
            V3 n = dir * std::cos(b) + V3{0, 0, std::sin(b)};
            m.vertex(c + dir * R + n * r, n, 4 * float(i) / float(seg), float(j) / float(side));
        }
    }
    for (int i = 0; i < seg; i++)
        for (int j = 0; j < side; j++) {
            int a = i * (side + 1) + j, b = a + side + 1;
            m.quad(a, b, b + 1, a + 1);
        }
    return m;
}

Mesh heightfield(float x0, float y0, float x1, float y1, int n, float (*h)(float, float),
                 float tex) {
    Mesh m;
    const float dx = (x1 - x0) / float(n), dy = (y1 - y0) / float(n);
    for (int j = 0; j <= n; j++)
        for (int i = 0; i <= n; i++) {
            float x = x0 + dx * float(i), y = y0 + dy * float(j);
            // Central differences, sampling h one cell past the edges; for square cells this is
            // the surface normal scaled by 2dx. UVs are world x, y times tex, so adjacent fields
            // line up.
            V3 nrm{h(x - dx, y) - h(x + dx, y), h(x, y - dy) - h(x, y + dy), 2 * dx};
            m.vertex({x, y, h(x, y)}, nrm, x * tex, y * tex);
        }
    m.grid(0, n, n);
    return m;
}

// Each plane is two quads facing opposite ways, so both sides show under back-face culling.
Mesh crossed(V3 base, float w, float h) {
    Mesh m;
    m.add(rect(base + V3{-w / 2, 0, 0}, {w, 0, 0}, {0, 0, h}));
    m.add(rect(base + V3{w / 2, 0, 0}, {-w, 0, 0}, {0, 0, h}));
    m.add(rect(base + V3{0, -w / 2, 0}, {0, w, 0}, {0, 0, h}));
    m.add(rect(base + V3{0, w / 2, 0}, {0, -w, 0}, {0, 0, h}));
    return m;
}

void bounds(const Mesh& m, V3& lo, V3& hi) {
    // An empty mesh yields the origin for both lo and hi.
    lo = hi = m.pos.empty() ? V3{} : m.pos[0];
    for (V3 p : m.pos) {
        lo = {std::fmin(lo.x, p.x), std::fmin(lo.y, p.y), std::fmin(lo.z, p.z)};
        hi = {std::fmax(hi.x, p.x), std::fmax(hi.y, p.y), std::fmax(hi.z, p.z)};
    }
}

} // namespace dg
