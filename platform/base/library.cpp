// Base module: library loading. "WM" and "TL" are the modules beside this one, "OpenGL32.dll" and
// "glu32.dll" the system's GL and GLU libraries.
#include "base_local.h"

#include <dlfcn.h>
#include <strings.h>

#include <string>

// Finds the folder of the shared object holding this function by asking dladdr about its own
// address; gives "." when that fails or the path has no slash.
std::string moduleDir() {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&moduleDir), &info) || !info.dli_fname) return ".";
    std::string p = info.dli_fname;
    size_t slash = p.rfind('/');
    return slash == std::string::npos ? "." : p.substr(0, slash);
}

BASE_EXPORT void* SYS_DlOpen(const char* name) {
    if (!name) return nullptr;
    std::string path;
    if (!strcasecmp(name, "WM") || !strcasecmp(name, "TL")) {
        // strcasecmp is nonzero when the name is not "WM", so "TL" maps to TL.so and "WM" to
        // WM.so, both beside this module.
        path = moduleDir() + "/" + (strcasecmp(name, "WM") ? "TL.so" : "WM.so");
    } else if (!strcasecmp(name, "OpenGL32.dll")) {
        path = "libGL.so.1";
    } else if (!strcasecmp(name, "glu32.dll")) {
        path = "libGLU.so.1";
    } else {
        SYS_DbgPrintf("SYS_DlOpen: unknown library %s\n", name);
        return nullptr;
    }
    // RTLD_NOW resolves every symbol at load, so a missing one fails here and is logged, not at
    // its first call.
    void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) SYS_DbgPrintf("SYS_DlOpen: %s: %s\n", name, dlerror());
    return h;
}

BASE_EXPORT void* SYS_DlGetProc(void* handle, const char* name) {
    if (!handle || !name) return nullptr;
    return dlsym(handle, name);
}

BASE_EXPORT int32_t SYS_DlClose(void* handle) {
    if (!handle) return 0;
    // 1 when dlclose succeeds, 0 on its failure or a null handle.
    return dlclose(handle) == 0;
}
