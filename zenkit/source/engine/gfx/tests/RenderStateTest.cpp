/*
 * Checks the render and sampler state values on their own, then a RenderContext that remembers
 * what it has told GL and leaves out calls that would repeat it. The fixture builds the context on
 * a call recorder, so a test can clear the record, ask the context for something and compare the
 * names of the GL calls in order. The outcome is then read back from GL itself, because the
 * remembered state and the real one could drift apart unnoticed. Raw GL calls in the tests bypass
 * that memory, so bindings and the active unit must agree with it again before the context goes
 * on.
 */
#include "core/tests/LogCapture.h"
#include "gfx/ZKShaders.h"
#include "gfx/renderer/ZKIndexBuffer.h"
#include "gfx/renderer/ZKRenderContext.h"
#include "gfx/renderer/ZKVertexBuffer.h"
#include "gfx/tests/GLTestSupport.h"
#include "gfx/tests/ShaderTestSupport.h"
#include "gfx/texture/ZKTexture.h"
#include "gfx/texture/ZKTextureArray.h"

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace zk;
using zktest::RecordedCalls;
using Calls = std::vector<std::string>;

TEST(RenderStates, NamedStatesAndPresets)
{
    // The expected call lists of the context tests are differences from this state, so a changed
    // default changes those lists too. BF_ONE and BF_ZERO describe plain replacement: source times
    // 1 plus target times 0.
    const RenderState def = RenderState::getContextDefault();
    EXPECT_TRUE(def == RenderState());
    EXPECT_EQ(def.fillMode, FM_FILL);
    EXPECT_EQ(def.cullMode, CM_NONE);
    EXPECT_FALSE(def.blending);
    EXPECT_EQ(def.blendEquation, BE_ADD);
    EXPECT_EQ(def.sourceColorFactor, BF_ONE);
    EXPECT_EQ(def.targetAlphaFactor, BF_ZERO);
    EXPECT_TRUE(def.depthWrite);
    EXPECT_EQ(def.depthFunc, DF_ALWAYS);
    EXPECT_TRUE(def.colorWriteRed && def.colorWriteGreen && def.colorWriteBlue && def.colorWriteAlpha);

    // A preset sets blending and both factors of each side, nothing else; unknown presets nothing.
    RenderState start;
    // The values set here differ from the defaults, so a preset that reset the cull mode, depth
    // function or blend equation would be noticed.
    start.cullMode = CM_FRONT_CW;
    start.depthFunc = DF_LEQUAL;
    start.blendEquation = BE_MAX;
    start.setSourceFactors(BF_OTHER_ALPHA);
    // Only the colour factor is set and the target alpha factor keeps its default BF_ZERO. The two
    // sides start out unequal, which shows that a preset writes both of them.
    start.targetColorFactor = BF_OTHER_COLOR;
    // Blending starts switched on so that BP_NONE has something to switch off.
    start.blending = true;
    const struct
    {
        // An int instead of the enum, so that 5 and -1 can stand in the table and be cast to
        // BlendPreset at the call.
        int preset;
        bool blending;
        BlendFactor source;
        BlendFactor target;
        // When false, the result must equal the start state as a whole and the three columns
        // before this one are not read.
        bool changes;
    } presets[] = {
        { BP_NONE, false, BF_ONE, BF_ZERO, true },
        { BP_STRAIGHT, true, BF_OWN_ALPHA, BF_ONE_MINUS_OTHER_ALPHA, true },
        { BP_PREMULTIPLIED, true, BF_ONE, BF_ONE_MINUS_OTHER_ALPHA, true },
        { BP_ADDITIVE, true, BF_OWN_ALPHA, BF_ONE, true },
        { BP_MULTIPLY, true, BF_ZERO, BF_OTHER_COLOR, true },
        { 5, false, BF_ZERO, BF_ZERO, false },
        { -1, false, BF_ZERO, BF_ZERO, false },
    };
    for (const auto& p : presets)
    {
        SCOPED_TRACE(p.preset);
        const RenderState s = start.withBlendPreset(static_cast<BlendPreset>(p.preset));
        if (!p.changes)
        {
            EXPECT_TRUE(s == start);
            continue;
        }
        EXPECT_EQ(s.blending, p.blending);
        EXPECT_EQ(s.sourceColorFactor, p.source);
        EXPECT_EQ(s.sourceAlphaFactor, p.source);
        EXPECT_EQ(s.targetColorFactor, p.target);
        EXPECT_EQ(s.targetAlphaFactor, p.target);
        EXPECT_EQ(s.cullMode, CM_FRONT_CW);
        EXPECT_EQ(s.depthFunc, DF_LEQUAL);
        EXPECT_EQ(s.blendEquation, BE_MAX);
    }
    // The engine default is therefore the context default with blending on, BF_ONE for the source
    // and BF_ONE_MINUS_OTHER_ALPHA for the target. The 2D shortcuts are compared as whole states,
    // so an extra field set in one of them would fail here.
    EXPECT_TRUE(RenderState::getZKDefault() == def.withBlendPreset(BP_PREMULTIPLIED));
    EXPECT_TRUE(RenderState::getPremultiplied2D() == RenderState::getZKDefault());
    EXPECT_TRUE(RenderState::getStraight2D() == def.withBlendPreset(BP_STRAIGHT));
    EXPECT_TRUE(RenderState::getMultiply2D() == def.withBlendPreset(BP_MULTIPLY));
}

