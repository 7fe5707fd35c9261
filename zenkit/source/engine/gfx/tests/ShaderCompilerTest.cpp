/*
 * Checks how ShaderCompiler turns source text into what GL receives, and what compile and link
 * return. rewriteSource does the text work: it raises old sources to the core profile, inserts the
 * defines after the first line and expands the includes. compile hands that text to GL and returns
 * a shader with a log, where shader 0 means failure; link does the same for a program, with
 * attribute locations and feedback varyings set beforehand. RecordedCalls notes the GL calls so
 * that tests can count them. Shaders and programs returned are the test's to delete.
 */
#include "core/tests/LogCapture.h"
#include "gfx/ZKShaderCompiler.h"
#include "gfx/effectlibrary/ZKShaderLibraries.h"
#include "gfx/tests/GLTestSupport.h"
#include "gfx/tests/ShaderTestSupport.h"

#include <string>
#include <vector>

namespace {

using zk::ShaderCompiler;
using zktest::RecordedCalls;

// Line ends are dropped and a final one adds no empty line: "a\n\nb\n" gives a, an empty string
// and b.
std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size())
    {
        const size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return lines;
}

// What GL was handed for a compiled shader.
std::string sourceOf(GLuint shader)
{
    // GL counts the terminating null in this length and reports 0 for a shader without source.
    GLint length = 0;
    glGetShaderiv(shader, GL_SHADER_SOURCE_LENGTH, &length);
    // At least one character, so the buffer is not empty when there is no source.
    std::string text(size_t(std::max(length, 1)), '\0');
    glGetShaderSource(shader, length, nullptr, text.data());
    // Cuts off the terminator: for 10 characters GL reports 11 and 10 remain.
    text.resize(size_t(std::max(length - 1, 0)));
    return text;
}

// Gives the tests a GL context; the table test at the end needs none and uses plain TEST.
class ShaderCompilerTest : public zktest::GLContextTest
{
};

