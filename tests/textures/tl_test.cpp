// Texture-loader module through its binding: every format, row order, levels, broken files.
#include "Modules/tl.h"
#include "tex_fixtures.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sys/wait.h>

namespace {

class TexLoader : public testing::Test {
  protected:
    // SYSTLINIT is skipped once TXLIB is set. Every test needs txLoad before loading, and a failed
    // ASSERT here makes gtest skip the test body.
    void SetUp() override {
        KVN_TEST_START();
        if (!TXLIB) SYSTLINIT();
        ASSERT_NE(txLoad, nullptr);
        dir = TEMPDIR();
    }
    // EXPECT rather than ASSERT, so a failed write is reported and the path is still returned; the
    // load that follows then fails as well.
    std::string write(const std::string& name, const std::string& bytes) {
        std::string path = dir + "/" + name;
        EXPECT_TRUE(WRITEFILE(path, bytes));
        return path;
    }
    std::string dir;
};

// An uncompressed record over the caller's pixels, for txSave.
txBitmap bitmapOf(std::vector<uint8_t>& bytes, int w, int h, int n) {
    // The record points into bytes without a copy, so the vector must outlive it and must not be
    // resized. SUBTYPE 1 marks four channels and 0 marks three, the values checked on loaded
    // records below.
    txBitmap b{};
    b.TYP = TX_TYP_IMAGE;
    b.SUBTYPE = n == 4 ? 1 : 0;
    b.WIDTH = w, b.HEIGHT = h, b.BPP = n * 8, b.MIPMAP = 1;
    b.IMAGESIZE[0] = static_cast<int32_t>(bytes.size());
    b.IMAGE[0] = bytes.data();
    return b;
}

// Builds r, g, b (a) order, the order loaded images are compared in, not the B, G, R order the
// fixture files store.
std::vector<uint8_t> packed(const std::vector<Rgba>& px, int n) {
    std::vector<uint8_t> out;
    for (const Rgba& p : px) {
        out.insert(out.end(), {p.r, p.g, p.b});
        if (n == 4) out.push_back(p.a);
    }
    return out;
}

// The byte count is checked first, so the loop cannot read past the image. An ASSERT failing
// inside this void helper returns only from the helper; the calling test goes on.
void expectPixels(const txBitmap* b, int level, const std::vector<Rgba>& want, int n, int tol) {
    ASSERT_EQ(b->IMAGESIZE[level], static_cast<int32_t>(want.size() * n));
    for (size_t i = 0; i < want.size(); i++) {
        const uint8_t* p = b->IMAGE[level] + i * n;
        Rgba w = want[i];
        ASSERT_NEAR(p[0], w.r, tol) << "pixel " << i;
        ASSERT_NEAR(p[1], w.g, tol) << "pixel " << i;
        ASSERT_NEAR(p[2], w.b, tol) << "pixel " << i;
        if (n == 4) {
            ASSERT_NEAR(p[3], w.a, tol) << "pixel " << i;
        }
    }
}

} // namespace