TEST(RenderStates, DepthBufferSwitch)
{
    const struct
    {
        // Switching on replaces only DF_ALWAYS, which would let everything through, and keeps a
        // function chosen earlier. Switching off writes DF_ALWAYS over whatever was there. Off and
        // on again is thus not a round trip: DF_LEQUAL becomes DF_ALWAYS and then DF_LESS.
        DepthFunc before;
        bool enable;
        DepthFunc after;
    } cases[] = {
        { DF_ALWAYS, true, DF_LESS },   { DF_LEQUAL, true, DF_LEQUAL }, { DF_GREATER, true, DF_GREATER },
        { DF_LEQUAL, false, DF_ALWAYS }, { DF_ALWAYS, false, DF_ALWAYS },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.before) + (c.enable ? " on" : " off"));
        RenderState s;
        s.depthFunc = c.before;
        // Starts as the opposite of what is asked for, so the method has to set the flag itself to
        // pass.
        s.depthWrite = !c.enable;
        const RenderState result = s.withDepthBufferEnabled(c.enable);
        EXPECT_EQ(result.depthFunc, c.after);
        EXPECT_EQ(result.depthWrite, c.enable);
        EXPECT_EQ(s.depthFunc, c.before); // the copy changed, not the original
    }
    EXPECT_EQ(RenderState().withColorWriteEnabled(true, false, true, false).colorWriteGreen, false);
}

TEST(SamplerStates, NamedStatesAndFilters)
{
    const SamplerState def;
    // These are GL's own initial sampler values. The number of glSamplerParameteri calls expected
    // when a sampler object is made depends on how far a state is from them.
    EXPECT_EQ(def.getMinFilter(), TF_NEAREST_MIPMAP_LINEAR);
    EXPECT_EQ(def.getMagFilter(), TF_LINEAR);
    EXPECT_EQ(def.getXWrap(), TW_REPEAT);
    EXPECT_EQ(def.getYWrap(), TW_REPEAT);
    EXPECT_TRUE(SamplerState::getContextDefault() == def);
    const SamplerState zk = SamplerState::getZKDefault();
    EXPECT_TRUE(zk == SamplerState(TF_LINEAR, TF_LINEAR, TW_CLAMP_TO_EDGE, TW_CLAMP_TO_EDGE));
    EXPECT_TRUE(SamplerState::getZKEdgeClamp() == zk);
    EXPECT_TRUE(SamplerState::getZKNoFilter() == SamplerState(TF_NEAREST, TF_NEAREST, TW_CLAMP_TO_EDGE, TW_CLAMP_TO_EDGE));
    EXPECT_TRUE(zk.withWrap(TW_REPEAT) != zk);
    EXPECT_EQ(zk.withWrap(TW_REPEAT).getYWrap(), TW_REPEAT);

    const struct
    {
        // GL uses mipmaps only when it minifies, so the four mipmap filters make no sense for
        // magnification and are refused there.
        TextureFilter filter;
        bool accepted;
    } mags[] = {
        { TF_NEAREST, true },
        { TF_LINEAR, true },
        { TF_NEAREST_MIPMAP_NEAREST, false },
        { TF_LINEAR_MIPMAP_NEAREST, false },
        { TF_NEAREST_MIPMAP_LINEAR, false },
        { TF_LINEAR_MIPMAP_LINEAR, false },
    };
    for (const auto& m : mags)
    {
        SCOPED_TRACE(m.filter);
        // A new capture for each row keeps the error text of one filter from counting for the
        // next.
        zktest::LogCapture log;
        SamplerState s = SamplerState::getZKNoFilter();
        s.setMagFilter(m.filter);
        // A refused filter leaves the old one in place: TF_LINEAR_MIPMAP_LINEAR on the no-filter
        // state still reads TF_NEAREST. For the TF_NEAREST row the value alone proves nothing, and
        // the log checks below tell acceptance from refusal.
        EXPECT_EQ(s.getMagFilter(), m.accepted ? m.filter : TF_NEAREST);
        // The copying variant has to follow the same rule as the setter. Both have run before the
        // log is looked at, so an accepted filter must be silent in both.
        EXPECT_EQ(SamplerState::getZKNoFilter().withMagFilter(m.filter).getMagFilter(), s.getMagFilter());
        EXPECT_EQ(log.containsText("  ERROR: Escaped from error in setMagFilter("), !m.accepted);
        EXPECT_EQ(log.containsText("): Invalid magnification filter specified."), !m.accepted);
        // Minification takes them all.
        EXPECT_EQ(s.withMinFilter(m.filter).getMinFilter(), m.filter);
    }
}

