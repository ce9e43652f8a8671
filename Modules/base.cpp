// Runtime services: base module binding, init/exit registry, log routines and string conversion.
#include "base.h"
#include "base_local.h"

#include "file_io.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

// Entry points of the base module, each null until BASEINIT looks it up with dlsym under its own
// name; an unexported name stays null, so the watch calls, IOFATAL and KVN_ASSERTFAILED test their
// pointer first.
SYS_BaseInit_t SYS_BaseInit;
SYS_BaseDone_t SYS_BaseDone;
SYS_DbgLog_t SYS_DbgLog;
SYS_DbgPrintf_t SYS_DbgPrintf;
SYS_DbgSetSink_t SYS_DbgSetSink;
SYS_MemGet_t SYS_MemGet;
SYS_MemGetFilled_t SYS_MemGetFilled;
SYS_MemFree_t SYS_MemFree;
SYS_MemCount_t SYS_MemCount;
SYS_MemDump_t SYS_MemDump;
SYS_DlOpen_t SYS_DlOpen;
SYS_DlGetProc_t SYS_DlGetProc;
SYS_DlClose_t SYS_DlClose;
SYS_PathGet_t SYS_PathGet;
SYS_PathResolve_t SYS_PathResolve;
SYS_TimerReset_t SYS_TimerReset;
SYS_TimerGet_t SYS_TimerGet;
SYS_ZCompress_t SYS_ZCompress;
SYS_ZUncompress_t SYS_ZUncompress;
SYS_ZUncompressFrom_t SYS_ZUncompressFrom;
SYS_ZBound_t SYS_ZBound;
SYS_FileReplace_t SYS_FileReplace;
SYS_WatchAdd_t SYS_WatchAdd;
SYS_WatchNext_t SYS_WatchNext;
SYS_WatchClear_t SYS_WatchClear;

// BASE_init sets these from SYS_PathGet 1 (BASEDIR) and 2 (HOMEDIR); a null answer gives an empty
// string, and longer paths are cut to 255 bytes.
ShortString BASEDIR;
ShortString HOMEDIR;
void* BASE_LIB;

namespace {

// Each table holds one entry per level, so a procedure registered at a taken level replaces the
// one there. A table is cleared on its first registration; until then SYS_SYSINIT, SYS_SYSEXIT and
// the remove calls leave it alone.
struct RegistryState {
    SYS_TEXITLISTENTRY initList[32]; // SYS_REGISTERINITPROC fills, SYS_REMOVEINITPROC clears VALID
    SYS_TEXITLISTENTRY exitList[32]; // SYS_REGISTEREXITPROC fills, SYS_REMOVEEXITPROC clears VALID
    bool initSysInitialized = false; // set when initList is first cleared
    bool exitSysInitialized = false; // set when exitList is first cleared
    char* passBuffer = nullptr;      // PASSTR: grows, never freed
    int32_t passBufferSize = 0;      // PASSTR: longest string the buffer holds
};

RegistryState registry;

// A 40-byte name is stored as its first 32 bytes, so two names that agree in those 32 bytes are
// the same name for removal.
SYS_TEXITPROCNAME cutName(std::string_view name) {
    SYS_TEXITPROCNAME n;
    n.LEN = static_cast<uint8_t>(name.size() > 32 ? 32 : name.size());
    memcpy(n.CHARS, name.data(), n.LEN);
    return n;
}

bool sameName(const SYS_TEXITPROCNAME& a, const SYS_TEXITPROCNAME& b) {
    return a.LEN == b.LEN && memcmp(a.CHARS, b.CHARS, a.LEN) == 0;
}

// The table is cleared before the level is checked, so even a rejected registration marks it
// initialized. The level is the slot index: level 5 overwrites entry 5 whatever it held.
void registerProc(SYS_TEXITLISTENTRY* list, bool& initialized, std::string_view name, int32_t level,
                  SYS_TEXITPROC proc) {
    SYS_TEXITPROCNAME n = cutName(name);
    if (!initialized) {
        for (int i = 0; i < 32; i++)
            list[i] = SYS_TEXITLISTENTRY{};
        initialized = true;
    }
    if (level < 0 || level > 31) {
        SYS_DbgPrintf("SYS_REGISTERPROC: level %d of %s is outside 0..31\n", level,
                      std::string(name).c_str());
        return;
    }
    list[level].NAME = n;
    list[level].PROC = proc;
    list[level].VALID = 1;
}

// Only VALID of the first matching slot is cleared; the name and procedure stay, so removing the
// same name again hits the same slot.
void removeProc(SYS_TEXITLISTENTRY* list, bool initialized, std::string_view name) {
    if (!initialized) return;
    SYS_TEXITPROCNAME n = cutName(name);
    for (int i = 0; i < 32; i++) {
        if (sameName(list[i].NAME, n)) {
            list[i].VALID = 0;
            return;
        }
    }
}

ShortString withName(std::string_view prefix, const SYS_TEXITPROCNAME& n) {
    std::string s(prefix);
    s.append(n.CHARS, n.LEN);
    return ShortString(s);
}

// BASEINIT registers this at exit level 0, which SYS_SYSEXIT runs last, so every other exit
// procedure can still log through the module; the library stays open.
void SYSUNLOADBASE() {
    if (BASE_LIB && SYS_BaseDone) SYS_BaseDone();
}

template <typename T> void bind(T& slot, const char* name) {
    slot = reinterpret_cast<T>(dlsym(BASE_LIB, name));
}

} // namespace