TEST_F(TexLoader, EveryFormatComesBackFirstRowOnTop) {
    const int w = 5, h = 3; // odd widths: rows are packed, not padded
    std::vector<Rgba> px = PATTERN(w, h);
    std::vector<uint8_t> rgb = packed(px, 3), rgba = packed(px, 4);
    // The PNG and saved TGA files come from the library's own saver, so those cases test save and
    // load together.
    txBitmap b3 = bitmapOf(rgb, w, h, 3), b4 = bitmapOf(rgba, w, h, 4);
    ASSERT_EQ(TXSAVE(TX_SAVE_PNG, dir + "/rgb.png", &b3), 1);
    ASSERT_EQ(TXSAVE(TX_SAVE_PNG, dir + "/rgba.png", &b4), 1);
    ASSERT_EQ(TXSAVE(TX_SAVE_TGA, dir + "/saved.tga", &b4), 1);
    struct Case {
        std::string file;
        int channels;
        int32_t source;
    } cases[] = {
        {write("a.tga", TGA_BYTES(w, h, 24, px, false, false)), 3, TX_SOURCE_TGA},
        {write("b.tga", TGA_BYTES(w, h, 32, px, false, true)), 4, TX_SOURCE_TGA},
        {write("c.tga", TGA_BYTES(w, h, 24, px, true, true)), 3, TX_SOURCE_TGA},
        {write("d.tga", TGA_BYTES(w, h, 32, px, true, false)), 4, TX_SOURCE_TGA},
        {write("a.bmp", BMP_BYTES(w, h, 24, px, false)), 3, TX_SOURCE_BMP},
        {write("b.bmp", BMP_BYTES(w, h, 24, px, true)), 3, TX_SOURCE_BMP},
        {dir + "/rgb.png", 3, TX_SOURCE_PNG},
        {dir + "/rgba.png", 4, TX_SOURCE_PNG},
        {dir + "/saved.tga", 4, TX_SOURCE_TGA},
        {write("rgb.dds", DDS_RGB_BYTES(w, h, 24, 1)), 3, TX_SOURCE_DDS},
        {write("rgba.dds", DDS_RGB_BYTES(w, h, 32, 1)), 4, TX_SOURCE_DDS},
    };
    // Every case must give the same record: first row on top, exactly the original pixels, one
    // level and no palette, whatever the row order, RLE or source format.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        txBitmap* b = TXLOAD(c.file);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->TYP, TX_TYP_IMAGE);
        EXPECT_EQ(b->SUBTYPE, c.channels == 4 ? 1 : 0);
        EXPECT_EQ(b->SOURCE, c.source);
        EXPECT_EQ(b->WIDTH, w);
        EXPECT_EQ(b->HEIGHT, h);
        EXPECT_EQ(b->BPP, c.channels * 8);
        EXPECT_EQ(b->MIPMAP, 1);
        EXPECT_EQ(b->PALETTE, nullptr);
        expectPixels(b, 0, px, c.channels, 0);
        // txFree takes the pointer's address and must leave it null.
        txFree(&b);
        EXPECT_EQ(b, nullptr);
    }
}

TEST_F(TexLoader, JpegKeepsItsPictureWithinCompressionError) {
    // Top half red, bottom half blue, in 8 x 8 blocks so that the halves do not bleed.
    const int w = 16, h = 16;
    std::vector<Rgba> px;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            px.push_back(y < 8 ? Rgba{230, 20, 20, 255} : Rgba{20, 20, 230, 255});
    std::vector<uint8_t> rgb = packed(px, 3);
    txBitmap src = bitmapOf(rgb, w, h, 3);
    ASSERT_EQ(TXSAVE(TX_SAVE_JPEG, dir + "/pic.jpg", &src), 1);
    txBitmap* b = TXLOAD(dir + "/pic.jpg");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->SOURCE, TX_SOURCE_JPEG);
    EXPECT_EQ(b->BPP, 24);
    // 12 allows for JPEG rounding. The colours are flat inside every 8 x 8 block, so a larger
    // error means pixels moved.
    expectPixels(b, 0, px, 3, 12);
    txFree(&b);
}

