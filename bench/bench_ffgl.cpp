// 1080p frames through the inversion test plug-in as an FFGL effect pass (zk::FFGLEffect), with
// and without top-left texture support, beside the same inversion shader drawn by a plain pass.
// Same context (Mesa llvmpipe, headless EGL), same input frame, same output size, same run; each
// frame ends with glFinish, best of several rounds. Without top-left support the pass flips its
// input for the plug-in and the plug-in's output back: the difference between the two FFGL rows
// is what the two flips cost.
#include "BenchArgs.h"
#include "ZKEffect.h"
#include "ZKFFGLEffect.h"
#include "core/files/ZKFile.h"
#include "core/tasks/ZKTask.h"
#include "core/ZKZenkit.h"
#include "gfx/ZKOpenGL.h"
#include "gfx/renderer/ZKContext.h"
#include "gfx/renderer/ZKContextManager.h"
#include "gfx/renderer/ZKRenderer.h"
#include "gfx/texture/ZKTextureManager.h"
#include "renderpass/ffgl/ZKFFGLPluginInstance.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int WIDTH = 1920;
constexpr int HEIGHT = 1080;
constexpr int FRAMES = 20;
constexpr int ROUNDS = 9;

// The plug-in's own shaders, drawn by a pass of the library.
const char* const vertexSource = R"(#version 410 core
void main()
{
    vec2 p = vec2(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : -1.0);
    gl_Position = vec4(p, 0.0, 1.0);
}
)";
// p runs from 0 to 1 across the viewport, and maxUV scales it down to the part of the texture that
// holds the image. With amount at 1.0 the mix gives 1 - c for each colour channel, so 0.25 becomes
// 0.75; alpha passes through unchanged.
const char* const fragmentSource = R"(#version 410 core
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

// The compile status is not read here. A shader that failed to compile cannot be linked, so the
// failure shows up in the link status that init() returns.
GLuint compile(GLenum kind, const char* source)
{
    const GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    return shader;
}

// The inversion as a plain effect pass: the same program and triangle, drawn between the pass's
// begin and end.
class PlainInversion : public zk::Effect
{
public:
    PlainInversion() : Effect(1) {}
    ~PlainInversion() override
    {
        // Both calls need the context current, so the pass has to be destroyed inside main's
        // selector scope. GL ignores the name 0, so a pass that never ran init() can be destroyed
        // too.
        glDeleteProgram(program);
        glDeleteVertexArrays(1, &vao);
    }

    bool init(zk::Renderer&) override
    {
        program = glCreateProgram();
        const GLuint shaders[2] = { compile(GL_VERTEX_SHADER, vertexSource), compile(GL_FRAGMENT_SHADER, fragmentSource) };
        for (GLuint s : shaders)
            glAttachShader(program, s);
        glLinkProgram(program);
        // The shaders are still attached, so this only marks them for deletion; GL frees them
        // together with the program.
        for (GLuint s : shaders)
            glDeleteShader(s);
        glGenVertexArrays(1, &vao);
        GLint linked = 0;
        glGetProgramiv(program, GL_LINK_STATUS, &linked);
        return linked == GL_TRUE;
    }

    // Draws with raw GL calls between begin() and end(), then puts the bindings back, so that
    // later library draws do not meet this pass's program, texture or vertex array.
    bool render(zk::Renderer& renderer) override
    {
        const zk::TextureRef& input = getInput(0);
        // The input is tested first, so begin() is not called without one. Both early exits leave
        // before a successful begin(), which keeps begin() and end() paired.
        if (!input || !begin(renderer))
            return false;
        renderer.getRenderContext().unbindAll();
        glUseProgram(program);
        glUniform1i(glGetUniformLocation(program, "inputTexture"), 0);
        glUniform4f(glGetUniformLocation(program, "viewportRect"), 0.0f, 0.0f, float(width), float(height));
        // A texture may be larger than the image in it. The shader multiplies by these limits so
        // that it samples only the filled part.
        glUniform2f(glGetUniformLocation(program, "maxUV"), float(input->getMaxU()), float(input->getMaxV()));
        glUniform1f(glGetUniformLocation(program, "amount"), 1.0f);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, input->getGLName());
        // The vertex array has no attributes, but a core profile refuses to draw without one
        // bound.
        glBindVertexArray(vao);
        // The vertex shader makes the corners (-1,-1), (3,-1) and (-1,3) from gl_VertexID. That
        // one triangle covers the whole clip square, so no vertex buffer is needed.
        glDrawArrays(GL_TRIANGLES, 0, 3);
        glBindTexture(GL_TEXTURE_2D, 0);
        glUseProgram(0);
        renderer.bindDefaultVAO();
        end(renderer);
        return true;
    }

private:
    GLuint program = 0;
    GLuint vao = 0;
};

struct Row {
    const char* name;
    zk::RenderPassPtr pass;
    // Seconds for a whole round of FRAMES frames, not for one frame. The huge start value lets the
    // first round replace it.
    double best = 1e30;
    std::vector<uint8_t> corner; // the first output pixels, to compare the rows
};

