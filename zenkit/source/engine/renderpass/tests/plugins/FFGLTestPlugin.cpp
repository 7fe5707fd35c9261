// FFGL plug-ins the host's tests load: one source, built once per variant (FFGL_TEST_VARIANT) into
// its own bundle. They draw with real OpenGL 4.1 core in the host's current context and append
// one line per call they receive to the file named by ZK_FFGL_TEST_LOG (nothing when unset):
//
//   plugin=<name> code=<n> inst=<serial or 0> <key>=<value> ... result=<answer>
//
// Texts are percent-encoded so that a line splits on spaces. Instances are numbered from 1 per
// library load; "result" is a number, "fail" (FF_FAIL), "null" or "text:<encoded>".

#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

#include "renderpass/ffgl/ZKFFGLApi.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using zk::ffgl::fromFloat;
using zk::ffgl::fromPointer;
using zk::ffgl::fromUInt;

// Each bundle is compiled for exactly one of these. The choice decides the identity, the parameter
// list and the special behaviour tested for throughout the code below.
enum class Variant {
    Invert,            // effect, every parameter type, top-left textures
    InvertBottomLeft,  // the same without top-left textures; its name fills all 16 characters
    Mixer,             // two inputs, "Opacity" first, "Transition" (at 0.5 and above: a cut); bottom-left textures
    Generator,         // source drawing four quadrants, top-left textures
    GeneratorBottomUp, // the same without top-left textures
    ApiOne,            // declares FFGL 1.5
    ManyParams,        // 600 parameters, long and null names
    Thumbnail,         // 8 x 4 thumbnail
    HugeThumbnail,     // claims a 65536 x 65536 thumbnail
    NullInfo,          // answers FF_GETINFO with null
    BadCounts,         // negative element, separator and extension counts
    NoPlugMain,        // a library without the entry point
    FailingInit,       // FF_INITIALISE_V2 fails
    Throwing,          // throws out of processing and de-instantiation
    LeavesState,       // inverts, and leaves GL state of its own behind after every GL call
};

// The macro's value is pasted behind the scope, so it has to be the bare name of an enumerator; a
// misspelt one stops the build.
constexpr Variant kVariant = Variant::FFGL_TEST_VARIANT;

// Selects the fragment shader in createGL, the uniforms and textures in process, and the
// description text of the library.
enum class Drawing { Invert, Mix, Generate };

// What a variant reports about itself. process refuses a call with fewer than minInputs textures,
// and topLeft decides whether the host may switch on top-left orientation.
struct Identity {
    const char* name; // up to 16 characters, copied without terminator
    char uniqueId[4];
    FFUInt32 apiMajor, apiMinor;
    FFUInt32 type;
    Drawing drawing;
    bool topLeft;
    FFUInt32 minInputs, maxInputs;
};

// Evaluated at compile time. The switch has no default, so a compiler that warns about unhandled
// enumerators points out a variant added without an identity.
constexpr Identity identityOf(Variant v)
{
    switch (v) {
    case Variant::Invert: return { "Invert", { 'Z', 'K', 'I', 'V' }, 2, 1, FF_EFFECT, Drawing::Invert, true, 1, 1 };
    case Variant::InvertBottomLeft:
        return { "InvertBottomLeft", { 'Z', 'K', 'I', 'B' }, 2, 1, FF_EFFECT, Drawing::Invert, false, 1, 1 };
    case Variant::Mixer: return { "Crossfade", { 'Z', 'K', 'M', 'X' }, 2, 1, FF_MIXER, Drawing::Mix, false, 2, 2 };
    case Variant::Generator: return { "Quadrants", { 'Z', 'K', 'G', 'N' }, 2, 1, FF_SOURCE, Drawing::Generate, true, 0, 0 };
    case Variant::GeneratorBottomUp:
        return { "Quadrants BU", { 'Z', 'K', 'G', 'B' }, 2, 1, FF_SOURCE, Drawing::Generate, false, 0, 0 };
    case Variant::ApiOne: return { "Old Invert", { 'Z', 'K', 'A', '1' }, 1, 5, FF_EFFECT, Drawing::Invert, false, 1, 1 };
    // The id has two letters and two zero bytes, so a host that treats it as text meets the end of
    // the string early.
    case Variant::ManyParams: return { "Many Params", { 'M', 'P', 0, 0 }, 2, 1, FF_EFFECT, Drawing::Invert, true, 1, 1 };
    case Variant::Thumbnail: return { "Thumbnail", { 'Z', 'K', 'T', 'N' }, 2, 1, FF_EFFECT, Drawing::Invert, true, 1, 1 };
    case Variant::HugeThumbnail:
        return { "Huge Thumbnail", { 'Z', 'K', 'H', 'T' }, 2, 1, FF_EFFECT, Drawing::Invert, true, 1, 1 };
    case Variant::NullInfo: return { "Null Info", { 'Z', 'K', 'N', 'I' }, 2, 1, FF_EFFECT, Drawing::Invert, true, 1, 1 };
    case Variant::BadCounts: return { "Bad Counts", { 'Z', 'K', 'B', 'C' }, 2, 1, FF_EFFECT, Drawing::Invert, true, 1, 1 };
    case Variant::NoPlugMain: return { "No Entry", { 'Z', 'K', 'N', 'P' }, 2, 1, FF_EFFECT, Drawing::Invert, true, 1, 1 };
    case Variant::FailingInit: return { "Failing Init", { 'Z', 'K', 'F', 'I' }, 2, 1, FF_EFFECT, Drawing::Invert, true, 1, 1 };
    case Variant::Throwing: return { "Throwing", { 'Z', 'K', 'T', 'H' }, 2, 1, FF_EFFECT, Drawing::Invert, true, 1, 1 };
    case Variant::LeavesState:
        return { "Leaves State", { 'Z', 'K', 'L', 'S' }, 2, 1, FF_EFFECT, Drawing::Invert, true, 1, 1 };
    }
    return {};
}

constexpr Identity kIdentity = identityOf(kVariant);

// ---- parameters ---------------------------------------------------------------------------------

struct Element {
    const char* name; // null: the plug-in answers null
    float value;
    bool failValue = false; // FF_GETPARAMETERELEMENTVALUE answers FF_FAIL
};

// One parameter as the host gets to see it. The three count overrides change only the answer to
// the question how many; lookups of single entries still go by the real vectors, so a wrong count
// cannot make the plug-in read past them.
struct ParamDecl {
    std::string name{};
    bool nullName = false;
    FFUInt32 type = FF_TYPE_STANDARD;
    float defaultValue = 0.0f;
    std::optional<RangeStruct> range{};         // none: FF_GETRANGE fails
    std::optional<std::string> defaultText{};   // text and file parameters; none: null
    std::vector<Element> elements{};            // options
    std::vector<int32_t> separators{};          // options
    std::vector<const char*> extensions{};      // files; entries may be null
    int32_t bufferSize = 0;                   // buffers
    FFUInt32 usage = FF_USAGE_STANDARD;       // buffers
    std::optional<int32_t> elementCount{};      // overrides the element / buffer count answer
    std::optional<int32_t> separatorCount{};    // overrides the separator count answer
    std::optional<int32_t> extensionCount{};    // overrides the extension count answer
    bool visible = true;
    // Used as a snprintf format with the value passed as a double, so it needs one floating-point
    // conversion and no other. With %.0f a value of 4 shows as 4, with the default as 4.000.
    const char* displayFormat = "%.3f";      // one float
};

