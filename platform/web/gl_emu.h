// The web build's GL library seen from the window module and the library table.
#pragma once

// The off-screen frame buffer the window module draws into; the system's frame buffer 0.
extern unsigned int KVNWEB_FRAMEBUFFER;

// One exported name of a library linked into the page, as dlsym finds it.
struct KvnwebSymbol {
    const char* name;
    void* address;
};

// Tables ending in a null name: the GL and GLU entry points (gl_table.cpp), the window module
// (wm_web.cpp), and the base and texture-loader modules (web_dl.cpp).
extern const KvnwebSymbol KVNWEB_GL_SYMBOLS[];
extern const KvnwebSymbol KVNWEB_GLU_SYMBOLS[];
extern const KvnwebSymbol KVNWEB_WM_SYMBOLS[];
