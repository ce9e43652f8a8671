// The fixed-function GL that the system draws with, on WebGL 2: matrices, immediate mode, client
// and buffer arrays, per-vertex lighting with point lights, fog, alpha test, one clip plane and
// sphere-mapped coordinates, generated as small GLSL ES programs, one per combination of the
// states in use. The system's own GLSL 1.10 programs are rewritten for GLSL ES 1.00.
//
// Only what the demo and its engine call is emulated; every other entry point of the binding's
// table is a stub that logs its name once (gl_table.cpp). Lighting and fog follow the GL 1.x
// equations per vertex as Mesa computes them, so frames match the native build's.
#include "gl_emu.h"

#include <GLES3/gl3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

// Types and names of the desktop GL that WebGL's headers lack.
typedef double GLdouble;
typedef double GLclampd;
// These are the desktop GL enum values, so arguments from the system's table compare against them
// directly. The DGL_ prefix keeps them apart from the names in the WebGL headers.
enum : GLenum {
    DGL_QUADS = 0x0007,
    DGL_QUAD_STRIP = 0x0008,
    DGL_POLYGON = 0x0009,
    DGL_MODELVIEW = 0x1700,
    DGL_PROJECTION = 0x1701,
    DGL_TEXTURE = 0x1702,
    DGL_LIGHTING = 0x0B50,
    DGL_LIGHT0 = 0x4000,
    DGL_FOG = 0x0B60,
    DGL_ALPHA_TEST = 0x0BC0,
    DGL_TEXTURE_2D = 0x0DE1,
    DGL_CLIP_PLANE0 = 0x3000,
    DGL_TEXTURE_GEN_S = 0x0C60,
    DGL_TEXTURE_GEN_T = 0x0C61,
    DGL_NORMALIZE = 0x0BA1,
    DGL_RESCALE_NORMAL = 0x803A,
    DGL_VERTEX_ARRAY = 0x8074,
    DGL_NORMAL_ARRAY = 0x8075,
    DGL_COLOR_ARRAY = 0x8076,
    DGL_TEXTURE_COORD_ARRAY = 0x8078,
    DGL_AMBIENT = 0x1200,
    DGL_DIFFUSE = 0x1201,
    DGL_SPECULAR = 0x1202,
    DGL_POSITION = 0x1203,
    DGL_CONSTANT_ATTENUATION = 0x1207,
    DGL_LINEAR_ATTENUATION = 0x1208,
    DGL_QUADRATIC_ATTENUATION = 0x1209,
    DGL_EMISSION = 0x1600,
    DGL_SHININESS = 0x1601,
    DGL_AMBIENT_AND_DIFFUSE = 0x1602,
    DGL_LIGHT_MODEL_AMBIENT = 0x0B53,
    DGL_FOG_MODE = 0x0B65,
    DGL_FOG_DENSITY = 0x0B62,
    DGL_FOG_START = 0x0B63,
    DGL_FOG_END = 0x0B64,
    DGL_FOG_COLOR = 0x0B66,
    DGL_LINEAR = 0x2601,
    DGL_EXP = 0x0800,
    DGL_EXP2 = 0x0801,
    DGL_SPHERE_MAP = 0x2402,
    DGL_TEXTURE_GEN_MODE = 0x2500,
    DGL_TEXTURE_ENV_MODE = 0x2200,
    DGL_REPLACE = 0x1E01,
    DGL_CLAMP = 0x2900,
    DGL_GENERATE_MIPMAP = 0x8191,
    DGL_TEXTURE_MAX_ANISOTROPY = 0x84FE,
    DGL_MODELVIEW_MATRIX = 0x0BA6,
    DGL_PROJECTION_MATRIX = 0x0BA7,
    DGL_TEXTURE_MATRIX = 0x0BA8,
    DGL_MAX_LIGHTS = 0x0D31,
    DGL_NUM_COMPRESSED_TEXTURE_FORMATS = 0x86A2,
    DGL_COMPRESSED_TEXTURE_FORMATS = 0x86A3,
    DGL_RGB_DXT1 = 0x83F0,
    DGL_RGBA_DXT1 = 0x83F1,
    DGL_RGBA_DXT3 = 0x83F2,
    DGL_RGBA_DXT5 = 0x83F3,
    DGL_EXTENSIONS = 0x1F03,
    DGL_OBJECT_COMPILE_STATUS = 0x8B81,
    DGL_OBJECT_LINK_STATUS = 0x8B82,
    DGL_OBJECT_INFO_LOG_LENGTH = 0x8B84,
    DGL_DEPTH_COMPONENT = 0x1902,
    DGL_LUMINANCE = 0x1909,
    DGL_LUMINANCE_ALPHA = 0x190A,
};

namespace {

// Column-major 4 x 4, as GL keeps them.
struct Mat {
    // Element m[c * 4 + r] is row r of column c, so a translation sits in m[12], m[13] and m[14],
    // in the same layout glLoadMatrixf and glGetFloatv exchange.
    float m[16];
};

Mat identity() {
    Mat r{};
    r.m[0] = r.m[5] = r.m[10] = r.m[15] = 1;
    return r;
}

// Returns a * b. Because multiply puts the new matrix on the right, the transform issued last is
// the first one applied to a vertex, as in GL.
Mat mul(const Mat& a, const Mat& b) {
    Mat r;
    for (int c = 0; c < 4; c++)
        for (int row = 0; row < 4; row++) {
            float s = 0;
            for (int k = 0; k < 4; k++)
                s += a.m[k * 4 + row] * b.m[c * 4 + k];
            r.m[c * 4 + row] = s;
        }
    return r;
}

// General inverse (cofactors); a singular matrix gives the identity.
Mat inverse(const Mat& a) {
    // Each inv entry is a signed 3 x 3 cofactor, so inv holds the adjugate; dividing it by the
    // determinant gives the inverse.
    const float* m = a.m;
    Mat r;
    float* inv = r.m;
    inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] +
             m[9] * m[7] * m[14] + m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
    inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] -
             m[8] * m[7] * m[14] - m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
    inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] +
             m[8] * m[7] * m[13] + m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
    inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] -
              m[8] * m[6] * m[13] - m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
    inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] -
             m[9] * m[3] * m[14] - m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
    inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] +
             m[8] * m[3] * m[14] + m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
    inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] -
             m[8] * m[3] * m[13] - m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
    inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] +
              m[8] * m[2] * m[13] + m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
    inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
             m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
    inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] -
             m[4] * m[3] * m[14] - m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
    inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] +
              m[4] * m[3] * m[13] + m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
    inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] -
              m[4] * m[2] * m[13] - m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
    inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] -
             m[5] * m[3] * m[10] - m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
    inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
             m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
    inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
              m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
    inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] +
              m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
    // The determinant is expanded along the first column, m[0] to m[3], reusing the cofactors
    // already in inv. Only an exact zero counts as singular; a nearly singular matrix is still
    // divided.
    float det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
    if (det == 0) return identity();
    for (float& v : r.m)
        v /= det;
    return r;
}

// Parameters of one of the eight lights as ff_glLightfv stores them. They reach the shader only
// while the light is on and lighting is enabled.
struct Light {
    bool on = false;
    float ambient[4] = {0, 0, 0, 1}, diffuse[4] = {0, 0, 0, 1}, specular[4] = {0, 0, 0, 1};
    float position[4] = {0, 0, 1, 0}; // eye space
    // Constant, linear and quadratic factors in that order, matching the offsets from
    // DGL_CONSTANT_ATTENUATION that ff_glLightfv uses.
    float attenuation[3] = {1, 0, 0};
};

// What a gl*Pointer call recorded for one attribute slot; setArrays turns it into a WebGL
// attribute at each draw. With buffer nonzero, pointer is a byte offset into that buffer;
// otherwise it is an address in client memory.
struct ClientArray {
    bool on = false;
    GLint size = 4;
    GLenum type = GL_FLOAT;
    GLsizei stride = 0;
    const void* pointer = nullptr;
    GLuint buffer = 0; // the array buffer bound when the pointer was given
};

// What an array buffer's positions span, for skipping draws that lie wholly outside the view.
// The contents are kept from glBufferData until a draw reads them as positions; then only the
// box stays, for that layout. Buffers of other attributes keep their copy (about 1 MB over the
// whole data set), which is cheaper than looking them up at every draw to drop it.
struct BufferBox {
    // The buffer's bytes as last given to glBufferData; positionBox empties this once it has
    // computed the box.
    std::vector<uint8_t> contents;
    // When true, lo and hi hold the box of the positions read with size, stride and offset; a draw
    // with another layout gets no box.
    bool known = false;
    GLint size = 0;
    GLsizei stride = 0;
    size_t offset = 0;
    // lo[0] is NaN when some position was not finite, which outsideView treats as having no box.
    float lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
};

// Attribute slots of every program, fixed-function or rewritten.
enum { ATTR_POS, ATTR_NORMAL, ATTR_COLOR, ATTR_TEX, ATTRS };
// bindAttributes binds these names to the slot numbers before each link, so generated and
// rewritten programs share locations and setArrays can address attributes by slot.
const char* const ATTR_NAMES[ATTRS] = {"a_pos", "a_normal", "a_color", "a_tex"};

// A compiled fixed-function variant and its uniform locations.
struct Program {
    // Uniforms a variant compiles out get location -1, which glUniform calls ignore, so
    // useFixedFunction can set every uniform without checking the variant.
    GLuint id = 0;
    GLint mvp, mv, normalMatrix, texMatrix, lightPos, lightAmb, lightDif, lightSpec, lightAtt,
        sceneColor, shininess, fogColor, fogParams, alphaRef, alphaFunc, clipPlane, sampler,
        pointSize;
};

// A shader or program object made through the ARB shader entry points.
struct ShaderObject {
    // Chooses between the program and shader forms of the delete and query calls.
    bool program = false;
    GLuint id = 0;
};

// Everything the emulated GL remembers between calls, held in the single instance that st() makes.
struct State {
    // One stack of 32 matrices for each of modelview, projection and texture; depth holds the
    // index of each stack's top.
    Mat stack[3][32];
    int depth[3] = {0, 0, 0};
    int mode = 0; // 0 modelview, 1 projection, 2 texture
    float colour[4] = {1, 1, 1, 1};
    float normal[3] = {0, 0, 1};
    float texcoord[4] = {0, 0, 0, 1};
    bool lighting = false, texture2d = false, fog = false, alphaTest = false, clip = false,
         genS = false, genT = false, sphereS = false, sphereT = false, normalize = false;
    Light light[8];
    float sceneAmbient[4] = {0.2f, 0.2f, 0.2f, 1};
    float matAmbient[4] = {0.2f, 0.2f, 0.2f, 1}, matDiffuse[4] = {0.8f, 0.8f, 0.8f, 1},
          matSpecular[4] = {0, 0, 0, 1}, matEmission[4] = {0, 0, 0, 1};
    float shininess = 0;
    GLenum fogMode = DGL_EXP;
    float fogDensity = 1, fogStart = 0, fogEnd = 1;
    float fogColour[4] = {0, 0, 0, 0};
    GLenum alphaFunc = GL_ALWAYS;
    float alphaRef = 0;
    float clipPlane[4] = {0, 0, 0, 0}; // eye space
    GLenum texEnv = GL_NONE;           // GL_NONE: modulate
    float pointSize = 1;
    ClientArray arrays[ATTRS];
    GLuint arrayBuffer = 0, elementBuffer = 0;
    GLint packAlignment = 4;
    GLuint boundTexture = 0; // texture 0 has no image: texturing is off with it, as in GL
    // What KVNWEB_OPAQUE changes and puts back.
    float clearColour[4] = {0, 0, 0, 0};
    GLboolean colourMask[4] = {GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE};
    bool scissor = false;
    // Immediate mode.
    GLenum beginMode = 0;
    std::vector<float> immediate; // 15 floats a vertex: position 4, normal 3, colour 4, texture 4
    // Created by prepareDraw on the first draw. Client arrays, immediate vertices and client
    // indices are uploaded into them at each draw.
    GLuint streamBuffer = 0, streamIndexBuffer = 0;
    // Variants by variantKey, each built on its first use and kept from then on.
    std::unordered_map<uint32_t, Program> programs;
    std::vector<ShaderObject> objects{ShaderObject{}}; // handle 0 is none
    GLuint userProgram = 0;                            // a handle, 0 for fixed function
    std::unordered_map<GLuint, BufferBox> boxes;       // by array buffer
};

