// GLSL program loader: one program object from a vertex and a fragment shader file.
#pragma once

#include "Modules/base.h"
#include "Modules/gl.h"

#include <string>

// Builds, compiles and links a program from the vertex file VERTEX and the fragment file PIXEL
// (paths relative to the base directory) and returns its handle. Compile and link failures are
// written to the debug log with the file names; the handle is returned all the same. A file that
// cannot be read ends the program (IOFATAL); the fragment file is read first. Returns 0 when the
// GL has no shader objects. Needs a current GL context with the extension entry points bound.
GLhandleARB LOADSHADER(const ShortString& VERTEX, const ShortString& PIXEL);
// The same without ending the program: 0 and the reason in ERROR (the first line of a compile or
// link failure, or the file that cannot be read) when no working program comes of the files;
// nothing is left behind then.
GLhandleARB LOADSHADERCHECKED(const ShortString& VERTEX, const ShortString& PIXEL,
                              std::string& ERROR);