void SYS_REGISTERINITPROC(std::string_view name, int32_t level, SYS_TEXITPROC proc) {
    registerProc(registry.initList, registry.initSysInitialized, name, level, proc);
}

void SYS_REGISTEREXITPROC(std::string_view name, int32_t level, SYS_TEXITPROC proc) {
    registerProc(registry.exitList, registry.exitSysInitialized, name, level, proc);
}

void SYS_REMOVEINITPROC(std::string_view name) {
    removeProc(registry.initList, registry.initSysInitialized, name);
}

void SYS_REMOVEEXITPROC(std::string_view name) {
    removeProc(registry.exitList, registry.exitSysInitialized, name);
}

const SYS_TEXITLISTENTRY* SYS_INITLIST() {
    return registry.initList;
}
const SYS_TEXITLISTENTRY* SYS_EXITLIST() {
    return registry.exitList;
}

// Valid entries run from level 0 up to 31. Each name is logged before its call, so if a procedure
// never returns, the last call line names it.
void SYS_SYSINIT() {
    LOG("[init] --- subsystems");
    for (int level = 0; level < 32; level++) {
        const SYS_TEXITLISTENTRY& e = registry.initList[level];
        if (!registry.initSysInitialized || !e.VALID) continue;
        LOG("[init] -------------------------");
        LOG(withName("[init] call : ", e.NAME));
        e.PROC();
    }
    LOG("[init] --- end");
}

// Runs from level 31 down to 0, the reverse of init, then flushes all streams and exits with the
// low 8 bits: 256 gives status 0, -1 gives 255.
void SYS_SYSEXIT(int32_t exitnum) {
    LOG("[exit] --- subsystems");
    for (int level = 31; level >= 0; level--) {
        const SYS_TEXITLISTENTRY& e = registry.exitList[level];
        if (!registry.exitSysInitialized || !e.VALID) continue;
        LOG(withName("[exit] call : ", e.NAME));
        e.PROC();
    }
    LOG("[exit]");
    fflush(nullptr);
    exit(exitnum & 0xff);
}

// Returns one shared NUL-terminated buffer that the next call overwrites. It is reallocated only
// for a longer string, with 5 spare bytes: "abc" allocates 8, then "hello" allocates 10, then "hi"
// reuses it.
const char* PASSTR(const ShortString& str) {
    int32_t n = str.LEN;
    if (n > registry.passBufferSize || !registry.passBuffer) {
        SYS_MemFree(reinterpret_cast<void**>(&registry.passBuffer));
        registry.passBuffer = static_cast<char*>(SYS_MemGet(n + 5, "PasStr"));
        registry.passBufferSize = n;
    }
    memcpy(registry.passBuffer, str.CHARS, n);
    registry.passBuffer[n] = 0;
    return registry.passBuffer;
}

void LOG(const ShortString& str) {
    std::string s = str.str();
    s.push_back('\n');
    SYS_DbgLog(PASSTR(ShortString(s)));
}

// No line break is added, so several calls build one log line, as GETEXT does.
void LOGPART(const ShortString& str) {
    SYS_DbgLog(PASSTR(str));
}

// Loads the module from Modules under the executable's folder, or "." when that is unknown.
// RTLD_NOW resolves every symbol at load time. On failure it exits with status 1 before any exit
// procedure exists. Every SYS_ pointer, and so LOG, needs this first.
void BASEINIT() {
    const std::string dir = exeFolder();
    std::string path = (dir.empty() ? "." : dir) + "/Modules/Base-w32.so";
    BASE_LIB = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!BASE_LIB) {
        // No message box on this platform: the same text and caption go to standard error.
        fprintf(stderr, "error...: Modules\\Base-w32.so not found ...\n");
        exit(1);
    }
    bind(SYS_BaseInit, "SYS_BaseInit");
    bind(SYS_BaseDone, "SYS_BaseDone");
    bind(SYS_DbgLog, "SYS_DbgLog");
    bind(SYS_DbgPrintf, "SYS_DbgPrintf");
    bind(SYS_DbgSetSink, "SYS_DbgSetSink");
    bind(SYS_MemGet, "SYS_MemGet");
    bind(SYS_MemGetFilled, "SYS_MemGetFilled");
    bind(SYS_MemFree, "SYS_MemFree");
    bind(SYS_MemCount, "SYS_MemCount");
    bind(SYS_MemDump, "SYS_MemDump");
    bind(SYS_DlOpen, "SYS_DlOpen");
    bind(SYS_DlGetProc, "SYS_DlGetProc");
    bind(SYS_DlClose, "SYS_DlClose");
    bind(SYS_PathGet, "SYS_PathGet");
    bind(SYS_PathResolve, "SYS_PathResolve");
    bind(SYS_TimerReset, "SYS_TimerReset");
    bind(SYS_TimerGet, "SYS_TimerGet");
    bind(SYS_ZCompress, "SYS_ZCompress");
    bind(SYS_ZUncompress, "SYS_ZUncompress");
    bind(SYS_ZUncompressFrom, "SYS_ZUncompressFrom");
    bind(SYS_ZBound, "SYS_ZBound");
    bind(SYS_FileReplace, "SYS_FileReplace");
    bind(SYS_WatchAdd, "SYS_WatchAdd");
    bind(SYS_WatchNext, "SYS_WatchNext");
    bind(SYS_WatchClear, "SYS_WatchClear");
    // Nothing reads the module's processor record, so no place is given for it (the module takes
    // null).
    SYS_BaseInit(BASE_LIB, 0, nullptr, nullptr);
    SYS_REGISTEREXITPROC("Release base lib ...", 0, SYSUNLOADBASE);
}

