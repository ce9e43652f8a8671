// Scene textures: the material, environment and particle textures of a loaded scene, taken from
// and given back to the texture manager.
#pragma once

#include "kvn_types.h"

// The capture texture's stand-in name: a material with this TEXTNAME gets capture slot 0.
constexpr const char* KVN_FRAMEBUFFER_TEXTNAME = "$framebuffer$.jpg";

// Loads every texture the scene names from directory PATH ("PATH/name"): material textures with
// the material's MAGTYPE (TEXTURETYPE becomes the image's bits per pixel), environment and
// particle textures with filter type 3. Objects the loader found unusable are skipped. Needs a
// current GL context.
void KVN_LOADTEXTURES(KVN_SCENE& SCENE, const ShortString& PATH);
// Gives back every texture KVN_LOADTEXTURES took, by the same walk; the fields keep their values.
void KVN_RELEASETEXTURES(KVN_SCENE& SCENE);
