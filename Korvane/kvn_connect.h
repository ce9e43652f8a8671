// Triangle connectivity: for every triangle, the triangle across each of its three edges.
//
// Edges are matched as unordered corner pairs of ORIG_FACE. All triangles that carry one edge pair
// off in index order (lowest with the next, then the next two, ...; an odd one left over keeps -1),
// and a degenerate triangle that carries the edge twice gets its partner on both. That is exactly
// what a scan over all triangle pairs yields, computed here in linear time from a per-vertex edge
// table.
#pragma once

#include "kvn_types.h"

// Fills NEIGHBOUR (FACES entries, allocated by the caller) from ORIG_FACE. With no ORIG_FACE every
// neighbour is -1; with no NEIGHBOUR array or FACES <= 0 nothing is written.
void KVN_SETCONNECTIVITY(KVN_OBJECT& obj);

// Index accessors for the shadow-volume routines. Corner or edge INDEX is taken mod 3 (0 A, 1 B,
// 2 C). A triangle outside 0..FACES-1, a missing array or a broken object gives -1 (and the setter
// writes nothing): the arrays are only as long as FACES says.
int32_t KVN_GETFACEINDEX(const KVN_OBJECT& obj, int32_t FACENUM, int32_t INDEX);  // ORIG_FACE
int32_t KVN_GETFACEINDEX2(const KVN_OBJECT& obj, int32_t FACENUM, int32_t INDEX); // FACE
int32_t KVN_GETNEIGHBOURINDEX(const KVN_OBJECT& obj, int32_t FACENUM, int32_t INDEX);
void KVN_SETNEIGHBOURINDEX(KVN_OBJECT& obj, int32_t FACENUM, int32_t INDEX, int32_t VALUE);
