// The base module's packing (the four-byte transposition that files depend on, round trips of
// every length class the vectorised loops treat differently, large payloads unpacked from memory
// and from a reader, damaged, cut or oversized input) and its blocks of every size class.
#include "support/test_support.h"

#include "Modules/base.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

std::vector<uint8_t> pattern(size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; i++)
        v[i] = uint8_t(i * 37 + (i >> 8) * 11 + 5);
    return v;
}

// The packed form written out by hand: all first bytes of each 32-bit word, then all second
// bytes, ..., then the tail, in uncompressed zstd blocks.
std::vector<uint8_t> handPacked(const std::vector<uint8_t>& plain) {
    const size_t n = plain.size(), words = n / 4;
    std::vector<uint8_t> body;
    for (size_t b = 0; b < 4; b++)
        for (size_t i = 0; i < words; i++)
            body.push_back(plain[4 * i + b]);
    body.insert(body.end(), plain.begin() + long(4 * words), plain.end());
    std::vector<uint8_t> f = {0x28, 0xb5, 0x2f, 0xfd}; // frame magic
    if (n < 256) {
        f.push_back(0x20); // single segment, 1-byte content size
        f.push_back(uint8_t(n));
    } else if (n < 65792) {
        f.push_back(0x60); // single segment, 2-byte content size minus 256
        f.push_back(uint8_t((n - 256) & 0xff));
        f.push_back(uint8_t((n - 256) >> 8));
    } else {
        f.push_back(0xa0); // single segment, 4-byte content size
        for (int i = 0; i < 4; i++)
            f.push_back(uint8_t(n >> (8 * i)));
    }
    for (size_t at = 0; at < n;) { // raw blocks of at most 128 KiB
        const size_t len = std::min<size_t>(n - at, 128 * 1024);
        const uint32_t block = uint32_t(len) << 3 | (at + len == n ? 1 : 0);
        for (int i = 0; i < 3; i++)
            f.push_back(uint8_t(block >> (8 * i)));
        f.insert(f.end(), body.begin() + long(at), body.begin() + long(at + len));
        at += len;
    }
    return f;
}

} // namespace

TEST(Packing, LayoutAndRoundTripForEveryLengthClass) {
    KVN_TEST_START();
    // Below one word, tails of 0..3 bytes, exactly one and two vector blocks of 16 words, a block
    // with a partial block and a tail after it, and payloads unpacked in several slices whose
    // edges fall inside a plane.
    for (size_t n : {1, 3, 4, 7, 63, 64, 65, 128, 131, 1000, 4099, 65000, 300001, 1000003}) {
        SCOPED_TRACE(n);
        const std::vector<uint8_t> plain = pattern(n);
        std::vector<uint8_t> back(n + 8, 0xee);

        const std::vector<uint8_t> hand = handPacked(plain);
        ASSERT_EQ(int32_t(n),
                  SYS_ZUncompress(hand.data(), uint32_t(hand.size()), back.data(), uint32_t(n)));
        EXPECT_TRUE(std::equal(plain.begin(), plain.end(), back.begin()));
        EXPECT_EQ(0xee, back[n]) << "wrote past the destination";

        std::vector<uint8_t> packed(SYS_ZBound(uint32_t(n)));
        const int32_t k =
            SYS_ZCompress(plain.data(), uint32_t(n), packed.data(), uint32_t(packed.size()));
        ASSERT_GT(k, 0);
        std::vector<uint8_t> again(n);
        ASSERT_EQ(int32_t(n),
                  SYS_ZUncompress(packed.data(), uint32_t(k), again.data(), uint32_t(n)));
        EXPECT_EQ(plain, again);
    }
}

TEST(Packing, DamagedOrTooLargeInputIsRefused) {
    KVN_TEST_START();
    const std::vector<uint8_t> plain = pattern(300);
    std::vector<uint8_t> hand = handPacked(plain);
    std::vector<uint8_t> out(300);
    // Room for fewer bytes than the frame says: refused before anything is written.
    EXPECT_EQ(-1, SYS_ZUncompress(hand.data(), uint32_t(hand.size()), out.data(), 299));
    // A frame cut short.
    EXPECT_EQ(-1, SYS_ZUncompress(hand.data(), uint32_t(hand.size() - 1), out.data(), 300));
    // Not a frame at all.
    hand[0] ^= 0xff;
    EXPECT_EQ(-1, SYS_ZUncompress(hand.data(), uint32_t(hand.size()), out.data(), 300));
    // No room for the packed result.
    std::vector<uint8_t> small(4);
    EXPECT_EQ(0, SYS_ZCompress(plain.data(), 300, small.data(), 4));
}