// Indices of the effect's parameters that the code refers to.
enum EffectParam : int { kEnabled = 0, kAmount = 10, kHiddenToggle = 25 };

// The position in this list is the parameter number the host uses, so inserting an entry shifts
// all later ones and the EffectParam indices with them.
std::vector<ParamDecl> effectParams()
{
    std::vector<ParamDecl> p(27);
    p[0] = { .name = "Enabled", .type = FF_TYPE_BOOLEAN, .defaultValue = 1.0f };
    p[1] = { .name = "Flash", .type = FF_TYPE_EVENT };
    p[2] = { .name = "Red", .type = FF_TYPE_RED, .defaultValue = 0.25f };
    p[3] = { .name = "Green", .type = FF_TYPE_GREEN, .defaultValue = 0.5f };
    p[4] = { .name = "Blue", .type = FF_TYPE_BLUE, .defaultValue = 0.75f };
    // Has a range beyond 0 to 1, while Center Y below has none, so FF_GETRANGE succeeds for the
    // one and fails for the other.
    p[5] = { .name = "Center X", .type = FF_TYPE_XPOS, .defaultValue = 0.5f, .range = RangeStruct{ -1.0f, 2.0f },
             .displayFormat = "%.3f of the frame width" };
    p[6] = { .name = "Center Y", .type = FF_TYPE_YPOS, .defaultValue = 0.5f };
    // Types 7 to 9 are the ones for which FF_GETPARAMETERDISPLAY answers FF_FAIL, so a host has to
    // do without a display text for these three.
    p[7] = { .name = "Gap Seven", .type = 7 };
    p[8] = { .name = "Gap Eight", .type = 8 };
    p[9] = { .name = "Gap Nine", .type = 9 };
    p[10] = { .name = "Amount", .type = FF_TYPE_STANDARD, .defaultValue = 1.0f, .range = RangeStruct{ 0.0f, 1.0f } };
    // An option's value is the value of an element and not its position: the default 0.5 stands
    // for Third, the element with index 2.
    p[11] = { .name = "Mode", .type = FF_TYPE_OPTION, .defaultValue = 0.5f,
              .elements = { { "First", 0.0f }, { "Second", 0.25f }, { "Third", 0.5f }, { "Fourth", 0.75f }, { "Fifth", 1.0f } },
              .separators = { 0, 3 } };
    // For a buffer the element count answers with bufferSize, here 64, and each element is set on
    // its own. The next one differs in size and usage.
    p[12] = { .name = "Spectrum", .type = FF_TYPE_BUFFER, .bufferSize = 64, .usage = FF_USAGE_FFT };
    p[13] = { .name = "Waveform", .type = FF_TYPE_BUFFER, .bufferSize = 32, .usage = FF_USAGE_STANDARD };
    p[14] = { .name = "Steps", .type = FF_TYPE_INTEGER, .defaultValue = 4.0f, .range = RangeStruct{ 0.0f, 16.0f },
              .displayFormat = "%.0f" };
    // The third extension is null but still counted: the host is told 4 and has to cope with a
    // null among them.
    p[15] = { .name = "Image", .type = FF_TYPE_FILE, .defaultText = "", .extensions = { "png", "jpg", nullptr, "tiff" } };
    p[16] = { .name = "Caption", .type = FF_TYPE_TEXT, .defaultText = "Hello" };
    // Hue, saturation, brightness and alpha stand in a row here; the lone hue and the lone alpha
    // after them lack the companions such a row has.
    p[17] = { .name = "Tint", .type = FF_TYPE_HUE, .defaultValue = 0.1f };
    p[18] = { .name = "Tint Saturation", .type = FF_TYPE_SATURATION, .defaultValue = 0.5f, .range = RangeStruct{ 0.0f, 1.0f } };
    p[19] = { .name = "Tint Brightness", .type = FF_TYPE_BRIGHTNESS, .defaultValue = 0.8f, .range = RangeStruct{ 0.0f, 1.0f } };
    p[20] = { .name = "Tint Alpha", .type = FF_TYPE_ALPHA, .defaultValue = 1.0f };
    p[21] = { .name = "Lone Hue", .type = FF_TYPE_HUE, .defaultValue = 0.3f };
    p[22] = { .name = "Lone Alpha", .type = FF_TYPE_ALPHA, .defaultValue = 0.6f };
    p[23] = { .name = "Odd Type", .type = 57 };
    // Has no default text, so the default is answered with null, while a new instance starts with
    // an empty string.
    p[24] = { .name = "Label", .type = FF_TYPE_TEXT };
    p[25] = { .name = "Hidden Toggle", .type = FF_TYPE_BOOLEAN, .visible = false };
    // The values run from 0 to 3 instead of 0 to 1. The second element has no name and the fourth
    // refuses to tell its value, so a host meets both gaps inside one list.
    p[26] = { .name = "Blend", .type = FF_TYPE_OPTION, .defaultValue = 2.0f,
              .elements = { { "Normal", 0.0f }, { nullptr, 1.0f }, { "Screen", 2.0f }, { "Multiply", 3.0f, true } } };
    return p;
}

// The order within each list matters: the drawing code reads the mixer's opacity and transition at
// 0 and 1 and the generator's level at 0, and inversionAmount looks for Amount in first place.
std::vector<ParamDecl> paramsOf(Variant v)
{
    switch (v) {
    case Variant::Invert:
    case Variant::InvertBottomLeft: return effectParams();
    case Variant::Mixer:
        return { { .name = "Opacity", .defaultValue = 0.5f, .range = RangeStruct{ 0.0f, 1.0f } },
                 { .name = "Transition", .range = RangeStruct{ 0.0f, 1.0f } }, // a range, as the host sets it
                 { .name = "Softness", .defaultValue = 0.25f } };
    case Variant::Generator:
    case Variant::GeneratorBottomUp: return { { .name = "Level", .defaultValue = 1.0f } };
    case Variant::ManyParams: {
        // 600 parameters: every fifth name longer than 16 characters, every seventh null.
        std::vector<ParamDecl> p(600);
        // The null test comes first and wins: 10 is divisible by 5, but 10 % 7 is 3, so its name
        // is null. Number 5 gets the long name, number 1 becomes P1.
        for (size_t i = 0; i < p.size(); ++i) {
            p[i].defaultValue = 0.5f;
            if (i % 7 == 3)
                p[i].nullName = true;
            else if (i % 5 == 0)
                p[i].name = "Parameter number " + std::to_string(i) + " with a long name";
            else
                p[i].name = "P" + std::to_string(i);
        }
        return p;
    }
    // The negative counts go out as unsigned numbers: -5 reaches the host as 4294967291. A host
    // that sizes a list by it or loops up to it runs into trouble, although the vectors behind
    // hold two entries at most.
    case Variant::BadCounts:
        return { { .name = "Amount", .defaultValue = 1.0f },
                 { .name = "No Elements", .type = FF_TYPE_OPTION, .elements = { { "Only", 0.0f } }, .elementCount = -1 },
                 { .name = "Neg Elements", .type = FF_TYPE_OPTION, .elements = { { "Only", 0.0f } }, .elementCount = -5,
                   .separatorCount = -3 },
                 { .name = "Neg Separators", .type = FF_TYPE_OPTION, .elements = { { "A", 0.0f }, { "B", 1.0f } },
                   .separators = { 1 }, .separatorCount = -2 },
                 { .name = "Neg Files", .type = FF_TYPE_FILE, .defaultText = "", .extensions = { "png" }, .extensionCount = -2 },
                 { .name = "Neg Spectrum", .type = FF_TYPE_BUFFER, .bufferSize = 8, .usage = FF_USAGE_FFT, .elementCount = -7 } };
    default: return { { .name = "Amount", .defaultValue = 1.0f, .range = RangeStruct{ 0.0f, 1.0f } } };
    }
}