TEST_F(TexLoader, DdsHandsOverItsLevels) {
    struct Case {
        const char* fourcc;
        int32_t format;
        int32_t bpp;
    } cases[] = {{"DXT1", TX_DXT1, 24}, {"DXT3", TX_DXT3, 32}, {"DXT5", TX_DXT5, 32}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fourcc);
        // 256 x 64 reaches 1 x 1 in nine levels on the width; the height reaches 1 at level 6 and
        // stays there.
        std::string bytes = DDS_DXT_BYTES(256, 64, c.fourcc, 9, 9);
        txBitmap* b = TXLOAD(write("x.dds", bytes));
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->TYP, TX_TYP_COMPRESSED);
        EXPECT_EQ(b->SUBTYPE, c.format);
        EXPECT_EQ(b->BPP, c.bpp);
        EXPECT_EQ(b->WIDTH, 256);
        EXPECT_EQ(b->HEIGHT, 64);
        ASSERT_EQ(b->MIPMAP, 9);
        // Level data starts right after the 4-byte magic and the 124-byte header. Each level is
        // compared byte for byte with the file, so compressed blocks must be handed over
        // unchanged.
        size_t pos = 128;
        int w = 256, h = 64;
        for (int i = 0; i < 9; i++) {
            int n = DXT_LEVEL_BYTES(w, h, c.fourcc);
            ASSERT_EQ(b->IMAGESIZE[i], n) << "level " << i;
            EXPECT_EQ(std::string(reinterpret_cast<char*>(b->IMAGE[i]), n), bytes.substr(pos, n));
            pos += n;
            w = w > 1 ? w / 2 : 1;
            h = h > 1 ? h / 2 : 1;
        }
        // No entry may be set past the ninth level.
        EXPECT_EQ(b->IMAGE[9], nullptr);
        txFree(&b);
    }
    // Uncompressed levels become RGBA, each with its own picture.
    txBitmap* b = TXLOAD(write("levels.dds", DDS_RGB_BYTES(8, 4, 32, 4)));
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(b->MIPMAP, 4);
    expectPixels(b, 0, LEVEL_PATTERN(8, 4, 0), 4, 0);
    expectPixels(b, 1, LEVEL_PATTERN(4, 2, 1), 4, 0);
    expectPixels(b, 2, LEVEL_PATTERN(2, 1, 2), 4, 0);
    expectPixels(b, 3, LEVEL_PATTERN(1, 1, 3), 4, 0);
    txFree(&b);
}

TEST_F(TexLoader, DdsLevelCountIsCappedAndOptional) {
    struct Case {
        // levels is the count the record must report: an 8 x 8 chain ends after 8, 4, 2 and 1, and
        // 16384 x 4 would need 15 levels but stops at 13.
        int w, h, declared, stored, levels;
    } cases[] = {
        {8, 8, 0, 1, 1},        // no mip count in the header: one level
        {8, 8, 10, 10, 4},      // more levels than down to 1 x 1
        {16384, 4, 15, 15, 13}, // the record holds 13
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.declared);
        txBitmap* b = TXLOAD(write("n.dds", DDS_DXT_BYTES(c.w, c.h, "DXT1", c.declared, c.stored)));
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->MIPMAP, c.levels);
        txFree(&b);
    }
    // The option is set back to 1 before any ASSERT can end the test, so later tests never load
    // with it off.
    txOptions(TX_OPTION_MIPMAPS, 0);
    txBitmap* b = TXLOAD(write("m.dds", DDS_DXT_BYTES(8, 8, "DXT5", 4, 4)));
    txOptions(TX_OPTION_MIPMAPS, 1);
    ASSERT_NE(b, nullptr);
    // With the option off, only level 0 is kept, though the header declares four.
    EXPECT_EQ(b->MIPMAP, 1);
    EXPECT_EQ(b->IMAGE[1], nullptr);
    txFree(&b);
}

