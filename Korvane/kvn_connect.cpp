// Triangle connectivity from a per-vertex edge table.
//
// Why this pairing: the engine's definition is a scan over all triangle pairs (i < j) that, for
// each still-free edge of i, links it to every matching edge of j. Within the group of triangles
// that carry one unordered edge, that scan links the first triangle with the second (all of their
// slots on that edge, even a degenerate triangle's two), then finds the second taken, links the
// third with the fourth, and so on. Groups never interact. So it is enough to visit each group's
// slots in (triangle, edge) order and pair consecutive triangles; the order comes for free from a
// stable counting sort of the slots by their smaller corner, and the larger corner picks the group
// inside that bucket through a per-vertex state that is valid only while its bucket is visited.
#include "kvn_connect.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

struct EdgeKey {
    int32_t lo, hi;
    bool operator==(const EdgeKey&) const = default;
};

EdgeKey edgeKey(const KVN_FACE& f, int k) {
    int32_t a = k == 0 ? f.A : k == 1 ? f.B : f.C;
    int32_t b = k == 0 ? f.B : k == 1 ? f.C : f.A;
    return a < b ? EdgeKey{a, b} : EdgeKey{b, a};
}

int32_t& slotOf(KVN_FACE& f, int k) {
    return k == 0 ? f.A : k == 1 ? f.B : f.C;
}

// The group state of one edge while its slots are visited in (triangle, edge) order.
struct Group {
    int32_t tri = -1;     // triangle of the last slot seen
    int32_t partner = -1; // its partner, or -1 while it waits for one
};

void visitSlot(Group& g, const KVN_FACE* orig, KVN_FACE* nb, int32_t t, int k, EdgeKey key) {
    if (g.tri == t) {
        // Another slot of the same (degenerate) triangle: same partner, or waits with it.
        if (g.partner >= 0) slotOf(nb[t], k) = g.partner;
        return;
    }
    if (g.tri >= 0 && g.partner < 0) {
        int32_t p = g.tri;
        for (int kp = 0; kp < 3; kp++)
            if (edgeKey(orig[p], kp) == key) slotOf(nb[p], kp) = t;
        slotOf(nb[t], k) = p;
        g = Group{t, p};
        return;
    }
    g = Group{t, -1};
}

// Every corner in [0, range): counting sort over the vertices.
void connectByVertex(const KVN_FACE* orig, KVN_FACE* nb, int32_t faces, int32_t range) {
    const int64_t slots = int64_t(faces) * 3;
    std::vector<int32_t> start(static_cast<size_t>(range) + 1, 0);
    for (int64_t s = 0; s < slots; s++)
        start[size_t(edgeKey(orig[s / 3], int(s % 3)).lo) + 1]++;
    for (int32_t v = 0; v < range; v++)
        start[size_t(v) + 1] += start[size_t(v)];
    std::vector<int32_t> fill(start.begin(), start.end() - 1);
    std::vector<uint32_t> bucket(static_cast<size_t>(slots));
    for (int64_t s = 0; s < slots; s++)
        bucket[size_t(fill[size_t(edgeKey(orig[s / 3], int(s % 3)).lo)]++)] = uint32_t(s);

    std::vector<int32_t> owner(static_cast<size_t>(range),
                               -1); // lo bucket that last touched group[hi]
    std::vector<Group> group(static_cast<size_t>(range));
    for (int32_t lo = 0; lo < range; lo++) {
        for (int32_t e = start[size_t(lo)]; e < start[size_t(lo) + 1]; e++) {
            uint32_t s = bucket[size_t(e)];
            int32_t t = int32_t(s / 3);
            int k = int(s % 3);
            EdgeKey key = edgeKey(orig[t], k);
            if (owner[size_t(key.hi)] != lo) {
                owner[size_t(key.hi)] = lo;
                group[size_t(key.hi)] = Group{};
            }
            visitSlot(group[size_t(key.hi)], orig, nb, t, k, key);
        }
    }
}