// ---- the call log -----------------------------------------------------------------------------------

std::string encode(const char* text)
{
    // The text must not be null; addText sorts that case out beforehand. Old Invert becomes
    // Old%20Invert, and a percent sign is itself encoded as %25, so the encoding can be undone.
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    // Reads unsigned bytes: isalnum is undefined for negative values, and with a signed char the
    // shift by 4 could give a negative index into the digits.
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(text); *c; ++c) {
        if (std::isalnum(*c) || *c == '.' || *c == '_' || *c == '-' || *c == '/' || *c == ',') {
            out += static_cast<char>(*c);
        } else {
            out += '%';
            out += hex[*c >> 4];
            out += hex[*c & 15];
        }
    }
    return out;
}

// Nine significant digits are enough to tell any two float values apart, so a test can compare the
// logged value exactly.
std::string number(double value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.9g", value);
    return buffer;
}

// Gathers the keys of one call while it is being handled and writes them in one go once the result
// is known. A call turned away halfway therefore still shows what had been read up to then.
class LogLine
{
public:
    LogLine(FFUInt32 code, int instance)
    {
        text_ = "plugin=" + encode(kIdentity.name) + " code=" + std::to_string(code) + " inst=" + std::to_string(instance);
    }
    void add(const char* key, const std::string& value) { text_ += std::string(" ") + key + "=" + value; }
    void add(const char* key, long long value) { add(key, std::to_string(value)); }
    void addReal(const char* key, double value) { add(key, number(value)); }
    // The prefix keeps an empty text, logged as text: with nothing behind it, apart from a null
    // pointer.
    void addText(const char* key, const char* value) { add(key, value ? "text:" + encode(value) : std::string("null")); }

    void write(const std::string& result)
    {
        // Read anew for every line, so a test can set, change or clear the path while the library
        // is loaded.
        const char* path = std::getenv("ZK_FFGL_TEST_LOG");
        if (!path || !*path)
            return;
        std::string line = text_ + " result=" + result + "\n";
        // One write per line with O_APPEND keeps lines whole when several threads or libraries log.
        const int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        // A log that cannot be opened or written costs the line but does not change the answer to
        // the host.
        if (fd < 0)
            return;
        const ssize_t written = ::write(fd, line.data(), line.size());
        (void)written;
        ::close(fd);
    }

private:
    std::string text_;
};

// ---- GL programs ------------------------------------------------------------------------------------

const char* kVertexShader = R"(#version 410 core
void main()
{
    // One triangle that covers the viewport.
    vec2 p = vec2(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : -1.0);
    gl_Position = vec4(p, 0.0, 1.0);
}
)";

// Takes the position within the viewport, from 0 to 1, and scales it by maxUV so that only the
// used part of a larger texture is read. An amount of 0 returns the input as it is, 1 inverts it
// fully; alpha passes through.
const char* kInvertShader = R"(#version 410 core
uniform sampler2D inputTexture;
uniform vec4 viewportRect;
uniform vec2 maxUV;
uniform float amount;
out vec4 fragColor;
void main()
{
    vec2 p = (gl_FragCoord.xy - viewportRect.xy) / viewportRect.zw;
    vec4 c = texture(inputTexture, p * maxUV);
    fragColor = vec4(mix(c.rgb, vec3(1.0) - c.rgb, amount), c.a);
}
)";

// Below a transition of 0.5 the opacity blends from the first input to the second. From 0.5 on it
// becomes a cut: step gives 0 for an opacity of 0.4, so only the first input shows, and 1 for 0.5,
// so only the second does.
const char* kMixShader = R"(#version 410 core
uniform sampler2D inputA;
uniform sampler2D inputB;
uniform vec4 viewportRect;
uniform vec2 maxUVA;
uniform vec2 maxUVB;
uniform float opacity;
uniform float transition;
out vec4 fragColor;
void main()
{
    vec2 p = (gl_FragCoord.xy - viewportRect.xy) / viewportRect.zw;
    vec4 a = texture(inputA, p * maxUVA);
    vec4 b = texture(inputB, p * maxUVB);
    float t = transition >= 0.5 ? step(0.5, opacity) : opacity;
    fragColor = mix(a, b, t);
}
)";

// Red top left, green top right, blue bottom left, white bottom right. With top-left textures the
// first row drawn is the top of the picture; without, the last.
const char* kGenerateShader = R"(#version 410 core
uniform vec4 viewportRect;
uniform float level;
uniform int topLeft;
out vec4 fragColor;
void main()
{
    vec2 p = (gl_FragCoord.xy - viewportRect.xy) / viewportRect.zw;
    bool top = topLeft != 0 ? p.y < 0.5 : p.y >= 0.5;
    bool left = p.x < 0.5;
    vec3 c = top ? (left ? vec3(1.0, 0.0, 0.0) : vec3(0.0, 1.0, 0.0)) : (left ? vec3(0.0, 0.0, 1.0) : vec3(1.0));
    fragColor = vec4(c * level, 1.0);
}
)";

// True when the shader or program reports its status as passed; otherwise its log goes to error.
bool passed(GLuint object, GLenum status, void (*get)(GLuint, GLenum, GLint*),
            void (*getLog)(GLuint, GLsizei, GLsizei*, GLchar*), std::string& error)
{
    GLint ok = 0;
    get(object, status, &ok);
    if (ok)
        return true;
    // Zero-filled and of fixed size: a longer message is cut off but still ends in a terminator,
    // so it can be assigned as a string.
    char log[1024] = {};
    getLog(object, sizeof log, nullptr, log);
    error = log;
    return false;
}

