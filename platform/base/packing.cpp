// Base module: the packing of scene chunks. The payload's bytes transposed in groups of four (all
// first bytes of each 32-bit word, then all second bytes, ...; a tail shorter than four stays as it
// is), then zstd. Mesh arrays are floats and small integers whose high bytes repeat, so the
// transposed form packs far better.
//
// Unpacking decodes a payload whole into a block of its own (zstd then needs no window of its own
// and copies nothing) and gathers each word's four bytes from the planes into the caller's block,
// which is written once: placing each plane into the caller's block as it came would write that
// block four times, as much work as decoding. The decoding block is given back as soon as the
// payload is placed, so a load holds at most one besides its arrays. The zstd contexts are kept,
// since a fresh one per chunk costs more than packing a small chunk.
#include "base_local.h"

// The decoder writes straight into its output (ZSTD_d_stableOutBuffer).
#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <cstring>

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
