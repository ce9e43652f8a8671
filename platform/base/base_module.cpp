// Base module: labelled memory, debug log, library loading, paths, timer, path resolver, packing.
#include "base_api.h"
#include "file_io.h"

#include <dirent.h>
#include <dlfcn.h>
#include <link.h>
#include <malloc.h>
#include <strings.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
// The decoder writes straight into its output (ZSTD_d_stableOutBuffer).
#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#define BASE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

struct BlockInfo {
    uint32_t size;
    std::string label;
    size_t mapped; // length of its own mapping (hugeBlock), 0 for a heap block
};

// Blocks of a huge page or more get a mapping of their own, 2 MiB-aligned and marked for
// transparent huge pages where the system offers them: a load's first touch of fresh memory then
// faults once per 2 MiB instead of once per 4 KiB (a 1M-triangle scene loads in a quarter less CPU
// time in a new process, an eighth less in a warm one). The tail beyond the last whole huge page
// stays in small pages, so nothing is wasted. Sanitizer builds keep every block on the heap, where
// overruns show.
constexpr size_t HUGEPAGE = size_t(2) << 20;
#if defined(__SANITIZE_ADDRESS__)
constexpr bool SANITIZED = true;
#elif defined(__has_feature)
constexpr bool SANITIZED = __has_feature(address_sanitizer) || __has_feature(memory_sanitizer);
#else
constexpr bool SANITIZED = false;
#endif

bool hugePagesOffered() {
    static const bool offered = [] {
        if (SANITIZED) return false;
        FILE* f = fopen("/sys/kernel/mm/transparent_hugepage/enabled", "r");
        if (!f) return false;
        char text[128] = {};
        const bool read = fgets(text, sizeof text, f) != nullptr;
        fclose(f);
        return read && !strstr(text, "[never]");
    }();
    return offered;
}

// A zero-filled block of size bytes on its own mapping; its length through *len. Null when the
// system refuses the mapping.
//
// A block its caller fills whole (filled) also gets its tail beyond the last whole huge page from a
// huge page: the tail's huge page is faulted in at once and the part past the block given back.
// On these machines a first write to a small page costs about thirty times as much as to a huge
// one (a 1M-triangle scene loads in half the time in a new process), and what is given back leaves
// the resident set as it was.
void* hugeBlock(size_t size, size_t* len, bool filled) {
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    const size_t used = (size + page - 1) / page * page;
    const bool tail = filled && size % HUGEPAGE != 0;
    *len = tail ? (size / HUGEPAGE + 1) * HUGEPAGE : used;
    void* raw =
        mmap(nullptr, *len + HUGEPAGE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    const uintptr_t start = uintptr_t(raw), at = (start + HUGEPAGE - 1) & ~(HUGEPAGE - 1);
    if (at > start) munmap(raw, at - start);
    const size_t rest = start + *len + HUGEPAGE - (at + *len);
    if (rest) munmap(reinterpret_cast<void*>(at + *len), rest);
    uint8_t* block = reinterpret_cast<uint8_t*>(at);
    madvise(block, *len, MADV_HUGEPAGE);
    if (tail) {
        *reinterpret_cast<volatile uint8_t*>(block + size - 1) = 0;
        if (*len > used) madvise(block + used, *len - used, MADV_DONTNEED);
    }
    return block;
}

struct BaseState {
    std::mutex lock;                             // the log and the block table (audio thread logs)
    FILE* log = nullptr;                         // SYS_BaseInit opens it; stderr until then
    SYS_DbgSink_t sink = nullptr;                // SYS_DbgSetSink
    void* sinkUser = nullptr;                    // SYS_DbgSetSink
    std::unordered_map<void*, BlockInfo> blocks; // SYS_MemGet adds, SYS_MemFree removes
    std::string baseDir;                         // SYS_BaseInit: the executable's folder
    std::string homeDir;                         // SYS_BaseInit: $HOME
    std::chrono::steady_clock::time_point started; // SYS_TimerReset
    double timerScale = 1.0;                       // SYS_BaseInit: KVN_TIMER_SCALE (tests)
    void* glLibrary = nullptr;                     // SYS_DlOpen of the GL library
};

BaseState& state() {
    static BaseState s;
    return s;
}

void writeLog(const char* text) {
    BaseState& s = state();
    std::lock_guard<std::mutex> g(s.lock);
    FILE* f = s.log ? s.log : stderr;
    fputs(text, f);
    fflush(f);
    if (s.sink) s.sink(text, s.sinkUser);
}

std::string exeDir() {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return "";
    buf[n] = 0;
    char* slash = strrchr(buf, '/');
    if (slash) *slash = 0;
    return buf;
}

// The folder that holds this module, for the modules that sit beside it.
std::string moduleDir() {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&moduleDir), &info) || !info.dli_fname) return ".";
    std::string p = info.dli_fname;
    size_t slash = p.rfind('/');
    return slash == std::string::npos ? "." : p.substr(0, slash);
}