// Returns 0 on failure, with the compiler's message in error and the shader object already
// deleted, so the caller has nothing to clean up.
GLuint compile(GLenum kind, const char* source, std::string& error)
{
    const GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    if (!passed(shader, GL_COMPILE_STATUS, glGetShaderiv, glGetShaderInfoLog, error)) {
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

// Links the shared vertex shader with the given fragment shader. The caller owns the program; 0
// means failure, with the reason in error.
GLuint buildProgram(const char* fragmentSource, std::string& error)
{
    const GLuint vs = compile(GL_VERTEX_SHADER, kVertexShader, error);
    // The fragment shader is not tried when the vertex shader failed, so error keeps the message
    // of the first failure.
    const GLuint fs = vs ? compile(GL_FRAGMENT_SHADER, fragmentSource, error) : 0;
    if (!fs) {
        // vs may be 0 here, which glDeleteShader ignores.
        glDeleteShader(vs);
        return 0;
    }
    const GLuint program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    // Shaders that are still attached are only marked for deletion and go together with the
    // program, so they can be given up right after linking, whether it worked or not.
    glDeleteShader(vs);
    glDeleteShader(fs);
    if (!passed(program, GL_LINK_STATUS, glGetProgramiv, glGetProgramInfoLog, error)) {
        glDeleteProgram(program);
        return 0;
    }
    return program;
}

// ---- the library ------------------------------------------------------------------------------------

struct Instance {
    // The address of an Instance is the id the host holds. Its vectors run parallel to the
    // library's parameters, with an entry for every parameter whatever its type, so one checked
    // parameter number indexes them all.
    int serial = 0;
    FFGLViewportStruct viewport{};
    std::vector<float> values;
    std::vector<std::string> texts;
    // Empty for parameters that are not buffers, so setting an element of one fails the size
    // check.
    std::vector<std::vector<float>> buffers;
    std::vector<bool> visible;
    // Visibility changes the host has not fetched yet, oldest first; FF_GETPARAMETEREVENTS takes
    // them from the front.
    std::vector<ParamEventStruct> pendingEvents;
    bool topLeft = false;
    bool connected = false;
    // The host receives a pointer into this string, so it stays valid until the next display text
    // is asked of the same instance.
    std::string display; // the last display text handed out
    GLuint program = 0;
    GLuint vao = 0;
    // LeavesState: what it leaves bound.
    GLuint unpackBuffer = 0;
    GLuint packBuffer = 0;
    GLuint framebuffer = 0;
};

// The state shared by all calls into one loaded library; entry holds the mutex for the whole of
// each call. The host gets pointers into info, the names and the default texts, so these must keep
// their place once handed out.
struct Library {
    std::mutex mutex;
    std::vector<ParamDecl> params = paramsOf(kVariant);
    // Filled by entry on the first call and not touched again, since the host may keep the
    // pointers it was given.
    std::vector<std::string> names; // FF_PARAMETER_NAME_LENGTH characters each, or the long name
    PluginInfoStruct info{};
    PluginExtendedInfoStruct extendedInfo{};
    // The live instances, owned by this set: FF_DEINSTANTIATEGL deletes one, the destructor what
    // is left. It is also the proof that an id from the host is still good.
    std::set<Instance*> instances;
    int nextSerial = 1;
    bool initialised = false;
    bool topLeft = false; // enabled before any instance exists
    std::string hostName, hostVersion;
    std::vector<uint32_t> thumbnailPixels;

    Library()
    {
        info.APIMajorVersion = kIdentity.apiMajor;
        info.APIMinorVersion = kIdentity.apiMinor;
        // Copies exactly four bytes, because the id is an array of characters without a
        // terminator.
        std::memcpy(info.PluginUniqueID, kIdentity.uniqueId, 4);
        // The name fills the array without a terminator when it has 16 characters.
        std::memcpy(info.PluginName, kIdentity.name, std::min<size_t>(std::strlen(kIdentity.name), FF_PLUGIN_NAME_LENGTH));
        info.PluginType = kIdentity.type;
        extendedInfo.PluginMajorVersion = 1;
        extendedInfo.PluginMinorVersion = 0;
        extendedInfo.Description = kIdentity.drawing == Drawing::Invert ? "Inverts the colours of its input."
                                   : kIdentity.drawing == Drawing::Mix  ? "Crossfades two inputs."
                                                                        : "Draws four coloured quadrants.";
        // The mixer answers with a null text here, so a host has to expect a missing About.
        extendedInfo.About = kVariant == Variant::Mixer ? nullptr : "Zenkit test plug-in";
    }

    ~Library()
    {
        // Instances the host never de-instantiated; their GL objects stay with the context.
        for (Instance* in : instances)
            delete in;
    }

    // The id is only compared as an address and not dereferenced before it is known, so an id that
    // was already de-instantiated or came from elsewhere gives null.
    Instance* find(FFInstanceID id)
    {
        auto* instance = static_cast<Instance*>(id);
        return instances.count(instance) ? instance : nullptr;
    }

    bool validIndex(FFUInt32 index) const { return index < params.size(); }
};

Library& library()
{
    // Built on the first call, which the language guards against several threads arriving at once,
    // and destroyed when the library is unloaded or the process ends.
    static Library lib;
    return lib;
}

float valueOf(const Instance& in, int index) { return in.values[static_cast<size_t>(index)]; }

// Setting the state it already has queues nothing: switching Enabled off twice in a row gives the
// host one event, not two.
void queueVisibility(Instance& in, int index, bool visible)
{
    if (in.visible[static_cast<size_t>(index)] == visible)
        return;
    in.visible[static_cast<size_t>(index)] = visible;
    in.pendingEvents.push_back({ static_cast<FFUInt32>(index), FF_EVENT_FLAG_VISIBILITY });
}

// True for the variants whose list comes from effectParams. The EffectParam indices may be used
// only then, as the other lists are mostly shorter or hold something else at those places.
constexpr bool kFullEffect = kVariant == Variant::Invert || kVariant == Variant::InvertBottomLeft;

// The index has to be checked by the caller. Storing a value can also queue an event for a
// different parameter, which the host learns of when it next asks for events.
void setFloat(Instance& in, FFUInt32 index, float value)
{
    in.values[index] = value;
    // "Hidden Toggle" shows only while the effect is switched off.
    if (kFullEffect && index == kEnabled)
        queueVisibility(in, kHiddenToggle, value <= 0.5f);
}

// The full effect counts as on above 0.5, the same threshold at which setFloat hides the toggle.
// The other variants use their first parameter if it is called Amount; ManyParams has another name
// there and inverts fully.
float inversionAmount(const Library& lib, const Instance& in)
{
    if (kFullEffect)
        return valueOf(in, kEnabled) > 0.5f ? valueOf(in, kAmount) : 0.0f;
    if (!lib.params.empty() && lib.params[0].name == "Amount")
        return valueOf(in, 0);
    return 1.0f;
}

// The returned text lives in the instance and is overwritten by the next call. Buffers have no
// text and give null, which the host receives as the answer.
const char* displayText(Library& lib, Instance& in, FFUInt32 index)
{
    const ParamDecl& decl = lib.params[index];
    const float value = in.values[index];
    char buffer[128];
    switch (decl.type) {
    case FF_TYPE_BOOLEAN: in.display = value > 0.5f ? "On" : "Off"; break;
    case FF_TYPE_EVENT: in.display = value > 0.5f ? "Fired" : "Idle"; break;
    case FF_TYPE_TEXT:
    case FF_TYPE_FILE: in.display = in.texts[index]; break;
    case FF_TYPE_BUFFER: return nullptr;
    case FF_TYPE_OPTION: {
        // The question mark stays when no named element has exactly this value. For Blend, 2 gives
        // Screen, while 1 gives the question mark because that element's name is null.
        in.display = "?";
        for (const Element& e : decl.elements)
            if (e.name && e.value == value)
                in.display = e.name;
        break;
    }
    default:
        std::snprintf(buffer, sizeof buffer, decl.displayFormat, static_cast<double>(value));
        in.display = buffer;
    }
    return in.display.c_str();
}

// Needs the host's GL context to be current. If the program cannot be built it returns false
// before anything else is created, so the caller can simply drop the instance.
bool createGL(Instance& in, std::string& error)
{
    const char* fragment = kIdentity.drawing == Drawing::Invert ? kInvertShader
                           : kIdentity.drawing == Drawing::Mix  ? kMixShader
                                                                : kGenerateShader;
    in.program = buildProgram(fragment, error);
    if (!in.program)
        return false;
    // The vertices come from gl_VertexID alone, but the core profile refuses to draw without a
    // vertex array object bound, so an empty one is kept.
    glGenVertexArrays(1, &in.vao);
    if (kVariant == Variant::LeavesState) {
        // Small buffers: a host upload or read-back that goes through them overruns them.
        const std::vector<uint8_t> junk(16, 0xA5);
        glGenBuffers(1, &in.unpackBuffer);
        // Both pixel buffers stay bound when this function returns, so the host already meets them
        // after instantiation.
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, in.unpackBuffer);
        glBufferData(GL_PIXEL_UNPACK_BUFFER, GLsizeiptr(junk.size()), junk.data(), GL_STATIC_DRAW);
        glGenBuffers(1, &in.packBuffer);
        glBindBuffer(GL_PIXEL_PACK_BUFFER, in.packBuffer);
        // A null data pointer reserves the 16 bytes without filling them.
        glBufferData(GL_PIXEL_PACK_BUFFER, GLsizeiptr(junk.size()), nullptr, GL_STREAM_READ);
        glGenFramebuffers(1, &in.framebuffer); // no attachments: incomplete
    }
    // Sampler units are part of the program's state and do not change, so they are set once here:
    // unit 0 for the first input and unit 1 for the second, matching the units process binds to.
    glUseProgram(in.program);
    if (kIdentity.drawing == Drawing::Invert) {
        glUniform1i(glGetUniformLocation(in.program, "inputTexture"), 0);
    } else if (kIdentity.drawing == Drawing::Mix) {
        glUniform1i(glGetUniformLocation(in.program, "inputA"), 0);
        glUniform1i(glGetUniformLocation(in.program, "inputB"), 1);
    }
    glUseProgram(0);
    return true;
}

// Needs the context the objects were made in. The names are set back to 0, so calling it again
// does nothing.
void deleteGL(Instance& in)
{
    if (in.unpackBuffer)
        glDeleteBuffers(1, &in.unpackBuffer);
    if (in.packBuffer)
        glDeleteBuffers(1, &in.packBuffer);
    if (in.framebuffer)
        glDeleteFramebuffers(1, &in.framebuffer);
    in.unpackBuffer = in.packBuffer = in.framebuffer = 0;
    if (in.vao)
        glDeleteVertexArrays(1, &in.vao);
    if (in.program)
        glDeleteProgram(in.program);
    in.vao = in.program = 0;
}

// Gives the share of the texture that holds the picture: 640 used of 1024 allocated is 0.625. An
// allocated size of 0 counts as fully used, which avoids the division. glUniform2f acts on the
// current program, so the program has to be in use already.
void setMaxUV(GLuint program, const char* name, const FFGLTextureStruct& t)
{
    const float u = t.HardwareWidth ? static_cast<float>(t.Width) / static_cast<float>(t.HardwareWidth) : 1.0f;
    const float v = t.HardwareHeight ? static_cast<float>(t.Height) / static_cast<float>(t.HardwareHeight) : 1.0f;
    glUniform2f(glGetUniformLocation(program, name), u, v);
}

// LeavesState: what a careless plug-in leaves after a call: a 1 x 1 scissor box, a stencil test
// that passes nothing, pixel-store settings of its own, its own pixel buffers, its own (incomplete)
// frame buffer and a 1 x 1 viewport.
void leaveStateBehind(const Instance& in)
{
    // Leaves at once in all other variants, so the call sites need no condition of their own.
    if (kVariant != Variant::LeavesState)
        return;
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, 1, 1);
    glEnable(GL_STENCIL_TEST);
    glStencilFunc(GL_NEVER, 1, 0xFF);
    for (GLenum alignment : { GL_UNPACK_ALIGNMENT, GL_PACK_ALIGNMENT })
        glPixelStorei(alignment, 8);
    // GL starts with row lengths and skips of 0 and an alignment of 4. With these values in force,
    // a host that relies on the defaults reads or writes its pixels at the wrong places.
    for (GLenum length : { GL_UNPACK_ROW_LENGTH, GL_PACK_ROW_LENGTH })
        glPixelStorei(length, 3);
    for (GLenum skip : { GL_UNPACK_SKIP_PIXELS, GL_UNPACK_SKIP_ROWS, GL_PACK_SKIP_PIXELS, GL_PACK_SKIP_ROWS })
        glPixelStorei(skip, 1);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, in.unpackBuffer);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, in.packBuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, in.framebuffer);
    glViewport(0, 0, 1, 1);
}

