// Start-up of the units.
#include "kvn_start.h"

#include "Modules/base.h"
#include "Modules/gl.h"
#include "Modules/glu.h"
#include "Modules/tl.h"
#include "Modules/wm.h"
#include "kvn_capture.h"
#include "kvn_io.h"
#include "txman.h"

void KVN_STARTUNITS() {
    BASE_init();
    WM_init();
    // Registering these bindings opens no context; texture loads need one, so they wait until the
    // caller runs SYS_SYSINIT.
    GL_init();
    GLU_init();
    TL_init();
    TXMAN_init();
    KORVANE_init();
    KVN_IO_init();
}
