// datagen: scene definitions into the engine's scene records, stored with the engine's writer.
#include "datagen.h"

#include "Korvane/kvn_io.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <tuple>

namespace dg {

// Builds a lit material. Texturing is switched on only when a texture name is given, and the
// ambient term is 60% of the colour: {1, 0.5, 0} gives ambient {0.6, 0.3, 0}. Every other field
// gets a fixed default.
KVN_MATERIAL material(const std::string& name, const std::string& texture, KVN_RGB colour,
                      float specular, int shine) {
    KVN_MATERIAL m{};
    m.NAME = name;
    m.TEXTNAME = texture;
    m.TEXTURED = texture.empty() ? 0 : 1;
    m.UTILE = m.VTILE = 1;
    m.TEXTURETYPE = 24;
    m.AMBIENT = {colour.R * 0.6f, colour.G * 0.6f, colour.B * 0.6f};
    m.DIFFUSE = colour;
    m.SPECULAR = {specular, specular, specular};
    m.SHINE = shine;
    m.MAGTYPE = 3;
    m.RECEIVELIGHT = 1;
    m.CONSTANTALPHA = 1;
    m.DEPTHMODE = 1;
    m.ENVMAPCOLOR = {1, 1, 1};
    m.ENVMAPALPHA = 0.5f;
    return m;
}

// Starts from material() with zero specular and shine 1. It then turns lighting off and sets the
// ambient to the full colour instead of 60%. Depth testing is on only when the blend mode is
// nonzero.
KVN_MATERIAL unlit(const std::string& name, const std::string& texture, KVN_RGB colour,
                   uint8_t blend, float alpha) {
    KVN_MATERIAL m = material(name, texture, colour, 0, 1);
    m.RECEIVELIGHT = 0;
    m.AMBIENT = colour;
    m.BLEND = blend;
    m.DEPTHTEST = blend ? 1 : 0;
    m.CONSTANTALPHA = alpha;
    return m;
}

// Overwrites the environment fields that material() filled in, so it must be called after
// material() or unlit(). Calling those again would reset these fields.
void envmap(KVN_MATERIAL& m, const std::string& texture, uint8_t mode, KVN_RGB colour,
            float alpha) {
    m.ENVMAP = 1;
    m.ENVTEXTNAME = texture;
    m.ENVMODE = mode;
    m.ENVMAPCOLOR = colour;
    m.ENVMAPALPHA = alpha;
}

// Gives exactly two keys: a at frame f0 and b at frame f1.
std::vector<KVN_KEYVECTOR> slide(V3 a, V3 b, int f0, int f1) {
    return {{f0, a.x, a.y, a.z}, {f1, b.x, b.y, b.z}};
}

// Samples a sine on z every period/8 frames. For period 220 and frames 1485 the step is 27, so
// keys fall at 0, 27, … 1512. The loop runs to frames + step, so the last key lies at or beyond
// the final frame.
std::vector<KVN_KEYVECTOR> bob(V3 base, float amp, int period, int frames, float phase) {
    std::vector<KVN_KEYVECTOR> k;
    // Without the floor of 1, a period below 8 would give a step of 0 and the loop would never
    // end.
    const int step = std::max(1, period / 8);
    for (int f = 0; f <= frames + step; f += step) {
        float z = amp * std::sin(2 * PI * float(f) / float(period) + phase);
        k.push_back({f, base.x, base.y, base.z + z});
    }
    return k;
}

// The emitter is an invisible 0.1-unit box centred on pos; it only carries the particle settings.
KVN_OBJECT& SceneDef::emitter(const std::string& name, V3 pos, int mat, const std::string& sprite,
                              float size, int perFrame, float power, float deltaPower) {
    KVN_OBJECT& o =
        add(name, box(pos - V3{0.05f, 0.05f, 0.05f}, pos + V3{0.05f, 0.05f, 0.05f}), mat);
    o.VISIBLE = 0;
    KVN_PARTICLEDATA& p = o.PARTICLE;
    p.ENABLED = 1;
    p.TEXTURENAME = sprite;
    p.SIZE = size;
    p.NEWPARTICLE = perFrame;
    p.POWER = power;
    p.DELTAPOWER = deltaPower;
    p.COLOR = {1, 1, 1};
    p.COLORATTRIB = 1;
    return o;
}

// The returned index is what add() and emitter() take as mat.
int SceneDef::addMaterial(const KVN_MATERIAL& m) {
    materials.push_back(m);
    return int(materials.size()) - 1;
}

// move() and drawLast() later find this object by the address of the returned reference.
KVN_OBJECT& SceneDef::add(const std::string& name, const Mesh& mesh, int mat) {
    ObjectDef& d = objects.emplace_back();
    d.mesh = mesh;
    KVN_OBJECT& o = d.o;
    o.NAME = name;
    o.MATERIAL = mat;
    o.VISIBLE = 1;
    o.NORMALS = 1;
    o.TEXTURE = 1;
    o.BACKFACECULL = 1;
    V3 lo, hi;
    bounds(mesh, lo, hi);
    // POS is the centre of the mesh's bounding box; the vertices themselves are not shifted. For
    // example, lo (0,0,0) and hi (2,4,6) give POS (1,2,3).
    V3 c = (lo + hi) * 0.5f;
    o.POS = {c.x, c.y, c.z};
    // Only the diagonal is written here, giving the identity when the other entries start at zero.
    for (int i = 0; i < 4; i++)
        o.INITMATRIX.M[i][i] = 1;
    return o;
}

// The object is matched by address, so a reference from another scene changes nothing. A second
// call replaces the earlier keys.
void SceneDef::move(KVN_OBJECT& o, std::vector<KVN_KEYVECTOR> keys) {
    for (ObjectDef& d : objects)
        if (&d.o == &o) d.keys = std::move(keys);
}

// saveScene writes objects in ascending order of later. Objects with equal values keep the order
// in which they were added.
void SceneDef::drawLast(KVN_OBJECT& o, int32_t later) {
    for (ObjectDef& d : objects)
        if (&d.o == &o) d.later = later;
}

// saveScene reads light entries 0 to 7, so i must lie in that range.
void SceneDef::setLight(int i, const std::string& name, V3 pos, KVN_RGB amb, KVN_RGB dif,
                        KVN_RGB specular) {
    KVN_LIGHT& l = light[i];
    l.NAME = name;
    l.POS = {pos.x, pos.y, pos.z};
    l.AMBIENT = amb;
    l.DIFFUSE = dif;
    l.SPECULAR = specular;
    l.ENABLED = 1;
}

void SceneDef::moveLight(int i, std::vector<KVN_KEYVECTOR> keys) {
    lightKeys[i].keys = std::move(keys);
}

void SceneDef::fog(KVN_OBJECT& o, uint8_t mode, float density, float start, float end,
                   KVN_RGBA colour) {
    o.USEFOG = 1;
    o.FOGMODE = mode;
    o.FOGPARAM = {density, start, end};
    o.FOGCOLOR = colour;
}

namespace {

// Corner indices with vertices of equal position merged, so edges across texture seams match when
// the shadow connectivity is built.
std::vector<KVN_FACE> welded(const Mesh& m) {
    // Keyed by exact float position. emplace keeps the first index it sees, so if vertices 0 and 5
    // both sit at (1,0,0), then to[5] is 0.
    std::map<std::tuple<float, float, float>, int32_t> first;
    std::vector<int32_t> to(m.pos.size());
    for (size_t i = 0; i < m.pos.size(); i++)
        to[i] = first.emplace(std::make_tuple(m.pos[i].x, m.pos[i].y, m.pos[i].z), int32_t(i))
                    .first->second;
    std::vector<KVN_FACE> out;
    // Every face index must be below m.pos.size().
    for (KVN_FACE f : m.tri)
        out.push_back({to[size_t(f.A)], to[size_t(f.B)], to[size_t(f.C)]});
    return out;
}

} // namespace

// The scene record holds only pointers into s and into the local objs. They must stay alive and
// unchanged until KVN_SAVE returns.
bool saveScene(SceneDef& s, const std::string& path) {
    KVN_SCENE sc{};
    sc.NAME = s.name;
    sc.FRAMES = s.frames;
    sc.CAMFOV = s.fov;
    sc.CAMNEAR = s.znear;
    sc.CAMFAR = s.zfar;
    sc.DRAWDISTANCE = s.drawDistance;
    sc.SHADOWVALUE = s.shadowValue;
    sc.MATERIALS = int32_t(s.materials.size());
    sc.MATERIAL = s.materials.data();
    std::vector<ObjectDef*> order;
    for (ObjectDef& d : s.objects)
        order.push_back(&d);
    // A stable sort, so objects with equal later values keep the order in which they were added.
    std::stable_sort(order.begin(), order.end(),
                     [](const ObjectDef* a, const ObjectDef* b) { return a->later < b->later; });
    std::vector<KVN_OBJECT> objs;
    for (ObjectDef* def : order) {
        ObjectDef& d = *def;
        // Works on a copy, so the stored object definition is left unchanged.
        KVN_OBJECT o = d.o;
        // The welded faces are stored in d rather than in a local, so the ORIG_FACE pointer stays
        // valid after this iteration.
        d.orig = welded(d.mesh);
        o.VERTICES = int32_t(d.mesh.pos.size());
        o.FACES = int32_t(d.mesh.tri.size());
        // Relies on V3 having the same layout as KVN_VECTOR.
        o.VERTEX = reinterpret_cast<KVN_VECTOR*>(d.mesh.pos.data());
        o.VERTEXNORMAL = o.NORMALS ? reinterpret_cast<KVN_VECTOR*>(d.mesh.nrm.data()) : nullptr;
        o.TEXCOORD = o.TEXTURE ? d.mesh.uv.data() : nullptr;
        o.FACE = d.mesh.tri.data();
        o.ORIG_FACE = d.orig.data();
        o.POSKEYS = int32_t(d.keys.size());
        // A null pointer, not a pointer into an empty vector, marks an object without keys.
        o.POSITION = d.keys.empty() ? nullptr : d.keys.data();
        objs.push_back(o);
    }
    sc.OBJECTS = int32_t(objs.size());
    sc.OBJ = objs.data();
    sc.CAMPOSKEYS = int32_t(s.camPos.size());
    sc.CAMPOSITION = s.camPos.data();
    sc.CAMTARGETKEYS = int32_t(s.camTarget.size());
    sc.CAMTARGET = s.camTarget.data();
    for (int i = 0; i < 8; i++) {
        sc.LIGHT[i] = s.light[i];
        // Unnamed lights are named by their slot, for example "light3". Slots without keys get a
        // count of 0 and a null pointer.
        if (sc.LIGHT[i].NAME.LEN == 0) sc.LIGHT[i].NAME = "light" + std::to_string(i);
        sc.LIGHT[i].POSKEYS = int32_t(s.lightKeys[i].keys.size());
        sc.LIGHT[i].POSITION = s.lightKeys[i].keys.empty() ? nullptr : s.lightKeys[i].keys.data();
    }
    if (!KVN_SAVE(sc, path)) {
        fprintf(stderr, "datagen: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

} // namespace dg