// Draws into the frame buffer the host names, within the viewport of the last instantiation or
// resize, and reports success only if GL has no error to show.
FFMixed process(Library& lib, Instance& in, const ProcessOpenGLStruct& p, LogLine& log)
{
    // Logged before any check, so a call that is refused still shows what the host passed.
    log.add("inputs", static_cast<long long>(p.numInputTextures));
    log.add("fbo", static_cast<long long>(p.HostFBO));
    for (FFUInt32 i = 0; i < p.numInputTextures && p.inputTextures; ++i) {
        const FFGLTextureStruct* t = p.inputTextures[i];
        if (!t)
            continue;
        // Five numbers joined by commas: handle, used width and height, allocated width and
        // height.
        log.add(("in" + std::to_string(i)).c_str(), std::to_string(t->Handle) + "," + std::to_string(t->Width) + "," +
                                                        std::to_string(t->Height) + "," + std::to_string(t->HardwareWidth) +
                                                        "," + std::to_string(t->HardwareHeight));
    }
    // A generator needs 0 inputs and gets past both checks without textures. Inputs beyond the
    // minimum are logged but not drawn.
    if (p.numInputTextures < kIdentity.minInputs || !in.program)
        return fromUInt(FF_FAIL);
    for (FFUInt32 i = 0; i < kIdentity.minInputs; ++i)
        if (!p.inputTextures || !p.inputTextures[i] || !p.inputTextures[i]->Handle)
            return fromUInt(FF_FAIL);

    // Binds the target explicitly instead of trusting the current binding, since the host says
    // through HostFBO where the picture belongs.
    glBindFramebuffer(GL_FRAMEBUFFER, p.HostFBO);
    const FFGLViewportStruct& vp = in.viewport;
    glViewport(static_cast<GLint>(vp.x), static_cast<GLint>(vp.y), static_cast<GLsizei>(vp.width),
               static_cast<GLsizei>(vp.height));
    glUseProgram(in.program);
    // The shaders get the same rectangle as glViewport, because gl_FragCoord counts from the
    // window's origin: without subtracting x and y, a viewport away from the corner would sample
    // the wrong part.
    glUniform4f(glGetUniformLocation(in.program, "viewportRect"), static_cast<float>(vp.x), static_cast<float>(vp.y),
                static_cast<float>(vp.width), static_cast<float>(vp.height));
    switch (kIdentity.drawing) {
    case Drawing::Invert: {
        glUniform1f(glGetUniformLocation(in.program, "amount"), inversionAmount(lib, in));
        setMaxUV(in.program, "maxUV", *p.inputTextures[0]);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, p.inputTextures[0]->Handle);
        break;
    }
    case Drawing::Mix:
        glUniform1f(glGetUniformLocation(in.program, "opacity"), valueOf(in, 0));
        glUniform1f(glGetUniformLocation(in.program, "transition"), valueOf(in, 1));
        setMaxUV(in.program, "maxUVA", *p.inputTextures[0]);
        setMaxUV(in.program, "maxUVB", *p.inputTextures[1]);
        // Unit 1 comes first so that unit 0 is the active one afterwards, as it is after the other
        // drawings. The unbinding at the end relies on that.
        glActiveTexture(GL_TEXTURE1);
        glBindTexture(GL_TEXTURE_2D, p.inputTextures[1]->Handle);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, p.inputTextures[0]->Handle);
        break;
    case Drawing::Generate:
        glUniform1f(glGetUniformLocation(in.program, "level"), valueOf(in, 0));
        // Uses the instance's setting, not the variant's ability: a plug-in that supports top-left
        // orientation still draws bottom-up until the host has enabled it.
        glUniform1i(glGetUniformLocation(in.program, "topLeft"), in.topLeft ? 1 : 0);
        break;
    }
    glBindVertexArray(in.vao);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glBindVertexArray(0);
    // Leave the state as found: texture units unbound, no program.
    if (kIdentity.drawing == Drawing::Mix) {
        glActiveTexture(GL_TEXTURE1);
        glBindTexture(GL_TEXTURE_2D, 0);
        glActiveTexture(GL_TEXTURE0);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    glUseProgram(0);
    // GL keeps an error until it is asked for, so one that was pending when the call began also
    // ends up here and turns the answer into FF_FAIL.
    const bool clean = glGetError() == GL_NO_ERROR;
    // Comes after the clean-up and the error check, so neither undoes nor reports what this
    // variant leaves.
    leaveStateBehind(in);
    return fromUInt(clean ? FF_SUCCESS : FF_FAIL);
}