TEST_F(TexLoader, BrokenFilesAreRefusedWithALineNamingTheFile) {
    std::vector<Rgba> px = PATTERN(4, 4);
    std::string tga = TGA_BYTES(4, 4, 24, px, false, false);
    std::string rle = TGA_BYTES(4, 4, 32, px, true, false);
    std::string bmp = BMP_BYTES(4, 4, 24, px, false);
    std::vector<uint8_t> rgb = packed(PATTERN(16, 16), 3);
    txBitmap src = bitmapOf(rgb, 16, 16, 3);
    ASSERT_EQ(TXSAVE(TX_SAVE_PNG, dir + "/ok.png", &src), 1);
    ASSERT_EQ(TXSAVE(TX_SAVE_JPEG, dir + "/ok.jpg", &src), 1);
    std::string png = READFILE(dir + "/ok.png"), jpg = READFILE(dir + "/ok.jpg");
    std::string widePng = png;
    widePng[18] = 0x40, widePng[19] = 0x01; // IHDR width 16385
    std::string longChunk = png;            // the data chunk declares almost 2 GiB
    // Byte 33 is the length field of the chunk after the 8-byte signature and the 25-byte header
    // chunk; 0x7FFFFFF0 is the 2147483632 in the expected message.
    longChunk.replace(33, 4, "\x7F\xFF\xFF\xF0");
    // 20000 exceeds the 16384-per-side limit named in the expected line, while the pixel data
    // itself is complete.
    std::string bigTga = TGA_BYTES(20000, 1, 24, PATTERN(20000, 1), false, true);
    // An 8 x 8 DXT1 file whose four levels take 32, 8, 8 and 8 bytes; level.dds below stores only
    // three, so level 3 finds 0 bytes left.
    std::string dds = DDS_DXT_BYTES(8, 8, "DXT1", 4, 4);
    std::string badHeader = dds;
    // Byte 4 is the header size field, 124 in a valid file.
    badHeader[4] = 100;
    std::string ati = dds;
    // Byte 84 holds the four-character code, so the file names a format the loader does not take.
    ati.replace(84, 4, "ATI2");
    std::string cube = dds;
    cube[113] = 2; // caps2 cube map
    // A Huffman table of 512 codes, more than a table can hold.
    std::string dht =
        std::string("\xFF\xD8\xFF\xC4\x00\x13\x00", 7) + std::string(16, '\x20') + "\xFF\xD9";
    // A scan whose AC table was never defined.
    std::string noAc = std::string("\xFF\xD8\xFF\xC0\x00\x0B\x08\x00\x08\x00\x08\x01\x01\x11\x00"
                                   "\xFF\xC4\x00\x14\x00\x01",
                                   21) +
                       std::string(15, '\0') +
                       std::string("\x00\xFF\xDA\x00\x08\x01\x01\x00\x00\x3F\x00\x00\xFF\xD9", 15);
    std::string minHeight = BMP_BYTES(0, 1, 24, {}, false); // height -2^31 cannot be negated
    // Byte 22 is the height: the 14-byte file header, then the 4-byte info size and the 4-byte
    // width.
    minHeight.replace(22, 4, std::string("\0\0\0\x80", 4));
    std::string huge = dds;
    // Bytes 16 to 19 hold the width; all 0xFF reads as 4294967295, as in the expected message.
    huge.replace(16, 4, "\xFF\xFF\xFF\xFF");
    // 2 x 1 colour-mapped: 4 bytes before the palette's first entry, 2 entries, 2 pixels.
    std::string indexed("\0\x01\x01\x04\0\x02\0\x18\0\0\0\0\x02\0\x01\0\x08\x20"
                        "\0\0\0\0\x10\x20\x30\x40\x50\x60\x01\x00",
                        30);
    std::string indexedPath = write("indexed.tga", indexed);
    // The whole 30-byte file must load, so the 29-byte cut below fails for the missing byte alone.
    txBitmap* whole = TXLOAD(indexedPath);
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(whole->IMAGE[0][0], 0x60);
    txFree(&whole);
    struct Case {
        const char* name;
        std::string bytes;
        std::string problem;
    } cases[] = {
        {"cut.tga", tga.substr(0, tga.size() - 5), "truncated TGA data"},
        {"cutindexed.tga", indexed.substr(0, 29), "truncated TGA data (29 bytes)"},
        {"cutrle.tga", rle.substr(0, rle.size() - 2), "truncated TGA data"},
        {"empty.tga", "", "truncated TGA header"},
        {"big.tga", bigTga, "image too large: 20000 x 1 (at most 16384 per side)"},
        {"cut.bmp", bmp.substr(0, bmp.size() - 3), "truncated BMP data"},
        {"minh.bmp", minHeight, "image has no pixels (0 x 2147483648)"},
        {"cut.png", png.substr(0, png.size() / 2), ""},
        {"long.png", longChunk, "truncated PNG chunk at byte 33 (2147483632 bytes declared)"},
        {"wide.png", widePng, "image too large: 16385 x 16"},
        {"dht.jpg", dht, "damaged JPEG Huffman table"},
        {"fill.jpg", "\xFF" + dht, "damaged JPEG Huffman table"}, // fill byte before the start
        {"noac.jpg", noAc, "JPEG scan with a missing or damaged Huffman table"},
        {"cut.jpg", jpg.substr(0, jpg.size() * 2 / 3), "truncated JPEG data"},
        {"level.dds", DDS_DXT_BYTES(8, 8, "DXT1", 4, 3),
         "truncated DDS level 3 (needs 8 bytes, 0 left)"},
        {"wide.dds", DDS_DXT_BYTES(16385, 4, "DXT1", 1, 1), "image too large: 16385 x 4"},
        {"huge.dds", huge, "image too large: 4294967295 x 8"},
        {"flat.dds", DDS_DXT_BYTES(0, 8, "DXT1", 1, 1), "image has no pixels (0 x 8)"},
        {"header.dds", badHeader, "damaged DDS header"},
        {"short.dds", dds.substr(0, 60), "damaged DDS header"},
        {"ati.dds", ati, "DDS pixel format not supported"},
        {"cube.dds", cube, "DDS cube maps and volume textures are not supported"},
        {"noise.bin", std::string(300, '\x07'), ""},
    };
    // Each file must give null, a line "[tl] load: <path>: <problem>" and a txGetResult of 0. An
    // empty problem checks only the prefix, so for the cut PNG and the noise any message naming
    // the file passes.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = write(c.name, c.bytes);
        LogCapture log;
        EXPECT_EQ(TXLOAD(path), nullptr);
        EXPECT_TRUE(log.contains("[tl] load: " + path + ": " + c.problem)) << log.text();
        EXPECT_EQ(txGetResult(), 0);
    }
    LogCapture log;
    // The expected line must end right after "cannot open the file".
    EXPECT_EQ(TXLOAD(dir + "/nothing.png"), nullptr);
    EXPECT_TRUE(log.contains("[tl] load: " + dir + "/nothing.png: cannot open the file\n"));
}