// Made by the first st() call and never deleted, so any entry point may be the first one called.
State* S = nullptr;

// Only level 0 of each stack is set here; ff_glPushMatrix writes each higher level before depth
// reaches it.
State& st() {
    if (!S) {
        S = new State;
        for (auto& level : S->stack)
            level[0] = identity();
    }
    return *S;
}

Mat& top(int mode) {
    // mode 0, 1 or 2 selects the modelview, projection or texture stack.
    return st().stack[mode][st().depth[mode]];
}

Mat& current() {
    return top(st().mode);
}

void multiply(const Mat& m) {
    // current = current * m, so m acts on vertices before the transforms already on the stack.
    current() = mul(current(), m);
}

void copy4(float* to, const float* from) {
    memcpy(to, from, 4 * sizeof(float));
}

// Plane or position times the inverse modelview: eye coordinates of object-space values.
void toEye(const float* in, float* out, bool plane) {
    // Positions go through the modelview. Planes are multiplied as a row vector by its inverse,
    // out = in * M^-1, so a point on the object-space plane stays on the eye-space one. Both use
    // the modelview current at the call, so later modelview changes do not move lights or the clip
    // plane, as in GL.
    const Mat& mv = top(0);
    if (plane) {
        Mat inv = inverse(mv);
        for (int c = 0; c < 4; c++)
            out[c] = in[0] * inv.m[c * 4 + 0] + in[1] * inv.m[c * 4 + 1] +
                     in[2] * inv.m[c * 4 + 2] + in[3] * inv.m[c * 4 + 3];
    } else {
        for (int r = 0; r < 4; r++)
            out[r] =
                mv.m[r] * in[0] + mv.m[4 + r] * in[1] + mv.m[8 + r] * in[2] + mv.m[12 + r] * in[3];
    }
}

void logLine(const std::string& text) {
    fprintf(stderr, "%s\n", text.c_str());
}

GLuint compile(GLenum type, const std::string& source) {
    // A failed compile is logged with its info log and whole source, and the shader is still
    // returned, so the link of its program fails too.
    GLuint s = glCreateShader(type);
    const char* text = source.c_str();
    glShaderSource(s, 1, &text, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[2048] = "";
        glGetShaderInfoLog(s, sizeof log, nullptr, log);
        logLine(std::string("web GL: a generated shader does not compile: ") + log + "\n" + source);
    }
    return s;
}

void bindAttributes(GLuint program) {
    // Attribute bindings only take effect at the next link, so this must run before every
    // glLinkProgram.
    for (int i = 0; i < ATTRS; i++)
        glBindAttribLocation(program, GLuint(i), ATTR_NAMES[i]);
}

bool isIdentity(const Mat& m) {
    // Compared bit for bit, so an entry of -0, for example, counts as not the identity; that only
    // costs the variant with the texture matrix.
    const Mat one = identity();
    return memcmp(m.m, one.m, sizeof one.m) == 0;
}

// Whether texture coordinates can reach the sampler with a w other than 1: through a texture
// matrix whose last row is not (0, 0, 0, 1), or a texture-coordinate array of four components
// (glTexCoord2f always gives w = 1).
bool projectiveTexcoords() {
    // For example, an identity texture matrix with a two-component texture-coordinate array gives
    // false, and the cheaper vec2 varying is used.
    const State& s = st();
    const float* m = top(2).m;
    return m[3] != 0 || m[7] != 0 || m[11] != 0 || m[15] != 1 ||
           (s.arrays[ATTR_TEX].on && s.arrays[ATTR_TEX].size == 4);
}

// Variant key: bit 0 lighting, 1..4 light count, 5 texture, 6 sphere map, 7..8 fog mode,
// 9 alpha test, 10 clip plane, 11 replace, 12..19 which lights are positional, 20 some light has
// a specular colour, 21 a texture matrix other than the identity, 22 texture coordinates with a
// w other than 1 (else two components go to the fragments, not four and a division).
uint32_t variantKey(int lights, uint32_t positional, bool specular) {
    // Every state that changes the generated source is packed into one key. For example: lighting
    // with two lights, light 0 positional and no specular; a bound texture with an identity
    // texture matrix and two-component coordinates; and linear fog. These give 1 + (2 << 1) + (1
    // << 12) + (1 << 5) + (1 << 7) = 4261.
    State& s = st();
    uint32_t key = 0;
    // lights is at most 8, so it fits bits 1 to 4; the positional mask takes one bit per packed
    // light from bit 12.
    if (s.lighting) key |= 1u | uint32_t(lights) << 1 | positional << 12 | uint32_t(specular) << 20;
    if (s.texture2d && s.boundTexture) {
        key |= 1u << 5;
        if (!isIdentity(top(2))) key |= 1u << 21;
        if (projectiveTexcoords()) key |= 1u << 22;
    }
    // Sphere mapping needs both coordinates generated in sphere mode; any other mix keeps the
    // given coordinates. The bit only has an effect in variants that have the texture bit.
    if (s.genS && s.genT && s.sphereS && s.sphereT) key |= 1u << 6;
    // Linear is 1 and DGL_EXP is 2; any other mode, DGL_EXP2 included, gives 3.
    if (s.fog) key |= (s.fogMode == DGL_LINEAR ? 1u : s.fogMode == DGL_EXP ? 2u : 3u) << 7;
    if (s.alphaTest) key |= 1u << 9;
    if (s.clip) key |= 1u << 10;
    if (s.texEnv == DGL_REPLACE) key |= 1u << 11;
    return key;
}

// One light's share of the vertex colour, its uniforms indexed by a constant (a loop's index
// makes the software rasterizers read every uniform array element by element). A directional
// light has no attenuation, and the highlight is left out when no light has a specular colour,
// as it would add zero.
std::string lightTerm(int i, bool positional, bool specular) {
    // k is the subscript text, such as "[2]" for the third packed light.
    const std::string k = "[" + std::to_string(i) + "]";
    std::string t = "    {\n";
    // For a positional light, vp runs from the vertex to the light: with w = 1 it is the light
    // position minus the eye position. A directional light's position already is the direction
    // towards it.
    t += positional
             ? "        vec3 vp = u_lightPos" + k + ".xyz - eye.xyz * u_lightPos" + k + ".w;\n"
             : "        vec3 vp = u_lightPos" + k + ".xyz;\n";
    // The d > 0 test keeps a vertex lying exactly at the light from dividing by zero.
    t += "        float d = length(vp);\n"
         "        vp = d > 0.0 ? vp / d : vp;\n"
         "        float nl = max(dot(n, vp), 0.0);\n";
    std::string sum = "u_lightAmb" + k + ".rgb + nl * u_lightDif" + k + ".rgb";
    if (specular) {
        // The half vector assumes a viewer at infinity along +z. A shininess of 0 uses 1 directly,
        // as GLSL leaves pow(0, 0) undefined; faces turned away from the light get no highlight.
        t += "        vec3 h = normalize(vp + vec3(0.0, 0.0, 1.0));\n"
             "        float nh = max(dot(n, h), 0.0);\n"
             "        float highlight = nl > 0.0 ? (u_shininess == 0.0 ? 1.0 : pow(nh, "
             "u_shininess)) : 0.0;\n";
        sum += " + highlight * u_lightSpec" + k + ".rgb";
    }
    // The attenuation divides the light's whole sum, ambient and specular included, as the GL
    // equation does.
    if (positional)
        t += "        c += 1.0 / (u_lightAtt" + k + ".x + u_lightAtt" + k + ".y * d + u_lightAtt" +
             k + ".z * d * d) * (" + sum + ");\n";
    else
        t += "        c += " + sum + ";\n";
    return t + "    }\n";
}

Program buildVariant(uint32_t key) {
    // The key is decoded back into #define lines that head both shaders. One text serves every
    // variant, and the preprocessor removes what a variant lacks.
    const bool lit = key & 1;
    const int lights = int(key >> 1 & 15);
    const bool tex = key >> 5 & 1, sphere = key >> 6 & 1, alpha = key >> 9 & 1,
               clip = key >> 10 & 1, replace = key >> 11 & 1, texMatrix = key >> 21 & 1,
               projective = key >> 22 & 1;
    const int fog = int(key >> 7 & 3);
    std::string defs;
    if (lit) defs += "#define LIT 1\n";
    if (tex) defs += "#define TEX 1\n";
    if (sphere) defs += "#define SPHERE 1\n";
    defs += "#define FOG " + std::to_string(fog) + "\n";
    if (alpha) defs += "#define ALPHA 1\n";
    if (clip) defs += "#define CLIP 1\n";
    if (replace) defs += "#define REPLACE 1\n";
    if (texMatrix) defs += "#define TEXMATRIX 1\n";
    // Projective coordinates travel as a vec4 and are read with texture2DProj, which divides by
    // their last component.
    defs += projective
                ? "#define PROJECTIVE 1\n#define TEXCOORD vec4\n#define TEXCOMPONENTS(t) (t)\n"
                : "#define TEXCOORD vec2\n#define TEXCOMPONENTS(t) (t).xy\n";
    std::string lighting;
    // Light i of this loop is the i-th enabled light as useFixedFunction packs them, not
    // necessarily GL light i.
    for (int i = 0; i < lights; i++)
        lighting += lightTerm(i, key >> (12 + i) & 1, key >> 20 & 1);
    // The eye-space position feeds the lighting, the sphere map, the fog distance and the clip
    // plane. The fog distance is |z|, not the radial distance.
    const std::string vs = defs + R"(
precision highp float;
attribute vec4 a_pos;
attribute vec3 a_normal;
attribute vec4 a_color;
attribute vec4 a_tex;
uniform mat4 u_mvp, u_mv, u_texMatrix;
uniform mat3 u_normalMatrix;
uniform float u_pointSize;
varying vec4 v_color;
varying TEXCOORD v_tex;
varying float v_fog;
varying float v_clip;
#ifdef LIT
uniform vec4 u_lightPos[8], u_lightAmb[8], u_lightDif[8], u_lightSpec[8];
uniform vec3 u_lightAtt[8];
uniform vec4 u_sceneColor;
uniform float u_shininess;
#endif
uniform vec4 u_clipPlane;
void main() {
    vec4 eye = u_mv * a_pos;
    gl_Position = u_mvp * a_pos;
    gl_PointSize = u_pointSize;
    vec3 n = u_normalMatrix * a_normal;
#ifdef LIT
    vec3 c = u_sceneColor.rgb;
)" + lighting + R"(
    v_color = vec4(clamp(c, 0.0, 1.0), clamp(u_sceneColor.a, 0.0, 1.0));
#else
    v_color = a_color;
#endif
#ifdef TEX
    vec4 t = a_tex;
#ifdef SPHERE
    vec3 u = normalize(eye.xyz);
    vec3 r = u - 2.0 * n * dot(n, u);
    float m = 2.0 * sqrt(r.x * r.x + r.y * r.y + (r.z + 1.0) * (r.z + 1.0));
    t = vec4(r.x / m + 0.5, r.y / m + 0.5, t.z, t.w);
#endif
#ifdef TEXMATRIX
    v_tex = TEXCOMPONENTS(u_texMatrix * t);
#else
    v_tex = TEXCOMPONENTS(t);
#endif
#endif
#if FOG > 0
    v_fog = abs(eye.z);
#endif
#ifdef CLIP
    v_clip = dot(u_clipPlane, eye);
#endif
}
)";
    // u_alphaFunc is the GL comparison minus GL_NEVER: 0 for never through 7 for always. Linear
    // fog computes (end - distance) / (end - start), using the factor 1 / (end - start) sent in
    // u_fogParams.z.
    const std::string fs = defs + R"(
