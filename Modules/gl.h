// OpenGL binding: entry-point variables bound by name at run time, and the extension probe.
//
// The system never links against the GL library. Each function it calls is one pointer variable
// named after the function, listed once in the tables below: GL_CORE_FUNCS are looked up in the
// library when the GL unit starts, GL_EXT_FUNCS through the GL's own get-proc-address after a
// context exists (GLINITEXT). To call a further function, add one line to the right table.
// GL enum values come from the generated gl_enums.h (the system's gl.h constants) and glext.h.
#pragma once

#include <cstddef>
#include <cstdint>

// These typedefs come before gl_enums.h and glext.h are included because glext.h's typedefs and
// the parameter lists in both tables are written in these names.
typedef unsigned int GLenum;
// GLboolean is one byte, so glIsEnabled, glIsTexture, glIsBufferARB and glUnmapBufferARB return 0
// or 1 in an unsigned char, and glColorMask and glDepthMask take their flags the same way.
typedef unsigned char GLboolean;
typedef unsigned int GLbitfield;
// GLvoid only ever appears behind a pointer (const GLvoid* for vertex arrays, pixels and indices),
// where it means untyped memory whose layout the type and format arguments describe.
typedef void GLvoid;
typedef signed char GLbyte;
typedef short GLshort;
typedef int GLint;
// GLsizei is signed, like GLint, so a negative count or size passes through to the GL unchanged;
// the GL, not this type, rejects it with GL_INVALID_VALUE.
typedef int GLsizei;
// glGetString returns const GLubyte*, so its GL_RENDERER text has to be cast to const char* before
// GLSOFTWARERENDERER or any C string function can take it.
typedef unsigned char GLubyte;
typedef unsigned short GLushort;
typedef unsigned int GLuint;
typedef float GLfloat;
// GLclampf is a plain float, so nothing here keeps a colour or alpha reference between 0 and 1;
// the GL clamps the values that glClearColor and glAlphaFunc receive.
typedef float GLclampf;
typedef double GLdouble;
// GLclampd is a plain double, as GLclampf is a plain float; glClearDepth and glDepthRange take it,
// while glOrtho, glFrustum and glClipPlane take GLdouble.
typedef double GLclampd;

#include "gl_enums.h"

#include <GL/glext.h>