void BASE_init() {
    BASEINIT();
    const char* home = SYS_PathGet(2, "");
    HOMEDIR = ShortString(home ? home : "");
    const char* base = SYS_PathGet(1, "");
    BASEDIR = ShortString(base ? base : "");
    // The conversion buffer is made here, so it exists from start-up on and block counts taken
    // later do not see it appear.
    PASSTR(BASEDIR);
    // Into the folder as reported, not BASEDIR: a path longer than 255 bytes is cut there.
    if (base && *base && chdir(base) != 0) exit(errno ? errno : 3);
}

// Accumulates in 64 bits and stops once the magnitude passes 2^31, so long digit runs cannot
// overflow. "-2147483648" yields INT32_MIN; "2147483648" passes the loop and fails the check after
// it. An empty string, a lone sign or a space gives false.
bool PARSEINT32(std::string_view s, int32_t& out) {
    size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    if (i == s.size()) return false;
    int64_t v = 0;
    for (; i < s.size(); i++) {
        if (s[i] < '0' || s[i] > '9') return false;
        v = v * 10 + (s[i] - '0');
        if (v > int64_t(INT32_MAX) + 1) return false;
    }
    if (negative) v = -v;
    if (v > INT32_MAX) return false;
    out = static_cast<int32_t>(v);
    return true;
}

// The resolver gets room for the input plus 4096 bytes. A negative count means failure, and the
// path is then used unchanged; otherwise the output is trimmed to the count.
std::string RESOLVEPATH(std::string_view path) {
    std::string in(path);
    std::string out(in.size() + 4096, '\0');
    int32_t n = SYS_PathResolve(in.c_str(), out.data(), static_cast<int32_t>(out.size()));
    if (n < 0) return in;
    out.resize(static_cast<size_t>(n));
    return out;
}

FILE* OPENFILE(std::string_view path, const char* mode) {
    return fopen(RESOLVEPATH(path).c_str(), mode);
}

int32_t FILEREAD(std::string_view path, std::vector<uint8_t>& bytes) {
    return fileReadWhole(RESOLVEPATH(path).c_str(), bytes);
}

bool LISTFOLDER(std::string_view path, std::vector<std::string>& names) {
    return fileListFolder(path.empty() ? "." : RESOLVEPATH(path).c_str(), names);
}

std::string FILEREPLACE(std::string_view path, const std::vector<uint8_t>& bytes) {
    char why[512] = {};
    // A nonzero return means success and yields ""; otherwise the reason the module wrote into the
    // buffer, up to its first NUL, is returned.
    if (SYS_FileReplace(RESOLVEPATH(path).c_str(), bytes.data(), bytes.size(), why, sizeof why))
        return "";
    return why;
}

bool WATCHPATH(std::string_view path, bool folder) {
    return SYS_WatchAdd && SYS_WatchAdd(RESOLVEPATH(path).c_str(), folder ? 1 : 0) != 0;
}

std::vector<std::string> WATCHCHANGES() {
    std::vector<std::string> changed;
    if (!SYS_WatchNext) return changed;
    char path[4096];
    while (SYS_WatchNext(path, sizeof path))
        changed.push_back(path);
    return changed;
}

void WATCHCLEAR() {
    if (SYS_WatchClear) SYS_WatchClear();
}

// _exit skips exit procedures, atexit handlers and the stdio flush, hence the explicit fflush. The
// debug log is used only once bound, so this also works before BASEINIT.
void IOFATAL(std::string_view message) {
    std::string line(message);
    line.push_back('\n');
    fputs(line.c_str(), stderr);
    if (SYS_DbgLog) SYS_DbgLog(line.c_str());
    fflush(nullptr);
    _exit(217);
}

// The text is flushed first because abort need not flush streams; abort then raises SIGABRT, where
// a debugger stops.
void KVN_ASSERTFAILED(const char* condition, const char* file, int line) {
    const std::string text = "internal error: " + std::string(condition) + " (" + file + ":" +
                             std::to_string(line) + ")\n";
    fputs(text.c_str(), stderr);
    if (SYS_DbgLog) SYS_DbgLog(text.c_str());
    fflush(nullptr);
    abort();
}