// Packed bytes handed out by a reader in pieces of whatever size the unpacker asks for; it can
// be told to fall short after a number of bytes.
struct PieceReader {
    const std::vector<uint8_t>* packed;
    size_t at = 0;
    size_t shortAfter = SIZE_MAX;
    int calls = 0;
    static uint32_t read(void* self, void* buf, uint32_t n) {
        PieceReader& r = *static_cast<PieceReader*>(self);
        r.calls++;
        const size_t room = r.shortAfter > r.at ? r.shortAfter - r.at : 0;
        const size_t k = std::min({size_t(n), r.packed->size() - r.at, room});
        memcpy(buf, r.packed->data() + r.at, k);
        r.at += k;
        return uint32_t(k);
    }
};

std::vector<uint8_t> packedOf(const std::vector<uint8_t>& plain) {
    std::vector<uint8_t> packed(SYS_ZBound(uint32_t(plain.size())));
    const int32_t k =
        SYS_ZCompress(plain.data(), uint32_t(plain.size()), packed.data(), uint32_t(packed.size()));
    packed.resize(size_t(k > 0 ? k : 0));
    return packed;
}

// Mesh-like data: floats whose high bytes repeat, so the payload packs well and unpacking is bound
// by gathering the bytes, with a tail of three bytes.
std::vector<uint8_t> meshLike(size_t floats) {
    std::vector<uint8_t> v(floats * 4 + 3);
    for (size_t i = 0; i < floats; i++) {
        const float f = float(i % 1000) * 0.25f + float(i / 1000);
        memcpy(&v[i * 4], &f, 4);
    }
    v[v.size() - 1] = 0x77;
    return v;
}

// Bytes that hardly pack: unpacking is bound by decoding, and the packed form spans many pieces.
std::vector<uint8_t> noisy(size_t n) {
    std::vector<uint8_t> v(n);
    uint32_t x = 2463534242u;
    for (uint8_t& b : v) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = uint8_t(x);
    }
    return v;
}

TEST(Packing, LargePayloadsUnpackFromMemoryAndFromAReader) {
    KVN_TEST_START();
    // Well packed (gathering-bound) and poorly packed (decoding-bound), then small ones.
    for (const std::vector<uint8_t>& plain :
         {meshLike(3'000'001), noisy(9'000'005), meshLike(1001), noisy(5)}) {
        SCOPED_TRACE(plain.size());
        const std::vector<uint8_t> packed = packedOf(plain);
        ASSERT_FALSE(packed.empty());
        std::vector<uint8_t> back(plain.size() + 1, 0xee);
        ASSERT_EQ(int32_t(plain.size()), SYS_ZUncompress(packed.data(), uint32_t(packed.size()),
                                                         back.data(), uint32_t(plain.size())));
        EXPECT_TRUE(std::equal(plain.begin(), plain.end(), back.begin()));
        EXPECT_EQ(0xee, back[plain.size()]);

        std::fill(back.begin(), back.end(), 0xee);
        PieceReader r{&packed};
        ASSERT_EQ(int32_t(plain.size()),
                  SYS_ZUncompressFrom(PieceReader::read, &r, uint32_t(packed.size()), back.data(),
                                      uint32_t(plain.size())));
        EXPECT_TRUE(std::equal(plain.begin(), plain.end(), back.begin()));
        EXPECT_EQ(0xee, back[plain.size()]);
        EXPECT_EQ(packed.size(), r.at);
        if (packed.size() > (1u << 20)) {
            EXPECT_GT(r.calls, 1) << "read in pieces, not as one block";
        }
    }
}

TEST(Packing, AReaderThatFallsShortOrADamagedStreamIsRefused) {
    KVN_TEST_START();
    const std::vector<uint8_t> plain = meshLike(2'000'000);
    const std::vector<uint8_t> packed = packedOf(plain);
    std::vector<uint8_t> out(plain.size());
    for (size_t cut : {size_t(0), size_t(10), packed.size() / 2, packed.size() - 1}) {
        SCOPED_TRACE(cut);
        PieceReader r{&packed};
        r.shortAfter = cut;
        EXPECT_EQ(-1, SYS_ZUncompressFrom(PieceReader::read, &r, uint32_t(packed.size()),
                                          out.data(), uint32_t(out.size())));
    }
    PieceReader r{&packed};
    EXPECT_EQ(-1, SYS_ZUncompressFrom(nullptr, &r, uint32_t(packed.size()), out.data(),
                                      uint32_t(out.size())));
    // Room for fewer bytes than the frame says.
    EXPECT_EQ(-1, SYS_ZUncompressFrom(PieceReader::read, &r, uint32_t(packed.size()), out.data(),
                                      uint32_t(out.size() - 1)));
    // Damage in the middle of a large payload ends the unpacking.
    std::vector<uint8_t> damaged = packedOf(meshLike(3'000'001));
    for (size_t i = damaged.size() / 2; i < damaged.size() / 2 + 64; i++)
        damaged[i] ^= 0x5a;
    std::vector<uint8_t> big(12'000'007);
    EXPECT_EQ(-1, SYS_ZUncompress(damaged.data(), uint32_t(damaged.size()), big.data(),
                                  uint32_t(big.size())));
}