// clang-format off
#define GL_CORE_FUNCS(X) \
    X(void, glAccum, (GLenum op, GLfloat value)) \
    X(void, glAlphaFunc, (GLenum func, GLclampf ref)) \
    X(void, glBegin, (GLenum mode)) \
    X(void, glBindTexture, (GLenum target, GLuint texture)) \
    X(void, glBlendFunc, (GLenum sfactor, GLenum dfactor)) \
    X(void, glCallList, (GLuint list)) \
    X(void, glClear, (GLbitfield mask)) \
    X(void, glClearColor, (GLclampf r, GLclampf g, GLclampf b, GLclampf a)) \
    X(void, glClearDepth, (GLclampd depth)) \
    X(void, glClearStencil, (GLint s)) \
    X(void, glClipPlane, (GLenum plane, const GLdouble* equation)) \
    X(void, glColor3f, (GLfloat r, GLfloat g, GLfloat b)) \
    X(void, glColor3fv, (const GLfloat* v)) \
    X(void, glColor3ub, (GLubyte r, GLubyte g, GLubyte b)) \
    X(void, glColor4f, (GLfloat r, GLfloat g, GLfloat b, GLfloat a)) \
    X(void, glColor4fv, (const GLfloat* v)) \
    X(void, glColor4ub, (GLubyte r, GLubyte g, GLubyte b, GLubyte a)) \
    X(void, glColorMask, (GLboolean r, GLboolean g, GLboolean b, GLboolean a)) \
    X(void, glColorMaterial, (GLenum face, GLenum mode)) \
    X(void, glColorPointer, (GLint size, GLenum type, GLsizei stride, const GLvoid* ptr)) \
    X(void, glCopyTexImage2D, (GLenum target, GLint level, GLenum internalformat, GLint x, GLint y, GLsizei width, GLsizei height, GLint border)) \
    X(void, glCopyTexSubImage2D, (GLenum target, GLint level, GLint xoffset, GLint yoffset, GLint x, GLint y, GLsizei width, GLsizei height)) \
    X(void, glCullFace, (GLenum mode)) \
    X(void, glDeleteLists, (GLuint list, GLsizei range)) \
    X(void, glDeleteTextures, (GLsizei n, const GLuint* textures)) \
    X(void, glDepthFunc, (GLenum func)) \
    X(void, glDepthMask, (GLboolean flag)) \
    X(void, glDepthRange, (GLclampd nearVal, GLclampd farVal)) \
    X(void, glDisable, (GLenum cap)) \
    X(void, glDisableClientState, (GLenum cap)) \
    X(void, glDrawArrays, (GLenum mode, GLint first, GLsizei count)) \
    X(void, glDrawBuffer, (GLenum mode)) \
    X(void, glDrawElements, (GLenum mode, GLsizei count, GLenum type, const GLvoid* indices)) \
    X(void, glDrawPixels, (GLsizei width, GLsizei height, GLenum format, GLenum type, const GLvoid* pixels)) \
    X(void, glEnable, (GLenum cap)) \
    X(void, glEnableClientState, (GLenum cap)) \
    X(void, glEnd, ()) \
    X(void, glEndList, ()) \
    X(void, glFeedbackBuffer, (GLsizei size, GLenum type, GLfloat* buffer)) \
    X(void, glFinish, ()) \
    X(void, glFlush, ()) \
    X(void, glFogf, (GLenum pname, GLfloat param)) \
    X(void, glFogfv, (GLenum pname, const GLfloat* params)) \
    X(void, glFogi, (GLenum pname, GLint param)) \
    X(void, glFrontFace, (GLenum mode)) \
    X(void, glFrustum, (GLdouble left, GLdouble right, GLdouble bottom, GLdouble top, GLdouble zNear, GLdouble zFar)) \
    X(GLuint, glGenLists, (GLsizei range)) \
    X(void, glGenTextures, (GLsizei n, GLuint* textures)) \
    X(void, glGetBooleanv, (GLenum pname, GLboolean* params)) \
    X(void, glGetDoublev, (GLenum pname, GLdouble* params)) \
    X(GLenum, glGetError, ()) \
    X(void, glGetFloatv, (GLenum pname, GLfloat* params)) \
    X(void, glGetIntegerv, (GLenum pname, GLint* params)) \
    X(void, glGetLightfv, (GLenum light, GLenum pname, GLfloat* params)) \
    X(void, glGetMaterialfv, (GLenum face, GLenum pname, GLfloat* params)) \
    X(const GLubyte*, glGetString, (GLenum name)) \
    X(void, glGetTexEnviv, (GLenum target, GLenum pname, GLint* params)) \
    X(void, glGetTexImage, (GLenum target, GLint level, GLenum format, GLenum type, GLvoid* pixels)) \
    X(void, glGetTexLevelParameteriv, (GLenum target, GLint level, GLenum pname, GLint* params)) \
    X(void, glGetTexParameteriv, (GLenum target, GLenum pname, GLint* params)) \
    X(void, glHint, (GLenum target, GLenum mode)) \
    X(void, glInitNames, ()) \
    X(GLboolean, glIsEnabled, (GLenum cap)) \
    X(GLboolean, glIsTexture, (GLuint texture)) \
    X(void, glLightModelf, (GLenum pname, GLfloat param)) \
    X(void, glLightModelfv, (GLenum pname, const GLfloat* params)) \
    X(void, glLightModeli, (GLenum pname, GLint param)) \
    X(void, glLightf, (GLenum light, GLenum pname, GLfloat param)) \
    X(void, glLightfv, (GLenum light, GLenum pname, const GLfloat* params)) \
    X(void, glLineWidth, (GLfloat width)) \
    X(void, glLoadIdentity, ()) \
    X(void, glLoadMatrixf, (const GLfloat* m)) \
    X(void, glLoadName, (GLuint name)) \
    X(void, glMaterialf, (GLenum face, GLenum pname, GLfloat param)) \
    X(void, glMaterialfv, (GLenum face, GLenum pname, const GLfloat* params)) \
    X(void, glMateriali, (GLenum face, GLenum pname, GLint param)) \
    X(void, glMatrixMode, (GLenum mode)) \
    X(void, glMultMatrixf, (const GLfloat* m)) \
    X(void, glNewList, (GLuint list, GLenum mode)) \
    X(void, glNormal3f, (GLfloat x, GLfloat y, GLfloat z)) \
    X(void, glNormal3fv, (const GLfloat* v)) \
    X(void, glNormalPointer, (GLenum type, GLsizei stride, const GLvoid* ptr)) \
    X(void, glOrtho, (GLdouble left, GLdouble right, GLdouble bottom, GLdouble top, GLdouble zNear, GLdouble zFar)) \
    X(void, glPixelStorei, (GLenum pname, GLint param)) \
    X(void, glPointSize, (GLfloat size)) \
    X(void, glPolygonMode, (GLenum face, GLenum mode)) \
    X(void, glPolygonOffset, (GLfloat factor, GLfloat units)) \
    X(void, glPopAttrib, ()) \
    X(void, glPopMatrix, ()) \
    X(void, glPopName, ()) \
    X(void, glPushAttrib, (GLbitfield mask)) \
    X(void, glPushMatrix, ()) \
    X(void, glPushName, (GLuint name)) \
    X(void, glRasterPos2f, (GLfloat x, GLfloat y)) \
    X(void, glRasterPos3f, (GLfloat x, GLfloat y, GLfloat z)) \
    X(void, glReadBuffer, (GLenum mode)) \
    X(void, glReadPixels, (GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type, GLvoid* pixels)) \
    X(GLint, glRenderMode, (GLenum mode)) \
    X(void, glRotatef, (GLfloat angle, GLfloat x, GLfloat y, GLfloat z)) \
    X(void, glScalef, (GLfloat x, GLfloat y, GLfloat z)) \
    X(void, glScissor, (GLint x, GLint y, GLsizei width, GLsizei height)) \
    X(void, glSelectBuffer, (GLsizei size, GLuint* buffer)) \
    X(void, glShadeModel, (GLenum mode)) \
    X(void, glStencilFunc, (GLenum func, GLint ref, GLuint mask)) \
    X(void, glStencilMask, (GLuint mask)) \
    X(void, glStencilOp, (GLenum fail, GLenum zfail, GLenum zpass)) \
    X(void, glTexCoord2f, (GLfloat s, GLfloat t)) \
    X(void, glTexCoord2fv, (const GLfloat* v)) \
    X(void, glTexCoordPointer, (GLint size, GLenum type, GLsizei stride, const GLvoid* ptr)) \
    X(void, glTexEnvf, (GLenum target, GLenum pname, GLfloat param)) \
    X(void, glTexEnvfv, (GLenum target, GLenum pname, const GLfloat* params)) \
    X(void, glTexEnvi, (GLenum target, GLenum pname, GLint param)) \
    X(void, glTexGeni, (GLenum coord, GLenum pname, GLint param)) \
    X(void, glTexImage2D, (GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height, GLint border, GLenum format, GLenum type, const GLvoid* pixels)) \
    X(void, glTexParameterf, (GLenum target, GLenum pname, GLfloat param)) \
    X(void, glTexParameteri, (GLenum target, GLenum pname, GLint param)) \
    X(void, glTexSubImage2D, (GLenum target, GLint level, GLint xoffset, GLint yoffset, GLsizei width, GLsizei height, GLenum format, GLenum type, const GLvoid* pixels)) \
    X(void, glTranslatef, (GLfloat x, GLfloat y, GLfloat z)) \
    X(void, glVertex2f, (GLfloat x, GLfloat y)) \
    X(void, glVertex2i, (GLint x, GLint y)) \
    X(void, glVertex3f, (GLfloat x, GLfloat y, GLfloat z)) \
    X(void, glVertex3fv, (const GLfloat* v)) \
    X(void, glVertexPointer, (GLint size, GLenum type, GLsizei stride, const GLvoid* ptr)) \
    X(void, glViewport, (GLint x, GLint y, GLsizei width, GLsizei height))