precision highp float;
varying vec4 v_color;
varying TEXCOORD v_tex;
varying float v_fog;
varying float v_clip;
uniform sampler2D u_sampler;
uniform vec4 u_fogColor;
uniform vec3 u_fogParams;
uniform float u_alphaRef;
uniform int u_alphaFunc;
void main() {
#ifdef CLIP
    if (v_clip < 0.0) discard;
#endif
    vec4 c = v_color;
#ifdef TEX
#ifdef PROJECTIVE
    vec4 t = texture2DProj(u_sampler, v_tex);
#else
    vec4 t = texture2D(u_sampler, v_tex);
#endif
#ifdef REPLACE
    c = t;
#else
    c *= t;
#endif
#endif
#ifdef ALPHA
    float a = c.a, r = u_alphaRef;
    bool pass = u_alphaFunc == 0 ? false : u_alphaFunc == 1 ? a < r : u_alphaFunc == 2 ? a == r
        : u_alphaFunc == 3 ? a <= r : u_alphaFunc == 4 ? a > r : u_alphaFunc == 5 ? a != r
        : u_alphaFunc == 6 ? a >= r : true;
    if (!pass) discard;
#endif
#if FOG == 1
    float f = (u_fogParams.y - v_fog) * u_fogParams.z;
#elif FOG == 2
    float f = exp(-u_fogParams.x * v_fog);
#elif FOG == 3
    float f = exp(-(u_fogParams.x * v_fog) * (u_fogParams.x * v_fog));
#endif
#if FOG > 0
    c.rgb = mix(u_fogColor.rgb, c.rgb, clamp(f, 0.0, 1.0));
#endif
    gl_FragColor = c;
}
)";
    Program p;
    p.id = glCreateProgram();
    GLuint v = compile(GL_VERTEX_SHADER, vs), f = compile(GL_FRAGMENT_SHADER, fs);
    glAttachShader(p.id, v);
    glAttachShader(p.id, f);
    bindAttributes(p.id);
    glLinkProgram(p.id);
    // The shaders stay attached to the linked program, so deleting them here only lets GL free
    // them together with it.
    glDeleteShader(v);
    glDeleteShader(f);
    auto loc = [&](const char* name) { return glGetUniformLocation(p.id, name); };
    p.mvp = loc("u_mvp");
    p.mv = loc("u_mv");
    p.normalMatrix = loc("u_normalMatrix");
    p.texMatrix = loc("u_texMatrix");
    p.lightPos = loc("u_lightPos");
    p.lightAmb = loc("u_lightAmb");
    p.lightDif = loc("u_lightDif");
    p.lightSpec = loc("u_lightSpec");
    p.lightAtt = loc("u_lightAtt");
    p.sceneColor = loc("u_sceneColor");
    p.shininess = loc("u_shininess");
    p.fogColor = loc("u_fogColor");
    p.fogParams = loc("u_fogParams");
    p.alphaRef = loc("u_alphaRef");
    p.alphaFunc = loc("u_alphaFunc");
    p.clipPlane = loc("u_clipPlane");
    p.sampler = loc("u_sampler");
    p.pointSize = loc("u_pointSize");
    return p;
}

// The normal matrix: inverse transpose of the modelview's upper 3 x 3, scaled to unit length rows
// when normals are to be normalized (the engine's scales are uniform, so rescaling suffices).
void normalMatrix(const Mat& mv, float* out, bool unit) {
    // Takes the transpose of the inverse's upper 3 x 3. With unit set, all nine entries are
    // divided by the length of the first column. For a uniform scale of 2 that length is 0.5,
    // which brings the normals back to length 1.
    Mat inv = inverse(mv);
    for (int c = 0; c < 3; c++)
        for (int r = 0; r < 3; r++)
            out[c * 3 + r] = inv.m[r * 4 + c];
    if (unit) {
        float len = std::sqrt(out[0] * out[0] + out[1] * out[1] + out[2] * out[2]);
        if (len > 0)
            for (int i = 0; i < 9; i++)
                out[i] /= len;
    }
}

void useFixedFunction() {
    // Enabled lights are packed in order into consecutive uniform slots, and each light colour is
    // multiplied by the material colour here rather than per vertex. Matrices and uniforms are
    // sent again at every draw, since any state may have changed since the last one.
    State& s = st();
    // Room for 8 lights of 4 floats each, and 3 attenuation factors each.
    float pos[32], amb[32], dif[32], specular[32], att[24];
    int n = 0;
    if (s.lighting)
        for (const Light& l : s.light) {
            if (!l.on) continue;
            for (int k = 0; k < 4; k++) {
                pos[n * 4 + k] = l.position[k];
                amb[n * 4 + k] = l.ambient[k] * s.matAmbient[k];
                dif[n * 4 + k] = l.diffuse[k] * s.matDiffuse[k];
                specular[n * 4 + k] = l.specular[k] * s.matSpecular[k];
            }
            for (int k = 0; k < 3; k++)
                att[n * 3 + k] = l.attenuation[k];
            n++;
        }
    uint32_t positional = 0;
    bool specularOn = false;
    for (int i = 0; i < n; i++) {
        // A nonzero w marks a positional light. Specular only counts when some
        // light-times-material product is nonzero.
        if (pos[i * 4 + 3] != 0) positional |= 1u << i;
        for (int k = 0; k < 3; k++)
            specularOn = specularOn || specular[i * 4 + k] != 0;
    }
    const uint32_t key = variantKey(n, positional, specularOn);
    auto it = s.programs.find(key);
    if (it == s.programs.end()) it = s.programs.emplace(key, buildVariant(key)).first;
    const Program& p = it->second;
    glUseProgram(p.id);
    const Mat& mv = top(0);
    // Clip coordinates are projection * modelview * position.
    const Mat mvp = mul(top(1), mv);
    glUniformMatrix4fv(p.mvp, 1, GL_FALSE, mvp.m);
    glUniformMatrix4fv(p.mv, 1, GL_FALSE, mv.m);
    glUniformMatrix4fv(p.texMatrix, 1, GL_FALSE, top(2).m);
    float nm[9];
    normalMatrix(mv, nm, s.normalize);
    glUniformMatrix3fv(p.normalMatrix, 1, GL_FALSE, nm);
    glUniform1f(p.pointSize, s.pointSize);
    if (s.lighting) {
        if (n) {
            glUniform4fv(p.lightPos, n, pos);
            glUniform4fv(p.lightAmb, n, amb);
            glUniform4fv(p.lightDif, n, dif);
            glUniform4fv(p.lightSpec, n, specular);
            glUniform3fv(p.lightAtt, n, att);
        }
        // The scene colour is emission plus global ambient times material ambient. Its alpha is
        // the material's diffuse alpha, which the lit vertex colour takes.
        float scene[4];
        for (int k = 0; k < 3; k++)
            scene[k] = s.matEmission[k] + s.sceneAmbient[k] * s.matAmbient[k];
        scene[3] = s.matDiffuse[3];
        glUniform4fv(p.sceneColor, 1, scene);
        glUniform1f(p.shininess, s.shininess);
    }
    if (s.fog) {
        glUniform4fv(p.fogColor, 1, s.fogColour);
        const float range = s.fogEnd - s.fogStart;
        // A zero fog range sends a factor of 0, so linear fog gives f = 0 and the fog colour
        // alone.
        glUniform3f(p.fogParams, s.fogDensity, s.fogEnd, range != 0 ? 1 / range : 0);
    }
    if (s.alphaTest) {
        // The reference is clamped to 0..1, as GL clamps it.
        glUniform1f(p.alphaRef, s.alphaRef < 0 ? 0 : s.alphaRef > 1 ? 1 : s.alphaRef);
        glUniform1i(p.alphaFunc, int(s.alphaFunc - GL_NEVER));
    }
    if (s.clip) glUniform4fv(p.clipPlane, 1, s.clipPlane);
    // Texturing samples unit 0; the calls that select texture units are no-ops.
    glUniform1i(p.sampler, 0);
}

// The rewritten programs read the matrices under these names.
void useUserProgram() {
    State& s = st();
    // The uniform locations are looked up at each draw. Only the three matrices are set here; the
    // program's other uniforms come from the system's own glUniform calls.
    GLuint id = s.objects[s.userProgram].id;
    glUseProgram(id);
    const Mat mvp = mul(top(1), top(0));
    GLint l = glGetUniformLocation(id, "u_mvp");
    if (l >= 0) glUniformMatrix4fv(l, 1, GL_FALSE, mvp.m);
    l = glGetUniformLocation(id, "u_mv");
    if (l >= 0) glUniformMatrix4fv(l, 1, GL_FALSE, top(0).m);
    l = glGetUniformLocation(id, "u_proj");
    if (l >= 0) glUniformMatrix4fv(l, 1, GL_FALSE, top(1).m);
}

int typeSize(GLenum type) {
    // Floats and any other type count as 4 bytes.
    switch (type) {
    case GL_UNSIGNED_BYTE:
    case GL_BYTE:
        return 1;
    case GL_UNSIGNED_SHORT:
    case GL_SHORT:
        return 2;
    default:
        return 4;
    }
}

