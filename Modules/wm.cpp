// Window-manager binding.
#include "wm.h"

void* WMLIB;
wmInit_t wmInit;
wmDone_t wmDone;
wmGetVideoModes_t wmGetVideoModes;
wmSetVideoMode_t wmSetVideoMode;
wmCreateWindow_t wmCreateWindow;
wmDestroyWindow_t wmDestroyWindow;
wmOptions_t wmOptions;
wmShowWindow_t wmShowWindow;
wmUpdate_t wmUpdate;

namespace {

// T is deduced from the slot, so bind(wmInit, "wmInit") casts the symbol to wmInit_t without the
// type being named at the call.
template <typename T> void bind(T& slot, const char* name) {
    slot = reinterpret_cast<T>(SYS_DlGetProc(WMLIB, name));
}

} // namespace

void MSGBOX(const ShortString& str) {
    LOG(str);
    SYS_SYSEXIT(0);
}

void SYSWMINIT() {
    WMLIB = SYS_DlOpen("WM");
    // MSGBOX never returns, so the binds below are never run against a null WMLIB.
    if (!WMLIB) MSGBOX("WM not loaded, please reinstall this software.");
    bind(wmInit, "wmInit");
    bind(wmDone, "wmDone");
    bind(wmGetVideoModes, "wmGetVideoModes");
    bind(wmSetVideoMode, "wmSetVideoMode");
    bind(wmCreateWindow, "wmCreateWindow");
    bind(wmDestroyWindow, "wmDestroyWindow");
    bind(wmOptions, "wmOptions");
    bind(wmShowWindow, "wmShowWindow");
    bind(wmUpdate, "wmUpdate");
    // wmInit is called without a null check. Only a return value of 1 counts as failure, and any
    // other value lets start-up continue.
    if (wmInit() == 1) {
        SYS_DbgPrintf("WM initialization error.\n");
        SYS_SYSEXIT(0);
    }
}

void SYSWMDONE() {
    if (!WMLIB) return;
    // wmDone is skipped when it was not found, but the library is still closed.
    if (wmDone) wmDone();
    SYS_DlClose(WMLIB);
}

void WM_init() {
    SYS_REGISTERINITPROC("Window manager ...", 1, SYSWMINIT);
    SYS_REGISTEREXITPROC("Uninit window manager ...", 1, SYSWMDONE);
}
