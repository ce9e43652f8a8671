// Triangle connectivity against the all-pairs scan that defines it.
#include "Korvane/kvn_connect.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

using Faces = std::vector<KVN_FACE>;

// Edge k of a face runs from corner k to corner (k + 1) % 3, so edge 0 is A-B, edge 1 is B-C and
// edge 2 is C-A. Any k other than 0 or 1 selects C.
int32_t corner(const KVN_FACE& f, int k) {
    return k == 0 ? f.A : k == 1 ? f.B : f.C;
}
// This is the same selection as corner, but it returns a writable reference into a neighbour
// triple so the scan can set one edge's partner.
int32_t& slot(KVN_FACE& f, int k) {
    return k == 0 ? f.A : k == 1 ? f.B : f.C;
}

// The defining scan: for each pair i < j, each still-free edge of i is linked with every matching
// edge of j (unordered corner pairs), j's side overwritten.
Faces referenceScan(const Faces& orig) {
    const int32_t n = int32_t(orig.size());
    // A -1 marks an edge with no partner, and any edge that no pair matches keeps it.
    Faces nb(orig.size(), KVN_FACE{-1, -1, -1});
    for (int32_t i = 0; i + 1 < n; i++)
        for (int32_t j = i + 1; j < n; j++)
            for (int ki = 0; ki < 3; ki++) {
                // The first pair to claim an edge of i keeps it. In "three on one edge", faces 0
                // and 1 link at i = 0, so face 2 later finds both A slots taken and stays at -1.
                if (slot(nb[i], ki) != -1) continue;
                int32_t a0 = corner(orig[i], ki), a1 = corner(orig[i], (ki + 1) % 3);
                // The loop does not stop at the first match, so a degenerate j that carries the
                // edge twice gets i in both slots. For example, {1, 0, 1} against {0, 1, 2} gives
                // {0, 0, -1}.
                for (int kj = 0; kj < 3; kj++) {
                    int32_t b0 = corner(orig[j], kj), b1 = corner(orig[j], (kj + 1) % 3);
                    // Comparing min and max ignores direction, so (4, 7) matches both (7, 4) and
                    // (4, 7).
                    if (std::min(a0, a1) == std::min(b0, b1) &&
                        std::max(a0, a1) == std::max(b0, b1)) {
                        slot(nb[i], ki) = j;
                        // j's slot is overwritten even if it was already set. In "five on one
                        // edge", face 3's edge B takes 2 this way.
                        slot(nb[j], kj) = i;
                    }
                }
            }
    return nb;
}

Faces connect(Faces orig) {
    KVN_OBJECT obj{};
    // The 7s show that KVN_SETCONNECTIVITY writes every slot, including those that end at -1.
    // ORIG_FACE points into the by-value copy, which outlives the call.
    Faces nb(orig.size(), KVN_FACE{7, 7, 7});
    obj.FACES = int32_t(orig.size());
    obj.ORIG_FACE = orig.data();
    obj.NEIGHBOUR = nb.data();
    KVN_SETCONNECTIVITY(obj);
    return nb;
}

void expectSame(const Faces& got, const Faces& want, const std::string& what) {
    // ASSERT_EQ leaves only this helper, so a size mismatch skips the per-triangle checks and the
    // calling test goes on.
    ASSERT_EQ(got.size(), want.size());
    for (size_t f = 0; f < got.size(); f++) {
        EXPECT_EQ(got[f].A, want[f].A) << what << " triangle " << f;
        EXPECT_EQ(got[f].B, want[f].B) << what << " triangle " << f;
        EXPECT_EQ(got[f].C, want[f].C) << what << " triangle " << f;
    }
}

struct Mesh {
    const char* what;
    Faces faces;
    Faces expected; // empty: compare with the reference only
};

TEST(Connectivity, MeshesAgainstReference) {
    const std::vector<Mesh> meshes = {
        {"empty", {}, {}},
        {"single", {{0, 1, 2}}, {{-1, -1, -1}}},
        {"opposite direction", {{4, 7, 1}, {7, 4, 2}}, {{1, -1, -1}, {0, -1, -1}}},
        {"same direction", {{4, 7, 1}, {4, 7, 2}}, {{1, -1, -1}, {0, -1, -1}}},
        {"quad", {{0, 1, 2}, {2, 3, 0}}, {{-1, -1, 1}, {-1, -1, 0}}},
        {"three on one edge",
         {{0, 1, 2}, {1, 0, 3}, {0, 1, 4}},
         {{1, -1, -1}, {0, -1, -1}, {-1, -1, -1}}},
        {"five on one edge",
         {{0, 1, 2}, {1, 0, 3}, {0, 1, 4}, {5, 1, 0}, {0, 1, 6}},
         {{1, -1, -1}, {0, -1, -1}, {3, -1, -1}, {-1, 2, -1}, {-1, -1, -1}}},
        // (a, b, a) carries edge {a, b} twice: both slots get the partner, and the partner's one.
        {"degenerate twice", {{0, 1, 2}, {1, 0, 1}}, {{1, -1, -1}, {0, 0, -1}}},
        {"degenerate first",
         {{1, 0, 1}, {0, 1, 2}, {0, 1, 3}},
         {{1, 1, -1}, {0, -1, -1}, {-1, -1, -1}}},
        {"point triangles",
         {{3, 3, 3}, {3, 3, 3}, {3, 3, 3}},
         {{1, 1, 1}, {0, 0, 0}, {-1, -1, -1}}},
        {"identical", {{0, 1, 2}, {2, 1, 0}}, {{1, 1, 1}, {0, 0, 0}}},
        {"cube",
         {{0, 1, 2},
          {0, 2, 3},
          {4, 6, 5},
          {4, 7, 6},
          {0, 4, 5},
          {0, 5, 1},
          {1, 5, 6},
          {1, 6, 2},
          {2, 6, 7},
          {2, 7, 3},
          {3, 7, 4},
          {3, 4, 0}},
         {}},
        // Negative and huge corners take the sorting way; the pairing must not change.
        {"negative corners", {{-5, 1, 2}, {2, 1, -5}, {-5, 2, 9}}, {}},
        {"huge corners", {{0, INT32_MAX, 5}, {INT32_MAX, 0, 6}, {INT32_MIN, 0, 5}}, {}},
    };
    // Every mesh is checked against the reference scan, and the hand-worked table is checked as
    // well when one is given.
    for (const Mesh& m : meshes) {
        Faces got = connect(m.faces);
        expectSame(got, referenceScan(m.faces), m.what);
        if (!m.expected.empty()) expectSame(got, m.expected, std::string(m.what) + " (hand)");
    }
}