// A source that starts with the old version line is rewritten; a core source, or one with a
// comment before the version, comes back as it was.
TEST_F(ShaderCompilerTest, OldSourcesAreRaisedToTheCoreProfile)
{
    // varying becomes in for a fragment shader and out for a vertex shader, while a geometry
    // shader gets only the new version line. The texture functions for 2D, rectangle and array
    // samplers all become texture, which GLSL resolves by sampler type. The declared outputs
    // follow from the gl_FragData indices in use, highest first; gl_FragColor counts as output 0.
    const struct
    {
        const char* name;
        GLenum type;
        const char* source;
        const char* expected;
        // False for the texts without a main function; for them only the rewriting is checked.
        bool compilesHere;
    } cases[] = {
        { "fragment writing gl_FragColor", GL_FRAGMENT_SHADER,
          "#version 120\nvarying vec2 uv1;\nuniform sampler2D t;\n"
          "void main() { gl_FragColor = texture2D(t, uv1); }\n",
          "#version 410\nout vec4 fragColor0;\nin vec2 uv1;\nuniform sampler2D t;\n"
          "void main() { fragColor0 = texture(t, uv1); }\n",
          true },
        { "fragment with two outputs", GL_FRAGMENT_SHADER,
          "#version 120\nvoid main() { gl_FragData[0] = vec4(1.0); gl_FragData[ 1 ] = vec4(0.5); }\n",
          "#version 410\nout vec4 fragColor1;\nout vec4 fragColor0;\n"
          "void main() { fragColor0 = vec4(1.0); fragColor1 = vec4(0.5); }\n",
          true },
        { "fragment with a rectangle and an array sampler", GL_FRAGMENT_SHADER,
          "#version 120\nuniform sampler2DRect r;\nuniform sampler2DArray a;\nvarying vec2 uv1;\n"
          "void main() { gl_FragColor = texture2DRect(r, uv1) + texture2DArray(a, vec3(uv1, 0.0)); }\n",
          "#version 410\nout vec4 fragColor0;\nuniform sampler2DRect r;\nuniform sampler2DArray a;\nin vec2 uv1;\n"
          "void main() { fragColor0 = texture(r, uv1) + texture(a, vec3(uv1, 0.0)); }\n",
          true },
        { "vertex", GL_VERTEX_SHADER,
          "#version 120\nattribute vec3 vPosition;\nvarying vec2 uv1;\nuniform sampler2D t;\n"
          "void main() { uv1 = texture2D(t, vPosition.xy).xy; gl_Position = vec4(vPosition, 1.0); }\n",
          "#version 410\nin vec3 vPosition;\nout vec2 uv1;\nuniform sampler2D t;\n"
          "void main() { uv1 = texture(t, vPosition.xy).xy; gl_Position = vec4(vPosition, 1.0); }\n",
          true },
        { "single line without line end", GL_FRAGMENT_SHADER, "#version 120",
          "out vec4 fragColor0;\n#version 410", false },
        { "geometry gets the version only", GL_GEOMETRY_SHADER,
          "#version 120\nvarying vec2 uv1;\nvec4 c = texture2D(t, uv1);\n",
          "#version 410\nvarying vec2 uv1;\nvec4 c = texture2D(t, uv1);\n", false },
        { "core source left alone", GL_FRAGMENT_SHADER,
          "#version 410\nin vec2 uv1;\nout vec4 c;\nvoid main() { c = vec4(uv1, 0.0, 1.0); }\n",
          "#version 410\nin vec2 uv1;\nout vec4 c;\nvoid main() { c = vec4(uv1, 0.0, 1.0); }\n", true },
        { "version not at the start", GL_FRAGMENT_SHADER,
          "// old\n#version 120\nvarying vec2 uv1;\n", "// old\n#version 120\nvarying vec2 uv1;\n", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ShaderCompiler compiler;
        std::string text, message;
        ASSERT_TRUE(compiler.rewriteSource(c.type, c.source, text, message));
        EXPECT_EQ(text, c.expected);
        if (!c.compilesHere)
            continue;
        const auto [shader, log] = compiler.compile(c.type, c.source);
        ASSERT_NE(shader, 0u) << log;
        EXPECT_EQ(log, "");
        // compile must have given GL the same text that rewriteSource returned above.
        EXPECT_EQ(sourceOf(shader), c.expected);
        glDeleteShader(shader);
    }
}

// GLSL allows only comments and blanks before #version, so the defines go after the first line.
// Names come out in descending order, B before A, and setting A again replaces its value instead
// of adding a line.
TEST_F(ShaderCompilerTest, DefinesFollowTheFirstLineInDescendingOrder)
{
    ShaderCompiler compiler;
    compiler.setDefine("B", "2");
    compiler.setDefine("A", "1");
    compiler.setDefine("A", "3"); // overwrites
    const char* source = "#version 410\nout vec4 c;\nvoid main() { c = vec4(float(A + B)); }\n";
    const auto [shader, log] = compiler.compile(GL_FRAGMENT_SHADER, source);
    ASSERT_NE(shader, 0u) << log;
    EXPECT_EQ(sourceOf(shader), "#version 410\n#define B 2\n#define A 3\nout vec4 c;\nvoid main() { c = vec4(float(A + B)); }\n");
    glDeleteShader(shader);

    // With an upgrade the outputs stand between the defines and the rest.
    std::string text, message;
    ASSERT_TRUE(compiler.rewriteSource(GL_FRAGMENT_SHADER, "#version 120\nvoid main() { gl_FragColor = vec4(A); }\n",
                                       text, message));
    EXPECT_EQ(linesOf(text), (std::vector<std::string>{ "#version 410", "#define B 2", "#define A 3",
                                                         "out vec4 fragColor0;", "void main() { fragColor0 = vec4(A); }" }));
    compiler.clearDefines();
    ASSERT_TRUE(compiler.rewriteSource(GL_FRAGMENT_SHADER, source, text, message));
    // text still held the previous result, so equality also shows that rewriteSource replaces its
    // output rather than appending to it.
    EXPECT_EQ(text, source);
}

TEST_F(ShaderCompilerTest, IncludesNameLibraries)
{
    // Taken from the library itself, so the expectation follows changes to its text.
    const std::string utils = zk::ShaderLibraryUtils;
    const std::string registeredColor = "\nfloat mine() { return 1.0; }\n";
    // A directive is replaced up to its line end, which stays: blanks, quotes and even a carriage
    // return after the name go with it. Without a space after #include the line is no directive
    // and passes through unchanged.
    const struct
    {
        const char* name;
        const char* source;
        std::string expected;
    } cases[] = {
        { "bare name", "#version 410\n#include utils\nvoid main() {}\n", "#version 410\n" + utils + "\nvoid main() {}\n" },
        { "quoted name", "#version 410\n#include \"utils\"\nvoid main() {}\n",
          "#version 410\n" + utils + "\nvoid main() {}\n" },
        { "blanks around the name", "#version 410\n#include   \"utils\"  \r\nvoid main() {}\n",
          "#version 410\n" + utils + "\nvoid main() {}\n" },
        { "no space after include", "#version 410\n#include\"utils\"\nvoid main() {}\n",
          "#version 410\n#include\"utils\"\nvoid main() {}\n" },
        { "same directive twice", "#version 410\n#include utils\n#include utils\n",
          "#version 410\n" + utils + "\n" + utils + "\n" },
        { "last line without line end", "#version 410\n#include \"utils\"", "#version 410\n" + utils },
        { "a registered library before the built-in one", "#version 410\n#include color\n",
          "#version 410\n" + registeredColor + "\n" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ShaderCompiler compiler;
        // Registered in all cases under a built-in name; addLibrary accepts that, and the
        // registered text wins over the built-in one.
        ASSERT_TRUE(compiler.addLibrary("color", registeredColor));
        std::string text, message;
        ASSERT_TRUE(compiler.rewriteSource(GL_FRAGMENT_SHADER, c.source, text, message)) << message;
        EXPECT_EQ(text, c.expected);
        EXPECT_EQ(message, "");
    }
}

TEST_F(ShaderCompilerTest, RegisteredLibrariesMayIncludeOthersButNotThemselves)
{
    // The nested case step by step: outer puts down its blank line, then inner's "\nfloat i;\n",
    // then the line end left from its own directive, "float o;\n" and last the line end of the
    // directive in the source. A library may appear twice in a text; one that is reached again
    // while it is still being expanded fails, and the message names it: a for the chain a, b, a.
    const struct
    {
        const char* name;
        std::vector<std::pair<std::string, std::string>> libraries;
        const char* source;
        const char* expected; // or the failure message
        bool ok;
    } cases[] = {
        { "nested", { { "outer", "\n#include inner\nfloat o;\n" }, { "inner", "\nfloat i;\n" } },
          "#version 410\n#include outer\n", "#version 410\n\n\nfloat i;\n\nfloat o;\n\n", true },
        { "the same library twice, not nested", { { "a", "\n#include b\n" }, { "b", "\nfloat b;\n" } },
          "#version 410\n#include b\n#include a\n", "#version 410\n\nfloat b;\n\n\n\nfloat b;\n\n\n", true },
        { "itself", { { "loop", "\n#include loop\n" } }, "#version 410\n#include loop\n",
          "Library \"loop\" includes itself, cannot compile.", false },
        { "through another", { { "a", "\n#include b\n" }, { "b", "\n#include \"a\"\n" } }, "#version 410\n#include a\n",
          "Library \"a\" includes itself, cannot compile.", false },
        { "unknown inside a library", { { "a", "\n#include nowhere\n" } }, "#version 410\n#include a\n",
          "Unknown library \"nowhere\" included, cannot compile.", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        RecordedCalls calls;
        ShaderCompiler compiler(calls.get());
        // outer is registered before inner, so includes are looked up when a source is rewritten,
        // not when a library is added.
        for (const auto& [name, text] : c.libraries)
            ASSERT_TRUE(compiler.addLibrary(name, text));
        std::string text, message;
        const bool ok = compiler.rewriteSource(GL_FRAGMENT_SHADER, c.source, text, message);
        EXPECT_EQ(ok, c.ok);
        EXPECT_EQ(ok ? text : message, c.expected);
        if (c.ok)
            continue;
        // For failing cases compile must stop before the first GL call and return the same message
        // as its log.
        const auto [shader, log] = compiler.compile(GL_FRAGMENT_SHADER, c.source);
        EXPECT_EQ(shader, 0u);
        EXPECT_EQ(log, c.expected);
        // The streamed text is evaluated only when the check fails, so front() is not called on an
        // empty list.
        EXPECT_TRUE(calls.list().empty()) << calls.list().front();
    }
}

// Includes are resolved before a shader object is made, so a failure here leaves nothing to
// delete.
TEST_F(ShaderCompilerTest, AnUnknownLibraryFailsWithoutAGLCall)
{
    RecordedCalls calls;
    ShaderCompiler compiler(calls.get());
    const auto [shader, log] = compiler.compile(GL_FRAGMENT_SHADER, "#version 410\n#include \"nothing\"\nvoid main() {}\n");
    EXPECT_EQ(shader, 0u);
    EXPECT_EQ(log, "Unknown library \"nothing\" included, cannot compile.");
    EXPECT_TRUE(calls.list().empty());
}

TEST_F(ShaderCompilerTest, EveryBuiltInLibraryCompiles)
{
    // The built-in libraries contain no includes of their own, so a source must name what a
    // library needs, and before it, as GLSL wants functions declared before use: here color and
    // blending come ahead of mixers.
    const struct
    {
        const char* includes;
        const char* use; // a call that makes the compiler check a function of the library
    } cases[] = {
        { "#include utils\nuniform sampler2D s;\n", "vec4(ApplyLinearFilteringUVClampFix(vec2(1.0), s, vec2(1.0)), 0.0, 1.0)" },
        { "#include color\n", "vec4(HSLToRGB(RGBToHSL(vec3(0.2))) + saturate(vec3(0.5), 1.0) + dithered(vec3(0.1), vec2(0.0), 1.0), 1.0)" },
        { "#include light\n", "LinearToSRGB(vec4(0.5)) + vec4(matcap(vec3(0.0, 0.0, 1.0), vec3(0.0, 0.0, 1.0)), attenuation(1.0, 0.1, 2.0), 1.0)" },
        { "#include math\n", "rotationX(1.0) * rotationY(1.0) * rotationZ(1.0) * vec4(remap(0.5, 0.0, 1.0, 2.0, 4.0))" },
        { "#include noise\n", "vec4(grad_noise(vec3(0.5)), val_noise(vec3(0.5)), fract_noise(vec2(0.5), 2.0), grad_noise_derivatives(vec2(0.5)).x + val_noise_derivatives(vec2(0.5)).x)" },
        { "#include sdf\n", "vec4(fOpUnionColumns(0.1, 0.2, 0.5, 3.0), semiCircleDist(vec2(0.1), 1.0, 90.0, 0.1), torus82Dist(vec3(0.5), vec2(1.0, 0.2)), crossDist(vec2(0.1), 1.0) + asteriskDist(vec2(0.1), 1.0) + chevronDist(vec2(0.1), 1.0))" },
        { "#include blending\n", "vec4(vividLight(vec3(0.2), vec3(0.7)) + pinLight(vec3(0.2), vec3(0.7)) + exclusion(vec3(0.2), vec3(0.7)), psAlpha(0.5, 0.5))" },
        { "#include color\n#include blending\n#include mixers\nuniform sampler2D a;\nuniform sampler2D b;\n",
          "mixLumaKeyI(a, vec2(0.5), b, vec2(0.5), 0.5, 1, 0.1) + mixMetaMix(a, vec2(0.5), vec2(1.0), b, vec2(0.5), vec2(1.0), 0.7) + mixBlackAndWhite(a, vec2(0.5), b, vec2(0.5), 0.5, 0) + mixSubtract50(a, vec2(0.5), b, vec2(0.5), 0.5) + mixSoftLight(a, vec2(0.5), b, vec2(0.5), 0.5, 1)" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.includes);
        ShaderCompiler compiler;
        const std::string source = std::string("#version 410\n") + c.includes +
                                   "out vec4 fragColor0;\nvoid main() { fragColor0 = " + c.use + "; }\n";
        const auto [shader, log] = compiler.compile(GL_FRAGMENT_SHADER, source);
        EXPECT_NE(shader, 0u) << log;
        // GL ignores 0, so a failed compile needs no special case.
        glDeleteShader(shader);
    }
}

TEST_F(ShaderCompilerTest, FailuresReturnTheDriversLogAndDeleteWhatWasMade)
{
    RecordedCalls calls;
    ShaderCompiler compiler(calls.get());
    const auto [broken, compileLog] = compiler.compile(GL_FRAGMENT_SHADER, "#version 410\nvoid main() { nonsense }\n");
    EXPECT_EQ(broken, 0u);
    EXPECT_NE(compileLog.find("error"), std::string::npos) << compileLog;
    // The caller gets 0 and could not delete the failed shader, so compile has to.
    EXPECT_EQ(calls.count("glDeleteShader"), 1u);

    // Declared but never defined: compiles, fails at link.
    const auto [fragment, fragmentLog] =
        compiler.compile(GL_FRAGMENT_SHADER, "#version 410\nout vec4 c;\nvec4 missing();\nvoid main() { c = missing(); }\n");
    ASSERT_NE(fragment, 0u) << fragmentLog;
    // From here only the calls made by link are counted.
    calls.clear();
    const auto [program, linkLog] = compiler.link({ fragment });
    EXPECT_EQ(program, 0u);
    EXPECT_FALSE(linkLog.empty());
    EXPECT_EQ(calls.count("glDeleteProgram"), 1u);
    EXPECT_EQ(calls.count("glDeleteShader"), 0u); // the caller's shaders stay
    EXPECT_TRUE(glIsShader(fragment));
    glDeleteShader(fragment);
}

TEST_F(ShaderCompilerTest, AttributeLocationsAreBoundBeforeLinking)
{
    // All three attributes feed the outputs; the linker may drop an unused one, and its location
    // would then read as -1.
    const char* vertex = "#version 410\nin vec3 vPosition;\nin vec4 vColor;\nin vec2 vUV1;\nout vec4 c;\n"
                         "void main() { c = vColor; gl_Position = vec4(vPosition, 1.0) + vColor + vec4(vUV1, 0.0, 0.0); }\n";
    // Every name in the compiler's table gets a bind call, in the shader or not: six by default
    // against three attributes here. Moving vColor changes its entry, so the count stays six;
    // after clearing, the linker assigns the locations itself.
    const struct
    {
        const char* name;
        void (*configure)(ShaderCompiler&);
        size_t bindCalls;
        // -2 stands for not checked, as -1 is a value glGetAttribLocation can return.
        GLint position, color, uv;
    } cases[] = {
        { "defaults", [](ShaderCompiler&) {}, 6, 0, 4, 2 },
        { "one moved", [](ShaderCompiler& c) { c.setAttribLocation("vColor", 7); }, 6, 0, 7, 2 },
        { "cleared", [](ShaderCompiler& c) { c.clearAttribLocations(); }, 0, -2, -2, -2 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        RecordedCalls calls;
        ShaderCompiler compiler(calls.get());
        // Must come before link: a bound location takes effect only when the program is linked.
        c.configure(compiler);
        const auto [shader, compileLog] = compiler.compile(GL_VERTEX_SHADER, vertex);
        ASSERT_NE(shader, 0u) << compileLog;
        calls.clear();
        const auto [program, linkLog] = compiler.link({ shader });
        ASSERT_NE(program, 0u) << linkLog;
        EXPECT_EQ(calls.count("glBindAttribLocation"), c.bindCalls);
        if (c.position != -2)
        {
            EXPECT_EQ(glGetAttribLocation(program, "vPosition"), c.position);
            EXPECT_EQ(glGetAttribLocation(program, "vColor"), c.color);
            EXPECT_EQ(glGetAttribLocation(program, "vUV1"), c.uv);
        }
        glDeleteProgram(program);
        glDeleteShader(shader);
    }
}

TEST_F(ShaderCompilerTest, FeedbackVaryingsAreDeclaredByOrderThenInsertion)
{
    ShaderCompiler compiler;
    // third is added first but has order 2; first and second share order 1 and keep the order in
    // which they were added.
    compiler.enableVaryingFeedback("third", 2);
    compiler.enableVaryingFeedback("first", 1);
    compiler.enableVaryingFeedback("second", 1);
    const auto [shader, compileLog] = compiler.compile(
        GL_VERTEX_SHADER, "#version 410\nin float v;\nout float first;\nout float second;\nout float third;\n"
                          "void main() { first = v; second = v * 2.0; third = v * 3.0; }\n");
    ASSERT_NE(shader, 0u) << compileLog;
    // GL fixes the set of captured varyings at link time, so they are enabled before this call.
    const auto [program, linkLog] = compiler.link({ shader });
    ASSERT_NE(program, 0u) << linkLog;
    GLint count = 0;
    glGetProgramiv(program, GL_TRANSFORM_FEEDBACK_VARYINGS, &count);
    std::vector<std::string> names;
    for (GLint i = 0; i < count; ++i)
    {
        char name[32] = {};
        GLsizei size = 0;
        GLenum type = 0;
        glGetTransformFeedbackVarying(program, static_cast<GLuint>(i), sizeof(name), nullptr, &size, &type, name);
        names.emplace_back(name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{ "first", "second", "third" }));
    GLint mode = 0;
    glGetProgramiv(program, GL_TRANSFORM_FEEDBACK_BUFFER_MODE, &mode);
    EXPECT_EQ(mode, GL_INTERLEAVED_ATTRIBS);
    glDeleteProgram(program);
    glDeleteShader(shader);
}

TEST(ShaderCompilerTables, LibrariesAreRegisteredOncePerName)
{
    zktest::LogCapture log;
    ShaderCompiler compiler;
    EXPECT_TRUE(compiler.addLibrary("b", "\nfloat b;\n"));
    EXPECT_TRUE(compiler.addLibrary("a", "\nfloat a;\n"));
    // The refused call leaves the first text in place, as the lookup below shows.
    EXPECT_FALSE(compiler.addLibrary("a", "\nfloat other;\n"));
    EXPECT_TRUE(log.contains(
        "  ERROR: addLibrary: Failed adding library because a library with this name already exists."));

    std::vector<std::string> order;
    compiler.forEachLibrary([&](const std::string& name, const std::string&) { order.push_back(name); });
    // Sorted by name, although b was added first.
    EXPECT_EQ(order, (std::vector<std::string>{ "a", "b" }));

    // The registered-only lookup and the one that falls back to the built-in texts.
    EXPECT_EQ(compiler.findLibrary("a"), "\nfloat a;\n");
    // sdf is built in but not registered, so this lookup finds nothing while the two-argument one
    // below succeeds.
    EXPECT_EQ(compiler.findLibrary("sdf"), "");
    std::string text;
    const ShaderCompiler& constant = compiler;
    EXPECT_TRUE(constant.findLibrary("sdf", text));
    EXPECT_EQ(text, zk::sdfLibrary);
    // Names are case-sensitive.
    EXPECT_FALSE(constant.findLibrary("Sdf", text));
    for (const char* name : ShaderCompiler::builtInLibraryNames)
    {
        EXPECT_TRUE(constant.findLibrary(name, text)) << name;
        EXPECT_EQ(text.substr(0, 2), "\n\n") << name << " must start with blank lines";
        EXPECT_EQ(text.find("#include"), std::string::npos) << name;
    }

    EXPECT_TRUE(compiler.removeLibrary("a"));
    EXPECT_FALSE(compiler.removeLibrary("a"));
    compiler.clearLibraries();
    EXPECT_TRUE(compiler.getLibraries().empty());
    // Clearing the libraries leaves the six default attribute locations alone.
    EXPECT_EQ(compiler.getAttribLocations().size(), 6u);
}

} // namespace