bool exists(const std::string& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0;
}

// Every system library loaded so far stays mapped until the process ends. The GL library's
// software driver keeps a few blocks for the process's life and is unloaded when the window goes;
// mapped, a leak report at exit can still name it, so its suppression matches.
void keepSystemLibraries() {
    std::vector<std::string> names;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* out) {
            if (info->dlpi_name[0] == '/')
                static_cast<std::vector<std::string>*>(out)->push_back(info->dlpi_name);
            return 0;
        },
        &names);
    const std::string ours = moduleDir() + "/";
    for (const std::string& name : names)
        if (name.compare(0, ours.size(), ours) != 0)
            dlopen(name.c_str(), RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
}

} // namespace

BASE_EXPORT void SYS_DbgLog(const char* text) {
    if (text) writeLog(text);
}

BASE_EXPORT __attribute__((format(printf, 1, 2))) void SYS_DbgPrintf(const char* format, ...) {
    if (!format) return;
    va_list ap;
    va_start(ap, format);
    char small[1024];
    va_list copy;
    va_copy(copy, ap);
    int n = vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (n < 0) {
        va_end(ap);
        return;
    }
    if (static_cast<size_t>(n) < sizeof small) {
        writeLog(small);
    } else {
        std::vector<char> big(static_cast<size_t>(n) + 1);
        vsnprintf(big.data(), big.size(), format, ap);
        writeLog(big.data());
    }
    va_end(ap);
}

BASE_EXPORT void SYS_DbgSetSink(SYS_DbgSink_t sink, void* user) {
    BaseState& s = state();
    std::lock_guard<std::mutex> g(s.lock);
    s.sink = sink;
    s.sinkUser = user;
}

BASE_EXPORT int32_t SYS_BaseInit(void*, int32_t, char**, void** cpu) {
    // Freed memory is kept for reuse: first touch of fresh pages is slow on these machines.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    BaseState& s = state();
    s.baseDir = exeDir();
    const char* home = getenv("HOME");
    s.homeDir = home ? home : "";
    if (const char* scale = getenv("KVN_TIMER_SCALE")) {
        double v = atof(scale);
        if (v > 0) s.timerScale = v;
    }
    s.started = std::chrono::steady_clock::now();
    if (cpu) *cpu = nullptr;
    const char* logEnv = getenv("KVN_LOG");
    std::string path = logEnv && *logEnv ? logEnv : s.baseDir + "/debug.log";
    if (path != "-") {
        FILE* f = fopen(path.c_str(), "w");
        std::lock_guard<std::mutex> g(s.lock);
        s.log = f; // null: stay on standard error
    }
    return 1;
}

BASE_EXPORT void SYS_BaseDone() {
    BaseState& s = state();
    std::lock_guard<std::mutex> g(s.lock);
    if (s.log) fflush(s.log);
}