// Reads a GL value that consists of a single integer. States with more components, such as the
// colour mask, need an array of their own, as GL would write past this one variable.
GLint integer(GLenum name)
{
    // GL writes nothing when the query fails, so -1 remains and the comparison fails instead of
    // matching a chance value.
    GLint value = -1;
    glGetIntegerv(name, &value);
    return value;
}

// The GL state that a render state stands for, read back from GL.
void expectGLHas(const RenderState& s)
{
    // The tables are indexed by the engine's enum values, so their order must follow the
    // enumerators. A new or moved enumerator needs the same change here.
    static const GLenum fill[] = { GL_FILL, GL_LINE, GL_POINT };
    static const GLenum equation[] = { GL_FUNC_ADD, GL_FUNC_REVERSE_SUBTRACT, GL_FUNC_SUBTRACT, GL_MIN, GL_MAX };
    // Own and other are seen from the side that the factor belongs to, hence two tables.
    // BF_OTHER_ALPHA is GL_DST_ALPHA as a source factor but GL_SRC_ALPHA as a target factor.
    static const GLenum source[] = { GL_ZERO,      GL_ONE,      GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA,
                                     GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA, GL_DST_COLOR, GL_ONE_MINUS_DST_COLOR };
    static const GLenum target[] = { GL_ZERO,      GL_ONE,      GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA,
                                     GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR };
    static const GLenum depth[] = { GL_GREATER, GL_LESS, GL_GEQUAL, GL_LEQUAL, GL_EQUAL, GL_NOTEQUAL, GL_ALWAYS, GL_NEVER };
    // GL may return two values for the polygon mode, front and back, so there is room for both
    // although only the first is compared.
    GLint polygon[2] = {};
    glGetIntegerv(GL_POLYGON_MODE, polygon);
    EXPECT_EQ(GLenum(polygon[0]), fill[s.fillMode]);
    EXPECT_EQ(glIsEnabled(GL_CULL_FACE) == GL_TRUE, s.cullMode != CM_NONE);
    // Back faces are the ones culled in either mode, and the mode only decides which winding
    // counts as front. CM_NONE goes with GL_CCW, so leaving CM_FRONT_CW must also set the winding
    // back.
    EXPECT_EQ(GLenum(integer(GL_FRONT_FACE)), s.cullMode == CM_FRONT_CW ? GLenum(GL_CW) : GLenum(GL_CCW));
    EXPECT_EQ(integer(GL_CULL_FACE_MODE), GL_BACK);
    EXPECT_EQ(glIsEnabled(GL_BLEND) == GL_TRUE, s.blending);
    EXPECT_EQ(GLenum(integer(GL_BLEND_EQUATION_RGB)), equation[s.blendEquation]);
    EXPECT_EQ(GLenum(integer(GL_BLEND_SRC_RGB)), source[s.sourceColorFactor]);
    EXPECT_EQ(GLenum(integer(GL_BLEND_SRC_ALPHA)), source[s.sourceAlphaFactor]);
    EXPECT_EQ(GLenum(integer(GL_BLEND_DST_RGB)), target[s.targetColorFactor]);
    EXPECT_EQ(GLenum(integer(GL_BLEND_DST_ALPHA)), target[s.targetAlphaFactor]);
    EXPECT_EQ(integer(GL_DEPTH_WRITEMASK) == GL_TRUE, s.depthWrite);
    // The depth test stays enabled even for states without a depth buffer, which use DF_ALWAYS
    // instead. GL writes no depth while the test is disabled, so depthWrite alone would have no
    // effect then.
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_EQ(GLenum(integer(GL_DEPTH_FUNC)), depth[s.depthFunc]);
    GLboolean mask[4] = {};
    glGetBooleanv(GL_COLOR_WRITEMASK, mask);
    EXPECT_EQ(mask[0] == GL_TRUE, s.colorWriteRed);
    EXPECT_EQ(mask[1] == GL_TRUE, s.colorWriteGreen);
    EXPECT_EQ(mask[2] == GL_TRUE, s.colorWriteBlue);
    EXPECT_EQ(mask[3] == GL_TRUE, s.colorWriteAlpha);
}

class RenderContextTest : public zktest::GLContextTest
{
protected:
    // The base fixture goes first, since initialize() already needs GL. The record is cleared at
    // the end so that a test does not see the calls made by the initialization.
    void SetUp() override
    {
        zktest::GLContextTest::SetUp();
        cache = std::make_unique<RenderContext>(calls.get());
        ASSERT_TRUE(cache->initialize());
        calls.clear();
    }
    void TearDown() override
    {
        // The context gives up its GL objects before the base fixture is torn down, and not in the
        // destructor of the test, which would be too late.
        cache->release();
        cache.reset();
        zktest::GLContextTest::TearDown();
    }

    // Declared before the context that is built on it, so it is also destroyed after it.
    RecordedCalls calls;
    std::unique_ptr<RenderContext> cache;
};

