// GLSL program loader: reads both sources whole, compiles, links and reports failures in the log.
#include "shaders.h"

#include <string>
#include <vector>

namespace {

// The whole file as one string; any size. A file that cannot be opened or read is fatal.
std::string readSource(const ShortString& path) {
    std::vector<uint8_t> bytes;
    const int32_t r = FILEREAD(path.view(), bytes);
    if (r == SYS_FILE_CANNOT_OPEN)
        IOFATAL("LOADSHADER: cannot open shader file \"" + path.str() + "\"");
    if (r != SYS_FILE_OK) IOFATAL("LOADSHADER: cannot read shader file \"" + path.str() + "\"");
    return std::string(bytes.begin(), bytes.end());
}

std::string infoLog(GLhandleARB object) {
    GLint length = 0;
    glGetObjectParameterivARB(object, GL_OBJECT_INFO_LOG_LENGTH_ARB, &length);
    if (length <= 0) return std::string();
    std::string text(static_cast<size_t>(length), '\0');
    GLsizei written = 0;
    glGetInfoLogARB(object, length, &written, text.data());
    text.resize(written > 0 && written <= length ? static_cast<size_t>(written) : 0);
    return text;
}

void reportFailure(GLhandleARB object, GLenum statusName, const char* what,
                   const std::string& files) {
    GLint ok = 0;
    glGetObjectParameterivARB(object, statusName, &ok);
    if (ok) return;
    std::string text = infoLog(object);
    if (text.empty() || text.back() != '\n') text.push_back('\n');
    SYS_DbgPrintf("[gl] LOADSHADER: %s of %s failed:\n%s", what, files.c_str(), text.c_str());
}

GLhandleARB compile(GLenum type, const std::string& source, const ShortString& path) {
    GLhandleARB shader = glCreateShaderObjectARB(type);
    const GLcharARB* text = source.c_str();
    glShaderSourceARB(shader, 1, &text, nullptr);
    glCompileShaderARB(shader);
    reportFailure(shader, GL_OBJECT_COMPILE_STATUS_ARB, "compile", "\"" + path.str() + "\"");
    return shader;
}

} // namespace

GLhandleARB LOADSHADER(const ShortString& VERTEX, const ShortString& PIXEL) {
    std::string pixelSource = readSource(PIXEL);
    std::string vertexSource = readSource(VERTEX);
    if (!glCreateProgramObjectARB || !glCreateShaderObjectARB || !glLinkProgramARB) {
        LOG("[gl] LOADSHADER: this GL has no shader objects; no program built");
        return 0;
    }
    GLhandleARB program = glCreateProgramObjectARB();
    GLhandleARB vertex = compile(GL_VERTEX_SHADER_ARB, vertexSource, VERTEX);
    GLhandleARB fragment = compile(GL_FRAGMENT_SHADER_ARB, pixelSource, PIXEL);
    glAttachObjectARB(program, vertex);
    glAttachObjectARB(program, fragment);
    glLinkProgramARB(program);
    reportFailure(program, GL_OBJECT_LINK_STATUS_ARB, "link",
                  "\"" + VERTEX.str() + "\" and \"" + PIXEL.str() + "\"");
    return program;
}
