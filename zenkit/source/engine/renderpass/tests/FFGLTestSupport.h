#pragma once

// What the FFGL tests share: where the test plug-ins lie, the log of the calls they receive, and a
// headless GL context with small texture helpers.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zk::test {

// The bundle of a test plug-in variant ("Invert", "Mixer", ...), and the module inside it:
// <dir>/FFGL<variant>.bundle and <dir>/FFGL<variant>.bundle/Contents/MacOS/FFGL<variant>.
std::string ffglTestBundlePath(const std::string& variant);
std::string ffglTestPluginPath(const std::string& variant);

// A test plug-in's bundle copied to a folder (a plug-in appearing), and a bundle taken away.
inline bool copyBundle(const std::string& variant, const std::string& to)
{
    std::error_code ec;
    std::filesystem::copy(ffglTestBundlePath(variant), to, std::filesystem::copy_options::recursive, ec);
    return !ec;
}
inline bool removeTree(const std::string& path)
{
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
    return !ec;
}

// One line of the call log: "plugin=<name> code=<n> inst=<serial> <key>=<value> ... result=<r>".
struct FFGLCall {
    std::string plugin;
    int code = -1;
    int instance = 0; // the plug-in's serial of the instance; 0 for library calls, -1 for a foreign id
    std::string result; // a number, "fail", "null", "ptr", "threw" or "text:<encoded>"
    std::map<std::string, std::string> fields; // the other keys, values as written

    bool has(const std::string& key) const { return fields.count(key) != 0; }
    long long integer(const std::string& key) const;
    double real(const std::string& key) const;
    // A text value: decoded, or nullopt for "null" and missing keys.
    std::optional<std::string> text(const std::string& key) const;
    std::optional<std::string> resultText() const;
};

// Parses one log line; an unreadable line gives code -1.
FFGLCall parseFFGLCall(const std::string& line);

// The plug-ins log to the file named by ZK_FFGL_TEST_LOG. An FFGLCallLog makes a fresh file,
// points the variable at it for its lifetime and removes it afterwards. Create it before loading
// plug-ins, on the thread that sets up the test.
class FFGLCallLog
{
public:
    FFGLCallLog();
    ~FFGLCallLog();
    FFGLCallLog(const FFGLCallLog&) = delete;
    FFGLCallLog& operator=(const FFGLCallLog&) = delete;

    std::vector<FFGLCall> calls() const;
    std::vector<FFGLCall> calls(int code) const;
    std::vector<int> codes() const;
    void clear();
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Makes an OpenGL 4.1+ core context current on the calling thread (EGL surfaceless platform, Mesa
// llvmpipe). One context per process, made on first use and never terminated: Mesa leaks a little
// in eglTerminate. Returns false when no such context can be made.
bool makeTestGLContextCurrent();

// RGBA8 textures and their read-back, for checking what plug-ins draw. Pixels are rows of
// width x 4 bytes, the first row first (GL row 0).
struct TestImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;
    const uint8_t* at(int x, int y) const { return &rgba[(static_cast<size_t>(y) * width + x) * 4]; }
};

// A texture of allocated size (hardwareWidth x hardwareHeight) whose lower-left corner holds
// image; the rest is filled with 0x7F. Nearest filtering.
unsigned createTestTexture(const TestImage& image, int hardwareWidth = 0, int hardwareHeight = 0);
// A width x height RGBA8 texture with a frame buffer around it, cleared to (1, 0, 1, 1).
struct TestTarget {
    unsigned texture = 0;
    unsigned framebuffer = 0;
    int width = 0;
    int height = 0;
};
TestTarget createTestTarget(int width, int height);
void deleteTestTarget(TestTarget& target);
TestImage readTestTarget(const TestTarget& target);

} // namespace zk::test
