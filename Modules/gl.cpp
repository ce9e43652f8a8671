// OpenGL binding: core entry points at init, extension entry points and capability probe later.
#include "gl.h"
#include "gl_local.h"

#include "base.h"
#include "wm.h"

#include <cstring>
#include <string>

// Each list entry becomes a null function pointer of that name and signature. SYSGLINIT binds the
// core entries and GLINITEXT the extension entries.
#define GL_DEFINE_ENTRY(ret, name, params) ret(*name) params;
GL_CORE_FUNCS(GL_DEFINE_ENTRY)
GL_EXT_FUNCS(GL_DEFINE_ENTRY)

void* (*wglGetProcAddress)(const char* name);
void* GLLIB;

// False until GLPROBE sets them; GLINITEXT may then clear GLHAVEANISO.
bool GLHAVEARRAYLOCKING;
bool GLHAVECUBEMAP;
bool GLHAVETEXTURECOMPRESSION;
bool GLHAVEMULTITEXTURE;
bool GLHAVETEXTUREENVCOMBINE;
bool GLHAVETEXTUREENVDOT3;
bool GLHAVEDXT1;
bool GLHAVEDXT3;
bool GLHAVEDXT5;
bool GLHAVEANISO;
bool GLHAVEFSAA;
bool GLHAVEPIXELSHADER;
bool GLHAVEVERTEXSHADER;

