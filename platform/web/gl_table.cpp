// The web build's GL and GLU libraries as the binding's tables name them: every entry point has
// an address. Those the demo does not use are stubs that log their name the first time they are
// called; the emulated ones (gl_emu.cpp) replace the stubs at link time. Also the part of GLU the
// system calls.
#include "gl_emu.h"

#include "Modules/gl.h"
#include "Modules/glu.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

namespace {

// Logs each name once per run: insert's second value is false for a name already in the set, so a
// stub called every frame prints a single line.
void unsupported(const char* name) {
    static std::set<std::string> said;
    if (said.insert(name).second)
        fprintf(stderr, "web GL: %s is not available in the page\n", name);
}

} // namespace

#pragma GCC diagnostic ignored "-Wunused-parameter"
extern "C" {
// Weak definitions: a strong ff_ function of the same name elsewhere in the link replaces the
// stub. Returning zero cast to the return type gives null pointers, zero values, and nothing for
// void.
#define KVNWEB_STUB(ret, name, params)                                                             \
    __attribute__((weak)) ret ff_##name params {                                                   \
        unsupported(#name);                                                                        \
        return static_cast<ret>(0);                                                                \
    }
GL_CORE_FUNCS(KVNWEB_STUB)
GL_EXT_FUNCS(KVNWEB_STUB)
#undef KVNWEB_STUB

namespace {

// gluLookAt and gluPerspective as GLU defines them, on the current matrix.
void multiply(const double* m) {
    GLfloat f[16];
    for (int i = 0; i < 16; i++)
        f[i] = GLfloat(m[i]);
    ff_glMultMatrixf(f);
}

void normalize(double* v) {
    const double len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // A zero-length vector stays as it is, so an up vector parallel to the view direction yields a
    // zero side vector rather than NaNs.
    if (len == 0) return;
    for (int i = 0; i < 3; i++)
        v[i] /= len;
}

void cross(const double* a, const double* b, double* out) {
    // out must be distinct from a and b, since out[0] is written before a and b are read again;
    // gluLookAt always writes into an array that is not one of the inputs.
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

} // namespace

void ff_gluPerspective(GLdouble fovy, GLdouble aspect, GLdouble zNear, GLdouble zFar) {
    // For fovy 90, cot is 1; with aspect 4/3, near 1 and far 100 this gives m[0] 0.75, m[10]
    // -101/99 and m[14] -200/99. A zero depth range, angle or aspect leaves the matrix unchanged.
    const double radians = fovy / 2 * M_PI / 180;
    const double dz = zFar - zNear, s = std::sin(radians);
    if (dz == 0 || s == 0 || aspect == 0) return;
    const double cot = std::cos(radians) / s;
    double m[16] = {};
    m[0] = cot / aspect;
    m[5] = cot;
    m[10] = -(zFar + zNear) / dz;
    m[11] = -1;
    m[14] = -2 * zNear * zFar / dz;
    multiply(m);
}

void ff_gluLookAt(GLdouble ex, GLdouble ey, GLdouble ez, GLdouble cx, GLdouble cy, GLdouble cz,
                  GLdouble ux, GLdouble uy, GLdouble uz) {
    double forward[3] = {cx - ex, cy - ey, cz - ez}, up[3] = {ux, uy, uz}, side[3];
    // side is forward x up, and up is rebuilt as side x forward so the basis is orthonormal even
    // for a slanted up; the translation is multiplied on after the rotation, so vertices move by
    // -eye first.
    normalize(forward);
    cross(forward, up, side);
    normalize(side);
    cross(side, forward, up);
    const double m[16] = {side[0], up[0], -forward[0], 0, side[1], up[1], -forward[1], 0,
                          side[2], up[2], -forward[2], 0, 0,       0,     0,           1};
    multiply(m);
    ff_glTranslatef(GLfloat(-ex), GLfloat(-ey), GLfloat(-ez));
}

void ff_gluOrtho2D(GLdouble left, GLdouble right, GLdouble bottom, GLdouble top) {
    ff_glOrtho(left, right, bottom, top, -1, 1);
}

void ff_gluPickMatrix(GLdouble x, GLdouble y, GLdouble dx, GLdouble dy, GLint* viewport) {
    // Maps the dx by dy region centred on (x, y) to the whole clip volume; with viewport 0, 0,
    // 800, 600, x 400, y 300 and dx, dy 10 the translation is 0 and the scale 80 and 60.
    if (dx <= 0 || dy <= 0) return;
    ff_glTranslatef(GLfloat((viewport[2] - 2 * (x - viewport[0])) / dx),
                    GLfloat((viewport[3] - 2 * (y - viewport[1])) / dy), 0);
    ff_glScalef(GLfloat(viewport[2] / dx), GLfloat(viewport[3] / dy), 1);
}

GLint ff_gluProject(GLdouble, GLdouble, GLdouble, const GLdouble*, const GLdouble*, const GLint*,
                    GLdouble*, GLdouble*, GLdouble*) {
    // Reports once and returns failure, leaving the outputs untouched.
    unsupported("gluProject");
    return GL_FALSE;
}

GLint ff_gluUnProject(GLdouble, GLdouble, GLdouble, const GLdouble*, const GLdouble*, const GLint*,
                      GLdouble*, GLdouble*, GLdouble*) {
    unsupported("gluUnProject");
    return GL_FALSE;
}

GLint ff_gluBuild2DMipmaps(GLenum target, GLint internalFormat, GLsizei width, GLsizei height,
                           GLenum format, GLenum type, const void* data);

const GLubyte* ff_gluErrorString(GLenum) {
    // The same text whatever the code.
    return reinterpret_cast<const GLubyte*>("GL error");
}

const GLubyte* ff_gluGetString(GLenum) {
    return reinterpret_cast<const GLubyte*>("1.3");
}

// Declared ahead so the GL table can hold its address and its body can search that table.
static void* getProcAddress(const char* name);

} // extern "C"

#define KVNWEB_ENTRY(ret, name, params) {#name, reinterpret_cast<void*>(&ff_##name)},
// Maps each name to its ff_ function, plus glXGetProcAddressARB for extension lookups; the null
// entry ends the table for the searches.
const KvnwebSymbol KVNWEB_GL_SYMBOLS[] = {
    GL_CORE_FUNCS(KVNWEB_ENTRY) GL_EXT_FUNCS(KVNWEB_ENTRY){
        "glXGetProcAddressARB", reinterpret_cast<void*>(&getProcAddress)},
    {nullptr, nullptr}};
const KvnwebSymbol KVNWEB_GLU_SYMBOLS[] = {GLU_FUNCS(KVNWEB_ENTRY){nullptr, nullptr}};
#undef KVNWEB_ENTRY

static void* getProcAddress(const char* name) {
    // A linear search of the GL table only; a name not in it gives null.
    for (const KvnwebSymbol* s = KVNWEB_GL_SYMBOLS; s->name; s++)
        if (!strcmp(s->name, name)) return s->address;
    return nullptr;
}
