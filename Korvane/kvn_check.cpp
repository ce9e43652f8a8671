// Scene loader checks after the chunk loop: key tracks and object arrays against their counts,
// corner and strip indices inside the vertex table, and the file's connectivity table.
#include "kvn_io_local.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace kvnio {

namespace {

// A key track whose array disagrees with its count is dropped (count 0, no array). what names it.
void checkTrack(Load& ld, const std::string& what, int32_t& count, void* rec, uint32_t offset,
                int64_t len) {
    if (count > 0 && len != count) {
        problem(ld, what + " has " + (len < 0 ? std::string("no key chunk") : str(len) + " keys") +
                        " for a count of " + str(count) + "; track dropped");
        count = 0;
    } else if (count < 0) {
        problem(ld, what + " has a negative count " + str(count) + "; track dropped");
        count = 0;
    } else if (count == 0 && len > 0) {
        problem(ld, what + " has " + str(len) + " keys for a count of 0; keys dropped");
    }
    if (count == 0) {
        if (len >= 0) dropArray(rec, offset);
        setArray(rec, offset, nullptr);
    }
}

// True when every entry of the n triangles of t lies in lo..hi - 1. One branch-free pass over the
// entries as one flat table: in a sound file every entry does, and the pass runs at memory speed.
bool entriesInside(const KVN_FACE* t, int32_t n, int32_t lo, int32_t hi) {
    const uint32_t span = hi > lo ? uint32_t(int64_t(hi) - lo) : 0;
    const int32_t* e = reinterpret_cast<const int32_t*>(t); // may be null for no entries
    static_assert(sizeof(KVN_FACE) == 3 * sizeof(int32_t), "triangles are three packed entries");
    const size_t count = n > 0 ? size_t(n) * 3 : 0;
    size_t i = 0;
    uint32_t bad = 0;
#ifdef __SSE2__
    // v - lo below span, unsigned, is a signed compare once both sides have their top bit flipped.
    const __m128i flip = _mm_set1_epi32(INT32_MIN);
    const __m128i base = _mm_set1_epi32(lo);
    const __m128i limit = _mm_set1_epi32(int32_t(span ^ 0x80000000u));
    __m128i inside = _mm_set1_epi32(-1);
    for (; i + 4 <= count; i += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(e + i));
        const __m128i off = _mm_xor_si128(_mm_sub_epi32(v, base), flip);
        inside = _mm_and_si128(inside, _mm_cmplt_epi32(off, limit));
    }
    bad = _mm_movemask_epi8(inside) != 0xffff;
#endif
    for (; i < count; i++)
        bad |= uint32_t(uint32_t(e[i]) - uint32_t(lo) >= span);
    return bad == 0;
}

// The first entry of t outside lo..hi - 1: its triangle, corner and value. Only for a table that
// entriesInside refused.
void firstOutside(const KVN_FACE* t, int32_t n, int32_t lo, int32_t hi, int32_t& tri, int& corner,
                  int32_t& value) {
    for (tri = 0; tri < n; tri++) {
        const int32_t c[3] = {t[tri].A, t[tri].B, t[tri].C};
        for (corner = 0; corner < 3; corner++)
            if (c[corner] < lo || c[corner] >= hi) {
                value = c[corner];
                return;
            }
    }
}

bool cornersInside(const KVN_FACE* f, int32_t faces, int32_t vertices, std::string& why) {
    if (entriesInside(f, faces, 0, vertices)) return true;
    int32_t tri = 0, value = 0;
    int corner = 0;
    firstOutside(f, faces, 0, vertices, tri, corner, value);
    why = "triangle " + str(tri) + " corner " + str(corner) + " is " + str(value) +
          ", outside its " + str(vertices) + " vertices";
    return false;
}

