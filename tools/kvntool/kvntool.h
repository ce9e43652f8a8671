// kvntool's shared pieces: the scene loading helper and the commands kept in files of their own.
#pragma once

#include "Korvane/kvn_types.h"
#include "cli.h"

#include <string>

// Loads FILE; false (after a message) when it cannot be read at all.
bool load(KVN_SCENE& s, const char* file);

// The import and export commands. ARGV holds the command's own arguments and ends with a null;
// TOOL names the command for its messages.
int KVNTOOL_IMPORT(const CLI_TOOL& tool, char** argv);
int KVNTOOL_EXPORT(const CLI_TOOL& tool, char** argv);

// The engine's world is Z-up; a Y-up file's (x, y, z) is the engine's (x, -z, y). Exact swaps, so
// a round trip through a Y-up format keeps every coordinate.
inline KVN_VECTOR YUPTOZUP(const KVN_VECTOR& v) {
    return {v.X, -v.Z, v.Y};
}
inline KVN_VECTOR ZUPTOYUP(const KVN_VECTOR& v) {
    return {v.X, v.Z, -v.Y};
}

// What a glTF export wrote.
struct GltfWritten {
    int objects = 0, materials = 0, images = 0, lights = 0, channels = 0;
    int missingImages = 0; // textures that could not be read or converted (left off)
    bool camera = false;
};

// Writes S as glTF 2.0 to PATH: a GLB with everything inside when BINARY, else a .gltf with its
// buffer and images beside it. Textures come from FOLDER. "" when written, else the problem.
std::string WRITEGLTF(const KVN_SCENE& s, const std::string& folder, const std::string& path,
                      bool binary, GltfWritten& done);
