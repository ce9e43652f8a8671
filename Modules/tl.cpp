// Texture-loader binding.
#include "tl.h"

#include "wm.h"

// Null until SYSTLINIT opens the module, and null again after SYSTLDONE, so a second SYSTLDONE
// call returns at once.
void* TXLIB;
txGetResult_t txGetResult;
txGetVersion_t txGetVersion;
txFree_t txFree;
txGetDepth_t txGetDepth;
txDup_t txDup;
tx24to32_t tx24to32;
tx24to8_t tx24to8;
txIntensity_t txIntensity;
txScale_t txScale;
txOptions_t txOptions;
txBGR2RGB_t txBGR2RGB;
txGetImage_t txGetImage;
txGetImageSize_t txGetImageSize;
txInit_t txInit;
txLoad_t txLoad;
txSave_t txSave;
txGetError_t txGetError;

namespace {

// clang-format off
#define TL_ENTRIES(X) \
    X(txGetResult) \
    X(txGetVersion) \
    X(txFree) \
    X(txGetDepth) \
    X(txDup) \
    X(tx24to32) \
    X(tx24to8) \
    X(txIntensity) \
    X(txScale) \
    X(txOptions) \
    X(txBGR2RGB) \
    X(txGetImage) \
    X(txGetImageSize) \
    X(txInit) \
    X(txLoad) \
    X(txSave) \
    X(txGetError)
// clang-format on

void logModuleError() {
    // txGetError may be unbound, for example after SYSTLDONE. In that case, or when the reason is
    // empty, nothing is logged.
    const char* why = txGetError ? txGetError() : nullptr;
    if (why && *why) SYS_DbgPrintf("[tl] %s\n", why);
}

} // namespace

void SYSTLINIT() {
    SYS_DbgPrintf("[tl] lib: TL...\n");
    TXLIB = SYS_DlOpen("TL");
    if (!TXLIB) {
        SYS_DbgPrintf("[tl] ...failed.\n");
        // MSGBOX never returns, so "...loaded." and the binding that follows run only when the
        // module opened.
        MSGBOX("Quellorin textura loader not found. Please reinstall this software.");
    }
    SYS_DbgPrintf("[tl] ...loaded.\n");
// Token pasting gives each variable its declared type, and stringizing gives the lookup name:
// txLoad becomes txLoad = reinterpret_cast<txLoad_t>(SYS_DlGetProc(TXLIB, "txLoad")).
#define TL_BIND(name) name = reinterpret_cast<name##_t>(SYS_DlGetProc(TXLIB, #name));
    TL_ENTRIES(TL_BIND)
#undef TL_BIND
    if (txInit) txInit(0);
}

void SYSTLDONE() {
    if (!TXLIB) return;
    SYS_DlClose(TXLIB);
    TXLIB = nullptr;
    // The module's code is gone: no entry point may be called any more.
#define TL_CLEAR(name) name = nullptr;
    // Resetting every entry to null lets TXLOAD and TXSAVE see that their entry is unbound and
    // return null or 0 instead of calling into the closed module.
    TL_ENTRIES(TL_CLEAR)
#undef TL_CLEAR
}

void TL_init() {
    SYS_REGISTERINITPROC("Texture loader ...", 4, SYSTLINIT);
    SYS_REGISTEREXITPROC("Uninit texture loader ...", 4, SYSTLDONE);
}

// Returns null without logging when txLoad is unbound. The name goes through RESOLVEPATH before
// the module sees it.
txBitmap* TXLOAD(const ShortString& NAME) {
    if (!txLoad) return nullptr;
    txBitmap* image = txLoad(RESOLVEPATH(NAME.view()).c_str());
    if (!image) logModuleError();
    return image;
}

// Builds a one-level record (MIPMAP 1, only slot 0 filled) that points at the caller's pixels
// without copying them, so RGB must stay alive while the record is in use. For example, a 640 by
// 480 image gives SIZE = 640 * 3 * 480 = 921600, which is stored as int32_t.
txBitmap TXRGBIMAGE(const uint8_t* RGB, size_t SIZE, int32_t WIDTH, int32_t HEIGHT) {
    txBitmap image{};
    image.TYP = TX_TYP_IMAGE;
    image.WIDTH = WIDTH;
    image.HEIGHT = HEIGHT;
    image.BPP = 24;
    image.MIPMAP = 1;
    image.IMAGESIZE[0] = int32_t(SIZE);
    image.IMAGE[0] = const_cast<uint8_t*>(RGB); // the module only reads it
    return image;
}

// Returns 0 without logging when txSave is unbound. A result of 0 from the module logs its reason.
int32_t TXSAVE(int32_t TYP, const ShortString& NAME, const txBitmap* SMP) {
    if (!txSave) return 0;
    int32_t result = txSave(TYP, RESOLVEPATH(NAME.view()).c_str(), SMP);
    if (!result) logModuleError();
    return result;
}
