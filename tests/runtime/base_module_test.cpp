// The base module's packing (the four-byte transposition that files depend on, round trips of
// every length class the vectorised loops treat differently, damaged or oversized input) and its
// blocks of every size class.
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
