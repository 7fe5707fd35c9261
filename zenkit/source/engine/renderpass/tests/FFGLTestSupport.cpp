/*
 * Supports tests that drive FFGL plugins by pairing a text log of plugin calls with offscreen
 * OpenGL helpers. A call log object publishes a temporary file's path through an environment
 * variable, then reads that file back and parses each line into a call record whose values stay
 * encoded until an accessor converts them. The GL half makes a windowless context current, which
 * must succeed before textures or targets are created. Images are then uploaded as textures, and
 * targets are read back as RGBA bytes in the same row order.
 */
#include "FFGLTestSupport.h"

// Must precede glcorearb.h, which declares callable GL prototypes only when this is defined.
#define GL_GLEXT_PROTOTYPES 1
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/glcorearb.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace zk::test {

std::string ffglTestBundlePath(const std::string& variant)
{
    return std::string(ZK_FFGL_TEST_PLUGIN_DIR) + "/FFGL" + variant + ".bundle";
}

// Follows the macOS bundle layout, so variant "A" gives <bundle
// dir>/FFGLA.bundle/Contents/MacOS/FFGLA.
std::string ffglTestPluginPath(const std::string& variant)
{
    return ffglTestBundlePath(variant) + "/Contents/MacOS/FFGL" + variant;
}

namespace {

// Undoes percent escapes: "a%20b" becomes "a b". A '%' with fewer than two characters after it is
// kept literally, so "50%" is unchanged.
std::string decode(const std::string& s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size()) {
            out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// The "text:" prefix separates strings from numbers. A bare "text:" yields an empty string,
// whereas a value without the prefix yields nullopt.
std::optional<std::string> textValue(const std::string& value)
{
    if (value.rfind("text:", 0) != 0)
        return std::nullopt;
    return decode(value.substr(5));
}

} // namespace

// An absent key reads as 0, just like a logged zero; look in fields to tell them apart. A value
// that doesn't start with a number makes stoll throw.
long long FFGLCall::integer(const std::string& key) const
{
    auto it = fields.find(key);
    return it == fields.end() ? 0 : std::stoll(it->second);
}

double FFGLCall::real(const std::string& key) const
{
    auto it = fields.find(key);
    return it == fields.end() ? 0.0 : std::stod(it->second);
}

std::optional<std::string> FFGLCall::text(const std::string& key) const
{
    auto it = fields.find(key);
    return it == fields.end() ? std::nullopt : textValue(it->second);
}

std::optional<std::string> FFGLCall::resultText() const { return textValue(result); }

// Parses whitespace-separated key=value words, so spaces inside a value have to arrive escaped. A
// word without '=' or a missing plugin sets code to -1, which marks the record as malformed while
// keeping what was parsed before it. If a key repeats, the last value wins.
FFGLCall parseFFGLCall(const std::string& line)
{
    FFGLCall call;
    std::istringstream words(line);
    std::string word;
    bool ok = true;
    while (words >> word) {
        // Splits at the first '=' only, so any later ones stay in the value.
        const size_t eq = word.find('=');
        if (eq == std::string::npos) {
            ok = false;
            break;
        }
        const std::string key = word.substr(0, eq);
        const std::string value = word.substr(eq + 1);
        if (key == "plugin")
            call.plugin = decode(value);
        else if (key == "code")
            call.code = std::stoi(value);
        else if (key == "inst")
            call.instance = std::stoi(value);
        else if (key == "result")
            call.result = value;
        else
            call.fields[key] = value;
    }
    if (!ok || call.plugin.empty())
        call.code = -1;
    return call;
}

// The environment variable is process-wide, so keep one log alive at a time: a second would
// redirect the path, and destroying either would unset it for both.
FFGLCallLog::FFGLCallLog()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "zk-ffgl-calls-XXXXXX").string();
    // mkstemp creates the file and rewrites the X's in place, leaving the real name in pattern.
    // The descriptor is closed because later access goes by path.
    const int fd = ::mkstemp(pattern.data());
    if (fd >= 0)
        ::close(fd);
    path_ = pattern;
    ::setenv("ZK_FFGL_TEST_LOG", path_.c_str(), 1);
}

FFGLCallLog::~FFGLCallLog()
{
    ::unsetenv("ZK_FFGL_TEST_LOG");
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
}

// Rereads the file on every call, so results include lines written since the last one. Malformed
// and blank lines stay in as records with code -1.
std::vector<FFGLCall> FFGLCallLog::calls() const
{
    std::vector<FFGLCall> out;
    std::ifstream in(path_);
    std::string line;
    while (std::getline(in, line))
        out.push_back(parseFFGLCall(line));
    return out;
}

