// Overlay routines: load an overlay file, draw it at a given time, release it.
#pragma once

#include "ife_type.h"

#include <cstdint>
#include <cstdio>
#include <string>

// Reads FILENAME into IFE (overwritten, not freed first); layer textures come from TEXTUREPATH
// through the texture manager, "RT" and "GLOW" from the frame and glow capture. A file that
// cannot be opened or a count that is not an integer ends the program (IOFATAL, status 217).
// Needs a current GL context unless every layer is "RT" or "GLOW".
void IFE_LOAD(ife_interface& IFE, const ShortString& FILENAME, const ShortString& TEXTUREPATH);
// IFE_LOAD without ending the program, and stricter: a file cut short fails too. False with the
// reason in ERROR, IFE then empty.
bool IFE_TRYLOAD(ife_interface& IFE, const ShortString& FILENAME, const ShortString& TEXTUREPATH,
                 std::string& ERROR);
// Gives back the textures and arrays and leaves IFE empty.
void IFE_FREE(ife_interface& IFE);

// The parser alone, without textures or GL: fills every field but TEXTURE (left 0). On a count
// that is not an integer it returns false with the message in ERROR; IFE then holds what was read
// so far and IFE_FREE releases it. A file that ends before its last key line is read all the same
// (the missing keys as 0): true, with a note saying so in ERROR. FILENAME only names the file in
// messages.
bool IFE_PARSE(ife_interface& IFE, FILE* F, const ShortString& FILENAME, std::string& ERROR);

// The next value of an open overlay file: comment lines ("#" first) skipped, at most 255
// characters of a line, trimmed of spaces, tabs, CR and LF; empty past the end of the file.
ShortString READVALUE(FILE* F);
// The N-th field (from 1) of a line split at single spaces, trimmed; empty when there is none.
ShortString VS(const ShortString& LINE, int32_t N);
// The N-th field as a decimal real; 0 when it is empty or not wholly a number.
float VV(const ShortString& LINE, int32_t N);

// Draws every layer at TIME (the keys' time unit) on the 1024 x 768 virtual screen over the
// whole viewport. Leaves the model-view matrix mode and matrix as found, the texture matrix at
// identity, the projection at the last layer's, lighting, depth test, alpha test and culling off,
// and blending, texturing and colour as the last layer drawn set them. Layers without keys are
// skipped.
void IFE_RENDER(const ife_interface& IFE, float TIME);
// VALUE (0..1) along curve TYPE from LOW to HIGH: 1 sine ease-out, 2 sine ease-in, any other
// linear.
float INTERPOLATELINEAR(uint8_t TYPE, float LOW, float HIGH, float VALUE);