TEST_F(RenderContextTest, RenderStatesCostCallsOnlyForWhatDiffers)
{
    const RenderState def;
    auto with = [&](auto change) {
        RenderState s = def;
        change(s);
        return s;
    };
    const struct
    {
        // The name goes into the failure trace. From and to are complete states, and the expected
        // calls are those for the step between them, not for reaching the first.
        const char* name;
        RenderState from;
        RenderState to;
        // The order counts, as the lists are compared whole. Colour and alpha factors that agree
        // are set with one glBlendFunc, and only unequal ones need glBlendFuncSeparate. Factors
        // are passed on even when blending goes off, and a change of cull mode brings glFrontFace
        // even where the winding stays GL_CCW. Switching the depth buffer on costs only
        // glDepthFunc, because the default writes depth already.
        Calls expected;
    } cases[] = {
        { "the current state", def, def, {} },
        { "only the target alpha factor", def, with([](RenderState& s) { s.targetAlphaFactor = BF_ONE; }),
          { "glBlendFuncSeparate" } },
        { "only the source alpha factor", def, with([](RenderState& s) { s.sourceAlphaFactor = BF_OTHER_ALPHA; }),
          { "glBlendFuncSeparate" } },
        { "straight blending", def, RenderState::getStraight2D(), { "glEnable", "glBlendFunc" } },
        { "premultiplied after straight", RenderState::getStraight2D(), RenderState::getPremultiplied2D(),
          { "glBlendFunc" } },
        { "multiply", def, RenderState::getMultiply2D(), { "glEnable", "glBlendFunc" } },
        { "blending off again", RenderState::getStraight2D(), def, { "glDisable", "glBlendFunc" } },
        { "lines", def, with([](RenderState& s) { s.fillMode = FM_LINE; }), { "glPolygonMode" } },
        { "points", def, with([](RenderState& s) { s.fillMode = FM_POINT; }), { "glPolygonMode" } },
        { "cull clockwise fronts", def, with([](RenderState& s) { s.cullMode = CM_FRONT_CCW; }),
          { "glEnable", "glFrontFace" } },
        { "cull, other winding", with([](RenderState& s) { s.cullMode = CM_FRONT_CCW; }),
          with([](RenderState& s) { s.cullMode = CM_FRONT_CW; }), { "glFrontFace" } },
        { "culling off", with([](RenderState& s) { s.cullMode = CM_FRONT_CW; }), def, { "glDisable", "glFrontFace" } },
        { "blend equation", def, with([](RenderState& s) { s.blendEquation = BE_REVERSE_SUBTRACT; }),
          { "glBlendEquation" } },
        { "depth buffer on", def, def.withDepthBufferEnabled(true), { "glDepthFunc" } },
        { "depth buffer off", def, def.withDepthBufferEnabled(false), { "glDepthMask" } },
        { "colour mask", def, def.withColorWriteEnabled(true, true, true, false), { "glColorMask" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each row ends with the default state set, so the assumption is true when it is made
        // here. The calls it makes itself are cleared away below, together with those for the
        // starting state.
        cache->assumeDefaultContextState();
        cache->setRenderState(c.from);
        calls.clear();
        cache->setRenderState(c.to);
        EXPECT_EQ(calls.list(), c.expected);
        EXPECT_TRUE(cache->getCurrentRenderState() == c.to);
        expectGLHas(c.to);
        // Setting the same state a second time must cost nothing, which shows that the context has
        // remembered all that it just sent.
        calls.clear();
        cache->setRenderState(c.to);
        EXPECT_TRUE(calls.list().empty());
        // And back to the default, which GL must match too.
        cache->setRenderState(def);
        expectGLHas(def);
    }
}

TEST_F(RenderContextTest, ThePresetsBlendAsTheyShould)
{
    ShaderProgram colour(true);
    ASSERT_TRUE(colour.loadString(vsTransform, fsUniformColor)) << colour.getLog();
    zktest::UnitQuad quad;
    ASSERT_TRUE(quad.isValid());
    // Target (0, 0, 1, 1), source (1, 0, 0, 0.5).
    const struct
    {
        // Worked for straight blending: the source alpha is 0.5, so red is 1 * 0.5 + 0 * 0.5 =
        // 0.5, blue is 0 * 0.5 + 1 * 0.5 = 0.5 and alpha is 0.5 * 0.5 + 1 * 0.5 = 0.75. Reverse
        // subtraction takes the source from the target, which makes red 0 - 0.5 = -0.5.
        const char* name;
        RenderState state;
        std::array<float, 4> expected;
    } cases[] = {
        { "none", RenderState(), { 1, 0, 0, 0.5f } },
        { "straight", RenderState::getStraight2D(), { 0.5f, 0, 0.5f, 0.75f } },
        { "premultiplied", RenderState::getPremultiplied2D(), { 1, 0, 0.5f, 1 } },
        { "additive", RenderState().withBlendPreset(BP_ADDITIVE), { 0.5f, 0, 1, 1.25f } },
        { "multiply", RenderState::getMultiply2D(), { 0, 0, 0, 0.5f } },
        { "alpha not written", RenderState().withColorWriteEnabled(true, true, true, false), { 1, 0, 0, 1 } },
        { "subtracting", [] { RenderState s = RenderState().withBlendPreset(BP_ADDITIVE); s.blendEquation = BE_REVERSE_SUBTRACT; return s; }(),
          { -0.5f, 0, 1, 0.75f } }, // a float target keeps the negative
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A float target keeps results outside 0 to 1, such as the alpha of 1.25 in the additive
        // case. A normalized format would clamp it to 1 and hide the sum.
        zktest::FloatTarget target(1, 1);
        ASSERT_TRUE(target.isComplete());
        // Clearing comes before the state is set because GL applies the colour mask to clears as
        // well. With alpha masked, the target alpha of 1 would never get there.
        target.clear(0, 0, 1, 1);
        cache->setRenderState(c.state);
        ASSERT_TRUE(quad.draw(*cache, colour, [](ShaderProgram& p) { p.setVec4("Color", 1, 0, 0, 0.5f); }));
        zktest::expectPixel(target.at(0, 0), c.expected, 1e-6f, c.name);
        // Puts the colour mask back for the clear of the next row.
        cache->setRenderState(RenderState());
    }
    // The context still points to the shader, which is destroyed at the end of this test, before
    // TearDown releases the context.
    cache->unbindShader();
}

TEST_F(RenderContextTest, ShadersAreBoundOnce)
{
    // The second program is never given any source, so it has nothing to bind and must be refused
    // without a GL call.
    ShaderProgram colour(true), unlinked(true);
    ASSERT_TRUE(colour.loadString(vsTransform, fsUniformColor)) << colour.getLog();
    calls.clear();
    EXPECT_FALSE(cache->bindShader(unlinked));
    EXPECT_TRUE(calls.list().empty());
    EXPECT_TRUE(cache->bindShader(colour));
    EXPECT_TRUE(cache->bindShader(colour));
    EXPECT_EQ(calls.list(), Calls{ "glUseProgram" });
    EXPECT_EQ(cache->getActiveShader(), &colour);
    EXPECT_EQ(GLuint(integer(GL_CURRENT_PROGRAM)), colour.getProgram());

    // Linked again, it is another GL program and must be bound anew.
    ASSERT_TRUE(colour.link());
    calls.clear();
    EXPECT_TRUE(cache->bindShader(colour));
    EXPECT_EQ(calls.list(), Calls{ "glUseProgram" });
    EXPECT_EQ(GLuint(integer(GL_CURRENT_PROGRAM)), colour.getProgram());

    calls.clear();
    cache->unbindShader();
    cache->unbindShader();
    EXPECT_EQ(calls.list(), Calls{ "glUseProgram" });
    EXPECT_EQ(cache->getActiveShader(), nullptr);
    EXPECT_EQ(integer(GL_CURRENT_PROGRAM), 0);
}

TEST_F(RenderContextTest, TexturesShareOneSamplerObjectPerState)
{
    // Made with raw GL, as bind2DTexture takes plain texture names here. One level of storage each
    // is enough, since nothing is sampled.
    GLuint textures[3] = {};
    glGenTextures(3, textures);
    for (GLuint t : textures)
    {
        glBindTexture(GL_TEXTURE_2D, t);
        glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, 1, 1);
    }
    // The context knows nothing of the raw bindings above and takes the unit for empty, so it has
    // to be empty.
    glBindTexture(GL_TEXTURE_2D, 0);
    const SamplerState linear = SamplerState::getZKDefault();
    const SamplerState nearest = SamplerState::getZKNoFilter();
    const uint32_t units = cache->getNumTextureUnits();
    // GL guarantees 16 units, and the steps below rely on the low ones being there.
    ASSERT_GE(units, 16u);

    // The steps build on each other: each one finds the units and sampler objects as the earlier
    // ones left them, so they cannot be reordered or removed singly.
    const struct
    {
        const char* name;
        uint32_t unit;
        GLuint texture;
        SamplerState state;
        bool result;
        // Only differences from GL's sampler defaults are sent. The linear state needs three
        // parameters, the minification filter and both wraps, and the nearest state also needs the
        // magnification filter, which makes four. glBindSampler takes the unit as an argument and
        // so comes without glActiveTexture, which is needed only when a texture changes on a unit
        // that is not active.
        Calls expected;
    } steps[] = {
        { "first binding makes the sampler", 0, textures[0], linear, true,
          { "glGenSamplers", "glSamplerParameteri", "glSamplerParameteri", "glSamplerParameteri", "glBindSampler",
            "glBindTexture" } },
        { "the same again", 0, textures[0], linear, true, {} },
        { "another unit, same state", 1, textures[1], linear, true, { "glBindSampler", "glActiveTexture", "glBindTexture" } },
        { "another state on that unit", 1, textures[1], nearest, true,
          { "glGenSamplers", "glSamplerParameteri", "glSamplerParameteri", "glSamplerParameteri", "glSamplerParameteri",
            "glBindSampler" } },
        { "back to the first state", 1, textures[2], linear, true, { "glBindSampler", "glBindTexture" } },
        { "name 0 unbinds texture and sampler", 1, 0, linear, true, { "glBindSampler", "glBindTexture" } },
        { "name 0 on an empty unit", 2, 0, nearest, true, {} },
        { "beyond the last unit", units, textures[0], linear, false, {} },
    };
    for (const auto& s : steps)
    {
        SCOPED_TRACE(s.name);
        calls.clear();
        EXPECT_EQ(cache->bind2DTexture(s.unit, s.texture, s.state), s.result);
        EXPECT_EQ(calls.list(), s.expected);
        if (!s.result)
            continue;
        EXPECT_EQ(cache->getBoundTexture(s.unit), s.texture);
        EXPECT_EQ(GLuint(integer(GL_ACTIVE_TEXTURE)), GL_TEXTURE0 + cache->getActiveSampler());
        // The texture and sampler queries answer for the active unit, so the unit under test is
        // selected by hand and the context's own choice is restored afterwards.
        glActiveTexture(GL_TEXTURE0 + s.unit);
        EXPECT_EQ(GLuint(integer(GL_TEXTURE_BINDING_2D)), s.texture);
        SamplerObject* sampler = cache->getBoundSampler(s.unit);
        EXPECT_EQ(GLuint(integer(GL_SAMPLER_BINDING)), sampler ? sampler->getGLID() : 0u);
        glActiveTexture(GL_TEXTURE0 + cache->getActiveSampler());
        if (sampler)
        {
            EXPECT_TRUE(sampler->getState() == s.state);
            GLint min = 0, mag = 0, wrapS = 0, wrapT = 0;
            glGetSamplerParameteriv(sampler->getGLID(), GL_TEXTURE_MIN_FILTER, &min);
            glGetSamplerParameteriv(sampler->getGLID(), GL_TEXTURE_MAG_FILTER, &mag);
            glGetSamplerParameteriv(sampler->getGLID(), GL_TEXTURE_WRAP_S, &wrapS);
            glGetSamplerParameteriv(sampler->getGLID(), GL_TEXTURE_WRAP_T, &wrapT);
            // Both states use the same filter for minification and magnification and clamp at the
            // edges, so one value serves for the two filter checks.
            const GLint filter = s.state == nearest ? GL_NEAREST : GL_LINEAR;
            EXPECT_EQ(min, filter);
            EXPECT_EQ(mag, filter);
            EXPECT_EQ(wrapS, GL_CLAMP_TO_EDGE);
            EXPECT_EQ(wrapT, GL_CLAMP_TO_EDGE);
        }
    }
    // Only two different states were used in all the steps. The third texture was replaced by name
    // 0 on unit 1 and is bound nowhere now.
    EXPECT_EQ(cache->getNumSamplerObjects(), 2u);
    EXPECT_TRUE(cache->isTextureBound(textures[0]));
    EXPECT_FALSE(cache->isTextureBound(textures[2]));

    // Two units with one state share one object.
    ASSERT_TRUE(cache->bind2DTexture(3, textures[1], linear));
    EXPECT_EQ(cache->getBoundSampler(3), cache->getBoundSampler(0));
    // The second state is built anew, so the lookup has to go by its value and not by its address.
    EXPECT_EQ(cache->findOrCreateSamplerObject(nearest)->getGLID(),
              cache->findOrCreateSamplerObject(SamplerState::getZKNoFilter())->getGLID());

    // Textures without a GL name are refused.
    zk::Texture empty;
    calls.clear();
    EXPECT_FALSE(cache->bind2DTexture(4, empty, linear));
    EXPECT_TRUE(calls.list().empty());

    // Releasing deletes the sampler objects and the units forget them.
    const GLuint firstSampler = cache->getBoundSampler(0)->getGLID();
    cache->release();
    EXPECT_FALSE(glIsSampler(firstSampler));
    EXPECT_EQ(cache->getBoundSampler(0), nullptr);
    EXPECT_EQ(cache->getNumSamplerObjects(), 0u);
    calls.clear();
    // The same texture and state were bound to unit 0 before the release. That a sampler is made
    // and bound again shows that no stale entry was reused.
    EXPECT_TRUE(cache->bind2DTexture(0, textures[0], linear));
    EXPECT_EQ(calls.count("glGenSamplers"), 1u);
    EXPECT_EQ(calls.count("glBindSampler"), 1u);

    // Unbinds the textures through the context before their names are deleted, so it does not go
    // on remembering names that GL may hand out again.
    cache->toDefaultContextState();
    glDeleteTextures(3, textures);
}

TEST_F(RenderContextTest, ArrayTexturesBindToTheirOwnTarget)
{
    zktemp::Texture2DArray array;
    // One texel in each of two layers at 4 bytes makes 8 bytes.
    const uint8_t texels[8] = {};
    ASSERT_TRUE(array.init(1, 1, 2, zk::Texture::RGBA8, texels, zktemp::Texture::LINEAR, zktemp::Texture::CLAMP_TO_EDGE));
    GLuint plain = 0;
    glGenTextures(1, &plain);
    glBindTexture(GL_TEXTURE_2D, plain);
    glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, 1, 1);
    glBindTexture(GL_TEXTURE_2D, 0);
    // GL keeps one binding per target in each unit, so a 2D texture and an array texture can share
    // unit 2. Binding the second must not disturb the first, neither in GL nor in what
    // getBoundTexture reports, which is the 2D name.
    ASSERT_TRUE(cache->bind2DTexture(2, plain, SamplerState::getZKDefault()));
    ASSERT_TRUE(cache->bindTexture(2, array, SamplerState::getZKDefault()));
    glActiveTexture(GL_TEXTURE2);
    EXPECT_EQ(GLuint(integer(GL_TEXTURE_BINDING_2D_ARRAY)), array.getId());
    EXPECT_EQ(GLuint(integer(GL_TEXTURE_BINDING_2D)), plain);
    EXPECT_EQ(cache->getBoundTexture(2), plain);
    zktemp::Texture2DArray unmade;
    EXPECT_FALSE(cache->bindTexture(2, unmade, SamplerState::getZKDefault()));
    // Units count from 0, so the number of units is the first index that is out of range.
    EXPECT_FALSE(cache->bindTexture(cache->getNumTextureUnits(), array, SamplerState::getZKDefault()));
    cache->toDefaultContextState();
    glDeleteTextures(1, &plain);
}