// Serves both steps of a host's request: without a pixel buffer it fills in the size only, with
// one it writes the picture too. Variants without a thumbnail answer FF_FAIL after logging which
// step was asked.
FFMixed thumbnail(GetThumbnailStruct* t, LogLine& log)
{
    if (!t)
        return fromUInt(FF_FAIL);
    log.add("pixels", t->rgbaPixelBuffer ? 1 : 0);
    if (kVariant != Variant::Thumbnail && kVariant != Variant::HugeThumbnail)
        return fromUInt(FF_FAIL);
    // The huge size would need 65536 * 65536 * 4 bytes, 16 GiB, and the pixel count alone wraps to
    // 0 in 32 bits, so a host has to check the size before it allocates.
    const FFUInt32 side = kVariant == Variant::Thumbnail ? 8 : 65536;
    t->width = side;
    t->height = kVariant == Variant::Thumbnail ? 4 : side;
    if (t->rgbaPixelBuffer) {
        // A plug-in writes what it announced: a host that allocates less gets overwritten memory.
        auto* px = static_cast<unsigned char*>(t->rgbaPixelBuffer);
        for (FFUInt32 y = 0; y < t->height; ++y)
            for (FFUInt32 x = 0; x < t->width; ++x) {
                // Widened before the multiplication, so the offset is worked out in size_t and not
                // in 32 bits.
                unsigned char* o = px + (static_cast<size_t>(y) * t->width + x) * 4;
                // Red grows by 32 per column and green by 64 per row, so in the 8 x 4 picture
                // every pixel is different and a flipped or shifted copy shows.
                o[0] = static_cast<unsigned char>(x * 32);
                o[1] = static_cast<unsigned char>(y * 64);
                o[2] = 128;
                o[3] = 255;
            }
    }
    return fromUInt(FF_SUCCESS);
}

// The viewport record of FF_INSTANTIATEGL and FF_RESIZE, logged as x, y, w, h.
const FFGLViewportStruct* loggedViewport(FFMixed input, LogLine& log)
{
    // A null record is passed on as null with nothing logged; both callers then answer FF_FAIL.
    const auto* vp = static_cast<const FFGLViewportStruct*>(input.PointerValue);
    if (vp) {
        log.add("x", vp->x);
        log.add("y", vp->y);
        log.add("w", vp->width);
        log.add("h", vp->height);
    }
    return vp;
}

