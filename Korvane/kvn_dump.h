// Release of a loaded scene and the text dumps of its geometry.
#pragma once

#include "kvn_types.h"

// Gives every array of the scene back to the allocator that supplied it and deletes the GL buffer
// objects the loader made (when GL is bound). The particle pool and the textures are left to their
// own release operations. Pointers are cleared and the counts that size the freed tables
// (materials, objects, camera and light keys, volume length, MAXFACES) set to 0, so the record
// reads as an empty scene until it is loaded again.
void KVN_FREE(KVN_SCENE& SCENE);

// Writes OUTPUTNAME + "v" (vertices) and OUTPUTNAME + "f" (triangles), lines ending in CR LF. An
// object that failed the loader's checks gets its name lines but no entries (and a log line).
// Returns false, after a log line, when a file cannot be created or written.
bool KVN_DUMP(const KVN_SCENE& SCENE, const ShortString& OUTPUTNAME);
