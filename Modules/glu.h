// GLU binding: entry-point variables bound by name when the GLU unit starts.
#pragma once

#include "gl.h"

// clang-format off
#define GLU_FUNCS(X) \
    X(void, gluLookAt, (GLdouble eyeX, GLdouble eyeY, GLdouble eyeZ, GLdouble centerX, GLdouble centerY, GLdouble centerZ, GLdouble upX, GLdouble upY, GLdouble upZ)) \
    X(void, gluPerspective, (GLdouble fovy, GLdouble aspect, GLdouble zNear, GLdouble zFar)) \
    X(void, gluOrtho2D, (GLdouble left, GLdouble right, GLdouble bottom, GLdouble top)) \
    X(void, gluPickMatrix, (GLdouble x, GLdouble y, GLdouble delX, GLdouble delY, GLint* viewport)) \
    X(GLint, gluBuild2DMipmaps, (GLenum target, GLint internalFormat, GLsizei width, GLsizei height, GLenum format, GLenum type, const void* data)) \
    X(GLint, gluProject, (GLdouble objX, GLdouble objY, GLdouble objZ, const GLdouble* model, const GLdouble* proj, const GLint* view, GLdouble* winX, GLdouble* winY, GLdouble* winZ)) \
    X(GLint, gluUnProject, (GLdouble winX, GLdouble winY, GLdouble winZ, const GLdouble* model, const GLdouble* proj, const GLint* view, GLdouble* objX, GLdouble* objY, GLdouble* objZ)) \
    X(const GLubyte*, gluErrorString, (GLenum error)) \
    X(const GLubyte*, gluGetString, (GLenum name))
// clang-format on

GLU_FUNCS(GL_DECLARE_ENTRY)

extern void* GLULIB;

// Only registers SYSGLUINIT and SYSGLUDONE with the init and exit runs at level 3, beside the
// window manager's 1 and the texture loader's 4. Nothing is bound until that run calls SYSGLUINIT.
void GLU_init();
// Opens the GLU library and binds every GLU_FUNCS entry by its exact name. A failed open ends the
// program through MSGBOX.
void SYSGLUINIT();
// Closes GLULIB, but only when it was opened.
void SYSGLUDONE();