// Each entry gives X the return type, the exact name and the parenthesised parameter list with its
// names, so one table is enough both to declare a typed pointer and to spell the name for lookup.
// Some names carry the ARB suffix and some do not (glBindFramebuffer, glGenQueries), and the name
// is looked up exactly as it is written here. GLhandleARB, GLcharARB, GLintptrARB, GLsizeiptrARB
// and GLuint64 come from glext.h, so this table only compiles after that include.
#define GL_EXT_FUNCS(X) \
    X(void, glActiveTextureARB, (GLenum texture)) \
    X(void, glClientActiveTextureARB, (GLenum texture)) \
    X(void, glAttachObjectARB, (GLhandleARB containerObj, GLhandleARB obj)) \
    X(void, glBeginQuery, (GLenum target, GLuint id)) \
    X(void, glBindBufferARB, (GLenum target, GLuint buffer)) \
    X(void, glBindFramebuffer, (GLenum target, GLuint framebuffer)) \
    X(void, glBindRenderbuffer, (GLenum target, GLuint renderbuffer)) \
    X(void, glBlitFramebuffer, (GLint srcX0, GLint srcY0, GLint srcX1, GLint srcY1, GLint dstX0, GLint dstY0, GLint dstX1, GLint dstY1, GLbitfield mask, GLenum filter)) \
    X(void, glBufferDataARB, (GLenum target, GLsizeiptrARB size, const void* data, GLenum usage)) \
    X(void, glBufferSubDataARB, (GLenum target, GLintptrARB offset, GLsizeiptrARB size, const void* data)) \
    X(GLenum, glCheckFramebufferStatus, (GLenum target)) \
    X(void, glCompileShaderARB, (GLhandleARB shaderObj)) \
    X(void, glCompressedTexImage2DARB, (GLenum target, GLint level, GLenum internalformat, GLsizei width, GLsizei height, GLint border, GLsizei imageSize, const void* data)) \
    X(GLhandleARB, glCreateProgramObjectARB, ()) \
    X(GLhandleARB, glCreateShaderObjectARB, (GLenum shaderType)) \
    X(void, glDeleteBuffersARB, (GLsizei n, const GLuint* buffers)) \
    X(void, glDeleteObjectARB, (GLhandleARB obj)) \
    X(void, glEndQuery, (GLenum target)) \
    X(void, glFramebufferRenderbuffer, (GLenum target, GLenum attachment, GLenum renderbuffertarget, GLuint renderbuffer)) \
    X(void, glGenBuffersARB, (GLsizei n, GLuint* buffers)) \
    X(void, glGenFramebuffers, (GLsizei n, GLuint* framebuffers)) \
    X(void, glGenQueries, (GLsizei n, GLuint* ids)) \
    X(void, glGenRenderbuffers, (GLsizei n, GLuint* renderbuffers)) \
    X(void, glGetBufferParameterivARB, (GLenum target, GLenum pname, GLint* params)) \
    X(void, glGetBufferSubDataARB, (GLenum target, GLintptrARB offset, GLsizeiptrARB size, void* data)) \
    X(void, glGetCompressedTexImageARB, (GLenum target, GLint level, void* img)) \
    X(void, glGetInfoLogARB, (GLhandleARB obj, GLsizei maxLength, GLsizei* length, GLcharARB* infoLog)) \
    X(void, glGetObjectParameterivARB, (GLhandleARB obj, GLenum pname, GLint* params)) \
    X(void, glGetQueryObjectui64v, (GLuint id, GLenum pname, GLuint64* params)) \
    X(GLint, glGetUniformLocationARB, (GLhandleARB programObj, const GLcharARB* name)) \
    X(GLboolean, glIsBufferARB, (GLuint buffer)) \
    X(void, glLinkProgramARB, (GLhandleARB programObj)) \
    X(void*, glMapBufferARB, (GLenum target, GLenum access)) \
    X(void, glRenderbufferStorage, (GLenum target, GLenum internalformat, GLsizei width, GLsizei height)) \
    X(void, glShaderSourceARB, (GLhandleARB shaderObj, GLsizei count, const GLcharARB** string, const GLint* length)) \
    X(void, glUniform1fARB, (GLint location, GLfloat v0)) \
    X(void, glUniform1iARB, (GLint location, GLint v0)) \
    X(void, glUniform2fARB, (GLint location, GLfloat v0, GLfloat v1)) \
    X(void, glUniform4fARB, (GLint location, GLfloat v0, GLfloat v1, GLfloat v2, GLfloat v3)) \
    X(GLboolean, glUnmapBufferARB, (GLenum target)) \
    X(void, glUseProgramObjectARB, (GLhandleARB programObj))