TEST_F(TexLoader, CompressedFormatsTheGlLacksAreRefused) {
    std::string path = write("a.dds", DDS_DXT_BYTES(4, 4, "DXT5", 1, 1));
    // Only DXT5 files are refused while this option is off. It is turned back on below with no
    // ASSERT in between, so it is always restored.
    txOptions(TX_DXT5, 0);
    LogCapture log;
    EXPECT_EQ(TXLOAD(path), nullptr);
    EXPECT_TRUE(
        log.contains("[tl] load: " + path + ": DDS DXT5 data, but the GL has no DXT5 support\n"));
    // The other formats are still taken.
    txBitmap* b = TXLOAD(write("b.dds", DDS_DXT_BYTES(4, 4, "DXT3", 1, 1)));
    EXPECT_NE(b, nullptr);
    txFree(&b);
    txOptions(TX_DXT5, 1);
    b = TXLOAD(path);
    EXPECT_NE(b, nullptr);
    txFree(&b);
}

// Every cut of every valid file is refused or read, never read past its end (sanitizer build).
TEST_F(TexLoader, EveryPrefixOfAValidFileIsSafe) {
    std::vector<Rgba> px = PATTERN(6, 5);
    std::vector<uint8_t> rgb = packed(px, 3);
    txBitmap src = bitmapOf(rgb, 6, 5, 3);
    ASSERT_EQ(TXSAVE(TX_SAVE_PNG, dir + "/p.png", &src), 1);
    ASSERT_EQ(TXSAVE(TX_SAVE_JPEG, dir + "/p.jpg", &src), 1);
    std::string files[] = {TGA_BYTES(6, 5, 24, px, false, true),
                           TGA_BYTES(6, 5, 32, px, true, false),
                           BMP_BYTES(6, 5, 24, px, false),
                           READFILE(dir + "/p.png"),
                           READFILE(dir + "/p.jpg"),
                           DDS_DXT_BYTES(8, 8, "DXT5", 4, 4),
                           DDS_RGB_BYTES(6, 5, 24, 3)};
    std::string path = dir + "/cut";
    for (const std::string& f : files) {
        // Lengths 0 to size - 1 are all written to one path, and the result is ignored: only a
        // read past the end, caught by the sanitizer, fails this.
        for (size_t n = 0; n < f.size(); n++) {
            ASSERT_TRUE(WRITEFILE(path, f.substr(0, n)));
            txBitmap* b = TXLOAD(path);
            txFree(&b);
        }
        // The whole file must still load, which shows each entry is valid to begin with.
        ASSERT_TRUE(WRITEFILE(path, f));
        txBitmap* b = TXLOAD(path);
        EXPECT_NE(b, nullptr);
        txFree(&b);
    }
}