// Attribute sources for a draw that reads vertices first..first+count-1 of the client arrays:
// buffer arrays are pointed at directly, client memory is copied into the stream buffer.
void setArrays(GLint first, GLsizei count) {
    State& s = st();
    // Disabled arrays feed the current normal, colour and texture coordinate as constant
    // attributes; position has no constant.
    const float* constants[ATTRS] = {nullptr, s.normal, s.colour, s.texcoord};
    std::vector<uint8_t> upload;
    struct Pending {
        int slot;
        size_t offset;
    };
    std::vector<Pending> pending;
    for (int i = 0; i < ATTRS; i++) {
        const ClientArray& a = s.arrays[i];
        if (!a.on) {
            glDisableVertexAttribArray(GLuint(i));
            if (constants[i]) {
                if (i == ATTR_NORMAL)
                    glVertexAttrib4f(GLuint(i), s.normal[0], s.normal[1], s.normal[2], 0);
                else
                    glVertexAttrib4fv(GLuint(i), constants[i]);
            }
            continue;
        }
        glEnableVertexAttribArray(GLuint(i));
        // Non-float colours are normalized; a byte of 255, for example, becomes 1.0.
        const GLboolean norm = i == ATTR_COLOR && a.type != GL_FLOAT ? GL_TRUE : GL_FALSE;
        // A stride of 0 means packed; three floats, for example, give 12 bytes.
        const GLsizei stride = a.stride ? a.stride : a.size * typeSize(a.type);
        if (a.buffer) {
            glBindBuffer(GL_ARRAY_BUFFER, a.buffer);
            // The recorded stride goes through as given, since 0 means packed to WebGL as well.
            glVertexAttribPointer(GLuint(i), a.size, a.type, norm, a.stride, a.pointer);
            continue;
        }
        // Bytes from the array's start to the end of the last vertex read: stride * (first + count
        // - 1) plus one element. For first 0, count 4 and three packed floats, that is 12 * 3 + 12
        // = 48. Copying from the start keeps vertex numbers unchanged in the stream buffer.
        const size_t bytes =
            size_t(stride) * size_t(first + count - 1) + size_t(a.size) * size_t(typeSize(a.type));
        const size_t offset = upload.size();
        upload.resize(offset + bytes);
        memcpy(upload.data() + offset, a.pointer, bytes);
        pending.push_back({i, offset});
    }
    if (!pending.empty()) {
        // All client arrays of one draw share a single upload, each attribute pointing at its own
        // offset in it.
        glBindBuffer(GL_ARRAY_BUFFER, s.streamBuffer);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(upload.size()), upload.data(), GL_STREAM_DRAW);
        for (const Pending& p : pending) {
            const ClientArray& a = s.arrays[p.slot];
            const GLboolean norm = p.slot == ATTR_COLOR && a.type != GL_FLOAT ? GL_TRUE : GL_FALSE;
            glVertexAttribPointer(GLuint(p.slot), a.size, a.type, norm, a.stride,
                                  reinterpret_cast<const void*>(p.offset));
        }
    }
    // The system's array buffer is bound again, so its later buffer calls reach the buffer it
    // chose.
    glBindBuffer(GL_ARRAY_BUFFER, s.arrayBuffer);
}

void prepareDraw() {
    // The program is chosen before setArrays runs, and the stream buffers exist from the first
    // draw on.
    State& s = st();
    if (!s.streamBuffer) {
        glGenBuffers(1, &s.streamBuffer);
        glGenBuffers(1, &s.streamIndexBuffer);
    }
    if (s.userProgram)
        useUserProgram();
    else
        useFixedFunction();
}

// Quads, quad strips and polygons as the triangles WebGL draws, in the same vertex order.
GLenum triangleMode(GLenum mode) {
    // DGL_QUADS is drawn through an index list in drawArrays. A quad strip's vertex order is a
    // triangle strip's, and a convex polygon's is a fan's; other modes are WebGL's own.
    switch (mode) {
    case DGL_QUAD_STRIP:
        return GL_TRIANGLE_STRIP;
    case DGL_POLYGON:
        return GL_TRIANGLE_FAN;
    default:
        return mode;
    }
}

std::string replaceWord(std::string text, const std::string& word, const std::string& by) {
    // Replaces whole names only: "gl_Vertex" matches in "gl_Vertex.xy" but not inside a longer
    // name such as "gl_VertexA". A word ending in ']' or ')' needs no end check. Scanning resumes
    // after the inserted text, so it is not matched again.
    size_t at = 0;
    auto isName = [](char c) { return isalnum(static_cast<unsigned char>(c)) || c == '_'; };
    while ((at = text.find(word, at)) != std::string::npos) {
        const bool startOk = at == 0 || !isName(text[at - 1]);
        const bool endOk = at + word.size() >= text.size() || !isName(text[at + word.size()]) ||
                           word.back() == ']' || word.back() == ')';
        if (startOk && endOk) {
            text.replace(at, word.size(), by);
            at += by.size();
        } else {
            at += word.size();
        }
    }
    return text;
}

// GLSL 1.10 with the fixed-function built-ins as GLSL ES 1.00 with our attributes and uniforms.
std::string rewriteShader(const std::string& source, bool vertex) {
    // #version lines are dropped, since the ES head is put first and GLSL ES assumes version 1.00
    // when none is given.
    std::string text;
    size_t line = 0;
    while (line < source.size()) {
        size_t end = source.find('\n', line);
        if (end == std::string::npos) end = source.size();
        std::string l = source.substr(line, end - line);
        if (l.rfind("#version", 0) != 0) text += l + "\n";
        line = end + 1;
    }
    // Each built-in has a vertex and a fragment replacement; names with no fragment meaning stay
    // as they are there. The colour a vertex shader writes to gl_FrontColor reaches the fragment
    // shader's gl_Color through v_color.
    const struct {
        const char *from, *vs, *fs;
    } names[] = {{"ftransform()", "(u_mvp * a_pos)", "ftransform()"},
                 {"gl_Vertex", "a_pos", "gl_Vertex"},
                 {"gl_Normal", "a_normal", "gl_Normal"},
                 {"gl_Color", "a_color", "v_color"},
                 {"gl_FrontColor", "v_color", "v_color"},
                 {"gl_MultiTexCoord0", "a_tex", "gl_MultiTexCoord0"},
                 {"gl_TexCoord[0]", "v_tex0", "v_tex0"},
                 {"gl_ModelViewProjectionMatrix", "u_mvp", "u_mvp"},
                 {"gl_ModelViewMatrix", "u_mv", "u_mv"},
                 {"gl_ProjectionMatrix", "u_proj", "u_proj"}};
    for (const auto& n : names)
        text = replaceWord(text, n.from, vertex ? n.vs : n.fs);
    // The head declares every name the table can produce, and both stages declare the same
    // varyings so that they link.
    const char* head =
        vertex ? "precision highp float;\nattribute vec4 a_pos;\nattribute vec3 a_normal;\n"
                 "attribute vec4 a_color;\nattribute vec4 a_tex;\nuniform mat4 u_mvp, u_mv, "
                 "u_proj;\nvarying vec4 v_tex0;\nvarying vec4 v_color;\n"
               : "precision highp float;\nuniform mat4 u_mvp, u_mv, u_proj;\nvarying vec4 "
                 "v_tex0;\nvarying vec4 v_color;\n";
    return head + text;
}

GLenum unsizedFormat(GLint internal, GLenum format) {
    // The GL 1 component counts 1 to 4 and the sized RGB8/RGBA8 become unsized formats. Any other
    // value falls back to format, or to itself when format is 0.
    switch (internal) {
    case 1:
        return DGL_LUMINANCE;
    case 2:
        return DGL_LUMINANCE_ALPHA;
    case 3:
        return GL_RGB;
    case 4:
        return GL_RGBA;
    case GL_RGB8:
        return GL_RGB;
    case GL_RGBA8:
        return GL_RGBA;
    default:
        return format ? format : GLenum(internal);
    }
}

// S3TC blocks decoded into RGBA, since not every browser's WebGL takes them.
void colour565(uint16_t c, int* rgb) {
    // Each field is widened to 8 bits by repeating its top bits: 31 becomes 255, 16 becomes 128 |
    // 4 = 132, and a 6-bit 63 becomes 255.
    const int r = c >> 11, g = c >> 5 & 63, b = c & 31;
    rgb[0] = r << 3 | r >> 2;
    rgb[1] = g << 2 | g >> 4;
    rgb[2] = b << 3 | b >> 2;
}

void colourBlock(const uint8_t* b, bool threeColours, uint8_t out[16][4]) {
    // Four-colour mode, with two-thirds mixes, holds when c0 > c1 or threeColours is false.
    // Otherwise, which happens only for RGBA DXT1, the third colour is the midpoint and the fourth
    // is transparent black. threeColours is true only for the RGBA DXT1 format.
    const uint16_t c0 = uint16_t(b[0] | b[1] << 8), c1 = uint16_t(b[2] | b[3] << 8);
    int p[4][4];
    colour565(c0, p[0]);
    colour565(c1, p[1]);
    for (int k = 0; k < 3; k++) {
        if (c0 > c1 || !threeColours) {
            p[2][k] = (2 * p[0][k] + p[1][k]) / 3;
            p[3][k] = (p[0][k] + 2 * p[1][k]) / 3;
        } else {
            p[2][k] = (p[0][k] + p[1][k]) / 2;
            p[3][k] = 0;
        }
    }
    for (int i = 0; i < 4; i++)
        p[i][3] = 255;
    if (c0 <= c1 && threeColours) p[3][3] = 0;
    // 32 bits of 2-bit indices, with pixel i of the block (in row-major order) using bits 2i and
    // 2i + 1.
    const uint32_t bits = uint32_t(b[4] | b[5] << 8 | b[6] << 16) | uint32_t(b[7]) << 24;
    for (int i = 0; i < 16; i++)
        for (int k = 0; k < 4; k++)
            out[i][k] = uint8_t(p[bits >> (2 * i) & 3][k]);
}

void alphaBlock(const uint8_t* b, bool interpolated, uint8_t out[16][4]) {
    // DXT3 stores 4 bits a pixel, low nibble first; multiplying by 17 maps 15 to 255.
    if (!interpolated) {
        for (int i = 0; i < 16; i++) {
            const int a = b[i / 2] >> (4 * (i & 1)) & 15;
            out[i][3] = uint8_t(a * 17);
        }
        return;
    }
    // DXT5 interpolates between two endpoints. With a0 > a1 there are six steps between them: a0
    // 255 and a1 0 give a[2] = 6 * 255 / 7 = 218. Otherwise there are four steps, plus 0 and 255.
    int a[8] = {b[0], b[1]};
    for (int i = 2; i < 8; i++)
        a[i] = a[0] > a[1] ? ((8 - i) * a[0] + (i - 1) * a[1]) / 7
               : i < 6     ? ((6 - i) * a[0] + (i - 1) * a[1]) / 5
               : i == 6    ? 0
                           : 255;
    // The 48 bits of 3-bit indices after the two endpoints, read little-endian.
    uint64_t bits = 0;
    for (int i = 0; i < 6; i++)
        bits |= uint64_t(b[2 + i]) << (8 * i);
    for (int i = 0; i < 16; i++)
        out[i][3] = uint8_t(a[bits >> (3 * i) & 7]);
}