TEST(Memory, BlocksOfEverySizeAreZeroWritableAndGivenBack) {
    KVN_TEST_START();
    // Small heap blocks, a block of exactly one huge page, and one with a tail of small pages.
    for (uint32_t n : {1u, 4096u, 2u << 20, (5u << 20) + 3}) {
        SCOPED_TRACE(n);
        int64_t bytes = 0;
        const int32_t before = SYS_MemCount("memtest", &bytes);
        auto* p = static_cast<uint8_t*>(SYS_MemGet(n, "memtest"));
        ASSERT_NE(nullptr, p);
        EXPECT_EQ(before + 1, SYS_MemCount("memtest", &bytes));
        EXPECT_EQ(int64_t(n), bytes);
        EXPECT_EQ(n, size_t(std::count(p, p + n, 0)));
        std::fill(p, p + n, uint8_t(0x5a)); // every byte is writable
        void* block = p;
        LogCapture log;
        SYS_MemFree(&block);
        EXPECT_EQ(nullptr, block);
        EXPECT_EQ(before, SYS_MemCount("memtest", &bytes));
        EXPECT_EQ("", log.text());
    }
}

TEST(Memory, FilledBlocksAreTrackedWritableAndGivenBack) {
    KVN_TEST_START();
    for (uint32_t n : {1u, 4096u, 2u << 20, (5u << 20) + 3}) {
        SCOPED_TRACE(n);
        int64_t bytes = 0;
        const int32_t before = SYS_MemCount("filltest", &bytes);
        // Twice: the second block of a huge size may be the first one again, as it was left.
        for (int round = 0; round < 2; round++) {
            auto* p = static_cast<uint8_t*>(SYS_MemGetFilled(n, "filltest"));
            ASSERT_NE(nullptr, p);
            EXPECT_EQ(before + 1, SYS_MemCount("filltest", &bytes));
            EXPECT_EQ(int64_t(n), bytes);
            std::fill(p, p + n, uint8_t(0x5a));
            void* block = p;
            SYS_MemFree(&block);
            EXPECT_EQ(before, SYS_MemCount("filltest", &bytes));
        }
    }
}

// Resident kilobytes of the mapping that starts at p ("Rss:" of its /proc/self/smaps entry); -1
// when no mapping starts there (a block on the heap).
long residentKiB(const void* p) {
    FILE* f = fopen("/proc/self/smaps", "r");
    if (!f) return -1;
    char line[512];
    bool found = false;
    long kib = -1;
    while (fgets(line, sizeof line, f)) {
        unsigned long lo, hi;
        if (sscanf(line, "%lx-%lx ", &lo, &hi) == 2)
            found = uintptr_t(p) == lo;
        else if (found && sscanf(line, "Rss: %ld kB", &kib) == 1)
            break;
    }
    fclose(f);
    return found ? kib : -1;
}

TEST(Memory, AFilledBlockIsResidentForItsOwnPagesOnly) {
    KVN_TEST_START();
    // Tails of one page, half a huge page and all but one page beyond the whole huge pages: the
    // tail comes from a huge page, and what lies past the block is given back. Growing sizes, so
    // a block kept from the one before is written over all its resident pages.
    for (uint32_t n : {(4u << 20) + 4096, (5u << 20) + 3, (6u << 20) - 4096}) {
        SCOPED_TRACE(n);
        auto* p = static_cast<uint8_t*>(SYS_MemGetFilled(n, "filltest"));
        ASSERT_NE(nullptr, p);
        std::fill(p, p + n, uint8_t(0x5a));
        const long kib = residentKiB(p);
        if (kib < 0) GTEST_SKIP() << "blocks live on the heap in this build";
        EXPECT_EQ(long((n + 4095) / 4096 * 4), kib);
        void* block = p;
        SYS_MemFree(&block);
    }
}

TEST(Memory, AFreedBlockOfAnySizeComesBackCleared) {
    KVN_TEST_START();
    // The same sizes again, and a little less: a freed huge block may be handed out again.
    for (uint32_t n : {4096u, 2u << 20, (5u << 20) + 3, 5u << 20}) {
        SCOPED_TRACE(n);
        void* block = SYS_MemGet(n, "memtest");
        ASSERT_NE(nullptr, block);
        memset(block, 0x5a, n);
        SYS_MemFree(&block);
        auto* p = static_cast<uint8_t*>(SYS_MemGet(n, "memtest"));
        ASSERT_NE(nullptr, p);
        EXPECT_EQ(n, size_t(std::count(p, p + n, 0)));
        block = p;
        SYS_MemFree(&block);
    }
}
