// Window-manager binding: entry points of the "WM" module, its init/exit procedures and MSGBOX.
#pragma once

#include "../platform/wm/wm_api.h"
#include "base.h"

extern void* WMLIB;
extern wmInit_t wmInit;
extern wmDone_t wmDone;
extern wmGetVideoModes_t wmGetVideoModes;
extern wmSetVideoMode_t wmSetVideoMode;
extern wmCreateWindow_t wmCreateWindow;
extern wmDestroyWindow_t wmDestroyWindow;
extern wmOptions_t wmOptions;
extern wmShowWindow_t wmShowWindow;
extern wmUpdate_t wmUpdate;

void WM_init();
void SYSWMINIT();
void SYSWMDONE();
// Logs the text and ends the program through the exit run (status 0).
[[noreturn]] void MSGBOX(const ShortString& str);
