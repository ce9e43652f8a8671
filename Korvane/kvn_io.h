// Scene file input and output: the chunked scene file, its loader with all derived data and its
// writer. The engine's allocation pair, message routine and usable-object test, which this unit
// defines, are declared in kvn_common.h for the renderers' sake.
//
// Name mapping: leading underscores before a capital are dropped (_KVN_LOAD -> KVN_LOAD,
// _KVN_IO_init -> KVN_IO_init). The unit's file handle _KVN_FILE is private.
//
// A scene file is outside input. The loader never reads or writes outside a table, field or array:
// a chunk it cannot place is skipped with one log line naming the file, the chunk id, its byte
// offset and the problem; a truncated file ends the load at the last whole chunk. After the chunk
// loop every object is checked; one whose arrays disagree with its counts, or whose corner or strip
// indices leave its vertex table, is marked BROKEN and gets no derived arrays and no GL buffers.
// Other units must ask KVN_OBJECTUSABLE before they index through an object.
#pragma once

#include "kvn_common.h"
#include "kvn_types.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Element size of each DATATYPE code 0..13 (filled by KVN_IO_init).
extern int32_t DATATYPESIZE[14];
// File format version that KVN_SAVE stores (1.2, set by KVN_IO_init).
extern uint8_t VERSIONA;
extern uint8_t VERSIONB;

// Unit start-up: the element-size table and the version numbers.
void KVN_IO_init();

// Loads the scene file NAME into SCENE and derives everything the renderers need. A file that
// cannot be opened logs "File (NAME) not found." and leaves SCENE as it was. Otherwise the scene's
// tables, arrays and their counts are replaced by what the file holds; settings the file does not
// mention keep their values. The GL buffer step is skipped when no GL entry points are bound
// (tools without a display).
void KVN_LOAD(KVN_SCENE& SCENE, const ShortString& NAME);
// The same from a scene file image in memory; NAME only labels the log lines.
void KVN_LOADBUFFER(KVN_SCENE& SCENE, const uint8_t* DATA, size_t SIZE, const ShortString& NAME);
// The problems the last load logged, one text each (empty for a clean file). The open failure
// counts as one problem.
const std::vector<std::string>& KVN_LOADPROBLEMS();

// Stores SCENE as the scene file NAME (format version VERSIONA.VERSIONB). The file is written
// beside the target under a temporary name and renamed over it only when every byte was written;
// a failed save logs why and leaves the old file as it was. Returns true on success. A BROKEN
// object is stored with its settings but without geometry and tracks.
bool KVN_SAVE(const KVN_SCENE& SCENE, const ShortString& NAME);
// The file image KVN_SAVE writes, into OUT; false (after a log line) when the scene cannot be
// stored. NAME only labels the log lines.
bool KVN_SAVEBUFFER(const KVN_SCENE& SCENE, std::vector<uint8_t>& OUT, const ShortString& NAME);
// Appends one chunk to OUT. COMPRESS 1 stores the payload plain, 0 packed (plain when packing
// fails or does not make it smaller).
void KVN_WRITE_CHUNK(std::vector<uint8_t>& OUT, uint8_t DATATYPE, uint8_t VALUETYPE,
                     uint8_t COMPRESS, int32_t ARRAYSIZE, int32_t REFERENCEINDEX, const void* DATA);

// One chunk head as found in a file image.
struct KVN_CHUNKHEAD {
    int64_t OFFSET; // of the marker
    uint8_t DATATYPE;
    uint8_t VALUETYPE;
    int32_t ARRAYSIZE;
    int32_t CHUNKSIZE;
    int32_t COMPRESSEDSIZE; // 0 = plain
    int32_t REFERENCEINDEX;
};

// Walks the chunks of a scene file image the way the loader does: bytes that do not start a chunk
// are skipped in steps of four. CHUNK gets every whole chunk with its payload; PROBLEM gets the
// byte offset and text of skipped bytes, a chunk whose payload length cannot be taken, and a
// truncated end (which ends the walk).
void KVN_WALKCHUNKS(const uint8_t* DATA, size_t SIZE,
                    const std::function<void(const KVN_CHUNKHEAD&, const uint8_t*)>& CHUNK,
                    const std::function<void(int64_t, const std::string&)>& PROBLEM);

// What a chunk id carries, for listings ("object VERTEX", "material NAME"); "" when undefined.
std::string KVN_CHUNKNAME(uint8_t VALUETYPE);
