// Texture manager: GL textures made from image files, shared by file name and filter type and
// counted by their users.
//
// Name mapping: the table TEXTURES is TXMAN_TEXTURES here (a bare TEXTURES global reads like a
// field of the scene records). TXMAN_INIT is the reset operation; TXMAN_init is the unit's
// start-up routine, which runs it.
#pragma once

#include "Modules/base.h"

#include <cstdint>

// One managed texture. A slot is free (EMPTY), reserved (not EMPTY, not UPLOADED: during a load)
// or live (not EMPTY, UPLOADED); only live slots are shared, counted, listed and reloaded.
struct txNode {
    ShortString NAME; // file name as the user passed it; "empty" in a never-used slot
    uint32_t TEXTURE; // GL texture name
    bool UPLOADED;    // an image has been uploaded
    bool EMPTY;       // the slot is free
    int32_t TEXTTYPE; // filter type: 0 nearest, 1 linear, 2 nearest+mipmaps, 3 linear+mipmaps
    int32_t REQS;     // number of users
    int32_t DATATYPE; // bits per pixel of the loaded image
};

constexpr int32_t TXMAN_SLOTS = 1001;
// Written only by the routines below; read by tests.
extern txNode TXMAN_TEXTURES[TXMAN_SLOTS];

void TXMAN_init();
void TXMAN_INIT();
// GL texture name of FILENAME with that filter type: a live one is shared (one more user), else
// the image is loaded and uploaded. 0 when the image cannot be loaded or the table is full
// (logged).
uint32_t TXMAN_LOAD(const ShortString& FILENAME, int32_t TEXTURETYPE);
// One user less; the texture is deleted with its last user. Names not managed here are ignored.
void TXMAN_UNLOAD(uint32_t TEXTURE);
// Bits per pixel of the texture's image; 0 for a texture the manager does not hold.
int32_t TXMAN_DATATYPE(uint32_t TEXTURE);
// Writes the listing file; a file that cannot be created is skipped silently.
void TXMAN_INFO(const ShortString& FILENAME);
void TXMAN_RELEASE_ALL();
// Loads every live texture again from its file into the same GL texture name.
void TXMAN_RELOAD_ALL();
// Loads the live textures whose file is FILENAME (both resolved as OPENFILE does) again into their
// own GL names, with their filter types; other texture settings (wrap) stay. Returns how many were
// reloaded, or -1 when the file cannot be loaded as an image: they then stay as they were.
int32_t TXMAN_RELOAD(const ShortString& FILENAME);