std::vector<FFGLCall> FFGLCallLog::calls(int code) const
{
    std::vector<FFGLCall> out;
    for (FFGLCall& c : calls())
        if (c.code == code)
            out.push_back(std::move(c));
    return out;
}

std::vector<int> FFGLCallLog::codes() const
{
    std::vector<int> out;
    for (const FFGLCall& c : calls())
        out.push_back(c.code);
    return out;
}

// Opening with trunc empties the file but keeps its path, so the environment variable remains
// valid.
void FFGLCallLog::clear() { std::ofstream(path_, std::ios::trunc); }

bool makeTestGLContextCurrent()
{
    struct Context {
        EGLDisplay display = EGL_NO_DISPLAY;
        EGLContext context = EGL_NO_CONTEXT;
    };
    // Setup runs once per process and its outcome is kept: after a failure, later calls return
    // false without retrying.
    static const Context made = [] {
        Context c;
        auto getPlatformDisplay =
            reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
        if (!getPlatformDisplay)
            return c;
        EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        EGLint major = 0, minor = 0;
        // The API must be bound before eglCreateContext, because EGL otherwise defaults to OpenGL
        // ES.
        if (display == EGL_NO_DISPLAY || !eglInitialize(display, &major, &minor) || !eglBindAPI(EGL_OPENGL_API))
            return c;
        // EGL_SURFACE_TYPE defaults to window support, which a surfaceless display can't offer, so
        // pbuffer is requested explicitly.
        const EGLint configAttributes[] = { EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_NONE };
        EGLConfig config = nullptr;
        EGLint count = 0;
        // eglChooseConfig can succeed with no matches, hence the separate count check.
        if (!eglChooseConfig(display, configAttributes, &config, 1, &count) || count < 1)
            return c;
        const EGLint contextAttributes[] = { EGL_CONTEXT_MAJOR_VERSION, 4, EGL_CONTEXT_MINOR_VERSION, 1,
                                             EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                             EGL_NONE };
        EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttributes);
        if (context == EGL_NO_CONTEXT)
            return c;
        c.display = display;
        c.context = context;
        return c;
    }();
    if (made.context == EGL_NO_CONTEXT)
        return false;
    // Runs on each call because a context is current per thread. With no surfaces attached there
    // is no default framebuffer to draw to, so rendering needs a framebuffer object such as
    // createTestTarget makes.
    return eglMakeCurrent(made.display, EGL_NO_SURFACE, EGL_NO_SURFACE, made.context) == EGL_TRUE;
}

// Allocates at least the image's size and puts the image in the first rows and columns. The caller
// owns the returned texture.
unsigned createTestTexture(const TestImage& image, int hardwareWidth, int hardwareHeight)
{
    const int w = std::max(hardwareWidth, image.width);
    const int h = std::max(hardwareHeight, image.height);
    // Padding gets 0x7F in every channel, so sampling outside the image shows up as grey. For a
    // 3x2 image in a 4x4 texture, row 1 starts at byte 16, its pixels fill 12 bytes, and bytes 28
    // to 31 stay padding.
    std::vector<uint8_t> filled(static_cast<size_t>(w) * h * 4, 0x7F);
    for (int y = 0; y < image.height; ++y)
        std::copy_n(image.at(0, y), static_cast<size_t>(image.width) * 4, &filled[static_cast<size_t>(y) * w * 4]);
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, filled.data());
    // GL's default minifying filter expects mipmaps; with level 0 alone the texture would be
    // incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, 0);
    return texture;
}

TestTarget createTestTarget(int width, int height)
{
    TestTarget t;
    t.width = width;
    t.height = height;
    glGenTextures(1, &t.texture);
    glBindTexture(GL_TEXTURE_2D, t.texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glBindTexture(GL_TEXTURE_2D, 0);
    glGenFramebuffers(1, &t.framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, t.framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t.texture, 0);
    // Storage allocated from nullptr has undefined contents. Clearing to opaque magenta gives
    // pixels a render never touches a known value: 255, 0, 255, 255.
    glClearColor(1.0f, 0.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return t;
}

void deleteTestTarget(TestTarget& target)
{
    glDeleteFramebuffers(1, &target.framebuffer);
    glDeleteTextures(1, &target.texture);
    // Drops the deleted names, which GL may reuse for new objects.
    target = {};
}

// Row 0 of the result is GL's bottom row, matching createTestTexture, which uploads image row 0
// first; neither side flips. Leaves framebuffer 0 bound.
TestImage readTestTarget(const TestTarget& target)
{
    TestImage image;
    image.width = target.width;
    image.height = target.height;
    image.rgba.assign(static_cast<size_t>(target.width) * target.height * 4, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, target.width, target.height, GL_RGBA, GL_UNSIGNED_BYTE, image.rgba.data());
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return image;
}

} // namespace zk::test
