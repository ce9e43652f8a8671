// GL binding seen from inside: the extension probe on given inputs, for tests.
#pragma once

#include "gl.h"

// The probe alone, on a given extension string and compressed-format list (GLINITEXT's steps 2-4).
void GLPROBE(const char* extensions, void (*getIntegerv)(GLenum pname, GLint* params));