// clang-format on

#define GL_DECLARE_ENTRY(ret, name, params) extern ret(*name) params;
// GL_DECLARE_ENTRY turns X(void, glClear, (GLbitfield mask)) into extern void(*glClear)(GLbitfield
// mask);, so calling code writes glClear(mask) as if against a linked library. These are
// declarations only: one translation unit must define each variable once, as glu.cpp does for its
// own table with GLU_DEFINE_ENTRY. glext.h declares function prototypes only when
// GL_GLEXT_PROTOTYPES is defined; if that macro were defined, names such as glBindFramebuffer
// would be declared both as functions and as these variables.
GL_CORE_FUNCS(GL_DECLARE_ENTRY)
GL_EXT_FUNCS(GL_DECLARE_ENTRY)

// Stands in for wglGetProcAddress: the GL's own get-proc-address, bound with the core functions.
extern void* (*wglGetProcAddress)(const char* name);

// Library handle for the GL, the counterpart of GLULIB, TXLIB and WMLIB in the other bindings.
extern void* GLLIB;

// Capability flags, set by GLINITEXT.
extern bool GLHAVEARRAYLOCKING;
// Each flag is a plain bool that rendering code reads to choose a path. They hold a meaningful
// value only after GLINITEXT has run on a current context.
extern bool GLHAVECUBEMAP;
extern bool GLHAVETEXTURECOMPRESSION;
extern bool GLHAVEMULTITEXTURE;
extern bool GLHAVETEXTUREENVCOMBINE;
extern bool GLHAVETEXTUREENVDOT3;
// Compressed-texture flags. GLPROBE in gl_local.h takes the extension string and a getIntegerv as
// parameters, so tests can decide these flags without a real context by passing their own inputs.
extern bool GLHAVEDXT1;
extern bool GLHAVEDXT3;
extern bool GLHAVEDXT5;
extern bool GLHAVEANISO;
extern bool GLHAVEFSAA;
extern bool GLHAVEPIXELSHADER;
extern bool GLHAVEVERTEXSHADER;

// Registers the GL unit's start and stop with the system, in the same way GLU_init, TL_init and
// WM_init register theirs.
void GL_init();
void SYSGLINIT();
void SYSGLDONE();
void* GETPROC(const char* name);
// Needs a current context. GL_EXT_FUNCS are fetched through wglGetProcAddress, which is bound
// together with the core table, and the capability flags come from that context's strings. GLPROBE
// performs the probing part of it alone.
void GLINITEXT();
// Whether the GL_RENDERER string names one of Mesa's software renderers.
bool GLSOFTWARERENDERER(const char* renderer);
