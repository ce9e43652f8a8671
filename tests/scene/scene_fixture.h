// Scene test fixtures: scenes built in memory, and chunk-level editing of scene file images.
#pragma once

#include "Korvane/kvn_io.h"

#include <cstring>
#include <string>
#include <vector>

// An array from the base module's allocator, as the loader makes them.
template <class T> T* SCENEARRAY(const std::vector<T>& v) {
    T* p = static_cast<T*>(SYS_MemGet(uint32_t(v.size() * sizeof(T)), "test array"));
    if (!v.empty()) memcpy(p, v.data(), v.size() * sizeof(T));
    return p;
}

// A scene that sets every stored field to a value of its own: three materials; object 0 with
// colours, texture coordinates, normals, a strip and all three tracks; object 1 bare; object 2
// textured with one position key and no connectivity (the writer derives it); camera tracks; eight
// lights, two with tracks.
KVN_SCENE FULLSCENE();

// The smallest useful scene: one material, one object of one triangle, no tracks.
KVN_SCENE SMALLSCENE();

// Gives a scene record's arrays back when it goes out of scope.
struct FREEATEND {
    KVN_SCENE& SCENE;
    ~FREEATEND();
};

// KVN_SAVE into a temporary file; the file's bytes.
std::string SAVEBYTES(const KVN_SCENE& s);
// The same for a scene made for this call only, which is released afterwards.
std::string SAVEANDFREE(KVN_SCENE s);
// KVN_LOADBUFFER from bytes into a fresh scene record.
KVN_SCENE LOADBYTES(const std::string& bytes, const char* name = "test.kvn");

// One chunk of a file image, decoded.
struct TCHUNK {
    uint8_t TYPE, ID;
    int32_t COUNT, SIZE, PACKED, REF;
    std::string PAYLOAD;
};
std::vector<TCHUNK> PARSECHUNKS(const std::string& bytes);
std::string ENCODECHUNK(const TCHUNK& c);
std::string ENCODECHUNKS(const std::vector<TCHUNK>& chunks);
// Index of the first chunk with this id and reference index; -1 when none.
int FINDCHUNK(const std::vector<TCHUNK>& chunks, uint8_t id, int32_t ref = 0);
// A plain chunk carrying bytes.
TCHUNK PLAINCHUNK(uint8_t type, uint8_t id, int32_t count, int32_t ref, const std::string& bytes);
std::string I32(int32_t v);
// A packed payload of n zero bytes: a zstd frame of run-length blocks of 128 KiB, about 4 bytes
// each, so a few dozen kilobytes claim a gigabyte (transposed zeros are zeros).
std::string ZEROFRAME(uint64_t n);
std::string BYTESOF(const void* p, size_t n);
