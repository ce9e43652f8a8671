// GLSL program loader: reads both sources whole, compiles, links and reports failures in the log.
#include "shaders.h"

#include <string>
#include <vector>

namespace {

// The whole file as one string; any size. "" and the reason in error when it cannot be read.
std::string readSource(const ShortString& path, std::string& error) {
    // error is only ever set here, never cleared, so a caller must pass it empty to tell success
    // from failure; any result other than SYS_FILE_OK and SYS_FILE_CANNOT_OPEN counts as a read
    // error.
    std::vector<uint8_t> bytes;
    const int32_t r = FILEREAD(path.view(), bytes);
    if (r == SYS_FILE_CANNOT_OPEN) error = "cannot open shader file \"" + path.str() + "\"";
    if (r != SYS_FILE_OK && r != SYS_FILE_CANNOT_OPEN)
        error = "cannot read shader file \"" + path.str() + "\"";
    // The bytes come back even after a failure, and an empty file gives "" with no error.
    return std::string(bytes.begin(), bytes.end());
}

std::string infoLog(GLhandleARB object) {
    GLint length = 0;
    glGetObjectParameterivARB(object, GL_OBJECT_INFO_LOG_LENGTH_ARB, &length);
    if (length <= 0) return std::string();
    std::string text(static_cast<size_t>(length), '\0');
    GLsizei written = 0;
    glGetInfoLogARB(object, length, &written, text.data());
    // Trimming to written drops the terminating zero that length counts; a written count outside
    // 1..length leaves the text empty.
    text.resize(written > 0 && written <= length ? static_cast<size_t>(written) : 0);
    return text;
}

// Logs a failed compile or link; false after a failure, with its first line in failure.
bool reportFailure(GLhandleARB object, GLenum statusName, const char* what,
                   const std::string& files, std::string& failure) {
    GLint ok = 0;
    glGetObjectParameterivARB(object, statusName, &ok);
    if (ok) return true;
    std::string text = infoLog(object);
    // The added newline ends the logged text on a line of its own and guarantees find stops there,
    // so an empty log gives a failure message ending in ": ".
    if (text.empty() || text.back() != '\n') text.push_back('\n');
    SYS_DbgPrintf("[gl] LOADSHADER: %s of %s failed:\n%s", what, files.c_str(), text.c_str());
    // Only the first failure is kept, so a link failure after a failed compile does not replace
    // the compile message.
    if (failure.empty())
        failure =
            std::string(what) + " of " + files + " failed: " + text.substr(0, text.find('\n'));
    return false;
}

GLhandleARB compile(GLenum type, const std::string& source, const ShortString& path,
                    std::string& failure) {
    GLhandleARB shader = glCreateShaderObjectARB(type);
    const GLcharARB* text = source.c_str();
    glShaderSourceARB(shader, 1, &text, nullptr);
    glCompileShaderARB(shader);
    // A failed compile still returns its shader; it is attached and linked anyway, and the link
    // status is checked in turn.
    reportFailure(shader, GL_OBJECT_COMPILE_STATUS_ARB, "compile", "\"" + path.str() + "\"",
                  failure);
    return shader;
}

// The program of both files; failure holds the first compile or link failure.
GLhandleARB build(const ShortString& vertexPath, const std::string& vertexSource,
                  const ShortString& pixelPath, const std::string& pixelSource,
                  std::string& failure) {
    // Only these three entry points are tested; returning 0 with failure still empty is how
    // callers tell this case apart.
    if (!glCreateProgramObjectARB || !glCreateShaderObjectARB || !glLinkProgramARB) {
        LOG("[gl] LOADSHADER: this GL has no shader objects; no program built");
        return 0;
    }
    GLhandleARB program = glCreateProgramObjectARB();
    GLhandleARB vertex = compile(GL_VERTEX_SHADER_ARB, vertexSource, vertexPath, failure);
    GLhandleARB fragment = compile(GL_FRAGMENT_SHADER_ARB, pixelSource, pixelPath, failure);
    glAttachObjectARB(program, vertex);
    glAttachObjectARB(program, fragment);
    glLinkProgramARB(program);
    reportFailure(program, GL_OBJECT_LINK_STATUS_ARB, "link",
                  "\"" + vertexPath.str() + "\" and \"" + pixelPath.str() + "\"", failure);
    // The shaders go with the program when it is deleted.
    if (glDeleteObjectARB) {
        glDeleteObjectARB(vertex);
        glDeleteObjectARB(fragment);
    }
    // The program is returned even when a compile or the link failed; only failure says so.
    return program;
}

} // namespace

GLhandleARB LOADSHADER(const ShortString& VERTEX, const ShortString& PIXEL) {
    std::string error;
    std::string pixelSource = readSource(PIXEL, error);
    if (!error.empty()) IOFATAL("LOADSHADER: " + error);
    std::string vertexSource = readSource(VERTEX, error);
    if (!error.empty()) IOFATAL("LOADSHADER: " + error);
    std::string failure;
    // failure is dropped here: LOADSHADER leaves compile and link errors to the log alone.
    return build(VERTEX, vertexSource, PIXEL, pixelSource, failure);
}

GLhandleARB LOADSHADERCHECKED(const ShortString& VERTEX, const ShortString& PIXEL,
                              std::string& ERROR) {
    ERROR.clear();
    std::string pixelSource = readSource(PIXEL, ERROR);
    // The vertex file is read only when the pixel file succeeded, so ERROR names the first file
    // that failed.
    std::string vertexSource = ERROR.empty() ? readSource(VERTEX, ERROR) : std::string();
    if (!ERROR.empty()) return 0;
    GLhandleARB program = build(VERTEX, vertexSource, PIXEL, pixelSource, ERROR);
    if (ERROR.empty() && program == 0) ERROR = "this GL has no shader objects";
    // A program that failed is deleted so the caller sees 0; without glDeleteObjectARB the handle
    // comes back alongside ERROR.
    if (!ERROR.empty() && program != 0 && glDeleteObjectARB) {
        glDeleteObjectARB(program);
        program = 0;
    }
    return program;
}
