// The engine's small helpers that the scene file units and the renderers share: the allocation
// pair, the message routine and the test that an object may be indexed through.
//
// Name mapping: the engine's MSGBOX is KVN_MSGBOX because Modules/wm.h already has an MSGBOX that
// ends the program.
#pragma once

#include "kvn_types.h"

#include <cstdint>

// The engine's allocation pair. Blocks are zero-filled; both allocators of the scene (SYS_MemGet
// and this pair) are one underneath, so an array given back through either one is released once.
// MERET is the size in bytes (null for a negative one), INDOK the block's label (as for
// SYS_MemGet).
void* MEM_MEMGET(int32_t MERET, const ShortString& INDOK);
void MEM_MEMFREE(void* M);

// Writes S as one line to the debug log. Shows nothing and stops nothing.
void KVN_MSGBOX(const ShortString& S);

// True when object INDEX exists and may be indexed through: it passed the loader's checks
// (BROKEN is 0) and its MATERIAL lies inside the material table. Renderers, shadows, dumps and
// the config file skip objects for which this is false.
bool KVN_OBJECTUSABLE(const KVN_SCENE& SCENE, int32_t INDEX);