namespace {

// A huge block its caller fills, and its mapping's length through *len; null when the size is
// below a huge page, the system offers none, or refuses the mapping.
void* filledBlock(size_t size, size_t* len) {
    *len = 0;
    if (size < HUGEPAGE || !hugePagesOffered()) return nullptr;
    return hugeBlock(size, len, true);
}

void* memGet(uint32_t size, const char* label, bool clear) {
    size_t mapped = 0;
    void* p = nullptr;
    if (!clear)
        p = filledBlock(size, &mapped);
    else if (size >= HUGEPAGE && hugePagesOffered())
        p = hugeBlock(size, &mapped, false);
    if (!p) {
        mapped = 0;
        p = clear ? calloc(size ? size : 1, 1) : malloc(size ? size : 1);
    }
    if (!p) {
        SYS_DbgPrintf("SYS_MemGet: out of memory for %u bytes (%s)\n", size, label ? label : "");
        return nullptr;
    }
    BaseState& s = state();
    std::lock_guard<std::mutex> g(s.lock);
    s.blocks[p] = BlockInfo{size, label ? label : "", mapped};
    return p;
}

} // namespace

BASE_EXPORT void* SYS_MemGet(uint32_t size, const char* label) {
    return memGet(size, label, true);
}

BASE_EXPORT void* SYS_MemGetFilled(uint32_t size, const char* label) {
    return memGet(size, label, false);
}

BASE_EXPORT void SYS_MemFree(void** block) {
    if (!block || !*block) return;
    BaseState& s = state();
    bool known;
    size_t mapped = 0;
    {
        std::lock_guard<std::mutex> g(s.lock);
        auto it = s.blocks.find(*block);
        known = it != s.blocks.end();
        if (known) {
            mapped = it->second.mapped;
            s.blocks.erase(it);
        }
    }
    if (!known)
        SYS_DbgPrintf("SYS_MemFree: %p is not a live block (freed twice?)\n", *block);
    else if (mapped)
        munmap(*block, mapped);
    else
        free(*block);
    *block = nullptr;
}

BASE_EXPORT int32_t SYS_MemCount(const char* prefix, int64_t* bytes) {
    BaseState& s = state();
    std::lock_guard<std::mutex> g(s.lock);
    size_t plen = prefix ? strlen(prefix) : 0;
    int32_t count = 0;
    int64_t total = 0;
    for (const auto& [p, info] : s.blocks) {
        if (plen && info.label.compare(0, plen, prefix) != 0) continue;
        count++;
        total += info.size;
    }
    if (bytes) *bytes = total;
    return count;
}

BASE_EXPORT void SYS_MemDump() {
    std::vector<BlockInfo> list;
    {
        BaseState& s = state();
        std::lock_guard<std::mutex> g(s.lock);
        for (const auto& [p, info] : s.blocks)
            list.push_back(info);
    }
    SYS_DbgPrintf("SYS_MemDump: %d live blocks\n", static_cast<int>(list.size()));
    for (const BlockInfo& b : list)
        SYS_DbgPrintf("  %10u  %s\n", b.size, b.label.c_str());
}

BASE_EXPORT void* SYS_DlOpen(const char* name) {
    if (!name) return nullptr;
    std::string path;
    if (!strcasecmp(name, "WM") || !strcasecmp(name, "TL")) {
        path = moduleDir() + "/" + (strcasecmp(name, "WM") ? "TL.so" : "WM.so");
    } else if (!strcasecmp(name, "OpenGL32.dll")) {
        path = "libGL.so.1";
    } else if (!strcasecmp(name, "glu32.dll")) {
        path = "libGLU.so.1";
    } else {
        SYS_DbgPrintf("SYS_DlOpen: unknown library %s\n", name);
        return nullptr;
    }
    void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) SYS_DbgPrintf("SYS_DlOpen: %s: %s\n", name, dlerror());
    if (h && !strcasecmp(name, "OpenGL32.dll")) state().glLibrary = h;
    return h;
}

BASE_EXPORT void* SYS_DlGetProc(void* handle, const char* name) {
    if (!handle || !name) return nullptr;
    return dlsym(handle, name);
}

BASE_EXPORT int32_t SYS_DlClose(void* handle) {
    if (!handle) return 0;
    if (handle == state().glLibrary) keepSystemLibraries();
    return dlclose(handle) == 0;
}