std::vector<uint8_t> decodeS3tc(GLenum format, GLsizei w, GLsizei h, const uint8_t* data,
                                size_t size) {
    // Blocks cover 4 x 4 pixels in row-major order: 8 bytes for DXT1, and 16 for DXT3/5 with alpha
    // first. Pixels of edge blocks past w or h are dropped; a 6 x 6 DXT1 image takes 2 x 2 blocks,
    // or 32 bytes. Data that ends early stops the decoding and leaves the rest transparent black.
    std::vector<uint8_t> rgba(size_t(w) * size_t(h) * 4);
    const bool dxt1 = format == DGL_RGB_DXT1 || format == DGL_RGBA_DXT1;
    const size_t blockBytes = dxt1 ? 8 : 16;
    size_t at = 0;
    for (GLsizei by = 0; by < h; by += 4)
        for (GLsizei bx = 0; bx < w; bx += 4, at += blockBytes) {
            if (at + blockBytes > size) return rgba;
            uint8_t px[16][4];
            colourBlock(data + at + (dxt1 ? 0 : 8), format == DGL_RGBA_DXT1, px);
            if (!dxt1) alphaBlock(data + at, format == DGL_RGBA_DXT5, px);
            for (int i = 0; i < 16; i++) {
                const GLsizei x = bx + i % 4, y = by + i / 4;
                if (x < w && y < h)
                    memcpy(&rgba[(size_t(y) * size_t(w) + size_t(x)) * 4], px[i], 4);
            }
        }
    return rgba;
}

} // namespace

extern "C" {

void ff_glMatrixMode(GLenum mode) {
    // Any mode other than projection or texture selects modelview.
    st().mode = mode == DGL_PROJECTION ? 1 : mode == DGL_TEXTURE ? 2 : 0;
}
void ff_glLoadIdentity() {
    current() = identity();
}
void ff_glLoadMatrixf(const GLfloat* m) {
    memcpy(current().m, m, sizeof(Mat));
}
void ff_glMultMatrixf(const GLfloat* m) {
    Mat a;
    memcpy(a.m, m, sizeof(Mat));
    multiply(a);
}
void ff_glPushMatrix() {
    State& s = st();
    // A push onto a full stack is ignored, and the matrix stays as it was.
    if (s.depth[s.mode] + 1 >= 32) return;
    s.stack[s.mode][s.depth[s.mode] + 1] = current();
    s.depth[s.mode]++;
}
void ff_glPopMatrix() {
    State& s = st();
    // A pop of the last matrix is ignored.
    if (s.depth[s.mode] > 0) s.depth[s.mode]--;
}
void ff_glTranslatef(GLfloat x, GLfloat y, GLfloat z) {
    Mat t = identity();
    t.m[12] = x;
    t.m[13] = y;
    t.m[14] = z;
    multiply(t);
}
void ff_glScalef(GLfloat x, GLfloat y, GLfloat z) {
    Mat t = identity();
    t.m[0] = x;
    t.m[5] = y;
    t.m[10] = z;
    multiply(t);
}
void ff_glRotatef(GLfloat angle, GLfloat x, GLfloat y, GLfloat z) {
    // The axis is normalized first, and a zero axis leaves the matrix unchanged. The result is
    // GL's rotation about the unit axis.
    const float len = std::sqrt(x * x + y * y + z * z);
    if (len == 0) return;
    x /= len;
    y /= len;
    z /= len;
    const float a = angle * float(M_PI / 180.0), c = std::cos(a), s = std::sin(a), t = 1 - c;
    Mat r = identity();
    r.m[0] = x * x * t + c;
    r.m[1] = y * x * t + z * s;
    r.m[2] = x * z * t - y * s;
    r.m[4] = x * y * t - z * s;
    r.m[5] = y * y * t + c;
    r.m[6] = y * z * t + x * s;
    r.m[8] = x * z * t + y * s;
    r.m[9] = y * z * t - x * s;
    r.m[10] = z * z * t + c;
    multiply(r);
}
void ff_glFrustum(GLdouble l, GLdouble r, GLdouble b, GLdouble t, GLdouble n, GLdouble f) {
    // Computed in double as the arguments arrive, then stored as float.
    Mat m{};
    m.m[0] = float(2 * n / (r - l));
    m.m[5] = float(2 * n / (t - b));
    m.m[8] = float((r + l) / (r - l));
    m.m[9] = float((t + b) / (t - b));
    m.m[10] = float(-(f + n) / (f - n));
    m.m[11] = -1;
    m.m[14] = float(-2 * f * n / (f - n));
    multiply(m);
}
void ff_glOrtho(GLdouble l, GLdouble r, GLdouble b, GLdouble t, GLdouble n, GLdouble f) {
    Mat m = identity();
    m.m[0] = float(2 / (r - l));
    m.m[5] = float(2 / (t - b));
    m.m[10] = float(-2 / (f - n));
    m.m[12] = float(-(r + l) / (r - l));
    m.m[13] = float(-(t + b) / (t - b));
    m.m[14] = float(-(f + n) / (f - n));
    multiply(m);
}

static bool* capability(GLenum cap) {
    // Flags the shader variants depend on are kept here. Scissor is both kept, for KVNWEB_OPAQUE,
    // and passed on to WebGL. Normalize and rescale share one flag.
    State& s = st();
    switch (cap) {
    case DGL_LIGHTING:
        return &s.lighting;
    case DGL_TEXTURE_2D:
        return &s.texture2d;
    case DGL_FOG:
        return &s.fog;
    case GL_SCISSOR_TEST:
        return &s.scissor;
    case DGL_ALPHA_TEST:
        return &s.alphaTest;
    case DGL_CLIP_PLANE0:
        return &s.clip;
    case DGL_TEXTURE_GEN_S:
        return &s.genS;
    case DGL_TEXTURE_GEN_T:
        return &s.genT;
    case DGL_NORMALIZE:
    case DGL_RESCALE_NORMAL:
        return &s.normalize;
    default:
        if (cap >= DGL_LIGHT0 && cap < DGL_LIGHT0 + 8) return &s.light[cap - DGL_LIGHT0].on;
        return nullptr;
    }
}

static bool passedThrough(GLenum cap) {
    // Capabilities WebGL implements itself go straight to it.
    switch (cap) {
    case GL_BLEND:
    case GL_DEPTH_TEST:
    case GL_CULL_FACE:
    case GL_STENCIL_TEST:
    case GL_POLYGON_OFFSET_FILL:
    case GL_SCISSOR_TEST:
    case GL_DITHER:
        return true;
    default:
        return false;
    }
}

void ff_glEnable(GLenum cap) {
    if (bool* b = capability(cap)) *b = true;
    if (passedThrough(cap)) glEnable(cap);
}
void ff_glDisable(GLenum cap) {
    if (bool* b = capability(cap)) *b = false;
    if (passedThrough(cap)) glDisable(cap);
}
GLboolean ff_glIsEnabled(GLenum cap) {
    // Kept flags are answered from the state and WebGL's own capabilities by WebGL; anything else
    // reads as disabled.
    if (bool* b = capability(cap)) return *b;
    return passedThrough(cap) ? glIsEnabled(cap) : GL_FALSE;
}

static int arraySlot(GLenum cap) {
    switch (cap) {
    case DGL_VERTEX_ARRAY:
        return ATTR_POS;
    case DGL_NORMAL_ARRAY:
        return ATTR_NORMAL;
    case DGL_COLOR_ARRAY:
        return ATTR_COLOR;
    case DGL_TEXTURE_COORD_ARRAY:
        return ATTR_TEX;
    default:
        return -1;
    }
}
void ff_glEnableClientState(GLenum cap) {
    if (int i = arraySlot(cap); i >= 0) st().arrays[i].on = true;
}
void ff_glDisableClientState(GLenum cap) {
    if (int i = arraySlot(cap); i >= 0) st().arrays[i].on = false;
}
static void pointer(int slot, GLint size, GLenum type, GLsizei stride, const void* p) {
    // The array buffer bound now is recorded, so at draw time the pointer is read as an offset
    // into it even if another buffer has been bound since.
    ClientArray& a = st().arrays[slot];
    a.size = size;
    a.type = type;
    a.stride = stride;
    a.pointer = p;
    a.buffer = st().arrayBuffer;
}
void ff_glVertexPointer(GLint size, GLenum type, GLsizei stride, const void* p) {
    pointer(ATTR_POS, size, type, stride, p);
}
void ff_glNormalPointer(GLenum type, GLsizei stride, const void* p) {
    pointer(ATTR_NORMAL, 3, type, stride, p);
}
void ff_glColorPointer(GLint size, GLenum type, GLsizei stride, const void* p) {
    pointer(ATTR_COLOR, size, type, stride, p);
}
void ff_glTexCoordPointer(GLint size, GLenum type, GLsizei stride, const void* p) {
    pointer(ATTR_TEX, size, type, stride, p);
}

// Array buffers' contents are kept for the boxes of their positions; a buffer changed in part
// has no box and is always drawn.
void ff_glBufferDataARB(GLenum target, GLsizeiptr n, const void* data, GLenum usage) {
    State& s = st();
    // A new upload replaces the buffer's box, known or not. With null data or no bytes the
    // contents stay empty, so positionBox finds too little and the buffer is drawn every time.
    // Buffer 0 keeps nothing.
    if (target == GL_ARRAY_BUFFER && s.arrayBuffer) {
        BufferBox& b = s.boxes[s.arrayBuffer] = BufferBox{};
        if (data && n > 0)
            b.contents.assign(static_cast<const uint8_t*>(data),
                              static_cast<const uint8_t*>(data) + n);
    }
    glBufferData(target, n, data, usage);
}
void ff_glBufferSubDataARB(GLenum target, GLintptr offset, GLsizeiptr n, const void* data) {
    // Dropping the box makes positionBox return null, so draws from this buffer are no longer
    // skipped.
    if (target == GL_ARRAY_BUFFER) st().boxes.erase(st().arrayBuffer);
    glBufferSubData(target, offset, n, data);
}
void ff_glDeleteBuffersARB(GLsizei n, const GLuint* buffers) {
    // Boxes of deleted buffers are dropped, so a name WebGL hands out again starts without one.
    for (GLsizei i = 0; i < n; i++)
        st().boxes.erase(buffers[i]);
    glDeleteBuffers(n, buffers);
}

void ff_glBindBufferARB(GLenum target, GLuint buffer) {
    // Both bindings are kept so that stream uploads can bind them again afterwards.
    if (target == GL_ARRAY_BUFFER) st().arrayBuffer = buffer;
    if (target == GL_ELEMENT_ARRAY_BUFFER) st().elementBuffer = buffer;
    glBindBuffer(target, buffer);
}

// With the program in use: the arrays set up, quads drawn as indexed triangles.
static void drawArrays(GLenum mode, GLint first, GLsizei count) {
    setArrays(first, count);
    // Each quad becomes triangles 0, 1, 2 and 0, 2, 3. With first 10 and count 8 the indices are
    // 10, 11, 12, 10, 12, 13, 14, 15, 16, 14, 16, 17. Vertices left after the last whole quad are
    // not drawn, and the system's element buffer is bound again afterwards.
    if (mode == DGL_QUADS) {
        std::vector<GLuint> index;
        for (GLint q = 0; q + 3 < count; q += 4)
            for (GLint k : {0, 1, 2, 0, 2, 3})
                index.push_back(GLuint(first + q + k));
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, st().streamIndexBuffer);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(index.size() * 4), index.data(),
                     GL_STREAM_DRAW);
        glDrawElements(GL_TRIANGLES, GLsizei(index.size()), GL_UNSIGNED_INT, nullptr);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, st().elementBuffer);
        return;
    }
    glDrawArrays(triangleMode(mode), first, count);
}