// Works in three stages: calls on the library, questions about its parameters, then calls that
// need an instance. A code not handled in one stage falls through to the next, and one handled
// nowhere ends in FF_FAIL. The caller holds the library's lock.
FFMixed dispatch(Library& lib, FFUInt32 code, FFMixed input, LogLine& log, Instance* in)
{
    // Read for every code, but it means something only where the host passes a plain number; the
    // other codes read the pointer from the same input.
    const FFUInt32 index = input.UIntValue;
    switch (code) {
    case FF_GETINFO: return kVariant == Variant::NullInfo ? fromPointer(nullptr) : fromPointer(&lib.info);
    case FF_INITIALISE_V2:
        // initialised stays false, so a host that goes on regardless is refused again at
        // FF_INSTANTIATEGL.
        if (kVariant == Variant::FailingInit)
            return fromUInt(FF_FAIL);
        lib.initialised = true;
        return fromUInt(FF_SUCCESS);
    case FF_DEINITIALISE:
        // Shows in the log how many instances the host has not given back by now; a tidy host
        // leaves 0.
        log.add("live", static_cast<long long>(lib.instances.size()));
        lib.initialised = false;
        return fromUInt(FF_SUCCESS);
    case FF_GETEXTENDEDINFO: return fromPointer(&lib.extendedInfo);
    case FF_GETNUMPARAMETERS: return fromUInt(static_cast<FFUInt32>(lib.params.size()));
    case FF_GETPLUGINCAPS:
        log.add("cap", index);
        switch (index) {
        case FF_CAP_MINIMUMINPUTFRAMES: return fromUInt(kIdentity.minInputs);
        case FF_CAP_MAXIMUMINPUTFRAMES: return fromUInt(kIdentity.maxInputs);
        case FF_CAP_TOPLEFTTEXTUREORIENTATION: return fromUInt(kIdentity.topLeft ? FF_SUPPORTED : FF_UNSUPPORTED);
        default: return fromUInt(FF_UNSUPPORTED);
        }
    case FF_ENABLEPLUGINCAP:
        log.add("cap", index);
        if (index != FF_CAP_TOPLEFTTEXTUREORIENTATION || !kIdentity.topLeft)
            return fromUInt(FF_FAIL);
        // With an instance the setting concerns that one alone. Without, it becomes the starting
        // value of instances created later, and existing ones keep theirs.
        if (in)
            in->topLeft = true;
        else
            lib.topLeft = true;
        return fromUInt(FF_SUCCESS);
    case FF_GETTHUMBNAIL: return thumbnail(static_cast<GetThumbnailStruct*>(input.PointerValue), log);
    case FF_SETHOSTINFO: {
        // The strings inside the record may be null. The log keeps them apart from empty ones, the
        // library stores both as empty.
        const auto* h = static_cast<const SetHostInfoStruct*>(input.PointerValue);
        if (!h)
            return fromUInt(FF_FAIL);
        log.addText("host", h->name);
        log.addText("version", h->version);
        lib.hostName = h->name ? h->name : "";
        lib.hostVersion = h->version ? h->version : "";
        return fromUInt(FF_SUCCESS);
    }
    default: break;
    }

    // Questions about one parameter of the library.
    switch (code) {
    case FF_GETPARAMETERNAME:
    case FF_GETPARAMETERDEFAULT:
    case FF_GETPARAMETERTYPE:
    case FF_GETNUMPARAMETERELEMENTS:
    case FF_GETPARAMETERUSAGE:
    case FF_GETNUMFILEPARAMETEREXTENSIONS:
    case FF_GETNUMELEMENTSEPARATORS: {
        log.add("param", index);
        // The number comes from the host and every vector below is indexed with it, so this check
        // has to come first.
        if (!lib.validIndex(index))
            return fromUInt(FF_FAIL);
        const ParamDecl& decl = lib.params[index];
        switch (code) {
        // Hands out the full name without cutting it, so a long one reaches the host with all its
        // characters.
        case FF_GETPARAMETERNAME: return fromPointer(decl.nullName ? nullptr : lib.names[index].c_str());
        case FF_GETPARAMETERDEFAULT:
            // Text and file parameters answer with a pointer, the others with a float. The answer
            // does not say which it is, so the host has to know the type first.
            if (decl.type == FF_TYPE_TEXT || decl.type == FF_TYPE_FILE)
                return fromPointer(decl.defaultText ? decl.defaultText->c_str() : nullptr);
            return fromFloat(decl.defaultValue);
        case FF_GETPARAMETERTYPE: return fromUInt(decl.type);
        case FF_GETNUMPARAMETERELEMENTS:
            // An override wins over the type, so the negative counts of BadCounts get through for
            // options and buffers alike.
            if (decl.elementCount)
                return fromUInt(static_cast<FFUInt32>(*decl.elementCount));
            if (decl.type == FF_TYPE_OPTION)
                return fromUInt(static_cast<FFUInt32>(decl.elements.size()));
            return fromUInt(static_cast<FFUInt32>(decl.type == FF_TYPE_BUFFER ? decl.bufferSize : 0));
        case FF_GETPARAMETERUSAGE: return fromUInt(decl.usage);
        case FF_GETNUMFILEPARAMETEREXTENSIONS:
            return fromUInt(static_cast<FFUInt32>(decl.extensionCount ? *decl.extensionCount
                                                                      : static_cast<int32_t>(decl.extensions.size())));
        case FF_GETNUMELEMENTSEPARATORS:
            return fromUInt(static_cast<FFUInt32>(decl.separatorCount ? *decl.separatorCount
                                                                      : static_cast<int32_t>(decl.separators.size())));
        }
        break;
    }
    case FF_GETPARAMETERELEMENTNAME:
    case FF_GETPARAMETERELEMENTVALUE:
    case FF_GETFILEPARAMETEREXTENSION:
    case FF_GETSEPARATORELEMENTINDEX: {
        const auto* e = static_cast<const ParameterElementStruct*>(input.PointerValue);
        if (!e)
            return fromUInt(FF_FAIL);
        log.add("param", e->ParameterNumber);
        log.add("element", e->ElementNumber);
        if (!lib.validIndex(e->ParameterNumber))
            return fromUInt(FF_FAIL);
        const ParamDecl& decl = lib.params[e->ParameterNumber];
        const size_t k = e->ElementNumber;
        switch (code) {
        case FF_GETPARAMETERELEMENTNAME:
            // A missing name and a missing element are different answers: null for an element
            // declared without a name, FF_FAIL for a number past the end.
            return k < decl.elements.size() ? fromPointer(decl.elements[k].name) : fromUInt(FF_FAIL);
        case FF_GETPARAMETERELEMENTVALUE:
            if (k >= decl.elements.size() || decl.elements[k].failValue)
                return fromUInt(FF_FAIL);
            return fromFloat(decl.elements[k].value);
        case FF_GETFILEPARAMETEREXTENSION:
            return k < decl.extensions.size() ? fromPointer(decl.extensions[k]) : fromUInt(FF_FAIL);
        case FF_GETSEPARATORELEMENTINDEX:
            return k < decl.separators.size() ? fromUInt(static_cast<FFUInt32>(decl.separators[k])) : fromUInt(FF_FAIL);
        }
        break;
    }
    case FF_GETRANGE: {
        auto* r = static_cast<GetRangeStruct*>(input.PointerValue);
        if (!r)
            return fromUInt(FF_FAIL);
        log.add("param", r->parameterNumber);
        // A parameter without a range gets the same answer as a number that does not exist, and
        // the host's record stays as it was.
        if (!lib.validIndex(r->parameterNumber) || !lib.params[r->parameterNumber].range)
            return fromUInt(FF_FAIL);
        r->range = *lib.params[r->parameterNumber].range;
        return fromUInt(FF_SUCCESS);
    }
    case FF_GETPARAMETERVISIBILITY:
        log.add("param", index);
        if (!lib.validIndex(index))
            return fromUInt(FF_FAIL);
        // An instance answers with its present state, which setFloat may have changed; the library
        // answers with the declared one.
        return fromUInt((in ? in->visible[index] : lib.params[index].visible) ? FF_TRUE : FF_FALSE);
    case FF_INSTANTIATEGL: {
        const FFGLViewportStruct* vp = loggedViewport(input, log);
        // Refused until FF_INITIALISE_V2 has succeeded, and again after FF_DEINITIALISE.
        if (!vp || !lib.initialised)
            return fromUInt(FF_FAIL);
        // Owned by the smart pointer until everything has worked, so the early return below frees
        // the instance.
        auto created = std::make_unique<Instance>();
        created->viewport = *vp;
        created->topLeft = lib.topLeft;
        // Every vector gets an entry for every parameter, even where the type has no use for it;
        // the shared parameter number depends on that.
        for (size_t i = 0; i < lib.params.size(); ++i) {
            const ParamDecl& decl = lib.params[i];
            created->values.push_back(decl.defaultValue);
            created->texts.push_back(decl.defaultText.value_or(""));
            created->buffers.emplace_back(static_cast<size_t>(std::max(decl.bufferSize, 0)), 0.0f);
            created->visible.push_back(decl.visible);
        }
        std::string error;
        if (!createGL(*created, error)) {
            log.addText("error", error.c_str());
            return fromUInt(FF_FAIL);
        }
        // Numbered only after the GL objects exist, so a failed attempt uses up no number and the
        // log's serials have no gaps.
        created->serial = lib.nextSerial++;
        log.add("created", created->serial);
        leaveStateBehind(*created);
        // From here on the library's set stands for the ownership, and the bare address becomes
        // the host's id.
        Instance* raw = created.release();
        lib.instances.insert(raw);
        return fromPointer(raw);
    }
    default: break;
    }

    // Calls on one GL instance.
    if (!in)
        return fromUInt(FF_FAIL);
    switch (code) {
    case FF_DEINSTANTIATEGL:
        // Throws before anything is freed, so the instance stays in the set and is still deleted
        // with the library.
        if (kVariant == Variant::Throwing)
            throw std::runtime_error("de-instantiation failed on purpose");
        deleteGL(*in);
        // Taken out of the set before it is deleted; from then on the host's id is unknown and
        // further calls with it fail. The log line already holds the serial, so it can still be
        // written.
        lib.instances.erase(in);
        delete in;
        return fromUInt(FF_SUCCESS);
    case FF_CONNECT:
        in->connected = true;
        leaveStateBehind(*in);
        return fromUInt(FF_SUCCESS);
    case FF_DISCONNECT:
        in->connected = false;
        leaveStateBehind(*in);
        return fromUInt(FF_SUCCESS);
    case FF_RESIZE: {
        const FFGLViewportStruct* vp = loggedViewport(input, log);
        if (!vp)
            return fromUInt(FF_FAIL);
        in->viewport = *vp;
        leaveStateBehind(*in);
        return fromUInt(FF_SUCCESS);
    }
    case FF_PROCESSOPENGL: {
        const auto* p = static_cast<const ProcessOpenGLStruct*>(input.PointerValue);
        if (!p)
            return fromUInt(FF_FAIL);
        // Thrown while entry holds the lock and the log line is open; both are dealt with on the
        // way out.
        if (kVariant == Variant::Throwing)
            throw std::runtime_error("processing failed on purpose");
        return process(lib, *in, *p, log);
    }
    case FF_SETTIME: {
        const auto* t = static_cast<const double*>(input.PointerValue);
        if (!t)
            return fromUInt(FF_FAIL);
        log.addReal("time", *t);
        return fromUInt(FF_SUCCESS);
    }
    case FF_SETBEATINFO: {
        const auto* b = static_cast<const SetBeatInfoStruct*>(input.PointerValue);
        if (!b)
            return fromUInt(FF_FAIL);
        log.addReal("bpm", b->bpm);
        log.addReal("phase", b->barPhase);
        return fromUInt(FF_SUCCESS);
    }
    // The rate travels as a plain number in the input, so index holds it here.
    case FF_SETSAMPLERATE: log.add("rate", index); return fromUInt(FF_SUCCESS);
    case FF_SETPARAMETER: {
        const auto* s = static_cast<const SetParameterStruct*>(input.PointerValue);
        if (!s)
            return fromUInt(FF_FAIL);
        log.add("param", s->ParameterNumber);
        if (!lib.validIndex(s->ParameterNumber))
            return fromUInt(FF_FAIL);
        const FFUInt32 type = lib.params[s->ParameterNumber].type;
        // The type decides which half of the value is read: a pointer for text and files, a float
        // for the rest. The text is copied, so the host may free its own, and null counts as
        // empty.
        if (type == FF_TYPE_TEXT || type == FF_TYPE_FILE) {
            const char* text = static_cast<const char*>(s->NewParameterValue.PointerValue);
            log.addText("text", text);
            in->texts[s->ParameterNumber] = text ? text : "";
        } else {
            const float value = zk::ffgl::toFloat(s->NewParameterValue);
            log.addReal("value", value);
            setFloat(*in, s->ParameterNumber, value);
        }
        return fromUInt(FF_SUCCESS);
    }
    case FF_GETPARAMETER: {
        log.add("param", index);
        if (!lib.validIndex(index))
            return fromUInt(FF_FAIL);
        const FFUInt32 type = lib.params[index].type;
        // Points into the instance's own copy, so the host should use it before it sets this
        // parameter again.
        if (type == FF_TYPE_TEXT || type == FF_TYPE_FILE)
            return fromPointer(in->texts[index].c_str());
        return fromFloat(in->values[index]);
    }
    case FF_GETPARAMETERDISPLAY: {
        log.add("param", index);
        if (!lib.validIndex(index) || (lib.params[index].type >= 7 && lib.params[index].type <= 9))
            return fromUInt(FF_FAIL);
        return fromPointer(displayText(lib, *in, index));
    }
    case FF_SETPARAMETERELEMENTVALUE: {
        const auto* s = static_cast<const SetParameterElementValueStruct*>(input.PointerValue);
        if (!s)
            return fromUInt(FF_FAIL);
        log.add("param", s->ParameterNumber);
        log.add("element", s->ElementNumber);
        log.addReal("value", s->NewParameterValue);
        // The parameter number is checked first because the second test indexes with it. Elements
        // of a parameter that is not a buffer fail here too, since its vector is empty.
        if (!lib.validIndex(s->ParameterNumber) || s->ElementNumber >= in->buffers[s->ParameterNumber].size())
            return fromUInt(FF_FAIL);
        in->buffers[s->ParameterNumber][s->ElementNumber] = s->NewParameterValue;
        return fromUInt(FF_SUCCESS);
    }
    case FF_GETPARAMETEREVENTS: {
        auto* e = static_cast<GetParamEventsStruct*>(input.PointerValue);
        if (!e)
            return fromUInt(FF_FAIL);
        log.add("capacity", e->numEvents);
        // Hands over as many events as the host has room for and keeps the rest: with two pending
        // and room for one, the second waits for the next call.
        const size_t n = std::min<size_t>(e->numEvents, in->pendingEvents.size());
        for (size_t i = 0; i < n && e->events; ++i)
            e->events[i] = in->pendingEvents[i];
        in->pendingEvents.erase(in->pendingEvents.begin(), in->pendingEvents.begin() + static_cast<long>(n));
        // The field works both ways: room available on the way in, number of events delivered on
        // the way out.
        e->numEvents = static_cast<FFUInt32>(n);
        log.add("events", static_cast<long long>(n));
        return fromUInt(FF_SUCCESS);
    }
    default: break;
    }
    return fromUInt(FF_FAIL);
}

