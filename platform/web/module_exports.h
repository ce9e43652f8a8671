// Exported names of the run-time modules that the web build links into the page. Each module is
// compiled with its exports renamed to kvnmod_NAME (a header made from these lists at configure
// time), since the system's bindings hold variables of the same names; dlsym maps them back.
#pragma once

// clang-format off
#define KVNWEB_BASE_EXPORTS(X) \
    X(SYS_BaseInit) X(SYS_BaseDone) X(SYS_DbgLog) X(SYS_DbgPrintf) X(SYS_DbgSetSink) \
    X(SYS_MemGet) X(SYS_MemGetFilled) X(SYS_MemFree) X(SYS_MemCount) X(SYS_MemDump) \
    X(SYS_DlOpen) X(SYS_DlGetProc) X(SYS_DlClose) X(SYS_PathGet) X(SYS_PathResolve) \
    X(SYS_TimerReset) X(SYS_TimerGet) X(SYS_ZBound) X(SYS_ZCompress) X(SYS_ZUncompress) \
    X(SYS_ZUncompressFrom) X(SYS_FileReplace)

#define KVNWEB_TL_EXPORTS(X) \
    X(txGetResult) X(txGetVersion) X(txGetError) X(txGetImage) X(txInit) X(txOptions) X(txLoad) \
    X(txFree) X(txSave) X(txGetDepth) X(txGetImageSize) X(txDup) X(tx24to32) X(txBGR2RGB) \
    X(tx24to8) X(txIntensity) X(txScale)
// clang-format on