TEST_F(RenderContextTest, VertexBuffersPointTheirAttributes)
{
    // Two floats take 8 bytes and four colour bytes take 4, so VAL_UV1 starts at byte 12.
    // Disabling the colour leaves that position alone: with a buffer offset of 12 the pointer is
    // 12 + 12 = 24.
    VertexFormat mixed;
    mixed.addAttribute(VAL_POSITION, 2, VAT_FLOAT);
    mixed.addAttribute(VAL_COLOR, 4, VAT_UNSIGNED_BYTE);
    mixed.addAttribute(VAL_UV1, 2, VAT_INT);
    mixed.disableAttribute(VAL_COLOR);
    const struct
    {
        const char* name;
        VertexFormat format;
        uint64_t offset;
        // Integer attributes must go through glVertexAttribIPointer. The other call would turn
        // them into floats for the shader.
        Calls expected;
        // location, integer, pointer
        std::vector<std::array<int64_t, 3>> attributes;
    } cases[] = {
        { "positions and uvs", Vertex::Pos2Uv2::getFormat(), 32,
          { "glBindBuffer", "glEnableVertexAttribArray", "glVertexAttribPointer", "glEnableVertexAttribArray",
            "glVertexAttribPointer" },
          { { VAL_POSITION, 0, 32 }, { VAL_UV1, 0, 40 } } },
        { "a disabled attribute keeps its bytes, integers stay integers", mixed, 12,
          { "glBindBuffer", "glEnableVertexAttribArray", "glVertexAttribPointer", "glEnableVertexAttribArray",
            "glVertexAttribIPointer" },
          { { VAL_POSITION, 0, 12 }, { VAL_UV1, 1, 24 } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        VertexBuffer buffer;
        ASSERT_TRUE(buffer.init(c.format, 8, HBU_STATIC_DRAW));
        calls.clear();
        ASSERT_TRUE(cache->bindVBO(buffer, c.offset));
        EXPECT_EQ(calls.list(), c.expected);
        EXPECT_EQ(GLuint(integer(GL_ARRAY_BUFFER_BINDING)), buffer.getGLName());
        // The pointers are byte offsets into the bound buffer, and the stride is the size of the
        // whole vertex, including any disabled attribute.
        for (const auto& [location, isInteger, pointer] : c.attributes)
        {
            GLint enabled = 0, integral = -1, stride = 0;
            void* at = nullptr;
            glGetVertexAttribiv(GLuint(location), GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
            glGetVertexAttribiv(GLuint(location), GL_VERTEX_ATTRIB_ARRAY_INTEGER, &integral);
            glGetVertexAttribiv(GLuint(location), GL_VERTEX_ATTRIB_ARRAY_STRIDE, &stride);
            glGetVertexAttribPointerv(GLuint(location), GL_VERTEX_ATTRIB_ARRAY_POINTER, &at);
            EXPECT_EQ(enabled, GL_TRUE) << location;
            EXPECT_EQ(integral, isInteger) << location;
            EXPECT_EQ(stride, GLint(c.format.getVertexSize())) << location;
            EXPECT_EQ(reinterpret_cast<uintptr_t>(at), uintptr_t(pointer)) << location;
        }
        // The colour must be off in both rows: the first format does not have it and the second
        // has it disabled.
        GLint colorEnabled = -1;
        glGetVertexAttribiv(VAL_COLOR, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &colorEnabled);
        EXPECT_EQ(colorEnabled, GL_FALSE);

        // Bound already: another offset changes nothing until the buffers are unbound.
        calls.clear();
        EXPECT_TRUE(cache->bindVBO(buffer, 0));
        EXPECT_TRUE(calls.list().empty());
        cache->unbindVBOs();
        // Two attributes were enabled in either row, so two are disabled before the buffer is
        // unbound.
        EXPECT_EQ(calls.list(), (Calls{ "glDisableVertexAttribArray", "glDisableVertexAttribArray", "glBindBuffer" }));
        EXPECT_EQ(integer(GL_ARRAY_BUFFER_BINDING), 0);
        calls.clear();
        cache->unbindVBOs();
        EXPECT_TRUE(calls.list().empty());
    }

    // A buffer gone before the unbinding is no hazard: only what was recorded is used.
    {
        auto doomed = std::make_unique<VertexBuffer>();
        ASSERT_TRUE(doomed->init(Vertex::Pos3Nor3Uv2::getFormat(), 4, HBU_STATIC_DRAW));
        ASSERT_TRUE(cache->bindVBO(*doomed, 0));
        // Destroys the buffer while the context still has it bound. The unbinding below must
        // manage without reading its format, and still finds the three attributes it enabled.
        doomed.reset();
        calls.clear();
        cache->unbindVBOs();
        EXPECT_EQ(calls.count("glDisableVertexAttribArray"), 3u);
    }

    // Neither buffer has been initialized, so there is no GL name to bind and the refusal must
    // come before any GL call.
    VertexBuffer none;
    IndexBuffer noIndices;
    calls.clear();
    EXPECT_FALSE(cache->bindVBO(none, 0));
    EXPECT_FALSE(cache->bindIBO(noIndices));
    EXPECT_TRUE(calls.list().empty());

    IndexBuffer indices;
    ASSERT_TRUE(indices.init(IT_16BIT, 6, HBU_STATIC_DRAW));
    EXPECT_TRUE(cache->bindIBO(indices));
    EXPECT_TRUE(cache->bindIBO(indices));
    // The record was last cleared before indices.init(), so the one entry also means that the
    // buffer's own GL calls do not reach the recorder.
    EXPECT_EQ(calls.list(), Calls{ "glBindBuffer" });
    EXPECT_EQ(GLuint(integer(GL_ELEMENT_ARRAY_BUFFER_BINDING)), indices.getGLName());
    calls.clear();
    cache->unbindIBO();
    cache->unbindIBO();
    EXPECT_EQ(calls.list(), Calls{ "glBindBuffer" });
    EXPECT_EQ(integer(GL_ELEMENT_ARRAY_BUFFER_BINDING), 0);
}

TEST_F(RenderContextTest, TheDefaultStateIsRestoredAndAssumed)
{
    ShaderProgram colour(true);
    ASSERT_TRUE(colour.loadString(vsTransform, fsUniformColor)) << colour.getLog();
    GLuint texture = 0;
    glGenTextures(1, &texture);
    VertexBuffer buffer;
    ASSERT_TRUE(buffer.init(Vertex::Pos2::getFormat(), 4, HBU_STATIC_DRAW));

    cache->bindShader(colour);
    cache->bind2DTexture(5, texture, SamplerState::getZKNoFilter());
    cache->bindVBO(buffer, 0);
    // Differs from the default in blending, depth function and colour mask, so the way back has
    // something to undo in each of them.
    const RenderState odd = RenderState::getStraight2D().withDepthBufferEnabled(true).withColorWriteEnabled(false, true, true, true);
    cache->setRenderState(odd);
    cache->toDefaultContextState();
    expectGLHas(RenderState());
    EXPECT_EQ(integer(GL_CURRENT_PROGRAM), 0);
    EXPECT_EQ(integer(GL_ACTIVE_TEXTURE), GL_TEXTURE0);
    EXPECT_EQ(integer(GL_ARRAY_BUFFER_BINDING), 0);
    // Unit 5 was the one used, and its bindings can be queried only while it is active. Unit 0 is
    // selected again below, where the context believes it to be.
    glActiveTexture(GL_TEXTURE5);
    EXPECT_EQ(integer(GL_TEXTURE_BINDING_2D), 0);
    EXPECT_EQ(integer(GL_SAMPLER_BINDING), 0);
    glActiveTexture(GL_TEXTURE0);

    // Assuming the default forgets everything and makes GL's depth test match.
    cache->bindShader(colour);
    // Changes GL behind the context's back, as foreign code might do. The assumption must repair
    // the depth test, because the engine's states count on it being enabled.
    glDisable(GL_DEPTH_TEST);
    calls.clear();
    cache->assumeDefaultContextState();
    // There is no glUseProgram in the list: the context forgets the shader, but GL still has it in
    // use. That is why the program is taken out of use by hand at the end.
    EXPECT_EQ(calls.list(), (Calls{ "glEnable", "glDepthFunc" }));
    EXPECT_EQ(cache->getActiveShader(), nullptr);
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_EQ(integer(GL_DEPTH_FUNC), GL_ALWAYS);
    glUseProgram(0);
    glDeleteTextures(1, &texture);
}

} // namespace