// The box of the position array's buffer for its current layout; null when the positions are
// not floats in a buffer the system filled, or have a w of their own.
static const BufferBox* positionBox() {
    // The box is computed on the first draw that reads the buffer as positions, and then the copy
    // is dropped. A later draw with another size, stride or offset therefore finds no box.
    State& s = st();
    const ClientArray& a = s.arrays[ATTR_POS];
    if (!a.on || !a.buffer || a.type != GL_FLOAT || a.size > 3) return nullptr;
    const auto it = s.boxes.find(a.buffer);
    if (it == s.boxes.end()) return nullptr;
    BufferBox& b = it->second;
    const GLsizei stride = a.stride ? a.stride : a.size * 4;
    const size_t offset = reinterpret_cast<size_t>(a.pointer);
    if (b.known) return b.size == a.size && b.stride == stride && b.offset == offset ? &b : nullptr;
    const size_t bytes = size_t(a.size) * 4;
    // A buffer too short for a single vertex at the offset gives no box.
    if (b.contents.size() < offset + bytes) return nullptr;
    bool finite = true;
    for (int k = 0; k < 3; k++) {
        // Components the array lacks get a range of 0 to 0, such as z for two-component positions.
        b.lo[k] = k < a.size ? INFINITY : 0;
        b.hi[k] = k < a.size ? -INFINITY : 0;
    }
    // Every vertex from the offset to the buffer's end is taken, not only the drawn range, so the
    // box holds any range a later draw uses.
    for (size_t at = offset; at + bytes <= b.contents.size(); at += size_t(stride)) {
        float v[3];
        memcpy(v, b.contents.data() + at, bytes);
        for (int k = 0; k < a.size; k++) {
            finite = finite && std::isfinite(v[k]);
            b.lo[k] = std::min(b.lo[k], v[k]);
            b.hi[k] = std::max(b.hi[k], v[k]);
        }
    }
    if (!finite) b.lo[0] = NAN; // such positions are always drawn
    b.known = true, b.size = a.size, b.stride = stride, b.offset = offset;
    std::vector<uint8_t>().swap(b.contents);
    return &b;
}

// Whether a fixed-function draw of triangles lies wholly outside one side of the view volume,
// so that it would give no fragment: the system draws every object within its draw distance,
// behind the camera too. Points keep their size beyond their position and are always drawn.
static bool outsideView(GLenum mode) {
    const bool triangles = mode == GL_TRIANGLES || mode == GL_TRIANGLE_STRIP ||
                           mode == GL_TRIANGLE_FAN || mode == DGL_QUADS || mode == DGL_QUAD_STRIP ||
                           mode == DGL_POLYGON;
    if (!triangles || st().userProgram) return false;
    const BufferBox* b = positionBox();
    // A NaN in lo[0] makes this sum non-finite.
    if (!b || !std::isfinite(b->lo[0] + b->lo[1] + b->lo[2] + b->hi[0] + b->hi[1] + b->hi[2]))
        return false;
    const Mat mvp = mul(top(1), top(0));
    // Per side of the view volume, how many corners lie beyond it by more than rounding.
    int beyond[6] = {0, 0, 0, 0, 0, 0};
    // Corner c takes hi on axis k when bit k of c is set, which gives all eight corners.
    for (int c = 0; c < 8; c++) {
        const float p[3] = {c & 1 ? b->hi[0] : b->lo[0], c & 2 ? b->hi[1] : b->lo[1],
                            c & 4 ? b->hi[2] : b->lo[2]};
        float q[4];
        for (int r = 0; r < 4; r++)
            q[r] = mvp.m[r] * p[0] + mvp.m[4 + r] * p[1] + mvp.m[8 + r] * p[2] + mvp.m[12 + r];
        for (int k = 0; k < 3; k++) {
            // The margin grows with the coordinates, so rounding in large values does not count a
            // corner on the plane as beyond it.
            const float margin = 1e-4f * (std::fabs(q[k]) + std::fabs(q[3]));
            // Clip space keeps -w <= x, y, z <= w. The box is convex, so when all eight corners
            // lie beyond the same plane, every triangle of the draw does too.
            beyond[2 * k] += q[k] < -q[3] - margin;
            beyond[2 * k + 1] += q[k] > q[3] + margin;
        }
    }
    for (int side : beyond)
        if (side == 8) return true;
    return false;
}

void ff_glDrawArrays(GLenum mode, GLint first, GLsizei count) {
    // Empty draws and draws outside the view send nothing, not even their program.
    if (count <= 0 || outsideView(mode)) return;
    prepareDraw();
    drawArrays(mode, first, count);
}

void ff_glDrawElements(GLenum mode, GLsizei count, GLenum type, const void* indices) {
    State& s = st();
    if (count <= 0 || outsideView(mode)) return;
    prepareDraw();
    if (s.elementBuffer) {
        // The vertex count only matters for client-memory arrays, which go with client indices.
        setArrays(0, 0);
        glDrawElements(triangleMode(mode), count, type, indices);
        return;
    }
    // WebGL reads indices only from a buffer, so client indices go into the stream index buffer.
    // The largest index tells setArrays how many vertices to copy: indices 0, 5, 2 copy six
    // vertices.
    const int size = typeSize(type);
    GLuint most = 0;
    for (GLsizei i = 0; i < count; i++) {
        GLuint v = size == 1   ? static_cast<const uint8_t*>(indices)[i]
                   : size == 2 ? static_cast<const uint16_t*>(indices)[i]
                               : static_cast<const uint32_t*>(indices)[i];
        most = v > most ? v : most;
    }
    setArrays(0, GLsizei(most + 1));
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, s.streamIndexBuffer);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(size_t(count) * size_t(size)), indices,
                 GL_STREAM_DRAW);
    glDrawElements(triangleMode(mode), count, type, nullptr);
    // The element buffer binding was 0 on this path, so unbinding restores it.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

void ff_glBegin(GLenum mode) {
    // The mode is only used at ff_glEnd; vertices collect in immediate until then.
    st().beginMode = mode;
    st().immediate.clear();
}
static void vertex(float x, float y, float z) {
    // Each vertex takes the normal, colour and texture coordinate current at this call, as GL
    // does.
    State& s = st();
    const float v[15] = {x,
                         y,
                         z,
                         1,
                         s.normal[0],
                         s.normal[1],
                         s.normal[2],
                         s.colour[0],
                         s.colour[1],
                         s.colour[2],
                         s.colour[3],
                         s.texcoord[0],
                         s.texcoord[1],
                         s.texcoord[2],
                         s.texcoord[3]};
    s.immediate.insert(s.immediate.end(), v, v + 15);
}
void ff_glVertex2f(GLfloat x, GLfloat y) {
    vertex(x, y, 0);
}
void ff_glVertex2i(GLint x, GLint y) {
    vertex(float(x), float(y), 0);
}
void ff_glVertex3f(GLfloat x, GLfloat y, GLfloat z) {
    vertex(x, y, z);
}
void ff_glVertex3fv(const GLfloat* v) {
    vertex(v[0], v[1], v[2]);
}
void ff_glEnd() {
    State& s = st();
    const GLsizei count = GLsizei(s.immediate.size() / 15);
    if (count == 0) return;
    // The vertices go up in one piece; the arrays point into it.
    ClientArray saved[ATTRS];
    // The system's own arrays are put back after the draw, so its array setup survives. Immediate
    // draws are not checked by outsideView.
    memcpy(static_cast<void*>(saved), s.arrays, sizeof saved);
    prepareDraw();
    glBindBuffer(GL_ARRAY_BUFFER, s.streamBuffer);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(s.immediate.size() * sizeof(float)),
                 s.immediate.data(), GL_STREAM_DRAW);
    // Stride 60 is 15 floats of 4 bytes; position, normal, colour and texture start at floats 0,
    // 4, 7 and 11.
    const int offsets[ATTRS] = {0, 4, 7, 11}, sizes[ATTRS] = {4, 3, 4, 4};
    for (int i = 0; i < ATTRS; i++)
        s.arrays[i] = ClientArray{true,
                                  sizes[i],
                                  GL_FLOAT,
                                  60,
                                  reinterpret_cast<const void*>(size_t(offsets[i]) * 4),
                                  s.streamBuffer};
    drawArrays(s.beginMode, 0, count);
    memcpy(static_cast<void*>(s.arrays), saved, sizeof saved);
}

void ff_glColor4f(GLfloat r, GLfloat g, GLfloat b, GLfloat a) {
    float* c = st().colour;
    c[0] = r;
    c[1] = g;
    c[2] = b;
    c[3] = a;
}
void ff_glColor3f(GLfloat r, GLfloat g, GLfloat b) {
    ff_glColor4f(r, g, b, 1);
}
void ff_glColor3fv(const GLfloat* v) {
    ff_glColor4f(v[0], v[1], v[2], 1);
}
void ff_glColor4fv(const GLfloat* v) {
    ff_glColor4f(v[0], v[1], v[2], v[3]);
}
void ff_glColor3ub(GLubyte r, GLubyte g, GLubyte b) {
    ff_glColor4f(r / 255.0f, g / 255.0f, b / 255.0f, 1);
}
void ff_glColor4ub(GLubyte r, GLubyte g, GLubyte b, GLubyte a) {
    ff_glColor4f(r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f);
}
void ff_glNormal3f(GLfloat x, GLfloat y, GLfloat z) {
    float* n = st().normal;
    n[0] = x;
    n[1] = y;
    n[2] = z;
}
void ff_glNormal3fv(const GLfloat* v) {
    ff_glNormal3f(v[0], v[1], v[2]);
}
void ff_glTexCoord2f(GLfloat s, GLfloat t) {
    // A two-component coordinate sets r to 0 and q to 1.
    float* c = st().texcoord;
    c[0] = s;
    c[1] = t;
    c[2] = 0;
    c[3] = 1;
}
void ff_glTexCoord2fv(const GLfloat* v) {
    ff_glTexCoord2f(v[0], v[1]);
}