BASE_EXPORT const char* SYS_PathGet(int32_t kind, const char*) {
    BaseState& s = state();
    if (kind == 1) return s.baseDir.c_str();
    if (kind == 2) return s.homeDir.c_str();
    return "";
}

BASE_EXPORT int32_t SYS_PathResolve(const char* path, char* out, int32_t outsize) {
    if (!path || !out || outsize <= 0) return -1;
    std::string in = path;
    for (char& c : in)
        if (c == '\\') c = '/';
    std::string result;
    size_t pos = 0;
    if (!in.empty() && in[0] == '/') {
        result = "/";
        pos = 1;
    }
    bool matching = true; // once a component matches nothing, the rest is kept as written
    while (pos <= in.size()) {
        size_t next = in.find('/', pos);
        if (next == std::string::npos) next = in.size();
        std::string comp = in.substr(pos, next - pos);
        pos = next + 1;
        if (comp.empty()) continue;
        std::string dir = result.empty() ? "." : result;
        std::string candidate =
            (result.empty() || result == "/") ? result + comp : result + "/" + comp;
        if (matching && comp != "." && comp != ".." && !exists(candidate)) {
            std::string found;
            if (DIR* d = opendir(dir.c_str())) {
                while (dirent* e = readdir(d)) {
                    if (!strcasecmp(e->d_name, comp.c_str())) {
                        found = e->d_name;
                        break;
                    }
                }
                closedir(d);
            }
            if (found.empty()) {
                matching = false;
            } else {
                candidate =
                    (result.empty() || result == "/") ? result + found : result + "/" + found;
            }
        }
        result = candidate;
    }
    if (static_cast<int32_t>(result.size()) >= outsize) return -1;
    memcpy(out, result.c_str(), result.size() + 1);
    return static_cast<int32_t>(result.size());
}

BASE_EXPORT void SYS_TimerReset() {
    state().started = std::chrono::steady_clock::now();
}

BASE_EXPORT int32_t SYS_TimerGet() {
    BaseState& s = state();
    auto elapsed = std::chrono::steady_clock::now() - s.started;
    double ms = std::chrono::duration<double, std::milli>(elapsed).count() * s.timerScale;
    return static_cast<int32_t>(ms);
}

// Packing: the payload's bytes transposed in groups of four (all first bytes of each 32-bit word,
// then all second bytes, ...; a tail shorter than four stays as it is), then zstd. Mesh arrays are
// floats and small integers whose high bytes repeat, so the transposed form packs far better.
//
// Unpacking decodes a payload whole into a block of its own (zstd then needs no window of its own
// and copies nothing) and gathers each word's four bytes from the planes into the caller's block,
// which is written once: placing each plane into the caller's block as it came would write that
// block four times, as much work as decoding. The decoding block is given back as soon as the
// payload is placed, so a load holds at most one besides its arrays. The zstd contexts are kept,
// since a fresh one per chunk costs more than packing a small chunk.
namespace {

struct PackState {
    ZSTD_CCtx* cctx = nullptr;
    ZSTD_DCtx* dctx = nullptr;
    uint8_t* buf = nullptr; // transposed bytes, or a piece of packed bytes; capacity cap
    size_t cap = 0;
    ~PackState() {
        ZSTD_freeCCtx(cctx);
        ZSTD_freeDCtx(dctx);
        free(buf);
    }
    ZSTD_DCtx* decoder() {
        if (!dctx) {
            dctx = ZSTD_createDCtx();
            if (dctx) ZSTD_DCtx_setParameter(dctx, ZSTD_d_stableOutBuffer, 1);
        }
        return dctx;
    }
    // Room for n bytes; null when there is no memory.
    uint8_t* room(size_t n) {
        n = n ? n : 1;
        if (n > cap) {
            free(buf);
            cap = 0;
            buf = static_cast<uint8_t*>(malloc(n));
            if (buf) cap = n;
        }
        return buf;
    }
    // A block far larger than a mesh array is not kept for the rest of the process's life.
    void trim() {
        if (cap > KEEP) {
            free(buf);
            buf = nullptr;
            cap = 0;
        }
    }
    static constexpr size_t KEEP = size_t(64) << 20;
};

PackState pack;

void transpose(const uint8_t* src, uint8_t* dst, size_t n) {
    const size_t words = n / 4;
    uint8_t* p0 = dst;
    uint8_t* p1 = dst + words;
    uint8_t* p2 = dst + 2 * words;
    uint8_t* p3 = dst + 3 * words;
    size_t i = 0;
#ifdef __SSE2__
    // 16 words at a time: each byte lane masked out and narrowed (values 0..255 survive the
    // signed saturation of packs_epi32).
    const __m128i low = _mm_set1_epi32(0xff);
    for (; i + 16 <= words; i += 16) {
        const __m128i* s = reinterpret_cast<const __m128i*>(src + 4 * i);
        __m128i w[4];
        for (int k = 0; k < 4; k++)
            w[k] = _mm_loadu_si128(s + k);
        uint8_t* planes[4] = {p0, p1, p2, p3};
        for (int b = 0; b < 4; b++) {
            __m128i v[4];
            for (int k = 0; k < 4; k++)
                v[k] = _mm_and_si128(_mm_srli_epi32(w[k], 8 * b), low);
            const __m128i lo = _mm_packs_epi32(v[0], v[1]);
            const __m128i hi = _mm_packs_epi32(v[2], v[3]);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(planes[b] + i), _mm_packus_epi16(lo, hi));
        }
    }
#endif
    for (; i < words; i++) {
        p0[i] = src[4 * i];
        p1[i] = src[4 * i + 1];
        p2[i] = src[4 * i + 2];
        p3[i] = src[4 * i + 3];
    }
    memcpy(dst + words * 4, src + words * 4, n - words * 4);
}

