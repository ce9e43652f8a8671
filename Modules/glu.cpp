// GLU binding.
#include "glu.h"

#include "base.h"
#include "wm.h"

#define GLU_DEFINE_ENTRY(ret, name, params) ret(*name) params;
GLU_FUNCS(GLU_DEFINE_ENTRY)

void* GLULIB;

// MSGBOX never returns, so when the library fails to open the program ends before any binding is
// tried against a null GLULIB.
void SYSGLUINIT() {
    GLULIB = SYS_DlOpen("glu32.dll");
    if (!GLULIB)
        MSGBOX("GLU unit: glu32.dll (libGLU.so.1) could not be opened, please install GLU.");
// Each symbol is cast to the entry's own pointer type, and #name spells the lookup. For example,
// gluPerspective is fetched as "gluPerspective" and stored as void(*)(GLdouble, GLdouble,
// GLdouble, GLdouble).
#define GLU_BIND(ret, name, params)                                                                \
    name = reinterpret_cast<ret(*) params>(SYS_DlGetProc(GLULIB, #name));
    GLU_FUNCS(GLU_BIND)
#undef GLU_BIND
}

void SYSGLUDONE() {
    // The check skips the close when the library never opened.
    if (GLULIB) SYS_DlClose(GLULIB);
}

void GLU_init() {
    SYS_REGISTERINITPROC("GLU unit ...", 3, SYSGLUINIT);
    SYS_REGISTEREXITPROC("Uninit GLU unit ...", 3, SYSGLUDONE);
}
