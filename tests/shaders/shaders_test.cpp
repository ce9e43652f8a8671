// GLSL program loader: programs that build and draw, empty and large sources, failure reports.
#include "support/test_support.h"

#include "Korvane/shaders.h"
#include "Modules/gl.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// With the identity matrices that drawWith loads, ftransform passes the quad's corners at -1 and 1
// straight to the viewport's corners, so the quad covers every pixel.
const char* PASS_VS = "void main() { gl_Position = ftransform(); }\n";
// Each channel is stored as a byte: 0.2, 0.6 and 0.4 times 255 give 51, 153 and 102, the values
// expectGreen looks for within 2 for rounding.
const char* GREEN_PS = "void main() { gl_FragColor = vec4(0.2, 0.6, 0.4, 1.0); }\n";

// The temporary directory is fetched once per process and shared by every test, so each test
// writes under its own file names; a failed write fails the test but the path is still returned.
std::string writeShader(const std::string& name, const std::string& text) {
    static std::string dir = TEMPDIR();
    std::string path = dir + "/" + name;
    EXPECT_TRUE(WRITEFILE(path, text));
    return path;
}

struct Rgb {
    int r, g, b;
};

// Fills the viewport with one quad through PROGRAM and reads the centre pixel back.
Rgb drawWith(GLhandleARB program) {
    // Clearing to black first means a draw that produced nothing reads as 0, 0, 0 instead of
    // whatever an earlier test left.
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    for (GLenum m : {GL_PROJECTION, GL_MODELVIEW}) {
        glMatrixMode(m);
        glLoadIdentity();
    }
    // State left on by other code could hide or tint the quad, so depth testing, texturing and
    // blending are switched off.
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    glUseProgramObjectARB(program);
    glBegin(GL_QUADS);
    glVertex2f(-1, -1);
    glVertex2f(1, -1);
    glVertex2f(1, 1);
    glVertex2f(-1, 1);
    glEnd();
    glUseProgramObjectARB(0);
    unsigned char px[4] = {};
    glReadPixels(400, 300, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
    return {px[0], px[1], px[2]};
}

void expectGreen(const Rgb& c) {
    EXPECT_NEAR(c.r, 51, 2);
    EXPECT_NEAR(c.g, 153, 2);
    EXPECT_NEAR(c.b, 102, 2);
}

// A death test's child copies each log line to standard error with this prefix.
void logToStderr() {
    // The text is printed as it comes, with no newline added, so the death test's pattern relies
    // on each log line ending in its own newline.
    SYS_DbgSetSink([](const char* text, void*) { fprintf(stderr, "[log] %s", text); }, nullptr);
}

} // namespace

TEST(LoadShader, ProgramBuildsAndDrawsWithoutLogLines) {
    KVN_GL_START();
    LogCapture log;
    GLhandleARB p = LOADSHADER(writeShader("pass.vs", PASS_VS), writeShader("green.ps", GREEN_PS));
    ASSERT_NE(p, 0u);
    expectGreen(drawWith(p));
    EXPECT_EQ(log.text(), "");
}

TEST(LoadShader, SourceLargerThan64KiBIsPassedWhole) {
    KVN_GL_START();
    // The colour sits after the first 64 KiB: a cut source would not compile or would draw black.
    std::string ps = "// " + std::string(70000, 'x') + "\n" + GREEN_PS;
    LogCapture log;
    GLhandleARB p = LOADSHADER(writeShader("pass2.vs", PASS_VS), writeShader("big.ps", ps));
    expectGreen(drawWith(p));
    EXPECT_EQ(log.text(), "");
}

TEST(LoadShader, TwoLoadsGiveTwoPrograms) {
    KVN_GL_START();
    std::string vs = writeShader("twice.vs", PASS_VS), ps = writeShader("twice.ps", GREEN_PS);
    GLhandleARB a = LOADSHADER(vs, ps);
    GLhandleARB b = LOADSHADER(vs, ps);
    EXPECT_NE(a, 0u);
    EXPECT_NE(b, 0u);
    // Equal handles would mean the second load handed back the first program; drawing with b then
    // shows the second program is complete on its own.
    EXPECT_NE(a, b);
    expectGreen(drawWith(b));
}

TEST(LoadShader, EmptySourcesStillGiveAProgramHandle) {
    KVN_GL_START();
    GLhandleARB p = LOADSHADER(writeShader("empty.vs", ""), writeShader("empty.ps", ""));
    EXPECT_NE(p, 0u);
}

TEST(LoadShader, CompileAndLinkFailuresAreLoggedWithTheFileNames) {
    KVN_GL_START();
    std::string ps = writeShader("broken.ps", "void main() { gl_FragColor = vec4(1.0) + ; }\n");
    std::string vs = writeShader("good.vs", PASS_VS);
    LogCapture log;
    GLhandleARB p = LOADSHADER(vs, ps);
    EXPECT_NE(p, 0u); // returned like a good one
    EXPECT_TRUE(log.contains("[gl] LOADSHADER: compile of \"" + ps + "\" failed:\n")) << log.text();
    EXPECT_FALSE(log.contains("compile of \"" + vs + "\"")) << log.text();
    EXPECT_TRUE(log.contains("link of \"" + vs + "\" and \"" + ps + "\" failed:\n")) << log.text();
    // The GL's own message follows the header line.
    size_t at = log.text().find("failed:\n");
    ASSERT_NE(at, std::string::npos);
    // The header's newline sits at at + 7, so the GL's message starts at at + 8; a next newline
    // past at + 9 means at least two characters of message, and npos, a message with no final
    // newline, also passes.
    EXPECT_GT(log.text().find('\n', at + 8), at + 9) << log.text();
}

TEST(LoadShaderDeath, MissingFileEndsWithStatus217NamingItFragmentFirst) {
    KVN_TEST_START();
    std::string vs = writeShader("present.vs", PASS_VS);
    std::string ps = writeShader("present.ps", GREEN_PS);
    struct Case {
        std::string vertex, pixel, named;
    };
    // The third field is the path the message must name: when both files are missing it is the
    // fragment shader's.
    const Case cases[] = {
        {vs, "nowhere/missing.ps", "nowhere/missing.ps"},
        {"nowhere/missing.vs", ps, "nowhere/missing.vs"},
        {"nowhere/both.vs", "nowhere/both.ps", "nowhere/both.ps"},
    };
    for (const Case& c : cases) {
        // The pattern needs the message at the very start of standard error, then any number of
        // whole lines, then the same message as copied by logToStderr, which each child installs
        // before loading.
        std::string message = "LOADSHADER: cannot open shader file \"" + c.named + "\"";
        // On standard error first, then through the log.
        EXPECT_EXIT(
            {
                logToStderr();
                LOADSHADER(c.vertex, c.pixel);
            },
            testing::ExitedWithCode(217), "^" + message + "\n(.*\n)*\\[log\\] " + message + "\n");
    }
}