TEST_F(TexLoader, SaveRefusesWhatItCannotWrite) {
    std::string dds = write("c.dds", DDS_DXT_BYTES(4, 4, "DXT1", 1, 1));
    txBitmap* b = TXLOAD(dds);
    ASSERT_NE(b, nullptr);
    LogCapture log;
    // A compressed record cannot be saved to PNG; only uncompressed 24/32-bit images are written.
    EXPECT_EQ(TXSAVE(TX_SAVE_PNG, dir + "/c.png", b), 0);
    EXPECT_TRUE(log.contains("[tl] save: " + dir + "/c.png: only uncompressed 24/32-bit images\n"));
    txFree(&b);
    std::vector<uint8_t> rgb = packed(PATTERN(2, 2), 3);
    txBitmap src = bitmapOf(rgb, 2, 2, 3);
    // Both the unknown format and the missing directory must fail. The one capture spans both
    // calls, so the check below passes if either of them logs the line.
    EXPECT_EQ(TXSAVE(99, dir + "/c.xyz", &src), 0);
    EXPECT_EQ(TXSAVE(TX_SAVE_TGA, dir + "/no/such/dir.tga", &src), 0);
    EXPECT_TRUE(log.contains("cannot write the file"));
}

TEST_F(TexLoader, A255ByteNameIsPassedWhole) {
    std::string path = dir + "/";
    // Pads with 'n' so that dir, slash, name and ".tga" come to exactly 255 characters.
    path += std::string(255 - path.size() - 4, 'n') + ".tga";
    ASSERT_EQ(path.size(), 255u);
    write(path.substr(dir.size() + 1), TGA_BYTES(2, 2, 24, PATTERN(2, 2), false, true));
    txBitmap* b = TXLOAD(path);
    ASSERT_NE(b, nullptr);
    // txGetImage must hand back the full 255-byte path.
    EXPECT_EQ(std::string(txGetImage()), path);
    txFree(&b);
}

// Without TL.so beside the program: the three lines, then the program ends with status 0.
TEST(TexLoaderMissing, EndsTheProgramThroughTheExitRun) {
    // With the variable set, this runs inside the copied program. SYSTLINIT is expected to end it
    // with status 0, so the exit status 5 and the "still running" line would show that it
    // returned.
    if (getenv("KVN_TL_MISSING_CHILD")) {
        KVN_TEST_START();
        SYSTLINIT();
        SYS_DbgPrintf("still running\n");
        exit(5);
    }
    namespace fs = std::filesystem;
    std::string dir = TEMPDIR();
    fs::create_directory(dir + "/Modules");
    // The copy runs from a directory whose Modules holds only the two other modules, so TL.so is
    // not beside it.
    fs::copy_file("/proc/self/exe", dir + "/child");
    fs::permissions(dir + "/child", fs::perms::owner_all);
    std::string self = fs::read_symlink("/proc/self/exe").parent_path().string();
    for (const char* m : {"Base-w32.so", "WM.so"})
        fs::copy_file(self + "/Modules/" + m, dir + "/Modules/" + m);
    // The filter runs only this test in the child, and KVN_LOG sends the child's log to a file the
    // parent reads; its console output is discarded.
    std::string cmd = "KVN_TL_MISSING_CHILD=1 KVN_LOG=" + dir + "/log.txt " + dir +
                      "/child --gtest_filter=TexLoaderMissing.* >/dev/null 2>&1";
    int status = system(cmd.c_str());
    // WIFEXITED rules out a signal before the status is read.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::string log = READFILE(dir + "/log.txt");
    // In this order; the base module adds its own line on why the library did not open.
    size_t lib = log.find("[tl] lib: TL...\n");
    size_t failed = log.find("[tl] ...failed.\n");
    size_t text = log.find("Quellorin textura loader not found. Please reinstall this software.\n");
    // npos is the largest size_t, so a missing text line would still pass failed < text; the npos
    // check on text covers that case. A missing earlier line fails the ordering checks.
    EXPECT_LT(lib, failed) << log;
    EXPECT_LT(failed, text) << log;
    EXPECT_NE(text, std::string::npos) << log;
    EXPECT_EQ(log.find("still running"), std::string::npos);
}