// A payload decoded into held, its four planes of `words` bytes each, gathered into the words of
// dst.
void gather(const uint8_t* held, size_t words, uint8_t* dst) {
    const uint8_t* p0 = held;
    const uint8_t* p1 = p0 + words;
    const uint8_t* p2 = p1 + words;
    const uint8_t* p3 = p2 + words;
    size_t k = 0;
#ifdef __SSE2__
    for (; k + 16 <= words; k += 16) {
        const auto at = [k](const uint8_t* p) {
            return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k));
        };
        const __m128i b0 = at(p0), b1 = at(p1), b2 = at(p2), b3 = at(p3);
        const __m128i lo01 = _mm_unpacklo_epi8(b0, b1), hi01 = _mm_unpackhi_epi8(b0, b1);
        const __m128i lo23 = _mm_unpacklo_epi8(b2, b3), hi23 = _mm_unpackhi_epi8(b2, b3);
        __m128i* o = reinterpret_cast<__m128i*>(dst + 4 * k);
        _mm_storeu_si128(o, _mm_unpacklo_epi16(lo01, lo23));
        _mm_storeu_si128(o + 1, _mm_unpackhi_epi16(lo01, lo23));
        _mm_storeu_si128(o + 2, _mm_unpacklo_epi16(hi01, hi23));
        _mm_storeu_si128(o + 3, _mm_unpackhi_epi16(hi01, hi23));
    }
#endif
    for (; k < words; k++) {
        dst[4 * k] = p0[k];
        dst[4 * k + 1] = p1[k];
        dst[4 * k + 2] = p2[k];
        dst[4 * k + 3] = p3[k];
    }
}

} // namespace

BASE_EXPORT uint32_t SYS_ZBound(uint32_t srclen) {
    return static_cast<uint32_t>(ZSTD_compressBound(srclen));
}

BASE_EXPORT int32_t SYS_ZCompress(const void* src, uint32_t srclen, void* dst, uint32_t dstcap) {
    if (!src || !dst || srclen > INT32_MAX) return 0;
    if (!pack.cctx) pack.cctx = ZSTD_createCCtx();
    uint8_t* shuffled = pack.room(srclen);
    if (!pack.cctx || (srclen && !shuffled)) return 0;
    transpose(static_cast<const uint8_t*>(src), shuffled, srclen);
    size_t r = ZSTD_compressCCtx(pack.cctx, dst, dstcap, shuffled, srclen, 3);
    pack.trim();
    if (ZSTD_isError(r) || r > INT32_MAX) return 0;
    return static_cast<int32_t>(r);
}