// Corners that are negative or far apart: sort the slots by (edge, slot).
void connectBySort(const KVN_FACE* orig, KVN_FACE* nb, int32_t faces) {
    struct Slot {
        EdgeKey key;
        uint32_t s;
    };
    std::vector<Slot> order(static_cast<size_t>(faces) * 3);
    for (size_t s = 0; s < order.size(); s++)
        order[s] = Slot{edgeKey(orig[s / 3], int(s % 3)), uint32_t(s)};
    std::sort(order.begin(), order.end(), [](const Slot& a, const Slot& b) {
        if (a.key.lo != b.key.lo) return a.key.lo < b.key.lo;
        if (a.key.hi != b.key.hi) return a.key.hi < b.key.hi;
        return a.s < b.s;
    });
    Group g;
    for (size_t e = 0; e < order.size(); e++) {
        if (e == 0 || !(order[e].key == order[e - 1].key)) g = Group{};
        visitSlot(g, orig, nb, int32_t(order[e].s / 3), int(order[e].s % 3), order[e].key);
    }
}

} // namespace

void KVN_SETCONNECTIVITY(KVN_OBJECT& obj) {
    const int32_t faces = obj.FACES;
    if (faces <= 0 || !obj.NEIGHBOUR) return;
    for (int32_t f = 0; f < faces; f++)
        obj.NEIGHBOUR[f] = KVN_FACE{-1, -1, -1};
    // Slot numbers (3 per triangle) must fit 32 bits; no scene file can hold that many.
    if (!obj.ORIG_FACE || faces < 2 || faces > INT32_MAX / 3) return;

    int32_t lo = 0, hi = -1;
    for (int32_t f = 0; f < faces; f++) {
        const KVN_FACE& c = obj.ORIG_FACE[f];
        lo = std::min({lo, c.A, c.B, c.C});
        hi = std::max({hi, c.A, c.B, c.C});
    }
    // The vertex table costs memory in proportion to the largest corner; a stray huge index in a
    // small mesh goes the sorting way instead.
    if (lo >= 0 && int64_t(hi) < int64_t(faces) * 3 + (int64_t(1) << 16))
        connectByVertex(obj.ORIG_FACE, obj.NEIGHBOUR, faces, hi + 1);
    else
        connectBySort(obj.ORIG_FACE, obj.NEIGHBOUR, faces);
}

namespace {

// Member INDEX mod 3 of a triangle record, or null when the triangle is not in the array.
int32_t* member(const KVN_OBJECT& obj, KVN_FACE* array, int32_t facenum, int32_t index) {
    if (!array || obj.BROKEN || facenum < 0 || facenum >= obj.FACES) return nullptr;
    KVN_FACE& f = array[facenum];
    switch (((index % 3) + 3) % 3) {
    case 0:
        return &f.A;
    case 1:
        return &f.B;
    default:
        return &f.C;
    }
}

int32_t valueOf(const int32_t* m) {
    return m ? *m : -1;
}

} // namespace

int32_t KVN_GETFACEINDEX(const KVN_OBJECT& obj, int32_t FACENUM, int32_t INDEX) {
    return valueOf(member(obj, obj.ORIG_FACE, FACENUM, INDEX));
}

int32_t KVN_GETFACEINDEX2(const KVN_OBJECT& obj, int32_t FACENUM, int32_t INDEX) {
    return valueOf(member(obj, obj.FACE, FACENUM, INDEX));
}

int32_t KVN_GETNEIGHBOURINDEX(const KVN_OBJECT& obj, int32_t FACENUM, int32_t INDEX) {
    return valueOf(member(obj, obj.NEIGHBOUR, FACENUM, INDEX));
}

void KVN_SETNEIGHBOURINDEX(KVN_OBJECT& obj, int32_t FACENUM, int32_t INDEX, int32_t VALUE) {
    if (int32_t* m = member(obj, obj.NEIGHBOUR, FACENUM, INDEX)) *m = VALUE;
}
