/*
 * Checks shader programs by building them from real GLSL in a GL context and then asking GL, the
 * program object and the log what happened. Tests that care about GL traffic hand a RecordedCalls
 * table to the program's constructor, clear it just before the step under test, and then count
 * calls by name. The first fixture builds from string constants. The second writes shader files
 * into a temporary folder, so that include expansion, loading from disk and header generation can
 * run on known text. Several tables of cases drive one loop each, with the case name traced into
 * failure messages.
 */
#include "core/tests/LogCapture.h"
#include "gfx/ZKShaderProgram.h"
#include "gfx/tests/GLTestSupport.h"
#include "gfx/tests/ShaderTestSupport.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

using zk::File;
using zk::ShaderProgram;
using zktest::RecordedCalls;

// The smallest vertex stage that links with the fragment sources below. It has no outputs besides
// gl_Position, so those fragment stages must not declare inputs.
const char* const vertexSource = "#version 410\nin vec3 vPosition;\nvoid main() { gl_Position = vec4(vPosition, 1.0); }\n";

// Every uniform kind the setters serve, all used so that none is optimised away.
const char* const uniformsSource = R"(#version 410
uniform int i1;
uniform ivec2 i2;
uniform ivec3 i3;
uniform ivec4 i4;
uniform int ia[3];
uniform ivec2 i2a[2];
uniform ivec3 i3a[2];
uniform ivec4 i4a[2];
uniform float f1;
uniform vec2 f2;
uniform vec3 f3;
uniform vec4 f4;
uniform float fa[3];
uniform vec2 f2a[2];
uniform vec3 f3a[2];
uniform vec4 f4a[2];
uniform mat4 m;
uniform mat4 ma[2];
uniform sampler2D tex;
out vec4 c;
void main()
{
    ivec4 i = ivec4(i1) + ivec4(i2, i3.x, i4.w) + ivec4(ia[0] + ia[1] + ia[2]) + ivec4(i2a[1], i3a[1].z, i4a[1].w) + i4a[0];
    vec4 f = vec4(f1) + vec4(f2, f3.z, f4.w) + vec4(fa[0] + fa[1] + fa[2]) + vec4(f2a[1], f3a[1].x, f4a[1].y) + f4a[0];
    c = vec4(i) + f + m * ma[0] * ma[1] * f + texture(tex, f.xy) + vec4(i2a[0], i3a[0].xy) + vec4(f2a[0], f3a[0].xy);
}
)";

// Reads a uniform back from GL instead of trusting the setter's return value. count must cover all
// components of the uniform, because glGetUniformiv writes as many as the uniform's type has and
// knows nothing of the vector's size.
std::vector<int> intsOf(GLuint program, const char* name, int count)
{
    // The filler makes a failed read visible: with location -1 GL writes nothing, and the -99
    // entries then differ from the expected values used here.
    std::vector<int> values(size_t(count), -99);
    glGetUniformiv(program, glGetUniformLocation(program, name), values.data());
    return values;
}

std::vector<float> floatsOf(GLuint program, const char* name, int count)
{
    // For a mat4 the count is 16, and GL returns the elements in the same column order in which
    // untransposed data is uploaded.
    std::vector<float> values(size_t(count), -99.0f);
    glGetUniformfv(program, glGetUniformLocation(program, name), values.data());
    return values;
}

class ShaderProgramTest : public zktest::GLContextTest
{
};

