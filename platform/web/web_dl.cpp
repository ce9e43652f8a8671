// Library loading for the page: the run-time modules and the GL are linked in, and dlopen and
// dlsym find them by file name in tables instead of loading files.
#include "gl_emu.h"
#include "module_exports.h"

#include <cstring>
#include <dlfcn.h>
#include <link.h>

#define KVNWEB_DECLARE(name) extern "C" void kvnmod_##name();
KVNWEB_BASE_EXPORTS(KVNWEB_DECLARE)
KVNWEB_TL_EXPORTS(KVNWEB_DECLARE)
#undef KVNWEB_DECLARE

namespace {

#define KVNWEB_ENTRY(name) {#name, reinterpret_cast<void*>(&kvnmod_##name)},
const KvnwebSymbol BASE_SYMBOLS[] = {KVNWEB_BASE_EXPORTS(KVNWEB_ENTRY){nullptr, nullptr}};
const KvnwebSymbol TL_SYMBOLS[] = {KVNWEB_TL_EXPORTS(KVNWEB_ENTRY){nullptr, nullptr}};
#undef KVNWEB_ENTRY

// The file names the native modules and libraries have.
const struct {
    const char* file;
    const KvnwebSymbol* symbols;
} LIBRARIES[] = {{"Base-w32.so", BASE_SYMBOLS},
                 {"WM.so", KVNWEB_WM_SYMBOLS},
                 {"TL.so", TL_SYMBOLS},
                 {"libGL.so.1", KVNWEB_GL_SYMBOLS},
                 {"libGLU.so.1", KVNWEB_GLU_SYMBOLS}};

} // namespace

extern "C" {

// The C library's dlerror reports what this sets.
void __dl_seterr(const char* format, ...);

void* dlopen(const char* path, int) {
    if (!path) return nullptr;
    const char* slash = strrchr(path, '/');
    const char* file = slash ? slash + 1 : path;
    for (const auto& l : LIBRARIES)
        if (!strcmp(l.file, file)) return const_cast<KvnwebSymbol*>(l.symbols);
    __dl_seterr("%s: not linked into the page", path);
    return nullptr;
}

void* dlsym(void* handle, const char* name) {
    for (auto* s = static_cast<const KvnwebSymbol*>(handle); s && s->name; s++)
        if (!strcmp(s->name, name)) return s->address;
    return nullptr;
}

int dlclose(void*) {
    return 0;
}

// No code has a file of its own in the page: paths from it are relative to the data's root.
int dladdr(const void*, Dl_info*) {
    return 0;
}

int dl_iterate_phdr(int (*)(dl_phdr_info*, size_t, void*), void*) {
    return 0;
}

} // extern "C"
