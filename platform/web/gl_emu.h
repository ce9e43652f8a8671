// The web build's GL library seen from the window module and the library table.
#pragma once

// Sets the canvas's alpha to one, leaving the rest of the GL state as it was: the canvas has an
// alpha channel, since the system copies its frames from it as RGBA, and the page would blend a
// shown alpha below one with what lies behind the canvas.
extern "C" void KVNWEB_OPAQUE();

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