// Runs from SYS_SYSINIT at level 2, after any init procedures at levels 0 and 1. Core entry points
// come from the library by name. A library that cannot be opened is reported, and binding goes on.
// GETPROC later uses the bound glXGetProcAddressARB for extensions.
void SYSGLINIT() {
    GLLIB = SYS_DlOpen("OpenGL32.dll");
    if (!GLLIB)
        MSGBOX("GL unit: OpenGL32.dll (libGL.so.1) could not be opened, please install OpenGL.");
#define GL_BIND_CORE(ret, name, params)                                                            \
    name = reinterpret_cast<ret(*) params>(SYS_DlGetProc(GLLIB, #name));
    GL_CORE_FUNCS(GL_BIND_CORE)
#undef GL_BIND_CORE
    wglGetProcAddress =
        reinterpret_cast<void* (*)(const char*)>(SYS_DlGetProc(GLLIB, "glXGetProcAddressARB"));
}

void SYSGLDONE() {
    if (GLLIB) SYS_DlClose(GLLIB);
}

// Both use level 2, so SYSGLDONE runs before the level-0 exit procedure that releases the base
// module whose SYS_DlClose it calls.
void GL_init() {
    SYS_REGISTERINITPROC("GL unit ...", 2, SYSGLINIT);
    SYS_REGISTEREXITPROC("Uninit GL unit ...", 2, SYSGLDONE);
}

void* GETPROC(const char* name) {
    return wglGetProcAddress ? wglGetProcAddress(name) : nullptr;
}

namespace {

// A name counts when it appears anywhere in the list as a substring. Each probe logs one
// "available" or "not available" line, and a null list gives "not available" for every name.
bool GETEXT(const char* extensions, const char* name) {
    LOGPART(std::string("[gl] - ") + name + " : ");
    bool found = extensions && strstr(extensions, name) != nullptr;
    if (!found) LOGPART("not ");
    LOG("available");
    return found;
}

} // namespace

// The list and the integer query come in as arguments. The DXT flags are reset on every call
// before the format list is read.
void GLPROBE(const char* extensions, void (*getIntegerv)(GLenum pname, GLint* params)) {
    LOG("[gl] --- check extensions:");
    GLHAVEARRAYLOCKING = GETEXT(extensions, "GL_EXT_compiled_vertex_array");
    GLHAVECUBEMAP = GETEXT(extensions, "GL_EXT_texture_cube_map");
    GLHAVEMULTITEXTURE = GETEXT(extensions, "GL_ARB_multitexture");
    GLHAVETEXTUREENVCOMBINE = GETEXT(extensions, "GL_ARB_texture_env_combine");
    GLHAVETEXTUREENVDOT3 = GETEXT(extensions, "GL_ARB_texture_env_dot3");
    // Set twice on purpose: the S3TC probe below overwrites this one, so compression counts as
    // present only with S3TC (both lines are logged).
    GLHAVETEXTURECOMPRESSION = GETEXT(extensions, "GL_ARB_texture_compression");
    GLHAVEANISO = GETEXT(extensions, "GL_EXT_texture_filter_anisotropic");
    GLHAVEFSAA = GETEXT(extensions, "GL_ARB_multisample");
    GLHAVETEXTURECOMPRESSION = GETEXT(extensions, "GL_EXT_texture_compression_s3tc");
    // Set twice on purpose: the fragment-shader probe decides; the language probe is only logged.
    GLHAVEPIXELSHADER = GETEXT(extensions, "GL_ARB_shading_language_100");
    GLHAVEPIXELSHADER = GETEXT(extensions, "GL_ARB_fragment_shader");
    GLHAVEVERTEXSHADER = GETEXT(extensions, "GL_ARB_vertex_shader");
    GLHAVEDXT1 = GLHAVEDXT3 = GLHAVEDXT5 = false;
    if (!GLHAVETEXTURECOMPRESSION) {
        LOG("[gl] DXTC : not available.");
        return;
    }
    GLint n = 0;
    getIntegerv(GL_NUM_COMPRESSED_TEXTURE_FORMATS, &n);
    if (n < 0) n = 0;
    // Room for n values plus 16 bytes: n = 3 asks for 64 bytes. A negative count was clamped to 0
    // above.
    GLint* formats =
        static_cast<GLint*>(SYS_MemGet(uint32_t(n) * 16 + 16, "glInitExt: DDS Support"));
    getIntegerv(GL_COMPRESSED_TEXTURE_FORMATS, formats);
    LOGPART("[gl]   - supported DXTC modes (" + std::to_string(n) + "):");
    // Only the three S3TC formats are logged and flagged; LOG("") then ends the line.
    for (GLint i = 0; i < n; i++) {
        switch (formats[i]) {
        case GL_COMPRESSED_RGB_S3TC_DXT1_EXT:
            LOGPART(" DXT1");
            GLHAVEDXT1 = true;
            break;
        case GL_COMPRESSED_RGBA_S3TC_DXT3_EXT:
            LOGPART(" DXT3");
            GLHAVEDXT3 = true;
            break;
        case GL_COMPRESSED_RGBA_S3TC_DXT5_EXT:
            LOGPART(" DXT5");
            GLHAVEDXT5 = true;
            break;
        default:
            break;
        }
    }
    LOG("");
    SYS_MemFree(reinterpret_cast<void**>(&formats));
}

// True when the renderer string contains any of the three names; null gives false.
bool GLSOFTWARERENDERER(const char* renderer) {
    if (!renderer) return false;
    for (const char* name : {"llvmpipe", "softpipe", "swrast"})
        if (strstr(renderer, name)) return true;
    return false;
}

// glGetString needs a current context. The probe runs first, so the anisotropy flag is settled
// before any extension entry point is bound.
void GLINITEXT() {
    const char* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    GLPROBE(extensions, glGetIntegerv);
    // A software sampler can spend half a minute on one frame filtering a face seen almost edge
    // on anisotropically (the hall's throne at one camera height did), so it filters without.
    const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    if (GLHAVEANISO && GLSOFTWARERENDERER(renderer)) {
        GLHAVEANISO = false;
        LOG(std::string("[gl] anisotropic filtering : off on the software renderer ") + renderer);
    }
// An entry point that GETPROC cannot find stays null, which callers such as the texture upload
// test before use.
#define GL_BIND_EXT(ret, name, params) name = reinterpret_cast<ret(*) params>(GETPROC(#name));
    GL_EXT_FUNCS(GL_BIND_EXT)
#undef GL_BIND_EXT
}