// Checks one object against its counts; returns the first problem, or "" when usable.
std::string checkObject(Load& ld, KVN_OBJECT& o, ObjectLens& lens) {
    if (o.VERTICES < 0 || o.FACES < 0 || o.STRIPLENGTH < 0 || o.POSKEYS < 0 || o.ROTKEYS < 0 ||
        o.SCALEKEYS < 0)
        return "a negative count";
    for (uint8_t id : OBJECT_ARRAYS) {
        const ChunkDef& d = tableEntry(id);
        if (d.slot == S_NEIGHBOUR) continue; // computed when missing or wrong
        const int32_t count = field<int32_t>(&o, d.count);
        const int64_t len = lens.len[d.slot];
        bool called = d.need == ALWAYS || (d.need == FLAG && field<uint8_t>(&o, d.flag) != 0) ||
                      (d.need == KEYS && count > 0);
        if (!called) {
            if (len > 0)
                problem(ld, "object " + o.NAME.str() + ":" + d.suffix + " without its flag or " +
                                "count; array dropped");
            if (len >= 0) dropArray(&o, d.offset);
            setArray(&o, d.offset, nullptr);
            lens.len[d.slot] = -1;
            continue;
        }
        if (len < 0 && count > 0)
            return std::string("no") + d.suffix + " chunk for a count of " + str(count);
        if (len >= 0 && len != count)
            return std::string(d.suffix + 1) + " has " + str(len) + " entries for a count of " +
                   str(count);
        if (len < 0) setArray(&o, d.offset, nullptr); // not from this file
    }
    std::string why;
    if (o.FACE && !cornersInside(o.FACE, o.FACES, o.VERTICES, why)) return why;
    for (int32_t i = 0; i < o.STRIPLENGTH; i++)
        if (o.STRIP[i] >= o.VERTICES)
            return "strip entry " + str(i) + " is " + str(o.STRIP[i]) + ", outside its " +
                   str(o.VERTICES) + " vertices";
    return "";
}

} // namespace

// Whether NEIGHBOUR must be computed; logs why when the file's table is unusable.
bool needConnectivity(Load& ld, const KVN_OBJECT& o, int64_t len) {
    const KVN_SCENE& s = *ld.scene;
    if (s.MAJORVERSION == 1 && s.MINORVERSION < 2) return true;
    if (len < 0) {
        if (o.FACES > 0)
            problem(ld, "object " + o.NAME.str() + ": no connectivity chunk; computed instead");
        return true;
    }
    if (len != o.FACES) {
        problem(ld, "object " + o.NAME.str() + ": connectivity list has " + str(len) +
                        " entries for " + str(o.FACES) + " triangles; computed instead");
        return true;
    }
    if (entriesInside(o.NEIGHBOUR, o.FACES, -1, o.FACES)) return false;
    int32_t tri = 0, value = 0;
    int edge = 0;
    firstOutside(o.NEIGHBOUR, o.FACES, -1, o.FACES, tri, edge, value);
    problem(ld, "object " + o.NAME.str() + ": triangle " + str(tri) + " has neighbour " +
                    str(value) + ", outside its " + str(o.FACES) +
                    " triangles; connectivity computed instead");
    return true;
}

void checkAll(Load& ld) {
    KVN_SCENE& s = *ld.scene;
    checkTrack(ld, "camera position track", s.CAMPOSKEYS, &s, offsetof(KVN_SCENE, CAMPOSITION),
               ld.camLen[0]);
    checkTrack(ld, "camera target track", s.CAMTARGETKEYS, &s, offsetof(KVN_SCENE, CAMTARGET),
               ld.camLen[1]);
    for (int i = 0; i < 8; i++)
        checkTrack(ld, "light " + str(i) + " position track", s.LIGHT[i].POSKEYS, &s.LIGHT[i],
                   offsetof(KVN_LIGHT, POSITION), ld.lightLen[i]);
    for (int32_t i = 0; i < s.OBJECTS; i++) {
        KVN_OBJECT& o = s.OBJ[i];
        ObjectLens& lens = ld.objects[size_t(i)];
        std::string why = checkObject(ld, o, lens);
        o.BROKEN = !why.empty();
        if (o.BROKEN) {
            problem(ld, "object " + str(i) + " (" + o.NAME.str() + "): " + why +
                            "; object left undrawable");
            continue;
        }
        if (o.MATERIAL < 0 || o.MATERIAL >= s.MATERIALS)
            problem(ld, "object " + str(i) + " (" + o.NAME.str() + "): material " +
                            str(o.MATERIAL) + " outside its " + str(s.MATERIALS) +
                            " materials; object left undrawable");
    }
}

} // namespace kvnio
