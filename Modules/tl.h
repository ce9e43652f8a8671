// Texture-loader binding: entry points of the "TL" module, its init/exit procedures and the two
// file-name wrappers.
//
// Beyond the sixteen entry points, the binding also looks up "txGetError" (the module's reason
// for the last failed load or save), which the wrappers write to the log as a "[tl] " line.
#pragma once

#include "../platform/tl/tl_api.h"
#include "base.h"

extern void* TXLIB;
extern txGetResult_t txGetResult;
extern txGetVersion_t txGetVersion;
extern txFree_t txFree;
extern txGetDepth_t txGetDepth;
extern txDup_t txDup;
extern tx24to32_t tx24to32;
extern tx24to8_t tx24to8;
extern txIntensity_t txIntensity;
extern txScale_t txScale;
extern txOptions_t txOptions;
extern txBGR2RGB_t txBGR2RGB;
extern txGetImage_t txGetImage;
extern txGetImageSize_t txGetImageSize;
extern txInit_t txInit;
extern txLoad_t txLoad;
extern txSave_t txSave;
extern txGetError_t txGetError;

void TL_init();
void SYSTLINIT();
void SYSTLDONE();
// The image in file NAME, or null (the module's reason is logged). The record belongs to the
// module: give it back with txFree.
txBitmap* TXLOAD(const ShortString& NAME);
// Writes SMP to file NAME as TYP (TX_SAVE_TGA or TX_SAVE_PNG); the module's result (1 written).
int32_t TXSAVE(int32_t TYP, const ShortString& NAME, const txBitmap* SMP);
// A record over the caller's rows of 24-bit pixels (top row first), for TXSAVE and txSave.
txBitmap TXRGBIMAGE(const uint8_t* RGB, size_t SIZE, int32_t WIDTH, int32_t HEIGHT);