void ff_glLightfv(GLenum light, GLenum pname, const GLfloat* v) {
    // Other light numbers are ignored.
    if (light < DGL_LIGHT0 || light >= DGL_LIGHT0 + 8) return;
    Light& l = st().light[light - DGL_LIGHT0];
    switch (pname) {
    case DGL_AMBIENT:
        copy4(l.ambient, v);
        break;
    case DGL_DIFFUSE:
        copy4(l.diffuse, v);
        break;
    case DGL_SPECULAR:
        copy4(l.specular, v);
        break;
    case DGL_POSITION:
        // The position goes to eye space through the modelview current at this call.
        toEye(v, l.position, false);
        break;
    case DGL_CONSTANT_ATTENUATION:
    case DGL_LINEAR_ATTENUATION:
    case DGL_QUADRATIC_ATTENUATION:
        l.attenuation[pname - DGL_CONSTANT_ATTENUATION] = v[0];
        break;
    default:
        break; // spot lights: the engine's are all 180-degree cut-offs, i.e. point lights
    }
}
void ff_glLightf(GLenum light, GLenum pname, GLfloat v) {
    ff_glLightfv(light, pname, &v);
}
void ff_glLightModelfv(GLenum pname, const GLfloat* v) {
    if (pname == DGL_LIGHT_MODEL_AMBIENT) copy4(st().sceneAmbient, v);
}
void ff_glMaterialfv(GLenum, GLenum pname, const GLfloat* v) {
    // The face is ignored, so front and back share one material.
    State& s = st();
    switch (pname) {
    case DGL_AMBIENT:
        copy4(s.matAmbient, v);
        break;
    case DGL_DIFFUSE:
        copy4(s.matDiffuse, v);
        break;
    case DGL_AMBIENT_AND_DIFFUSE:
        copy4(s.matAmbient, v);
        copy4(s.matDiffuse, v);
        break;
    case DGL_SPECULAR:
        copy4(s.matSpecular, v);
        break;
    case DGL_EMISSION:
        copy4(s.matEmission, v);
        break;
    case DGL_SHININESS:
        // Clamped to GL's range of 0 to 128.
        s.shininess = v[0] < 0 ? 0 : v[0] > 128 ? 128 : v[0];
        break;
    default:
        break;
    }
}
void ff_glMaterialf(GLenum face, GLenum pname, GLfloat v) {
    ff_glMaterialfv(face, pname, &v);
}
void ff_glMateriali(GLenum face, GLenum pname, GLint v) {
    ff_glMaterialf(face, pname, float(v));
}

void ff_glFogfv(GLenum pname, const GLfloat* v) {
    State& s = st();
    switch (pname) {
    case DGL_FOG_MODE:
        // The mode arrives as a float and is kept as the enum value it names.
        s.fogMode = GLenum(v[0]);
        break;
    case DGL_FOG_DENSITY:
        s.fogDensity = v[0];
        break;
    case DGL_FOG_START:
        s.fogStart = v[0];
        break;
    case DGL_FOG_END:
        s.fogEnd = v[0];
        break;
    case DGL_FOG_COLOR:
        copy4(s.fogColour, v);
        break;
    default:
        break;
    }
}
void ff_glFogf(GLenum pname, GLfloat v) {
    ff_glFogfv(pname, &v);
}
void ff_glFogi(GLenum pname, GLint v) {
    // The mode is stored as given; other parameters go through the float path.
    if (pname == DGL_FOG_MODE)
        st().fogMode = GLenum(v);
    else
        ff_glFogf(pname, float(v));
}

void ff_glAlphaFunc(GLenum func, GLclampf ref) {
    st().alphaFunc = func;
    st().alphaRef = ref;
}
void ff_glClipPlane(GLenum plane, const GLdouble* eq) {
    // Only plane 0 is emulated. Its equation is kept in eye space through the inverse of the
    // current modelview.
    if (plane != DGL_CLIP_PLANE0) return;
    const float e[4] = {float(eq[0]), float(eq[1]), float(eq[2]), float(eq[3])};
    toEye(e, st().clipPlane, true);
}
void ff_glTexGeni(GLenum coord, GLenum pname, GLint param) {
    if (pname != DGL_TEXTURE_GEN_MODE) return;
    // A mode other than sphere mapping clears that coordinate's sphere flag.
    const bool sphere = GLenum(param) == DGL_SPHERE_MAP;
    if (coord == 0x2000) st().sphereS = sphere; // GL_S
    if (coord == 0x2001) st().sphereT = sphere; // GL_T
}
void ff_glTexEnvi(GLenum, GLenum pname, GLint param) {
    // Any mode other than replace is kept as 0 and drawn as modulate.
    if (pname == DGL_TEXTURE_ENV_MODE) st().texEnv = GLenum(param) == DGL_REPLACE ? DGL_REPLACE : 0;
}
void ff_glTexEnvf(GLenum target, GLenum pname, GLfloat param) {
    ff_glTexEnvi(target, pname, GLint(param));
}
void ff_glPointSize(GLfloat size) {
    st().pointSize = size;
}

void ff_glBindTexture(GLenum target, GLuint texture) {
    // The bound name decides whether the texture bit enters the variant key.
    st().boundTexture = texture;
    glBindTexture(target, texture);
}
// WebGL takes the data's own format as the internal one.
void ff_glTexImage2D(GLenum target, GLint level, GLint internal, GLsizei w, GLsizei h, GLint,
                     GLenum format, GLenum type, const void* pixels) {
    glTexImage2D(target, level, GLint(format ? format : unsizedFormat(internal, 0)), w, h, 0,
                 format, type, pixels);
}
void ff_glCompressedTexImage2DARB(GLenum target, GLint level, GLenum format, GLsizei w, GLsizei h,
                                  GLint, GLsizei size, const void* data) {
    // Bad sizes, a negative length or missing data leave the texture unchanged.
    if (w <= 0 || h <= 0 || size < 0 || !data) return;
    const std::vector<uint8_t> rgba =
        decodeS3tc(format, w, h, static_cast<const uint8_t*>(data), size_t(size));
    // The decoded rows are w * 4 bytes long, so alignment 4 always fits them.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexImage2D(target, level, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
}
void ff_glCopyTexImage2D(GLenum target, GLint level, GLenum internal, GLint x, GLint y, GLsizei w,
                         GLsizei h, GLint) {
    // WebGL cannot copy depth; the frame's colour is what the demo captures.
    if (internal == DGL_DEPTH_COMPONENT) return;
    // Internal formats that map to RGB copy RGB; all others copy RGBA.
    glCopyTexImage2D(target, level, unsizedFormat(GLint(internal), 0) == GL_RGB ? GL_RGB : GL_RGBA,
                     x, y, w, h, 0);
}
void ff_glTexParameteri(GLenum target, GLenum pname, GLint param) {
    // Mipmap generation and anisotropy are dropped, and DGL_CLAMP becomes GL_CLAMP_TO_EDGE.
    if (pname == DGL_GENERATE_MIPMAP || pname == DGL_TEXTURE_MAX_ANISOTROPY) return;
    if (GLenum(param) == DGL_CLAMP) param = GL_CLAMP_TO_EDGE;
    glTexParameteri(target, pname, param);
}
void ff_glTexParameterf(GLenum target, GLenum pname, GLfloat param) {
    ff_glTexParameteri(target, pname, GLint(param));
}
void ff_glPixelStorei(GLenum pname, GLint param) {
    // The pack alignment is remembered because ff_glReadPixels reads with alignment 4 and pads the
    // caller's rows by this one.
    if (pname == GL_PACK_ALIGNMENT) st().packAlignment = param;
    glPixelStorei(pname, param);
}
// WebGL reads RGBA alone: other formats are cut down from it, rows padded as the alignment says.
void ff_glReadPixels(GLint x, GLint y, GLsizei w, GLsizei h, GLenum format, GLenum type,
                     void* pixels) {
    if (w <= 0 || h <= 0) return;
    std::vector<uint8_t> rgba(size_t(w) * size_t(h) * 4);
    // The frame is read as RGBA bytes at alignment 4, and then the system's alignment is put back.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    glPixelStorei(GL_PACK_ALIGNMENT, st().packAlignment);
    // Types other than unsigned bytes return without writing the caller's pixels.
    if (type != GL_UNSIGNED_BYTE) return;
    const int channels = format == GL_RGB ? 3 : format == GL_RGBA ? 4 : 1;
    const size_t a = size_t(st().packAlignment);
    // Rows are padded to the alignment: 5 RGB pixels take 15 bytes, padded to 16 at alignment 4.
    const size_t row = (size_t(w) * size_t(channels) + a - 1) / a * a;
    auto* out = static_cast<uint8_t*>(pixels);
    // One-channel formats take alpha for GL_ALPHA and red for anything else.
    for (GLsizei r = 0; r < h; r++)
        for (GLsizei c = 0; c < w; c++)
            for (int k = 0; k < channels; k++)
                out[size_t(r) * row + size_t(c) * size_t(channels) + size_t(k)] =
                    rgba[(size_t(r) * size_t(w) + size_t(c)) * 4 +
                         size_t(channels == 1 && format == GL_ALPHA ? 3 : k)];
}

void ff_glGetFloatv(GLenum pname, GLfloat* v) {
    // The three matrices come from the emulated stacks; everything else comes from WebGL.
    switch (pname) {
    case DGL_MODELVIEW_MATRIX:
        memcpy(v, top(0).m, sizeof(Mat));
        return;
    case DGL_PROJECTION_MATRIX:
        memcpy(v, top(1).m, sizeof(Mat));
        return;
    case DGL_TEXTURE_MATRIX:
        memcpy(v, top(2).m, sizeof(Mat));
        return;
    default:
        glGetFloatv(pname, v);
    }
}
void ff_glGetDoublev(GLenum pname, GLdouble* v) {
    float f[16] = {};
    ff_glGetFloatv(pname, f);
    // Copies 16 values for the matrices and 4 otherwise; values WebGL did not write are 0 from f's
    // initializer.
    const int n = pname >= DGL_MODELVIEW_MATRIX && pname <= DGL_TEXTURE_MATRIX ? 16 : 4;
    for (int i = 0; i < n; i++)
        v[i] = f[i];
}
void ff_glGetIntegerv(GLenum pname, GLint* v) {
    // Reports the emulated limit of 8 lights and the three S3TC formats that decodeS3tc handles.
    switch (pname) {
    case DGL_MAX_LIGHTS:
        *v = 8;
        return;
    case DGL_NUM_COMPRESSED_TEXTURE_FORMATS:
        *v = 3;
        return;
    case DGL_COMPRESSED_TEXTURE_FORMATS:
        v[0] = DGL_RGB_DXT1;
        v[1] = DGL_RGBA_DXT3;
        v[2] = DGL_RGBA_DXT5;
        return;
    default:
        glGetIntegerv(pname, v);
    }
}

const GLubyte* ff_glGetString(GLenum name) {
    // The renderer text is built once, on the first call, from WebGL's renderer. The version and
    // extension list describe what this emulation offers, and unknown names give an empty string.
    static const std::string renderer = [] {
        const char* r = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
        return std::string("Korvane fixed function on ") + (r ? r : "WebGL");
    }();
    switch (name) {
    case GL_VENDOR:
        return reinterpret_cast<const GLubyte*>("Korvane");
    case GL_RENDERER:
        return reinterpret_cast<const GLubyte*>(renderer.c_str());
    case GL_VERSION:
        return reinterpret_cast<const GLubyte*>("1.5 WebGL 2");
    case DGL_EXTENSIONS:
        return reinterpret_cast<const GLubyte*>(
            "GL_ARB_multitexture GL_ARB_vertex_buffer_object GL_ARB_shading_language_100 "
            "GL_ARB_fragment_shader GL_ARB_vertex_shader GL_ARB_shader_objects "
            "GL_ARB_texture_non_power_of_two GL_ARB_texture_compression "
            "GL_EXT_texture_compression_s3tc");
    default:
        return reinterpret_cast<const GLubyte*>("");
    }
}