// The variant is used twice, for the bundle and for the binary in it: "Invert" gives
// FFGLInvert.bundle/Contents/MacOS/FFGLInvert under the plug-in folder.
std::string pluginPath(const std::string& variant)
{
    return std::string(ZK_FFGL_TEST_PLUGIN_DIR) + "/FFGL" + variant + ".bundle/Contents/MacOS/FFGL" + variant;
}

} // namespace

int main(int argc, char** argv)
{
    zk::bench::Args::none(argc, argv);
    zk::Zenkit* root = zk::Zenkit::create(0);
    if (!root->setup() || !root->init(nullptr)) {
        std::fprintf(stderr, "no OpenGL context\n");
        return 1;
    }
    std::shared_ptr<zk::Context> primary = root->getContextManager()->getPrimaryContext();
    int status = 0;
    {
        // Keeps the primary context current for the whole block. The textures and passes made
        // below are local to this block, so they are gone before the root is released.
        zk::ScopedContextSelector selector(*primary);
        zk::Renderer& renderer = *primary->getRenderer();

        std::vector<uint8_t> pixels(size_t(WIDTH) * HEIGHT * 4);
        // A fixed seed gives the same noise on each run, so timings and compared pixels come from
        // the same image.
        std::mt19937 random(7);
        for (uint8_t& p : pixels)
            p = uint8_t(random());
        for (size_t i = 3; i < pixels.size(); i += 4)
            pixels[i] = 255;
        const zk::TextureRef input = renderer.getTextureManager().textureFromData(pixels.data(), WIDTH, HEIGHT, 4);

        // The order matters: the report reads rows[0] as the baseline and takes the cost of the
        // flips from rows[2] minus rows[1].
        std::vector<Row> rows;
        rows.push_back({ "plain pass, same shader", zk::RenderPassPtr(new PlainInversion()), 1e30, {} });
        rows.push_back({ "FFGLEffect, top-left textures",
                         zk::RenderPassPtr(new zk::FFGLEffect(nullptr, zk::FFGLPluginInstance::load(zk::File(pluginPath("Invert"))))), 1e30, {} });
        rows.push_back({ "FFGLEffect, bottom-left (two flips)",
                         zk::RenderPassPtr(new zk::FFGLEffect(
                             nullptr, zk::FFGLPluginInstance::load(zk::File(pluginPath("InvertBottomLeft"))))), 1e30, {} });
        for (Row& row : rows) {
            row.pass->setSize(WIDTH, HEIGHT);
            // This frame is not timed, so one-time setup in a pass's first frame stays out of the
            // figures. Getting the input itself back means that the pass drew nothing, and that
            // counts as a failure.
            const zk::TextureRef out = row.pass->produceFrame(renderer, input);
            if (!out || out.get() == input.get()) {
                std::fprintf(stderr, "%s: no frame\n", row.name);
                return 1;
            }
            const std::vector<uint8_t> all = out->getPixels();
            // 64 bytes are the first 16 RGBA pixels. The input is noise, so a flipped or shifted
            // output would hardly match here by chance.
            row.corner.assign(all.begin(), all.begin() + 64);
        }
        // The rows take turns within each round, so a slow spell of the machine falls on all of
        // them and not on one row's rounds.
        for (int round = 0; round < ROUNDS; ++round)
            for (Row& row : rows) {
                const auto start = Clock::now();
                for (int f = 0; f < FRAMES; ++f) {
                    row.pass->produceFrame(renderer, input);
                    // Waits until the frame is really drawn; without it the clock would mostly
                    // measure the queueing of commands.
                    glFinish();
                }
                row.best = std::min(row.best, std::chrono::duration<double>(Clock::now() - start).count());
            }

        const double plain = rows[0].best / FRAMES;
        std::printf("FFGL effect pass, %dx%d RGBA8, %d frames per round, best of %d (glFinish per frame)\n", WIDTH,
                    HEIGHT, FRAMES, ROUNDS);
        for (const Row& row : rows) {
            const double perFrame = row.best / FRAMES;
            // The factor is the plain time over this row's time, so above 1 is faster than the
            // plain pass: 4 ms against 5 ms prints 0.80x.
            std::printf("  %-38s %8.2f ms/frame  %7.1f fps  %.2fx of the plain pass%s\n", row.name, perFrame * 1e3,
                        1.0 / perFrame, plain / perFrame, row.corner == rows[0].corner ? "" : "  (OUTPUT DIFFERS)");
            // A mismatch makes the exit status 1, but the remaining rows are still printed.
            if (row.corner != rows[0].corner)
                status = 1;
        }
        // The rows hold round times, hence the division. With 100 ms and 140 ms for 20 frames, the
        // flips cost 2 ms a frame, 40% of a 5 ms top-left frame.
        const double flips = (rows[2].best - rows[1].best) / FRAMES;
        std::printf("  the two flips without top-left support: %.2f ms/frame (%.0f%% of a top-left frame)\n",
                    flips * 1e3, 100.0 * flips / (rows[1].best / FRAMES));
        // Destroys the passes while the context is still current, since PlainInversion's
        // destructor calls GL. The render and message tasks then run once more before the root
        // goes.
        rows.clear();
        root->executeRenderTask();
        root->executeMessageTask();
    }
    root->release();
    root->shutdown();
    zk::Zenkit::deleteInstance();
    zk::TaskManager::DeleteInstance();
    return status;
}