// Turns an answer into the log's result. Which half of the value to read depends on the code, so
// calls that answer with a pointer need their own cases. Other answers are printed as signed
// numbers, so an overridden count of -5 reads as -5.
std::string describe(FFUInt32 code, FFMixed result)
{
    switch (code) {
    case FF_GETINFO:
    case FF_GETEXTENDEDINFO:
    case FF_INSTANTIATEGL: return result.PointerValue == nullptr ? "null" : zk::ffgl::isFail(result) ? "fail" : "ptr";
    case FF_GETPARAMETERNAME:
    case FF_GETPARAMETERDISPLAY:
    case FF_GETPARAMETERELEMENTNAME:
    case FF_GETFILEPARAMETEREXTENSION:
        if (zk::ffgl::isFail(result))
            return "fail";
        // Runs before entry returns and under its lock, so the text cannot change while it is
        // copied into the log.
        return result.PointerValue ? "text:" + encode(static_cast<const char*>(result.PointerValue)) : "null";
    default: return zk::ffgl::isFail(result) ? "fail" : std::to_string(static_cast<int32_t>(result.UIntValue));
    }
}

// The one way in for every host call. The lock is held from start to finish, so calls from several
// threads, GL work included, go one after the other.
FFMixed entry(FFUInt32 code, FFMixed input, FFInstanceID id)
{
    Library& lib = library();
    std::lock_guard<std::mutex> lock(lib.mutex);
    if (lib.names.empty())
        for (const ParamDecl& decl : lib.params)
            lib.names.push_back(decl.name);
    Instance* in = id ? lib.find(id) : nullptr;
    // An id the library does not know is logged as -1, to tell it from a call made without an
    // instance, logged as 0.
    LogLine log(code, in ? in->serial : id ? -1 : 0);
    // Instantiation is let through with any id, because dispatch does not use the instance for it.
    if (id && !in && code != FF_INSTANTIATEGL) {
        log.write("fail"); // not an instance of ours
        return fromUInt(FF_FAIL);
    }
    FFMixed result;
    try {
        result = dispatch(lib, code, input, log, in);
    } catch (...) {
        // Writes the line before passing the exception on, since otherwise the call that threw
        // would be missing from the log. The lock is released as the exception leaves.
        log.write("threw");
        throw;
    }
    log.write(describe(code, result));
    return result;
}

} // namespace

#if defined(FFGL_TEST_NO_ENTRY)
// A helper library that sits beside plug-ins: it has code but no entry point.
extern "C" __attribute__((visibility("default"))) int ffglTestDependencyMarker()
{
    // Goes through the normal entry function, so calling the helper leaves a line in the log like
    // any other call and returns the number of parameters.
    return static_cast<int>(entry(FF_GETNUMPARAMETERS, fromUInt(0), nullptr).UIntValue);
}
#elif defined(FFGL_TEST_THROWS)
// In this build exceptions leave the library and reach the host, which has to catch them itself.
extern "C" __attribute__((visibility("default"))) FFMixed plugMain(FFUInt32 code, FFMixed input, FFInstanceID id)
{
    return entry(code, input, id);
}
#else
// Turns every exception into FF_FAIL. It has to, because one that got past a noexcept function
// would end the host's process.
extern "C" __attribute__((visibility("default"))) FFMixed plugMain(FFUInt32 code, FFMixed input, FFInstanceID id) noexcept
{
    try {
        return entry(code, input, id);
    } catch (...) {
        return fromUInt(FF_FAIL);
    }
}
#endif