void ff_glClearDepth(GLclampd d) {
    glClearDepthf(float(d));
}
void ff_glDepthRange(GLclampd n, GLclampd f) {
    glDepthRangef(float(n), float(f));
}

// ARB shader objects on WebGL's shaders and programs, with handles of our own.
GLuint ff_glCreateShaderObjectARB(GLenum type) {
    // A handle is an index into objects, so handles count up from 1 and are not reused.
    st().objects.push_back({false, glCreateShader(type)});
    return GLuint(st().objects.size() - 1);
}
GLuint ff_glCreateProgramObjectARB() {
    st().objects.push_back({true, glCreateProgram()});
    return GLuint(st().objects.size() - 1);
}
static ShaderObject* object(GLuint handle) {
    // Handle 0 and handles past the end give null. A deleted object's handle stays valid with id
    // 0.
    return handle > 0 && handle < st().objects.size() ? &st().objects[handle] : nullptr;
}
void ff_glShaderSourceARB(GLuint shader, GLsizei count, const char** strings,
                          const GLint* lengths) {
    // The strings are joined, where a null length array or a negative length means NUL-terminated,
    // and then rewritten for the stage GL reports for the shader.
    ShaderObject* o = object(shader);
    if (!o) return;
    std::string text;
    for (GLsizei i = 0; i < count; i++)
        text += lengths && lengths[i] >= 0 ? std::string(strings[i], size_t(lengths[i]))
                                           : std::string(strings[i]);
    GLint type = 0;
    glGetShaderiv(o->id, GL_SHADER_TYPE, &type);
    const std::string es = rewriteShader(text, GLenum(type) == GL_VERTEX_SHADER);
    const char* p = es.c_str();
    glShaderSource(o->id, 1, &p, nullptr);
}
void ff_glCompileShaderARB(GLuint shader) {
    if (ShaderObject* o = object(shader)) glCompileShader(o->id);
}
void ff_glAttachObjectARB(GLuint program, GLuint shader) {
    ShaderObject *p = object(program), *s = object(shader);
    if (p && s) glAttachShader(p->id, s->id);
}
void ff_glLinkProgramARB(GLuint program) {
    if (ShaderObject* p = object(program)) {
        // Binding the attributes before the link gives user programs the slots that setArrays
        // fills.
        bindAttributes(p->id);
        glLinkProgram(p->id);
    }
}
void ff_glUseProgramObjectARB(GLuint program) {
    // An unknown handle falls back to fixed function; prepareDraw picks the program from
    // userProgram at each draw.
    st().userProgram = object(program) ? program : 0;
    glUseProgram(st().userProgram ? st().objects[program].id : 0);
}
void ff_glDeleteObjectARB(GLuint handle) {
    ShaderObject* o = object(handle);
    if (!o || !o->id) return;
    if (o->program)
        glDeleteProgram(o->id);
    else
        glDeleteShader(o->id);
    // An id of 0 marks the handle as deleted, so a second delete does nothing.
    o->id = 0;
}
void ff_glGetObjectParameterivARB(GLuint handle, GLenum pname, GLint* v) {
    ShaderObject* o = object(handle);
    *v = 0;
    if (!o) return;
    // The ARB parameter names are translated to WebGL's; the result stays 0 for an unknown handle.
    const GLenum name = pname == DGL_OBJECT_COMPILE_STATUS    ? GL_COMPILE_STATUS
                        : pname == DGL_OBJECT_LINK_STATUS     ? GL_LINK_STATUS
                        : pname == DGL_OBJECT_INFO_LOG_LENGTH ? GL_INFO_LOG_LENGTH
                                                              : pname;
    if (o->program)
        glGetProgramiv(o->id, name, v);
    else
        glGetShaderiv(o->id, name, v);
}
void ff_glGetInfoLogARB(GLuint handle, GLsizei most, GLsizei* length, char* log) {
    ShaderObject* o = object(handle);
    if (length) *length = 0;
    if (!o) return;
    if (o->program)
        glGetProgramInfoLog(o->id, most, length, log);
    else
        glGetShaderInfoLog(o->id, most, length, log);
}
GLint ff_glGetUniformLocationARB(GLuint program, const char* name) {
    ShaderObject* o = object(program);
    return o ? glGetUniformLocation(o->id, name) : -1;
}

void ff_glClearColor(GLclampf r, GLclampf g, GLclampf b, GLclampf a) {
    // The clear colour and mask are recorded so that KVNWEB_OPAQUE can put them back.
    float* c = st().clearColour;
    c[0] = r, c[1] = g, c[2] = b, c[3] = a;
    glClearColor(r, g, b, a);
}
void ff_glColorMask(GLboolean r, GLboolean g, GLboolean b, GLboolean a) {
    GLboolean* m = st().colourMask;
    m[0] = r, m[1] = g, m[2] = b, m[3] = a;
    glColorMask(r, g, b, a);
}

void KVNWEB_OPAQUE() {
    // Sets the alpha of the whole colour buffer to 1 and leaves its colour. Scissoring is lifted
    // so the clear reaches every pixel, and only alpha is written. The system's mask, clear colour
    // and scissor are then restored from the recorded state.
    const State& s = st();
    if (s.scissor) glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_TRUE);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glColorMask(s.colourMask[0], s.colourMask[1], s.colourMask[2], s.colourMask[3]);
    glClearColor(s.clearColour[0], s.clearColour[1], s.clearColour[2], s.clearColour[3]);
    if (s.scissor) glEnable(GL_SCISSOR_TEST);
}

// Entry points that WebGL has as they are.
#define KVNWEB_PASS(ret, name, params, args)                                                       \
    ret ff_##name params {                                                                         \
        return ::name args;                                                                        \
    }
// The same under the ARB name the system's table uses.
#define KVNWEB_PASS_ARB(ret, name, params, args)                                                   \
    ret ff_##name##ARB params {                                                                    \
        return ::name args;                                                                        \
    }
// Each line below defines one forwarding entry point; ff_glClear, for example, calls glClear with
// the same arguments.
KVNWEB_PASS(void, glBindFramebuffer, (GLenum t, GLuint f), (t, f))
KVNWEB_PASS(void, glClear, (GLbitfield m), (m))
KVNWEB_PASS(void, glClearStencil, (GLint s), (s))
KVNWEB_PASS(void, glCullFace, (GLenum m), (m))
KVNWEB_PASS(void, glFrontFace, (GLenum m), (m))
KVNWEB_PASS(void, glDepthFunc, (GLenum f), (f))
KVNWEB_PASS(void, glDepthMask, (GLboolean f), (f))
KVNWEB_PASS(void, glBlendFunc, (GLenum s, GLenum d), (s, d))
KVNWEB_PASS(void, glGenTextures, (GLsizei n, GLuint* t), (n, t))
KVNWEB_PASS(void, glDeleteTextures, (GLsizei n, const GLuint* t), (n, t))
KVNWEB_PASS(GLboolean, glIsTexture, (GLuint t), (t))
KVNWEB_PASS(void, glViewport, (GLint x, GLint y, GLsizei w, GLsizei h), (x, y, w, h))
KVNWEB_PASS(void, glScissor, (GLint x, GLint y, GLsizei w, GLsizei h), (x, y, w, h))
KVNWEB_PASS(void, glFinish, (), ())
KVNWEB_PASS(void, glFlush, (), ())
KVNWEB_PASS(void, glStencilFunc, (GLenum f, GLint r, GLuint m), (f, r, m))
KVNWEB_PASS(void, glStencilMask, (GLuint m), (m))
KVNWEB_PASS(void, glStencilOp, (GLenum a, GLenum b, GLenum c), (a, b, c))
KVNWEB_PASS(void, glLineWidth, (GLfloat w), (w))
KVNWEB_PASS(void, glPolygonOffset, (GLfloat f, GLfloat u), (f, u))
KVNWEB_PASS(GLenum, glGetError, (), ())
KVNWEB_PASS(void, glGetBooleanv, (GLenum p, GLboolean* v), (p, v))
KVNWEB_PASS(void, glTexSubImage2D,
            (GLenum t, GLint l, GLint x, GLint y, GLsizei w, GLsizei h, GLenum f, GLenum ty,
             const void* p),
            (t, l, x, y, w, h, f, ty, p))
KVNWEB_PASS(void, glCopyTexSubImage2D,
            (GLenum t, GLint l, GLint xo, GLint yo, GLint x, GLint y, GLsizei w, GLsizei h),
            (t, l, xo, yo, x, y, w, h))
KVNWEB_PASS_ARB(void, glGenBuffers, (GLsizei n, GLuint* b), (n, b))
KVNWEB_PASS_ARB(GLboolean, glIsBuffer, (GLuint b), (b))
KVNWEB_PASS_ARB(void, glUniform1f, (GLint l, GLfloat a), (l, a))
KVNWEB_PASS_ARB(void, glUniform1i, (GLint l, GLint a), (l, a))
KVNWEB_PASS_ARB(void, glUniform2f, (GLint l, GLfloat a, GLfloat b), (l, a, b))
KVNWEB_PASS_ARB(void, glUniform4f, (GLint l, GLfloat a, GLfloat b, GLfloat c, GLfloat d),
                (l, a, b, c, d))
KVNWEB_PASS(void, glGenFramebuffers, (GLsizei n, GLuint* f), (n, f))
KVNWEB_PASS(void, glGenRenderbuffers, (GLsizei n, GLuint* r), (n, r))
KVNWEB_PASS(void, glBindRenderbuffer, (GLenum t, GLuint r), (t, r))
KVNWEB_PASS(void, glRenderbufferStorage, (GLenum t, GLenum f, GLsizei w, GLsizei h), (t, f, w, h))
KVNWEB_PASS(void, glFramebufferRenderbuffer, (GLenum t, GLenum a, GLenum rt, GLuint r),
            (t, a, rt, r))
KVNWEB_PASS(GLenum, glCheckFramebufferStatus, (GLenum t), (t))
KVNWEB_PASS(void, glBlitFramebuffer,
            (GLint a, GLint b, GLint c, GLint d, GLint e, GLint f, GLint g, GLint h, GLbitfield m,
             GLenum fi),
            (a, b, c, d, e, f, g, h, m, fi))
#undef KVNWEB_PASS
#undef KVNWEB_PASS_ARB

// Hints, shading, draw buffers and texture units the system sets where WebGL has one fixed
// behaviour (smooth shading, one colour buffer, one unit in use).
void ff_glHint(GLenum, GLenum) {}
void ff_glShadeModel(GLenum) {}
void ff_glDrawBuffer(GLenum) {}
void ff_glReadBuffer(GLenum) {}
void ff_glActiveTextureARB(GLenum) {}
void ff_glClientActiveTextureARB(GLenum) {}

} // extern "C"

extern "C" GLint ff_gluBuild2DMipmaps(GLenum target, GLint internal, GLsizei w, GLsizei h,
                                      GLenum format, GLenum type, const void* data) {
    // Level 0 is uploaded and WebGL builds the other levels. The image is not rescaled, and 0 is
    // returned as success.
    ff_glTexImage2D(target, 0, internal, w, h, 0, format, type, data);
    glGenerateMipmap(target);
    return 0;
}