namespace {

// Where unpacking takes its packed bytes from: one block in memory, or a reader a piece at a time
// (a file's payload then needs no block of its packed size).
struct Source {
    const uint8_t* block = nullptr;
    SYS_ZReader_t read = nullptr;
    void* user = nullptr;
    uint32_t left = 0; // packed bytes not yet taken
    ZSTD_inBuffer in{};
    // The next piece into in (read into buf); false when none is left or the reader fell short.
    bool next(uint8_t* buf, uint32_t cap) {
        if (block) {
            in = ZSTD_inBuffer{block, left, 0};
            block = nullptr;
            left = 0;
            return true;
        }
        const uint32_t n = std::min(cap, left);
        if (n == 0 || !read || read(user, buf, n) != n) return false;
        left -= n;
        in = ZSTD_inBuffer{buf, n, 0};
        return true;
    }
};

// Packed bytes read at a time from a reader.
constexpr uint32_t PIECE = uint32_t(64) << 10;

int32_t unpack(Source& src, void* dst, uint32_t dstcap) {
    if (!dst) return -1;
    ZSTD_DCtx* dctx = pack.decoder();
    uint8_t* piece = pack.room(PIECE);
    if (!dctx || !piece || !src.next(piece, PIECE)) return -1;
    const unsigned long long size = ZSTD_getFrameContentSize(src.in.src, src.in.size);
    if (size == ZSTD_CONTENTSIZE_ERROR || size == ZSTD_CONTENTSIZE_UNKNOWN || size > dstcap)
        return -1;
    struct Held {
        uint8_t* p;
        ~Held() { SYS_MemFree(reinterpret_cast<void**>(&p)); }
        uint8_t* get() const { return p; }
    } held{static_cast<uint8_t*>(SYS_MemGetFilled(uint32_t(size), "packing: decoded payload"))};
    if (!held.p) return -1;
    ZSTD_DCtx_reset(dctx, ZSTD_reset_session_only);
    ZSTD_outBuffer out = {held.get(), size_t(size), 0}; // the same for the whole frame: zstd's window
    size_t hint = 1;
    while (src.in.pos < src.in.size || src.left > 0 || hint != 0) {
        if (src.in.pos == src.in.size && src.left > 0 && !src.next(piece, PIECE)) return -1;
        const size_t made = out.pos, used = src.in.pos;
        hint = ZSTD_decompressStream(dctx, &out, &src.in);
        if (ZSTD_isError(hint) || (out.pos == made && src.in.pos == used)) return -1;
    }
    if (out.pos != size) return -1;
    const size_t words = size / 4;
    gather(held.get(), words, static_cast<uint8_t*>(dst));
    memcpy(static_cast<uint8_t*>(dst) + 4 * words, held.get() + 4 * words, size - 4 * words);
    return static_cast<int32_t>(size);
}

} // namespace

BASE_EXPORT int32_t SYS_ZUncompress(const void* src, uint32_t srclen, void* dst, uint32_t dstcap) {
    if (!src) return -1;
    Source from;
    from.block = static_cast<const uint8_t*>(src);
    from.left = srclen;
    return unpack(from, dst, dstcap);
}

BASE_EXPORT int32_t SYS_ZUncompressFrom(SYS_ZReader_t read, void* user, uint32_t srclen, void* dst,
                                        uint32_t dstcap) {
    if (!read) return -1;
    Source from;
    from.read = read;
    from.user = user;
    from.left = srclen;
    return unpack(from, dst, dstcap);
}

BASE_EXPORT int32_t SYS_FileReplace(const char* path, const void* data, uint64_t size, char* why,
                                    int32_t whysize) {
    const std::string reason = fileReplace(path, data, size_t(size));
    if (why && whysize > 0) snprintf(why, size_t(whysize), "%s", reason.c_str());
    return reason.empty() ? 1 : 0;
}
