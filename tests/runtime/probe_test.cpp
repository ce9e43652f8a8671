// The GL extension probe: its log lines and capability flags for given extension strings.
#include "Modules/gl_local.h"
#include "support/test_support.h"

#include "Modules/base.h"
#include "Modules/gl.h"

#include <gtest/gtest.h>

namespace {

// Compressed formats the fake query reports; each test fills this before calling GLPROBE.
std::vector<GLint> fakeFormats;

// Answers only the two compressed-format queries from fakeFormats; any other pname leaves params
// untouched.
void fakeGetIntegerv(GLenum pname, GLint* params) {
    if (pname == GL_NUM_COMPRESSED_TEXTURE_FORMATS) *params = GLint(fakeFormats.size());
    // Copies every entry, so params must hold as many values as the count query returned.
    if (pname == GL_COMPRESSED_TEXTURE_FORMATS)
        for (size_t i = 0; i < fakeFormats.size(); i++)
            params[i] = fakeFormats[i];
}

} // namespace

TEST(Probe, CompressionWithoutS3tcReportsNoDxtc) {
    LogCapture log;
    // A DXT1 format alone is not enough: without the s3tc extension in the string, DXTC and
    // GLHAVETEXTURECOMPRESSION stay off even though GL_ARB_texture_compression is listed.
    fakeFormats = {GL_COMPRESSED_RGB_S3TC_DXT1_EXT};
    GLPROBE("GL_ARB_texture_compression GL_ARB_multitexture", fakeGetIntegerv);
    EXPECT_TRUE(log.contains("[gl] - GL_ARB_texture_compression : available\n"));
    EXPECT_TRUE(log.contains("[gl] - GL_EXT_texture_compression_s3tc : not available\n"));
    EXPECT_TRUE(log.contains("[gl] DXTC : not available.\n"));
    EXPECT_FALSE(GLHAVETEXTURECOMPRESSION);
    EXPECT_TRUE(GLHAVEMULTITEXTURE);
    EXPECT_FALSE(GLHAVEDXT1 || GLHAVEDXT3 || GLHAVEDXT5);
}

TEST(Probe, FourS3tcFormatsGiveThreeFlagsAndOneLine) {
    LogCapture log;
    // Two of the four formats are DXT1 variants, so the count reads 4 while only three flags are
    // set and DXT1 is listed once.
    fakeFormats = {GL_COMPRESSED_RGB_S3TC_DXT1_EXT, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT,
                   GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT};
    GLPROBE("GL_EXT_texture_compression_s3tc", fakeGetIntegerv);
    EXPECT_TRUE(log.contains("[gl]   - supported DXTC modes (4): DXT1 DXT3 DXT5\n"));
    EXPECT_TRUE(GLHAVETEXTURECOMPRESSION && GLHAVEDXT1 && GLHAVEDXT3 && GLHAVEDXT5);
    int64_t bytes = 0;
    // Zero blocks under the glInitExt tag means the probe freed the format list it fetched.
    EXPECT_EQ(SYS_MemCount("glInitExt", &bytes), 0); // the format block went back
}

TEST(Probe, LinesInOrderAndLaterProbeDecidesTheSharedFlags) {
    LogCapture log;
    // No formats at all, so the DXTC verdict is "not available".
    fakeFormats = {};
    // A prefix of a longer advertised name counts as present (plain substring search).
    GLPROBE(
        "GL_EXT_compiled_vertex_array_extended GL_ARB_shading_language_100 GL_ARB_vertex_shader",
        fakeGetIntegerv);
    // One line per extension in a fixed order after the heading, closed by the DXTC verdict.
    const char* expected = "[gl] --- check extensions:\n"
                           "[gl] - GL_EXT_compiled_vertex_array : available\n"
                           "[gl] - GL_EXT_texture_cube_map : not available\n"
                           "[gl] - GL_ARB_multitexture : not available\n"
                           "[gl] - GL_ARB_texture_env_combine : not available\n"
                           "[gl] - GL_ARB_texture_env_dot3 : not available\n"
                           "[gl] - GL_ARB_texture_compression : not available\n"
                           "[gl] - GL_EXT_texture_filter_anisotropic : not available\n"
                           "[gl] - GL_ARB_multisample : not available\n"
                           "[gl] - GL_EXT_texture_compression_s3tc : not available\n"
                           "[gl] - GL_ARB_shading_language_100 : available\n"
                           "[gl] - GL_ARB_fragment_shader : not available\n"
                           "[gl] - GL_ARB_vertex_shader : available\n"
                           "[gl] DXTC : not available.\n";
    EXPECT_EQ(log.text(), expected);
    // Set because GL_EXT_compiled_vertex_array matches as a prefix of the longer advertised name.
    EXPECT_TRUE(GLHAVEARRAYLOCKING);
    EXPECT_FALSE(GLHAVEPIXELSHADER); // the fragment-shader probe came last
    EXPECT_TRUE(GLHAVEVERTEXSHADER);
}

TEST(Probe, RealContextBindsTheCalledExtensionEntryPoints) {
    // The ARB entry points are only loaded against a live context.
    KVN_GL_START();
    EXPECT_NE(glGenBuffersARB, nullptr);
    EXPECT_NE(glCreateProgramObjectARB, nullptr);
    EXPECT_NE(glCompressedTexImage2DARB, nullptr);
    // The window's frame buffer takes a colour and reads it back.
    glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    unsigned char px[4] = {};
    // Reads back one pixel at the far corner: red 0 and green 255 show that the clear reached it.
    glReadPixels(799, 599, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
    EXPECT_EQ(px[0], 0);
    EXPECT_EQ(px[1], 255);
    GLint stencilBits = 0, depthBits = 0;
    glGetIntegerv(GL_STENCIL_BITS, &stencilBits);
    glGetIntegerv(GL_DEPTH_BITS, &depthBits);
    // The context must carry an 8-bit stencil buffer and a depth buffer of at least 24 bits.
    EXPECT_EQ(stencilBits, 8);
    EXPECT_GE(depthBits, 24);
}

TEST(Probe, SoftwareRenderersFilterWithoutAnisotropy) {
    const struct {
        const char* renderer;
        bool software;
    } cases[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
        {"softpipe", true},
        {"Software Rasterizer (swrast)", true},
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
        {"AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.6, DRM 3.49)", false},
        {nullptr, false},
    };
    // The classification depends only on the renderer string: the three Mesa software names are
    // software, the Intel and AMD drivers are not, and null gives false.
    for (const auto& c : cases)
        EXPECT_EQ(c.software, GLSOFTWARERENDERER(c.renderer)) << (c.renderer ? c.renderer : "null");

    KVN_GL_START();
    const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    // The anisotropy rule applies only under a software renderer, so a hardware run skips.
    if (!GLSOFTWARERENDERER(renderer)) GTEST_SKIP() << "hardware renderer " << renderer;
    LogCapture log;
    // GLINITEXT probes the live context and leaves anisotropic filtering off, with a log line
    // saying why.
    GLINITEXT();
    EXPECT_FALSE(GLHAVEANISO);
    EXPECT_TRUE(log.contains("[gl] anisotropic filtering : off on the software renderer llvmpipe"))
        << log.text();
}