// Sets a uniform of each kind through the program, then reads it back with GL. Value and pointer
// forms of one setter share a uniform but use different numbers: i2 is first 4, 5 and then 1, 2,
// so the second case cannot pass on what the first left behind.
TEST_F(ShaderProgramTest, SettersReachTheirUniforms)
{
    ShaderProgram program(true);
    ASSERT_TRUE(program.loadString(vertexSource, uniformsSource)) << program.getLog();
    // Plain glUniform calls act on the program in use, so it is bound once here for all the cases
    // below.
    glUseProgram(program.getProgram());

    // Ascending values show which source element landed where. With ivec3 arrays, element 1 starts
    // at ints[3], so it must read 4, 5, 6; a wrong stride or count would give other numbers.
    const int ints[8] = { 1, 2, 3, 4, 5, 6, 7, 8 };
    // Thirty-two values are just enough for two 4x4 matrices: the second one in "ma" takes
    // floats[16] to floats[31].
    const float floats[32] = { 0.5f, 1.5f, 2.5f, 3.5f, 4.5f, 5.5f, 6.5f, 7.5f, 8.5f, 9.5f, 10.5f,
                               11.5f, 12.5f, 13.5f, 14.5f, 15.5f, 16.5f, 17.5f, 18.5f, 19.5f, 20.5f,
                               21.5f, 22.5f, 23.5f, 24.5f, 25.5f, 26.5f, 27.5f, 28.5f, 29.5f, 30.5f, 31.5f };
    auto first = [&](int n) { return std::vector<int>(ints, ints + n); };
    auto firstF = [&](int n) { return std::vector<float>(floats, floats + n); };
    const struct
    {
        const char* name;
        std::function<bool()> set;
        // Array cases read the last element, which proves that the whole count was uploaded and
        // not just the start.
        const char* read; // element read back
        // Exactly one of the two lists is filled in each case. An empty ints list selects the
        // float read, and the size of the filled list is the component count passed to the reader.
        std::vector<int> ints;
        std::vector<float> floats;
    } cases[] = {
        { "int", [&] { return program.setInt("i1", 7); }, "i1", { 7 }, {} },
        { "sampler", [&] { return program.setSampler("tex", 3); }, "tex", { 3 }, {} },
        { "ivec2 values", [&] { return program.setVec2i("i2", 4, 5); }, "i2", { 4, 5 }, {} },
        { "ivec2 pointer", [&] { return program.setVec2i("i2", ints); }, "i2", first(2), {} },
        { "ivec3 values", [&] { return program.setVec3i("i3", 4, 5, 6); }, "i3", { 4, 5, 6 }, {} },
        { "ivec3 pointer", [&] { return program.setVec3i("i3", ints); }, "i3", first(3), {} },
        { "ivec4 values", [&] { return program.setVec4i("i4", 4, 5, 6, 7); }, "i4", { 4, 5, 6, 7 }, {} },
        { "ivec4 pointer", [&] { return program.setVec4i("i4", ints); }, "i4", first(4), {} },
        { "int array", [&] { return program.setIntArray("ia", ints, 3); }, "ia[2]", { 3 }, {} },
        { "ivec2 array", [&] { return program.setVec2iArray("i2a", ints, 2); }, "i2a[1]", { 3, 4 }, {} },
        { "ivec3 array", [&] { return program.setVec3iArray("i3a", ints, 2); }, "i3a[1]", { 4, 5, 6 }, {} },
        { "ivec4 array", [&] { return program.setVec4iArray("i4a", ints, 2); }, "i4a[1]", { 5, 6, 7, 8 }, {} },
        { "float", [&] { return program.setFloat("f1", 0.25f); }, "f1", {}, { 0.25f } },
        { "vec2 values", [&] { return program.setVec2("f2", 1, 2); }, "f2", {}, { 1, 2 } },
        { "vec2 pointer", [&] { return program.setVec2("f2", floats); }, "f2", {}, firstF(2) },
        { "vec3 values", [&] { return program.setVec3("f3", 1, 2, 3); }, "f3", {}, { 1, 2, 3 } },
        { "vec3 pointer", [&] { return program.setVec3("f3", floats); }, "f3", {}, firstF(3) },
        { "vec4 values", [&] { return program.setVec4("f4", 1, 2, 3, 4); }, "f4", {}, { 1, 2, 3, 4 } },
        { "vec4 pointer", [&] { return program.setVec4("f4", floats); }, "f4", {}, firstF(4) },
        { "float array", [&] { return program.setFloatArray("fa", floats, 3); }, "fa[2]", {}, { 2.5f } },
        { "vec2 array", [&] { return program.setVec2Array("f2a", floats, 2); }, "f2a[1]", {}, { 2.5f, 3.5f } },
        { "vec3 array", [&] { return program.setVec3Array("f3a", floats, 2); }, "f3a[1]", {}, { 3.5f, 4.5f, 5.5f } },
        { "vec4 array", [&] { return program.setVec4Array("f4a", floats, 2); }, "f4a[1]", {},
          { 4.5f, 5.5f, 6.5f, 7.5f } },
        { "matrix", [&] { return program.setMatrix4x4("m", floats); }, "m", {}, firstF(16) },
        { "matrix array", [&] { return program.setMatrix4x4Array("ma", floats, 2); }, "ma[1]", {},
          std::vector<float>(floats + 16, floats + 32) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A fatal check, since reading back after a refused set would only report stale or default
        // values.
        ASSERT_TRUE(c.set());
        if (!c.ints.empty())
        {
            EXPECT_EQ(intsOf(program.getProgram(), c.read, int(c.ints.size())), c.ints);
        }
        else
        {
            EXPECT_EQ(floatsOf(program.getProgram(), c.read, int(c.floats.size())), c.floats);
        }
    }
    // GL keeps an error flag until it is asked for, so one check after the loop covers the setters
    // and the reads. A setter using the wrong glUniform variant for a type would show up here as
    // an invalid operation.
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

    // Arrays are kept under their plain names only.
    const auto& table = program.getUniformLocations();
    EXPECT_EQ(table.count("ia"), 1u);
    // GL lists an active array as "ia[0]", so the suffix has to be cut off before the name goes
    // into the table.
    EXPECT_EQ(table.count("ia[0]"), 0u);
    EXPECT_EQ(program.getUniformLocation("ma"), glGetUniformLocation(program.getProgram(), "ma"));
    glUseProgram(0);
}

// With the location table on, a lookup that fails is answered from the table alone. With it off,
// the same lookup costs one GL query.
TEST_F(ShaderProgramTest, AMissingUniformCostsNoGLCall)
{
    RecordedCalls calls;
    ShaderProgram cached(true, calls.get());
    ASSERT_TRUE(cached.loadString(vertexSource, uniformsSource)) << cached.getLog();
    // Drops the calls made while compiling, linking and filling the table, so the list below
    // covers just the failed lookups.
    calls.clear();
    EXPECT_FALSE(cached.setInt("notDeclared", 1));
    EXPECT_FALSE(cached.setVec4("f4 ", 1, 2, 3, 4)); // names are exact
    // GL itself would resolve "ma[1]", as the reads in the previous test do, but the table knows
    // the array as "ma" and elements cannot be set by name.
    EXPECT_FALSE(cached.setMatrix4x4("ma[1]", zktest::UnitQuad::identity));
    EXPECT_EQ(cached.getUniformLocation("notDeclared"), -1);
    EXPECT_TRUE(calls.list().empty());

    // Without the cache GL is asked every time, and still nothing is set.
    ShaderProgram uncached(false, calls.get());
    ASSERT_TRUE(uncached.loadString(vertexSource, uniformsSource)) << uncached.getLog();
    EXPECT_TRUE(uncached.getUniformLocations().empty());
    calls.clear();
    EXPECT_FALSE(uncached.setInt("notDeclared", 1));
    // Comparing the full list, not a count, also proves that no glUniform call followed the -1
    // location.
    EXPECT_EQ(calls.list(), (std::vector<std::string>{ "glGetUniformLocation" }));
    glUseProgram(uncached.getProgram());
    EXPECT_TRUE(uncached.setInt("i1", 9));
    EXPECT_EQ(intsOf(uncached.getProgram(), "i1", 1), std::vector<int>{ 9 });
    glUseProgram(0);
}

// Breaks one stage at a time, in both the two-stage and the three-stage form, and checks that
// stages compiled before the failing one are released too. The second half covers the optional
// geometry stage.
TEST_F(ShaderProgramTest, AFailedStageLeavesNoGLObject)
{
    // An undeclared name without a semicolon is a syntax error in whichever stage receives it, so
    // one source serves all the cases.
    const char* broken = "#version 410\nvoid main() { nonsense }\n";
    const char* fragment = "#version 410\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n";
    const char* geometry = "#version 410\nlayout(triangles) in;\nlayout(triangle_strip, max_vertices = 3) out;\n"
                           "void main() { for (int i = 0; i < 3; ++i) { gl_Position = gl_in[i].gl_Position; EmitVertex(); } }\n";
    const struct
    {
        const char* name;
        // Takes the program as a parameter because the loop builds a fresh one, with its own call
        // record, for each case.
        std::function<bool(ShaderProgram&)> load;
        const char* logLine;
    } cases[] = {
        { "vertex", [&](ShaderProgram& p) { return p.loadString(broken, fragment); }, "Failed compiling vertex shader. Log: " },
        { "fragment", [&](ShaderProgram& p) { return p.loadString(vertexSource, broken); },
          "Failed compiling fragment shader. Log: " },
        { "geometry of three", [&](ShaderProgram& p) { return p.loadString(vertexSource, broken, fragment); },
          "Failed compiling geometry shader. Log: " },
        { "fragment of three", [&](ShaderProgram& p) { return p.loadString(vertexSource, geometry, broken); },
          "Failed compiling fragment shader. Log: " },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        zktest::LogCapture log;
        RecordedCalls calls;
        ShaderProgram program(true, calls.get());
        EXPECT_FALSE(c.load(program));
        EXPECT_FALSE(program.isValid());
        EXPECT_TRUE(program.getShaderIDs().empty());
        // Checked while the program is still alive, so the destructor cannot be what balances the
        // counts. In the "fragment" case the vertex shader has already compiled when the fragment
        // stage fails, and both must be deleted.
        EXPECT_EQ(calls.count("glCreateShader"), calls.count("glDeleteShader"));
        // A failed stage must end the load before linking starts.
        EXPECT_EQ(calls.count("glCreateProgram"), 0u);
        EXPECT_NE(program.getLog().find("error"), std::string::npos) << program.getLog();
        EXPECT_TRUE(log.containsText(c.logLine));
    }

    // Geometry stages are optional in the three-stage form.
    ShaderProgram withoutGeometry(true);
    // An empty geometry string means no such stage: two shaders are created instead of three, and
    // nothing is compiled for the empty source.
    EXPECT_TRUE(withoutGeometry.loadString(vertexSource, "", fragment)) << withoutGeometry.getLog();
    EXPECT_EQ(withoutGeometry.getShaderIDs().size(), 2u);
    ShaderProgram withGeometry(true);
    EXPECT_TRUE(withGeometry.loadString(vertexSource, geometry, fragment)) << withGeometry.getLog();
    EXPECT_EQ(withGeometry.getShaderIDs().size(), 3u);
    EXPECT_EQ(withGeometry.getGeometryShaderString(), geometry);
    // Loaded again with two stages, the old geometry stage is gone and not linked in.
    EXPECT_TRUE(withGeometry.loadString(vertexSource, fragment)) << withGeometry.getLog();
    EXPECT_EQ(withGeometry.getShaderIDs().size(), 2u);
    EXPECT_EQ(withGeometry.getGeometryShaderString(), "");
    GLint attached = 0;
    // Asks GL rather than the object, because a leftover geometry shader could still be attached
    // even if the ID list no longer held it. The expected 2 also requires the shaders to stay
    // attached after linking.
    glGetProgramiv(withGeometry.getProgram(), GL_ATTACHED_SHADERS, &attached);
    EXPECT_EQ(attached, 2);
}

// Covers both ways of replacing a linked program: a new load, which replaces the shaders as well,
// and a bare link(), which keeps them.
TEST_F(ShaderProgramTest, LoadingAgainDeletesWhatTheFirstLoadMade)
{
    RecordedCalls calls;
    ShaderProgram program(true, calls.get());
    ASSERT_TRUE(program.loadString(vertexSource, uniformsSource)) << program.getLog();
    const GLuint firstProgram = program.getProgram();
    // Copied, since the program's own list changes with the next load.
    const std::vector<uint32_t> firstShaders = program.getShaderIDs();
    calls.clear();
    ASSERT_TRUE(program.loadString(vertexSource, "#version 410\nuniform vec4 Color;\nout vec4 c;\nvoid main() { c = Color; }\n"));
    EXPECT_EQ(calls.count("glDeleteProgram"), 1u);
    EXPECT_EQ(calls.count("glDeleteShader"), 2u);
    // GL may hand a deleted name out again. A live firstProgram is therefore a leak only when it
    // is not the name the program now uses; the shader check below makes the same allowance.
    EXPECT_FALSE(glIsProgram(firstProgram) && firstProgram != program.getProgram());
    for (uint32_t shader : firstShaders)
        EXPECT_FALSE(glIsShader(shader) && shader != program.getShaderIDs()[0] && shader != program.getShaderIDs()[1]);
    // The table is the new program's.
    EXPECT_EQ(program.getUniformLocations().count("i1"), 0u);
    // "Color" in and "i1" out shows the table was rebuilt, not added to.
    EXPECT_EQ(program.getUniformLocations().count("Color"), 1u);

    // Linking the same stages again replaces the program too.
    const GLuint secondProgram = program.getProgram();
    calls.clear();
    ASSERT_TRUE(program.link());
    // Here reuse of the name is not tolerated, unlike after the reload above: the new name has to
    // differ and the old one has to be dead. Creating the new program before deleting the old one
    // meets both.
    EXPECT_NE(program.getProgram(), secondProgram);
    EXPECT_EQ(calls.count("glDeleteProgram"), 1u);
    EXPECT_FALSE(glIsProgram(secondProgram));
}

// Follows ownership of one set of GL objects through move assignment, self-assignment, move
// construction and destruction, counting deletions at each stage.
TEST_F(ShaderProgramTest, MoveAssignmentDeletesTheTargetsObjectsOnce)
{
    // Declared outside the inner block so that it outlives the programs and still records what
    // their destructors do.
    RecordedCalls calls;
    {
        ShaderProgram target(true, calls.get());
        ShaderProgram source(true, calls.get());
        ASSERT_TRUE(target.loadString(vertexSource, uniformsSource));
        // The fragment source below uses MOVED without defining it, so the define has to be set
        // before loading. It later serves as proof that the compiler settings travel with the
        // move.
        source.getCompiler().setDefine("MOVED", "1");
        source.enableDebugging(true);
        ASSERT_TRUE(source.loadString(vertexSource, "#version 410\nout vec4 c;\nvoid main() { c = vec4(MOVED); }\n"));
        const GLuint targetProgram = target.getProgram();
        const GLuint sourceProgram = source.getProgram();
        const std::vector<uint32_t> sourceShaders = source.getShaderIDs();

        calls.clear();
        target = std::move(source);
        EXPECT_EQ(calls.count("glDeleteProgram"), 1u);
        EXPECT_EQ(calls.count("glDeleteShader"), 2u);
        // One program and two shaders make three calls. The total rules out any further GL work,
        // such as linking the moved program again.
        EXPECT_EQ(calls.list().size(), 3u);
        EXPECT_FALSE(glIsProgram(targetProgram));
        EXPECT_EQ(target.getProgram(), sourceProgram);
        EXPECT_EQ(target.getShaderIDs(), sourceShaders);
        EXPECT_EQ(target.getCompiler().getDefines().at("MOVED"), "1");
        EXPECT_TRUE(target.isDebuggingEnabled());
        // The moved-from program must be readable and empty, because its destructor still runs at
        // the end of the block.
        EXPECT_FALSE(source.isValid());
        EXPECT_TRUE(source.getShaderIDs().empty());

        // Assigning a program to itself keeps it.
        ShaderProgram& same = target;
        calls.clear();
        target = std::move(same);
        // Releasing the target's objects before noticing that both sides are the same would
        // destroy the program being kept.
        EXPECT_TRUE(calls.list().empty());
        EXPECT_EQ(target.getProgram(), sourceProgram);

        // A move-constructed program owns the objects alone.
        ShaderProgram constructed(std::move(target));
        EXPECT_EQ(constructed.getProgram(), sourceProgram);
        EXPECT_FALSE(target.isValid());
        // From here on the record holds just the destructor calls of constructed, source and
        // target.
        calls.clear();
    }
    // Only the one program still owning objects deleted anything.
    EXPECT_EQ(calls.count("glDeleteProgram"), 1u);
    EXPECT_EQ(calls.count("glDeleteShader"), 2u);
}

// Starts from an ordinary two-stage load so that the later checks can show the fragment stage
// being discarded.
TEST_F(ShaderProgramTest, TransformFeedbackProgramsHaveAVertexStageOnly)
{
    ShaderProgram program(true);
    ASSERT_TRUE(program.loadString(vertexSource, "#version 410\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n"));
    // GL fixes the captured varyings at link time, so the name has to be registered before the
    // load that links. It must match an output of the vertex stage, here "doubled".
    program.getCompiler().enableVaryingFeedback("doubled", 0);
    ASSERT_TRUE(program.loadTFString("#version 410\nin float v;\nout float doubled;\nvoid main() { doubled = v * 2.0; }\n"))
        << program.getLog();
    EXPECT_EQ(program.getFragmentShaderString(), "");
    EXPECT_EQ(program.getShaderIDs().size(), 1u);
    GLint varyings = 0;
    glGetProgramiv(program.getProgram(), GL_TRANSFORM_FEEDBACK_VARYINGS, &varyings);
    EXPECT_EQ(varyings, 1);

    // A failing stage is no error for the log: at most a debug line.
    zktest::LogCapture log;
    EXPECT_FALSE(program.loadTFString("#version 410\nvoid main() { nonsense }\n"));
    // The reason for the failure remains available from the program itself, even though no error
    // line is logged.
    EXPECT_FALSE(program.getLog().empty());
    EXPECT_FALSE(log.containsText("ERROR"));
}

// Looks at the binding point GL stores for a block, then at the two ways a block can fail to be
// found.
TEST_F(ShaderProgramTest, UniformBlocksBindByIndexOrName)
{
    ShaderProgram program(true);
    ASSERT_TRUE(program.loadString(
        vertexSource, "#version 410\nlayout(std140) uniform Lights { vec4 tint; };\nout vec4 c;\nvoid main() { c = tint; }\n"))
        << program.getLog();
    EXPECT_TRUE(program.setUniformBlock("Lights", 3));
    // Starts at a value no binding can have, so a query that writes nothing fails the comparison.
    GLint binding = -1;
    glGetActiveUniformBlockiv(program.getProgram(), glGetUniformBlockIndex(program.getProgram(), "Lights"),
                              GL_UNIFORM_BLOCK_BINDING, &binding);
    EXPECT_EQ(binding, 3);
    EXPECT_FALSE(program.setUniformBlock("Shadows", 1));
    // GL_INVALID_INDEX is what GL returns for an unknown block name, so the index form must refuse
    // it as well.
    EXPECT_FALSE(program.setUniformBlock(GL_INVALID_INDEX, 1));
    // Block members have no location of their own.
    EXPECT_EQ(program.getUniformLocations().count("tint"), 0u);
}

// A folder of shader files for the preprocessor, removed afterwards; a context to build with.
class ShaderFiles : public zktest::GLContextTest
{
protected:
    void SetUp() override
    {
        // The base class goes first here and last in TearDown, so the context exists for the whole
        // life of the folder.
        zktest::GLContextTest::SetUp();
        // A writable array, not a pointer to a literal, because mkdtemp replaces the X characters
        // in place with the name it chose.
        char pattern[] = "/tmp/zk-shaders-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        // defaultPath is static and so shared by all tests in the process; a changed value left
        // behind would alter later ones.
        savedDefault = ShaderProgram::defaultPath;
    }
    void TearDown() override
    {
        ShaderProgram::defaultPath = savedDefault;
        std::filesystem::remove_all(folder);
        zktest::GLContextTest::TearDown();
    }

    // Creates or overwrites a file in the folder and returns its full path. The stream is a
    // temporary, so the file is flushed and closed by the end of that statement and can be read at
    // once. Binary mode keeps line ends exactly as given.
    std::string write(const std::string& name, const std::string& text) const
    {
        const std::string path = folder + "/" + name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    // Builds the directive with a full path and no line end. Callers add "\n" themselves, which
    // lets a case leave it out on purpose.
    std::string include(const std::string& name) const { return "#include \"" + folder + "/" + name + "\""; }

    std::string folder;
    std::string savedDefault;
};

// Feeds small main files to the preprocessor. In the shared case, left.glsl expands to
// "shared\nleft\n" and the line end after its directive adds one more, hence the blank line in the
// expected text. That file may appear twice because neither inclusion is nested in the other;
// including a file that is still being expanded is the error.
TEST_F(ShaderFiles, ThePreprocessorExpandsIncludedFiles)
{
    // Written without a line end, so the one after "middle" in the output has to come from the
    // line of the directive.
    write("one.glsl", "middle");
    write("self.glsl", "a\n" + include("self.glsl") + "\n");
    write("ping.glsl", include("pong.glsl") + "\n");
    // Closes a loop of two: the main file opens ping, ping opens pong, and pong asks for ping
    // again. The expected error names ping, the file reached for the second time.
    write("pong.glsl", include("ping.glsl") + "\n");
    write("left.glsl", include("shared.glsl") + "\nleft\n");
    write("right.glsl", include("shared.glsl") + "\nright\n");
    write("shared.glsl", "shared");
    write("fallback.glsl", "from the default folder");

    const struct
    {
        const char* name;
        std::string text; // of the main file
        bool ok;
        // Compared only when ok is true.
        std::string output;
        // Empty means that nothing at all may be logged. A successful case can still expect a
        // line, as the commented-out directive does.
        std::string logLine;
    } cases[] = {
        { "three lines", "first\n" + include("one.glsl") + "\nlast\n", true, "first\nmiddle\nlast\n", "" },
        { "text after the closing quote is dropped", include("one.glsl") + " // note\nend", true, "middle\nend", "" },
        { "two files sharing a third", include("left.glsl") + "\n" + include("right.glsl") + "\n", true,
          "shared\nleft\n\nshared\nright\n\n", "" },
        { "last line without line end", "first\n" + include("one.glsl"), false, "first\n",
          "  ERROR: createShaderString: Preprocessor error expected new line." },
        { "commented out", "// " + include("one.glsl") + "\nkept\n", true, "// " + include("one.glsl") + "\nkept\n",
          "   INFO: createShaderString: Found comment." },
        { "no quote at all", "#include one.glsl\n", false, "", "  ERROR: createShaderString: Preprocessor error expected \" after #include 'n." },
        { "no closing quote", "#include \"one.glsl\n", false, "", "  ERROR: createShaderString: Preprocessor error expected \"." },
        { "a file including itself", include("self.glsl") + "\n", false, "",
          "  ERROR: createShaderString: File " + folder + "/self.glsl includes itself." },
        { "two files including each other", include("ping.glsl") + "\n", false, "",
          "  ERROR: createShaderString: File " + folder + "/ping.glsl includes itself." },
        { "a missing file falls back to the default folder", "#include \"/no/such/folder/fallback.glsl\"\n", true,
          "from the default folder\n", "" },
        { "missing everywhere", "#include \"/no/such/folder/missing.glsl\"\n", false, "",
          "  ERROR: createShaderString: Could not open file " + folder + "/missing.glsl." },
    };
    // Lets the fallback cases work: for "/no/such/folder/fallback.glsl" the directory is dropped
    // and fallback.glsl is looked up here. When that fails too, the log names the path in this
    // folder, not the one in the directive.
    ShaderProgram::defaultPath = folder;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        zktest::LogCapture log;
        std::string output;
        // The same main.glsl is overwritten for each case, while the included files stay as
        // written above.
        EXPECT_EQ(ShaderProgram::createShaderString(output, File(write("main.glsl", c.text))), c.ok);
        if (c.ok)
        {
            EXPECT_EQ(output, c.output);
        }
        // The streamed messages are evaluated only when a check fails, so front() is not called on
        // an empty list.
        if (!c.logLine.empty())
            EXPECT_TRUE(log.contains(c.logLine)) << (log.lines().empty() ? "no line" : log.lines().back());
        else
            EXPECT_TRUE(log.lines().empty()) << log.lines().front();
    }
}

// "Color" is declared in the included file alone, so finding it in the table proves that load()
// runs the preprocessor before compiling.
TEST_F(ShaderFiles, ProgramsLoadFromFiles)
{
    write("colour.glsl", "uniform vec4 Color;");
    const std::string vertex = write("quad.vert", vertexSource);
    const std::string fragment =
        write("quad.frag", "#version 410\n" + include("colour.glsl") + "\nout vec4 c;\nvoid main() { c = Color; }\n");
    ShaderProgram program(true);
    ASSERT_TRUE(program.load(File(vertex), File(fragment))) << program.getLog();
    EXPECT_EQ(program.getUniformLocations().count("Color"), 1u);
    EXPECT_FALSE(program.load(File(vertex), File(folder + "/absent.frag")));
}

// Compares generated headers character by character, so any change to spacing or naming in the
// generator has to be repeated here.
TEST_F(ShaderFiles, HeadersHoldTheFilesAsStringConstants)
{
    // Holds a quote and a backslash, the two characters that must be escaped to survive inside a C
    // string literal.
    write("common.glsl", "uniform vec4 Color; // \"quoted\" \\ kept");
    const std::string vertex = write("basic.vert", "#version 410\nvoid main() {}\n");
    const std::string fragment = write("basic.frag", "#version 410\n" + include("common.glsl") + "\nvoid main() {}\n");
    const std::string header = folder + "/shaders.h";
    // Opens the header anew on each call, so the second comparison also shows that createHeader
    // replaces the old content instead of appending to it.
    auto read = [&] {
        std::ifstream in(header);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };

    ASSERT_TRUE(ShaderProgram::createHeader(header.c_str(), vertex.c_str(), fragment.c_str(), true));
    // Constant names come from the file names: basic.vert becomes basicVert when suffixes are on.
    // Each source line turns into its own literal ending in an escaped line end, the include is
    // already expanded, and a "//end" literal closes the constant.
    EXPECT_EQ(read(), "#pragma once\n\n\n"
                      "const char * basicVert = \n"
                      "\"#version 410\\n\"\n"
                      "\"void main() {}\\n\"\n"
                      "\"//end\";\n\n\n"
                      "const char * basicFrag = \n"
                      "\"#version 410\\n\"\n"
                      "\"uniform vec4 Color; // \\\"quoted\\\" \\\\ kept\\n\"\n"
                      "\"void main() {}\\n\"\n"
                      "\"//end\";\n\n\n");

    // A fragment file alone, no suffixes: no pragma.
    ASSERT_TRUE(ShaderProgram::createHeader(header.c_str(), nullptr, vertex.c_str(), false));
    // With suffixes off, basic.vert gives plain "basic". The null vertex path leaves no trace in
    // the output.
    EXPECT_EQ(read(), "const char * basic = \n\"#version 410\\n\"\n\"void main() {}\\n\"\n\"//end\";\n\n\n");

    // Two separate failures: a source file that cannot be read, then a header path whose directory
    // does not exist.
    EXPECT_FALSE(ShaderProgram::createHeader(header.c_str(), (folder + "/absent.vert").c_str()));
    EXPECT_FALSE(ShaderProgram::createHeader((folder + "/no/such/dir/x.h").c_str(), vertex.c_str()));
}

} // namespace
