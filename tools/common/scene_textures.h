// A scene's textures for the tools: the folder they are looked for in when none is given, and the
// ones that could not be loaded.
#pragma once

#include "Korvane/kvn_types.h"

#include <string>
#include <vector>

// "textures" beside SCENE, else "../textures" beside it (the demo's layout keeps scenes in
// 3ddata/ and textures in textures/), whichever is a folder first; "textures" beside SCENE when
// neither is.
std::string SCENE_TEXTUREDIR(const std::string& scene);
// The texture files the scene names that KVN_LOADTEXTURES could not load, each name once.
std::vector<std::string> SCENE_MISSINGTEXTURES(const KVN_SCENE& s);