TEST(Connectivity, RandomMeshesAgainstReference) {
    // A fixed seed makes a failing round repeat with the same faces.
    std::mt19937 rng(12345);
    for (int round = 0; round < 300; round++) {
        int faces = 1 + int(rng() % 200);
        // Few vertices make shared, triple and degenerate edges common.
        int verts = 2 + int(rng() % (round % 3 == 0 ? 6 : 60));
        // Every tenth round shifts all corners down by 3, so negative indices also appear.
        int32_t base = round % 10 == 9 ? -3 : 0;
        Faces orig(size_t(faces), KVN_FACE{});
        for (KVN_FACE& f : orig)
            f = {base + int32_t(rng() % verts), base + int32_t(rng() % verts),
                 base + int32_t(rng() % verts)};
        expectSame(connect(orig), referenceScan(orig), "random round " + std::to_string(round));
        // The test stops at the first failing round rather than reporting all 300.
        if (HasFailure()) return;
    }
}

TEST(Connectivity, MissingArrays) {
    KVN_OBJECT obj{};
    Faces nb(2, KVN_FACE{5, 5, 5});
    obj.FACES = 2;
    obj.NEIGHBOUR = nb.data();
    KVN_SETCONNECTIVITY(obj); // no ORIG_FACE: every neighbour -1
    expectSame(nb, Faces(2, KVN_FACE{-1, -1, -1}), "no corners");
    obj.NEIGHBOUR = nullptr;
    KVN_SETCONNECTIVITY(obj); // nothing to fill, nothing read
    // With a negative face count nothing is written, so nb keeps its refilled 5s.
    obj.FACES = -4;
    obj.NEIGHBOUR = nb.data();
    nb.assign(2, KVN_FACE{5, 5, 5});
    KVN_SETCONNECTIVITY(obj);
    EXPECT_EQ(nb[0].A, 5);
}

} // namespace

TEST(Connectivity, IndexAccessorsTakeTheMemberModThreeAndStayInsideTheArrays) {
    KVN_FACE orig[2] = {{4, 7, 9}, {7, 4, 1}};
    KVN_FACE face[2] = {{40, 70, 90}, {70, 40, 10}};
    KVN_FACE nb[2] = {{-1, -1, -1}, {-1, -1, -1}};
    KVN_OBJECT obj{};
    obj.FACES = 2;
    obj.ORIG_FACE = orig;
    obj.FACE = face;
    obj.NEIGHBOUR = nb;
    // Edge A-B of face 0, {4, 7}, matches edge A-B of face 1, {7, 4}, so only nb[0].A = 1 and
    // nb[1].A = 0 are set.
    KVN_SETCONNECTIVITY(obj);
    struct Case {
        int32_t face, index, orig, pos, neighbour;
    };
    // Index 3 reads corner 0, and index 4 on face 1 reads corner 1 (4 in ORIG_FACE, 40 in FACE).
    // Faces -1 and 2 lie outside both arrays and give -1 from all three getters.
    const Case cases[] = {
        {0, 0, 4, 40, 1},  {0, 1, 7, 70, -1}, {0, 2, 9, 90, -1},   {0, 3, 4, 40, 1},
        {1, 4, 4, 40, -1}, {1, 0, 7, 70, 0},  {-1, 0, -1, -1, -1}, {2, 0, -1, -1, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KVN_GETFACEINDEX(obj, c.face, c.index), c.orig) << c.face << "," << c.index;
        EXPECT_EQ(KVN_GETFACEINDEX2(obj, c.face, c.index), c.pos) << c.face << "," << c.index;
        EXPECT_EQ(KVN_GETNEIGHBOURINDEX(obj, c.face, c.index), c.neighbour)
            << c.face << "," << c.index;
    }
    // 5 % 3 = 2, so the write lands in C.
    KVN_SETNEIGHBOURINDEX(obj, 1, 5, 42); // edge 2
    EXPECT_EQ(nb[1].C, 42);
    KVN_SETNEIGHBOURINDEX(obj, 2, 0, 42); // past the array: nothing written
    KVN_SETNEIGHBOURINDEX(obj, -1, 0, 42);
    // nb[1].A still holds the 0 from the connectivity pass, so neither out-of-range call wrote
    // here.
    EXPECT_EQ(nb[1].A, 0);
    // On a broken object the getter returns -1 and the setter leaves nb[0].A at its linked value
    // 1.
    obj.BROKEN = 1;
    EXPECT_EQ(KVN_GETFACEINDEX(obj, 0, 0), -1);
    KVN_SETNEIGHBOURINDEX(obj, 0, 0, 42);
    EXPECT_EQ(nb[0].A, 1);
}
