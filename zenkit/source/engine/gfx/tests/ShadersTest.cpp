/*
 * Checks shader programs by drawing them into small float targets and comparing the pixels read
 * back with values worked out on the CPU. Two tests only load the program set and watch validity
 * and the log; the rest use a fixture that links the set and builds the quad before the test body
 * runs. A test binds its textures, then hands draw() a callback that sets uniforms once the
 * program is bound, and gets the pixels back bottom row first. draw() ends with unbindAll(), so
 * textures are bound anew before the next draw. The text test does its own drawing, because its
 * vertices carry a layer number.
 */
#include "core/tests/LogCapture.h"
#include "gfx/ZKShaders.h"
#include "gfx/renderer/ZKRenderContext.h"
#include "gfx/renderer/ZKRenderer.h"
#include "gfx/tests/GLTestSupport.h"
#include "gfx/tests/ShaderTestSupport.h"
#include "gfx/texture/ZKTexture.h"
#include "gfx/texture/ZKTextureArray.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace zk;
using zktest::FloatTarget;
using zktest::UnitQuad;
using Pixel = std::array<float, 4>;

// A failed create is only recorded, since ASSERT macros need a function that returns void. The
// texture is returned either way, so a test goes on and may report wrong pixels after the real
// cause.
std::unique_ptr<zk::Texture> makeTexture(const void* data, uint64_t width, uint64_t height, const TextureFormat& format)
{
    auto texture = std::make_unique<zk::Texture>();
    EXPECT_TRUE(texture->create(data, width, height, format)) << format.getName();
    return texture;
}

// Does not load the shaders in SetUp, unlike BuiltInDrawTest: the tests here need to see a Shaders
// object before init() and to spoil a library that init() will compile.
class ShadersTest : public zktest::GLContextTest
{
};

TEST_F(ShadersTest, AllNineteenLink)
{
    zktest::LogCapture log;
    Shaders shaders;
    for (const auto& [name, program] : shaders.getTable())
        EXPECT_FALSE(program->isValid()) << name << ": constructing does no GL work";
    ASSERT_TRUE(shaders.init());
    EXPECT_TRUE(log.contains("   INFO: Loading shaders..."));
    EXPECT_TRUE(log.contains("   INFO: Successfully loaded shaders."));

    // The order counts, as the loop compares table entries by index. Three TLX names appear twice,
    // once for the version 3 programs and once for version 4, which brings the list to nineteen. A
    // program added to the table needs its name at the same place here.
    const std::vector<std::string> names = {
        "Vertex Colored", "Uniform Colored", "Stippled", "Textured", "Textured Rectangular", "Textured Lit",
        "Swizzle RGB", "Format Conversion", "Planar YUV To RGB", "HAP Y", "HAP M", "TLX High Quality No Alpha",
        "TLX High Quality With Alpha", "TLX UVA", "TLX High Quality No Alpha", "TLX High Quality With Alpha",
        "TLX UVA", "Text SDF", "Text Bitmap",
    };
    // This has to be fatal: the loop below indexes the table up to names.size() and would run past
    // the end of a shorter one.
    ASSERT_EQ(shaders.getTable().size(), names.size());
    std::vector<const ShaderProgram*> distinct;
    for (size_t i = 0; i < names.size(); ++i)
    {
        const auto& [name, program] = shaders.getTable()[i];
        EXPECT_EQ(name, names[i]);
        EXPECT_TRUE(program->isValid()) << name;
        EXPECT_EQ(shaders.getNameOfShader(*program), name);
        // As names repeat, only the address shows that the table does not list one object twice,
        // for example tlx3UVA in both UVA places.
        EXPECT_EQ(std::find(distinct.begin(), distinct.end(), program), distinct.end()) << name;
        distinct.push_back(program);
    }
    // The version 3 and version 4 programs are separate objects under one name.
    EXPECT_EQ(shaders.getNameOfShader(shaders.tlx4UVA), "TLX UVA");
    EXPECT_NE(shaders.tlx3UVA.getProgram(), shaders.tlx4UVA.getProgram());
    // This program is not a member of the set, so the lookup by object has nothing to match and
    // must not fall back on some other entry.
    ShaderProgram foreign(true);
    EXPECT_EQ(shaders.getNameOfShader(foreign), "");

    // What the drawing code sets is there; the unused text settings are not, and setting them is harmless.
    EXPECT_EQ(shaders.textured.getUniformLocations().count("MaxUV1"), 1u);
    EXPECT_EQ(shaders.textSDF.getUniformLocations().count("GlowColour"), 0u);
    EXPECT_FALSE(shaders.textSDF.setVec4("GlowColour", 1, 1, 1, 1));

    // Releasing by hand while the context still exists lets the test see that the table keeps its
    // entries and that only their validity goes.
    shaders.release();
    for (const auto& [name, program] : shaders.getTable())
        EXPECT_FALSE(program->isValid()) << name;
}

TEST_F(ShadersTest, AFailingProgramStopsTheLoading)
{
    zktest::LogCapture log;
    Shaders shaders;
    // A registered library of the same name wins over the built-in "utils" that "Textured" includes.
    ASSERT_TRUE(shaders.textured.getCompiler().addLibrary("utils", "\nthis is not GLSL\n"));
    EXPECT_FALSE(shaders.init());
    for (const auto& [name, program] : shaders.getTable())
    {
        // Loading follows the table order and stops at the first failure. The three programs ahead
        // of "Textured" stay linked, as init() does not roll them back; "Textured" and everything
        // after it must be invalid.
        const bool before = name == "Vertex Colored" || name == "Uniform Colored" || name == "Stippled";
        EXPECT_EQ(program->isValid(), before) << name;
    }
    EXPECT_TRUE(log.containsText("Failed compiling fragment shader. Log: "));
    // The message is matched in two pieces, so that what stands between the parentheses does not
    // matter to the test.
    EXPECT_TRUE(log.containsText("  ERROR: Escaped from error in init("));
    EXPECT_TRUE(log.containsText("): Failed loading Textured Shader."));
    EXPECT_FALSE(log.containsText("Successfully loaded shaders."));
}

// One draw of a built-in program into a small float target.
class BuiltInDrawTest : public zktest::GLContextTest
{
protected:
    // The base class goes first, because the renderer, the quad's buffer and the shaders need the
    // context. A fatal failure here makes GoogleTest skip the test body but still run TearDown,
    // which therefore has to cope with a half-built fixture.
    void SetUp() override
    {
        zktest::GLContextTest::SetUp();
        cache = &context().getRenderer()->getRenderContext();
        quad.emplace();
        ASSERT_TRUE(quad->isValid());
        ASSERT_TRUE(shaders.init());
    }
    void TearDown() override
    {
        // GL objects go before the base class tears the context down. The null check on the cache
        // covers a SetUp that ended before the pointer was set; resetting an empty optional does
        // nothing.
        quad.reset();
        if (cache)
            cache->toDefaultContextState();
        shaders.release();
        zktest::GLContextTest::TearDown();
    }

    // Draws the program over a width x height target and returns its pixels, bottom row first.
    std::vector<Pixel> draw(ShaderProgram& program, int width, int height,
                            const std::function<void(ShaderProgram&)>& setUp)
    {
        // The target must exist before the quad is drawn, as its constructor binds the framebuffer
        // and sets the viewport, and it must live until read(). Textures the caller has already
        // bound survive this: the constructor puts back the 2D binding of the active unit after
        // making its own texture.
        FloatTarget target(width, height);
        EXPECT_TRUE(target.isComplete());
        EXPECT_TRUE(quad->draw(*cache, program, setUp));
        cache->unbindAll();
        std::vector<Pixel> pixels;
        const std::vector<float> all = target.read();
        // Four floats make a pixel, so pixel (x, y) of the target ends up at index y * width + x.
        for (size_t i = 0; i + 3 < all.size(); i += 4)
            pixels.push_back({ all[i], all[i + 1], all[i + 2], all[i + 3] });
        // GL keeps an error until it is asked for, so this also catches one raised earlier in the
        // test, such as by a texture upload or by the uniform callback, not just by the draw.
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        return pixels;
    }

    void bind(uint32_t unit, const zk::Texture& texture, const SamplerState& state = SamplerState::getZKNoFilter())
    {
        // A failure here leaves only this helper; the calling test carries on and draws without
        // the texture.
        ASSERT_TRUE(cache->bind2DTexture(unit, texture, state));
    }

    // Sends the texture's own scroll vector, built for an offset of zero, as the four components
    // of the named uniform. The result of setVec4 is dropped, so a misspelt name shows up only as
    // a wrong pixel.
    static void setScroll(ShaderProgram& p, const char* name, const zk::Texture& texture)
    {
        const TVec4<float> scroll = texture.buildScrollVector(0, 0);
        p.setVec4(name, scroll.x, scroll.y, scroll.z, scroll.w);
    }

    // This can be a plain member because constructing it does no GL work, which AllNineteenLink
    // checks; the programs appear in SetUp.
    Shaders shaders;
    // Optional because the quad creates its vertex buffer in its constructor, and fixture members
    // are constructed before SetUp has run.
    std::optional<UnitQuad> quad;
    RenderContext* cache = nullptr;
};

// The TLX reconstruction as the format defines it, for the expectations.
Pixel tlxReference(double Y, double Co, double Cg, double alpha)
{
    // S below is red plus blue, so Y equals (R + 2G + B) / 4. With red and blue limited to 0..1,
    // green can only lie between 2Y - 1 and 2Y, cut to 0..1: a Y of 0.25 allows at most 0.5. When
    // green is clamped, Cg is worked out again, because red is derived from it.
    double G = Y + Cg;
    const double lowG = Y > 0.5 ? 2 * Y - 1 : 0, highG = Y < 0.5 ? 2 * Y : 1;
    if (G < lowG)
        G = lowG, Cg = G - Y;
    else if (G > highG)
        G = highG, Cg = G - Y;
    const double S = 4 * Y - 2 * G;
    // Red is limited so that blue, which is what remains of S, stays in 0..1 as well. For Y 0.9,
    // Co 0.5 and Cg 0, green is 0.9 and S is 1.8; red would be 1.4, is held to 0.8..1 and becomes
    // 1, and blue gets 0.8.
    const double R = std::clamp(Y - Cg + Co, S > 1 ? S - 1 : 0, S < 1 ? S : 1);
    return { float(R), float(G), float(S - R), float(alpha) };
}

TEST_F(BuiltInDrawTest, TLXPlanesBecomeColours)
{
    const struct
    {
        const char* name;
        // These are the values as stored, while tlxReference takes Co and Cg with the 0.5 already
        // removed: a stored 0.6 and 0.45 are passed to it as 0.1 and -0.05.
        float Y, alpha, Co, Cg; // Co and Cg around 0.5 as stored
        Pixel expected;
    } cases[] = {
        { "mid grey", 0.5f, 1, 0.5f, 0.5f, { 0.5f, 0.5f, 0.5f, 1 } },
        { "green clamped to what Y allows", 0.25f, 1, 0.5f, 1.0f, { 0, 0.5f, 0, 1 } },
        { "green clamped from below", 0.75f, 1, 0.5f, 0.0f, tlxReference(0.75, 0, -0.5, 1) },
        { "red clamped", 0.9f, 1, 1.0f, 0.5f, tlxReference(0.9, 0.5, 0, 1) },
        { "a colour", 0.5f, 0.75f, 0.6f, 0.45f, tlxReference(0.5, 0.1, -0.05, 0.75) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Luminance and alpha share one texture in its first two channels, and so do Co and Cg in
        // the other. Float texels keep the inputs free of 8-bit rounding, which would be far
        // larger than the tolerance.
        const float ya[4] = { c.Y, c.alpha, 0, 0 };
        const float cocg[4] = { c.Co, c.Cg, 0, 0 };
        auto yPlane = makeTexture(ya, 1, 1, zk::Texture::RGBA32F);
        auto cocgPlane = makeTexture(cocg, 1, 1, zk::Texture::RGBA32F);
        // Both TLX versions have their own objects; both must draw alike.
        for (ShaderProgram* program : { &shaders.tlx3YCoCg, &shaders.tlx4YCoCg, &shaders.tlx3YCoCgAlpha, &shaders.tlx4YCoCgAlpha })
        {
            const bool withAlpha = program == &shaders.tlx3YCoCgAlpha || program == &shaders.tlx4YCoCgAlpha;
            // The textures are bound inside the loop because the draw before this one ended with
            // unbindAll().
            bind(0, *yPlane);
            bind(1, *cocgPlane);
            const Pixel pixel = draw(*program, 1, 1, [&](ShaderProgram& p) {
                EXPECT_TRUE(p.setSampler(withAlpha ? "YA_TextureUnit" : "Y_TextureUnit", 0));
                EXPECT_TRUE(p.setSampler("CoCg_TextureUnit", 1));
                setScroll(p, "TexScroll1", *yPlane);
                setScroll(p, "TexScroll2", *cocgPlane);
            })[0];
            Pixel expected = c.expected;
            // The programs without alpha must give 1 even though the texture holds an alpha. Only
            // the last case, with 0.75, can tell the two kinds apart.
            expected[3] = withAlpha ? c.alpha : 1.0f;
            zktest::expectPixel(pixel, expected, 1e-5f, shaders.getNameOfShader(*program));
        }
    }
}

TEST_F(BuiltInDrawTest, TheUVMapTakesLuminanceAndTwoAlphas)
{
    // 13107 / 65535 is exactly 0.2, but 45875 / 65535 is about 0.7000076. That difference is close
    // to the tolerance, so the expectation below divides instead of saying 0.7. The byte 102 is
    // exactly 0.4 of 255.
    const uint16_t la[2] = { 13107, 45875 }; // 0.2 and 0.7 of 65535
    const uint8_t a = 102;                   // 0.4
    auto luminanceAlpha = makeTexture(la, 1, 1, zk::Texture::LA16);
    auto alpha = makeTexture(&a, 1, 1, zk::Texture::A8);
    for (ShaderProgram* program : { &shaders.tlx3UVA, &shaders.tlx4UVA })
    {
        bind(0, *luminanceAlpha, SamplerState::getZKDefault());
        bind(1, *alpha, SamplerState::getZKDefault());
        const Pixel pixel = draw(*program, 1, 1, [&](ShaderProgram& p) {
            p.setSampler("LA_TextureUnit", 0);
            p.setSampler("A_TextureUnit", 1);
            setScroll(p, "TexScroll1", *luminanceAlpha);
            setScroll(p, "TexScroll2", *alpha);
        })[0];
        // Luminance lands in red, the alpha of the two-channel texture in green, and the alpha of
        // the second texture in alpha; blue stays 0.
        zktest::expectPixel(pixel, { 0.2f, 45875.0f / 65535, 0, 0.4f }, 1e-5f, "UV map");
    }
}

TEST_F(BuiltInDrawTest, SimpleProgramsDrawWhatTheySay)
{
    const float texel[4] = { 0.1f, 0.2f, 0.3f, 0.4f };
    auto texture = makeTexture(texel, 1, 1, zk::Texture::RGBA32F);
    GLuint rectangle = 0;
    glGenTextures(1, &rectangle);
    glBindTexture(GL_TEXTURE_RECTANGLE, rectangle);
    glTexImage2D(GL_TEXTURE_RECTANGLE, 0, GL_RGBA32F, 1, 1, 0, GL_RGBA, GL_FLOAT, texel);
    glBindTexture(GL_TEXTURE_RECTANGLE, 0);

    const struct
    {
        const char* name;
        // A pointer to member lets the table name a program without an object; it is applied to
        // the fixture's own set when the case is drawn.
        ShaderProgram Shaders::*program;
        std::function<void(ShaderProgram&)> setUp;
        Pixel expected;
    } cases[] = {
        { "uniform colour", &Shaders::uniformColored, [](ShaderProgram& p) { p.setVec4("Color", 0.1f, 0.2f, 0.3f, 0.4f); },
          { 0.1f, 0.2f, 0.3f, 0.4f } },
        { "vertex colour", &Shaders::vertexColored, [](ShaderProgram&) { glVertexAttrib4f(VAL_COLOR, 0.5f, 0.6f, 0.7f, 0.8f); },
          { 0.5f, 0.6f, 0.7f, 0.8f } },
        { "lit, facing", &Shaders::texturedLit,
          [](ShaderProgram& p) {
              // The quad has no normals, so the current attribute value serves all four vertices.
              // The length of 2 shows that the normal is normalised. The expectations fit a colour
              // factor of 0.2 + z and an alpha of 0.1 + 0.9 z, where z is that of the unit normal
              // and at least 0: facing gives 1.2 and 1. The alpha of "Color" has no part in it.
              glVertexAttrib3f(VAL_NORMAL, 0, 0, 2);
              p.setVec4("Color", 0.5f, 0.25f, 0.1f, 0.3f);
          },
          { 0.6f, 0.3f, 0.12f, 1.0f } },
        { "lit, at an angle", &Shaders::texturedLit,
          [](ShaderProgram& p) {
              // Here z is 0.8, so the colour factor is 1.0 and the colour comes out unchanged,
              // while alpha is 0.1 + 0.9 * 0.8 = 0.82.
              glVertexAttrib3f(VAL_NORMAL, 0, 0.6f, 0.8f);
              p.setVec4("Color", 0.5f, 0.25f, 0.1f, 0.3f);
          },
          { 0.5f, 0.25f, 0.1f, 0.82f } },
        { "lit, facing away", &Shaders::texturedLit,
          [](ShaderProgram& p) {
              // A normal that points away counts as z = 0, which leaves a fifth of the colour and
              // an alpha of 0.1.
              glVertexAttrib3f(VAL_NORMAL, 0, 0, -1);
              p.setVec4("Color", 0.5f, 0.25f, 0.1f, 0.3f);
          },
          { 0.1f, 0.05f, 0.02f, 0.1f } },
        { "textured", &Shaders::textured,
          [&](ShaderProgram& p) {
              bind(0, *texture, SamplerState::getZKDefault());
              p.setSampler("Texture", 0);
              // The texel is multiplied by "Albedo" and then "Emission" is added: red is 0.1 * 0.5
              // + 0.1 = 0.15, and green, without emission, is 0.2 * 0.5 = 0.1.
              p.setVec4("Albedo", 0.5f, 0.5f, 0.5f, 1);
              p.setVec4("Emission", 0.1f, 0, 0, 0);
              setScroll(p, "TexScroll1", *texture);
              p.setVec2("MaxUV1", texture->getMaxUV().x, texture->getMaxUV().y);
          },
          { 0.15f, 0.1f, 0.15f, 0.4f } },
        { "textured rectangle", &Shaders::texturedRectangular,
          [&](ShaderProgram& p) {
              // The rectangle texture is bound with a plain GL call, which acts on the active
              // unit, so unit 6 has to be made active first.
              cache->ensureSamplerActive(6);
              glBindTexture(GL_TEXTURE_RECTANGLE, rectangle);
              p.setSampler("Texture", 6);
              p.setVec4("Albedo", 1, 1, 1, 0.5f);
              p.setVec4("Emission", 0, 0, 0, 0.1f);
              p.setVec4("TexScroll1", 1, 1, 0, 0); // texel coordinates
          },
          { 0.1f, 0.2f, 0.3f, 0.3f } },
        { "swizzle order 2", &Shaders::swizzleRGB,
          [&](ShaderProgram& p) {
              bind(0, *texture);
              p.setSampler("Texture1", 0);
              // Order 2 gives alpha, red, green, blue, and order 1 below gives blue, green, red,
              // alpha. The four texel values differ, so a wrong permutation cannot pass.
              p.setInt("order", 2);
              setScroll(p, "TexScroll1", *texture);
          },
          { 0.4f, 0.1f, 0.2f, 0.3f } },
        { "swizzle order 1", &Shaders::swizzleRGB,
          [&](ShaderProgram& p) {
              bind(0, *texture);
              p.setSampler("Texture1", 0);
              p.setInt("order", 1);
              setScroll(p, "TexScroll1", *texture);
          },
          { 0.3f, 0.2f, 0.1f, 0.4f } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        zktest::expectPixel(draw(shaders.*c.program, 1, 1, c.setUp)[0], c.expected, 1e-5f, c.name);
    }
    glDisableVertexAttribArray(VAL_COLOR);
    glDeleteTextures(1, &rectangle);
}

TEST_F(BuiltInDrawTest, HapColoursComeOutOfScaledYCoCg)
{
    // Co 150, Cg 100, scale 8 (a factor of 2), Y 200; alpha plane 64.
    const uint8_t texel[4] = { 150, 100, 8, 200 };
    const uint8_t alphaTexel = 64;
    auto ycocg = makeTexture(texel, 1, 1, zk::Texture::RGBA8);
    auto alpha = makeTexture(&alphaTexel, 1, 1, zk::Texture::R8);
    // This is 128 / 255, the byte that stands for no chroma.
    const double half = 0.50196078431373;
    const double scale = (8 / 255.0) * (255.0 / 8) + 1;
    // In steps of 1/255, Co is (150 - 128) / 2 = 11 and Cg is (100 - 128) / 2 = -14. With Y at 200
    // this makes red 225, green 186 and blue 203.
    const double Co = (150 / 255.0 - half) / scale, Cg = (100 / 255.0 - half) / scale, Y = 200 / 255.0;
    const Pixel rgb = { float(Y + Co - Cg), float(Y + Cg), float(Y - Co - Cg), 1 };

    bind(0, *ycocg);
    Pixel pixel = draw(shaders.hapY, 1, 1, [&](ShaderProgram& p) {
        p.setSampler("cocgsy_src", 0);
        setScroll(p, "TexScroll1", *ycocg);
        setScroll(p, "TexScroll2", *ycocg);
    })[0];
    zktest::expectPixel(pixel, rgb, 1e-5f, "HAP Y");

    bind(0, *ycocg);
    bind(1, *alpha);
    // The colour must match the first draw, as the same texel is bound again; only alpha changes,
    // from 1 to the 64 / 255 of the separate plane.
    pixel = draw(shaders.hapM, 1, 1, [&](ShaderProgram& p) {
        p.setSampler("cocgsy_src", 0);
        p.setSampler("alpha_src", 1);
        setScroll(p, "TexScroll1", *alpha);
        setScroll(p, "TexScroll2", *alpha);
    })[0];
    zktest::expectPixel(pixel, { rgb[0], rgb[1], rgb[2], 64 / 255.0f }, 1e-5f, "HAP M");
}

// The format-conversion program over a 2 x 1 target (one packed texel: two pixels).
class FormatConversionTest : public BuiltInDrawTest
{
protected:
    // The defaults pass the input through unchanged, which the "plain" case checks, so a test sets
    // only what it is about.
    struct Settings
    {
        // As the cases below use it, 1 reads YUYV, 2 reads UYVY, and 3 leaves texels that are
        // already decoded as they are.
        int yuvToRGBA = 0;
        int colorSpace = 709;
        int fullRange = 1;
        int sequential = 0;
        int premultiply = 0;
        int swizzle = 0;
        // Takes effect after premultiplying: a texel with alpha 0.4 still has its colours scaled
        // by 0.4 and only then gets alpha 1.
        int forceOpaque = 0;
    };

    // Width and height are those of the output, and they also go into the uniforms. The input
    // usually has another size: a packed texture is about half as wide as the output, and stacked
    // planes are twice as high when held one byte per texel.
    std::vector<Pixel> convert(const zk::Texture& input, int width, int height, const Settings& s,
                               const SamplerState& sampler = SamplerState::getZKNoFilter())
    {
        bind(0, input, sampler);
        return draw(shaders.formatConversion, width, height, [&](ShaderProgram& p) {
            p.setSampler("inputTexture", 0);
            p.setSampler("inputTextureRect", 1); // a unit of its own: sampler types may not share one
            p.setInt("useRectTexture", 0);
            p.setInt("YUVToRGBA", s.yuvToRGBA);
            p.setInt("YUVColorSpace", s.colorSpace);
            p.setInt("YUVColorRangeFullRGB", s.fullRange);
            p.setInt("sequentialYUVToRGBA", s.sequential);
            p.setInt("premultiply", s.premultiply);
            p.setInt("swizzleMode", s.swizzle);
            p.setInt("forceOpaque", s.forceOpaque);
            p.setFloat("width", float(width));
            p.setFloat("height", float(height));
            p.setVec2("maxCoords", input.getMaxUV().x, input.getMaxUV().y);
            setScroll(p, "TexScroll1", input);
        });
    }
};

TEST_F(FormatConversionTest, PackedAndPlainInputs)
{
    const float t[4] = { 0.5f, 0.6f, 0.7f, 0.4f };
    auto texel = makeTexture(t, 1, 1, zk::Texture::RGBA32F);
    // The values are taken back from the floats that are uploaded, so the expected colours start
    // from the same rounded inputs as the shader.
    const double r = t[0], g = t[1], b = t[2], a = t[3];
    // Stretches studio luma to full range: 16 / 255 becomes 0 and 235 / 255 becomes 1.
    auto video = [](double y) { return (255.0 / 219.0) * (y - 16.0 / 255.0); };
    // YUYV: r = Y0, g = Cb, b = Y1, a = Cr; blue lands in the first channel.
    auto yuyv = [&](double y) {
        const double Y = video(y), cb = g - 0.5, cr = a - 0.5;
        return Pixel{ float(Y + 1.770 * cb), float(Y - 0.344 * cb - 0.714 * cr), float(Y + 1.403 * cr), 1 };
    };
    // UYVY uploaded as BGRA: r = V, g = Y0, b = U, a = Y1.
    // Chroma about 128 in 224 steps; full RGB stretches the colour differences as it does luma.
    auto uyvy = [&](double y, double kr, double kg, double kb, bool full) {
        const double L = full ? video(y) : y;
        const double steps = full ? 255.0 : 219.0;
        // In full range a chroma byte of 240 is 112 steps above 128, and du becomes exactly 1 -
        // kb, which is blue minus luma for pure blue. In studio range the same byte gives 219 /
        // 255 of that, to match luma that is not stretched.
        const double du = (steps / 112.0) * (1 - kb) * (b - 128.0 / 255.0),
                     dv = (steps / 112.0) * (1 - kr) * (r - 128.0 / 255.0);
        // Green follows from luma being kr R + kg G + kb B: what red and blue add must be taken
        // back through green, divided by its own weight.
        return Pixel{ float(L + dv), float(L - du * kb / kg - dv * kr / kg), float(L + du), 1 };
    };
    const struct
    {
        const char* name;
        Settings settings;
        // The left and right output pixels. They differ only for packed input, where the left one
        // takes the first luma of the texel and the right one the second; both share the chroma.
        Pixel even, odd;
    } cases[] = {
        { "plain", {}, { 0.5f, 0.6f, 0.7f, 0.4f }, { 0.5f, 0.6f, 0.7f, 0.4f } },
        { "ARGB to RGBA", [] { Settings s; s.swizzle = 1; return s; }(), { 0.6f, 0.7f, 0.4f, 0.5f }, { 0.6f, 0.7f, 0.4f, 0.5f } },
        { "BGRA to RGBA", [] { Settings s; s.swizzle = 2; return s; }(), { 0.7f, 0.6f, 0.5f, 0.4f }, { 0.7f, 0.6f, 0.5f, 0.4f } },
        { "premultiplied", [] { Settings s; s.premultiply = 1; return s; }(), { 0.2f, 0.24f, 0.28f, 0.4f }, { 0.2f, 0.24f, 0.28f, 0.4f } },
        { "swizzled, premultiplied, opaque", [] { Settings s; s.swizzle = 2; s.premultiply = 1; s.forceOpaque = 1; return s; }(),
          { 0.28f, 0.24f, 0.2f, 1 }, { 0.28f, 0.24f, 0.2f, 1 } },
        { "already decoded", [] { Settings s; s.yuvToRGBA = 3; s.swizzle = 0; return s; }(), { 0.5f, 0.6f, 0.7f, 0.4f }, { 0.5f, 0.6f, 0.7f, 0.4f } },
        { "YUYV", [] { Settings s; s.yuvToRGBA = 1; return s; }(), yuyv(r), yuyv(b) },
        { "UYVY 601", [] { Settings s; s.yuvToRGBA = 2; s.colorSpace = 601; return s; }(),
          uyvy(g, 0.299, 0.587, 0.114, true), uyvy(a, 0.299, 0.587, 0.114, true) },
        { "UYVY 709", [] { Settings s; s.yuvToRGBA = 2; return s; }(),
          uyvy(g, 0.2126, 0.7152, 0.0722, true), uyvy(a, 0.2126, 0.7152, 0.0722, true) },
        { "UYVY 2020 studio range", [] { Settings s; s.yuvToRGBA = 2; s.colorSpace = 2020; s.fullRange = 0; return s; }(),
          uyvy(g, 0.2627, 0.678, 0.0593, false), uyvy(a, 0.2627, 0.678, 0.0593, false) },
        { "UYVY unknown colour space", [] { Settings s; s.yuvToRGBA = 2; s.colorSpace = 123; return s; }(), { 0, 0, 0, 0 }, { 0, 0, 0, 0 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::vector<Pixel> pixels = convert(*texel, 2, 1, c.settings);
        zktest::expectPixel(pixels[0], c.even, 1e-5f, std::string(c.name) + ", even column");
        zktest::expectPixel(pixels[1], c.odd, 1e-5f, std::string(c.name) + ", odd column");
    }

    // Luma below black gives opaque black.
    const float dark[4] = { 0.05f, 0.9f, 0.05f, 0.1f };
    // Both lumas are 0.05, below 16 / 255 (about 0.063), while the chroma is far from neutral. The
    // formula alone would still give about 0.69 in the first channel, so black can only come from
    // looking at luma itself. The comparison allows no tolerance.
    auto darkTexel = makeTexture(dark, 1, 1, zk::Texture::RGBA32F);
    Settings s;
    s.yuvToRGBA = 1;
    for (const Pixel& pixel : convert(*darkTexel, 2, 1, s))
        zktest::expectPixel(pixel, { 0, 0, 0, 1 }, 0, "YUYV below black");
}

TEST_F(FormatConversionTest, SequentialPlanesInOneTexture)
{
    // Output 4 x 2 from a texture a quarter as wide and twice as high: alpha holds Y of rows 0 and
    // 1, then V, then U.
    const float planes[16] = { 0, 0, 0, 0.3f, 0, 0, 0, 0.6f, 0, 0, 0, 0.7f, 0, 0, 0, 0.4f };
    auto input = makeTexture(planes, 1, 4, zk::Texture::RGBA32F);
    Settings s;
    s.sequential = 1;
    const std::vector<Pixel> pixels = convert(*input, 4, 2, s);
    // V is 0.2 and U is -0.1, so row 0 with luma 0.3 gives red 0.3 + 1.403 * 0.2 = 0.5806 and blue
    // 0.3 - 0.177 = 0.123. The signs differ, so swapped chroma planes would show at once.
    const double V = 0.7 - 0.5, U = 0.4 - 0.5;
    for (int y = 0; y < 2; ++y)
    {
        const double Y = y == 0 ? 0.3 : 0.6;
        const Pixel expected = { float(Y + 1.403 * V), float(Y - 0.344 * U - 0.714 * V), float(Y + 1.770 * U), 1 };
        for (int x = 0; x < 4; ++x)
            zktest::expectPixel(pixels[size_t(y) * 4 + x], expected, 1e-5f, "row " + std::to_string(y));
    }
}

// Every pixel, the outermost rows and columns included, reads only its own texel of its own plane:
// neighbouring texels differ strongly, so a blend with the next plane, the other chroma line or
// the texture's border shows.
TEST_F(FormatConversionTest, EdgePixelsReadOnlyTheirOwnTexels)
{
    // Steps of 97 modulo 256 start 31, 128, 225, 66. Neighbours lie 97 or 159 apart, and as 97 is
    // odd, no value repeats within 256 bytes.
    auto byteAt = [](int i) { return uint8_t((i * 97 + 31) % 256); };
    auto unit = [](uint8_t b) { return double(b) / 255.0; };
    const struct
    {
        const char* name;
        int width, height; // output
        bool planar;
    } cases[] = {
        { "stacked planes 6 x 4", 6, 4, true },
        { "stacked planes 2 x 2", 2, 2, true },
        { "stacked planes 5 x 4, odd width", 5, 4, true },
        { "stacked planes 6 x 3, odd height", 6, 3, true },
        { "stacked planes 7 x 5, both odd", 7, 5, true },
        { "stacked planes 1 x 1", 1, 1, true },
        { "stacked planes 1 x 6", 1, 6, true },
        { "stacked planes 9 x 1", 9, 1, true },
        { "YUYV, even width", 6, 3, false },
        { "YUYV, odd width", 5, 3, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Settings s;
        std::vector<Pixel> pixels;
        std::vector<Pixel> expected;
        if (c.planar)
        {
            // One byte per texel as the video reader uploads it, in rows of the width rounded up
            // to even: Y (w x h, a row each), then V and U ((w + 1) / 2 x h each, line after
            // line), so two chroma lines share a texel row.
            const int w = c.width, h = c.height, cw = (w + 1) / 2, row = cw * 2;
            // Luma fills row * h bytes and the two chroma planes together fill as many. For 5 x 4,
            // cw is 3 and row is 6: luma takes bytes 0 to 23, V 24 to 35 and U 36 to 47.
            std::vector<uint8_t> bytes(size_t(row * h * 2));
            for (size_t i = 0; i < bytes.size(); ++i)
                bytes[i] = byteAt(int(i));
            auto input = makeTexture(bytes.data(), uint64_t(row), uint64_t(h * 2), zk::Texture::A8);
            s.sequential = 1;
            // Filtered, as the pass binds its input.
            pixels = convert(*input, w, h, s, SamplerState::getZKDefault());
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                {
                    // Stepping by row skips the padding byte that ends a luma line of odd width.
                    // That byte carries the pattern too, so a shader that counted lines by the
                    // plain width would be found out.
                    const double Y = unit(bytes[size_t(y * row + x)]);
                    // Each chroma byte serves two columns as it is, without blending, unlike in
                    // the planar YUV test further down.
                    const double V = unit(bytes[size_t(row * h + y * cw + x / 2)]) - 0.5;
                    const double U = unit(bytes[size_t(row * h + cw * h + y * cw + x / 2)]) - 0.5;
                    // Results may leave 0..1. The RGBA32F target stores them unclamped, so they
                    // are compared as they are.
                    expected.push_back({ float(Y + 1.403 * V), float(Y - 0.344 * U - 0.714 * V), float(Y + 1.770 * U), 1 });
                }
        }
        else
        {
            // Packed texels of two pixels; an odd width leaves the last texel half used.
            const int texels = (c.width + 1) / 2;
            std::vector<uint8_t> bytes(size_t(texels * c.height * 4));
            // Bytes run from 60 to 209, which keeps luma over 16. The rule that turns dark luma
            // into black thus does not come into play, and the expected formula below does without
            // it.
            for (size_t i = 0; i < bytes.size(); ++i)
                bytes[i] = uint8_t(60 + byteAt(int(i)) % 150); // luma above black
            auto input = makeTexture(bytes.data(), uint64_t(texels), uint64_t(c.height), zk::Texture::RGBA8);
            s.yuvToRGBA = 1;
            pixels = convert(*input, c.width, c.height, s, SamplerState::getZKDefault());
            for (int y = 0; y < c.height; ++y)
                for (int x = 0; x < c.width; ++x)
                {
                    // x / 2 finds the packed texel, and the parity of x picks byte 0 or 2 as luma.
                    // At width 5, column 4 reads byte 0 of the third texel, whose byte 2 is left
                    // unused.
                    const uint8_t* t = &bytes[size_t((y * texels + x / 2) * 4)];
                    const double Y = (255.0 / 219.0) * (unit(t[x % 2 == 0 ? 0 : 2]) - 16.0 / 255.0);
                    const double cb = unit(t[1]) - 0.5, cr = unit(t[3]) - 0.5;
                    expected.push_back({ float(Y + 1.770 * cb), float(Y - 0.344 * cb - 0.714 * cr), float(Y + 1.403 * cr), 1 });
                }
        }
        // Fatal, because the loop indexes both lists with one counter.
        ASSERT_EQ(pixels.size(), expected.size());
        for (size_t i = 0; i < pixels.size(); ++i)
            zktest::expectPixel(pixels[i], expected[i], 1e-5f,
                                "pixel " + std::to_string(i % size_t(c.width)) + ", " + std::to_string(i / size_t(c.width)));
    }
}

TEST_F(BuiltInDrawTest, PlanarYUVUpsamplesChromaAsJPEGDecodersDo)
{
    // 8 x 2 pixels, chroma planes 4 x 2 with strong changes so that a wrong neighbour shows.
    const int width = 8, height = 2;
    const uint8_t yPlane[16] = { 16, 40, 80, 120, 160, 200, 235, 250, 0, 30, 60, 90, 120, 150, 180, 255 };
    const uint8_t uPlane[8] = { 0, 255, 10, 200, 128, 60, 250, 3 };
    const uint8_t vPlane[8] = { 255, 0, 128, 30, 90, 240, 5, 128 };
    auto yTexture = makeTexture(yPlane, width, height, zk::Texture::R8);
    auto uTexture = makeTexture(uPlane, width / 2, height, zk::Texture::R8);
    auto vTexture = makeTexture(vPlane, width / 2, height, zk::Texture::R8);
    bind(0, *yTexture);
    bind(1, *uTexture);
    bind(2, *vTexture);
    const std::vector<Pixel> pixels = draw(shaders.planarYUVToRGB, width, height, [&](ShaderProgram& p) {
        p.setSampler("Texture1", 0);
        p.setSampler("Texture2", 1);
        p.setSampler("Texture3", 2);
        p.setInt("Width", width);
        setScroll(p, "TexScroll1", *yTexture);
    });

    // libjpeg's h2v1 fancy upsampling on bytes, then full-range BT.601.
    auto upsample = [&](const uint8_t* plane, int x, int y) {
        // Every output pixel mixes three parts of its own chroma sample with one part of the
        // nearer neighbour: the left one for even columns, the right one for odd. At either end
        // the neighbour is the sample itself, which returns it unchanged. In the first row of U,
        // column 1 gives (3 * 0 + 255 + 2) >> 2 = 64 and column 2 gives (3 * 255 + 0 + 1) >> 2 =
        // 191.
        const int last = width / 2 - 1, cx = std::min(x / 2, last);
        const int neighbour = x % 2 == 0 ? std::max(cx - 1, 0) : std::min(cx + 1, last);
        return (3 * plane[y * (width / 2) + cx] + plane[y * (width / 2) + neighbour] + (x % 2 == 0 ? 1 : 2)) >> 2;
    };
    for (int y = 0; y < height; ++y)
    {
        for (int x = 0; x < width; ++x)
        {
            const double Y = yPlane[y * width + x] / 255.0;
            const double U = upsample(uPlane, x, y) / 255.0 - 128 / 255.0;
            const double V = upsample(vPlane, x, y) / 255.0 - 128 / 255.0;
            // Channels are rounded to whole byte steps but not clamped: blue of the first pixel is
            // 16 - 1.772 * 128, about -211 steps, and is expected as such.
            const Pixel expected = { float(std::round((Y + 1.402 * V) * 255) / 255),
                                     float(std::round((Y - 0.34414 * U - 0.71414 * V) * 255) / 255),
                                     float(std::round((Y + 1.772 * U) * 255) / 255), 1 };
            // A rounding at exactly half a step may fall either way.
            zktest::expectPixel(pixels[size_t(y) * width + x], expected, 1.01f / 255,
                                "pixel " + std::to_string(x) + ", " + std::to_string(y));
        }
    }
}

TEST_F(BuiltInDrawTest, TextProgramsReadTheirLayers)
{
    // Layer 0 lies inside the glyph (distance 1), layer 1 outside (0).
    const uint8_t layers[2] = { 255, 0 };
    zktemp::Texture2DArray atlas;
    ASSERT_TRUE(atlas.init(1, 1, 2, zk::Texture::R8, layers, zktemp::Texture::NEAREST, zktemp::Texture::CLAMP_TO_EDGE));
    // The third texture coordinate is the layer of the array. UnitQuad has only two, so this test
    // builds its own buffer and draws without the fixture's draw().
    VertexFormat layered;
    layered.addAttribute(VAL_POSITION, 2, VAT_FLOAT);
    layered.addAttribute(VAL_UV1, 3, VAT_FLOAT);
    const struct
    {
        const char* name;
        ShaderProgram Shaders::*program;
        float layer;
        // A program keeps its uniform values between draws, so the case that relies on the default
        // white must come before any other case of the same program that sets "Albedo".
        bool setAlbedo;
        // The distance field program multiplies the colour by its alpha, 0.8 * 0.5 = 0.4, and
        // gives zeros outside the glyph. The bitmap program keeps the colour and scales only
        // alpha, so outside the glyph the colour stays with alpha 0.
        Pixel expected;
    } cases[] = {
        { "distance field, white by default", &Shaders::textSDF, 0, false, { 1, 1, 1, 1 } },
        { "distance field inside, premultiplied", &Shaders::textSDF, 0, true, { 0.4f, 0.2f, 0.1f, 0.5f } },
        { "distance field reads the layer given", &Shaders::textSDF, 1, true, { 0, 0, 0, 0 } },
        { "bitmap inside, straight", &Shaders::textBitmap, 0, true, { 0.8f, 0.4f, 0.2f, 0.5f } },
        { "bitmap reads the layer given", &Shaders::textBitmap, 1, true, { 0.8f, 0.4f, 0.2f, 0.0f } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Position, texture coordinate and layer for each corner. The texture coordinate is the
        // texel's centre at all four corners, so only the layer decides what is read.
        const float quadWithLayer[20] = { 0, 0, 0.5f, 0.5f, c.layer, 1, 0, 0.5f, 0.5f, c.layer, 1, 1, 0.5f, 0.5f, c.layer,
                                          0, 1, 0.5f, 0.5f, c.layer };
        VertexBuffer buffer(layered);
        ASSERT_TRUE(buffer.init(layered, 4, HBU_STATIC_DRAW));
        ASSERT_TRUE(buffer.update(sizeof(quadWithLayer), quadWithLayer));
        FloatTarget target(1, 1);
        ShaderProgram& program = shaders.*c.program;
        ASSERT_TRUE(cache->bindShader(program));
        ASSERT_TRUE(cache->bindTexture(0, atlas, SamplerState::getZKNoFilter()));
        program.setMatrix4x4("WorldViewProj", UnitQuad::toViewport);
        program.setSampler("Texture", 0);
        if (c.setAlbedo)
            program.setVec4("Albedo", 0.8f, 0.4f, 0.2f, 0.5f);
        ASSERT_TRUE(cache->bindVBO(buffer, 0));
        glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
        cache->unbindAll();
        zktest::expectPixel(target.at(0, 0), c.expected, 1e-5f, c.name);
    }
}

// Library functions through a small program each: A is opaque black, B opaque white, Wide a
// texture 100 texels wide.
TEST_F(BuiltInDrawTest, LibraryFunctions)
{
    const float black[4] = { 0, 0, 0, 1 }, white[4] = { 1, 1, 1, 1 };
    auto a = makeTexture(black, 1, 1, zk::Texture::RGBA32F);
    auto b = makeTexture(white, 1, 1, zk::Texture::RGBA32F);
    GLuint wide = 0;
    glGenTextures(1, &wide);
    glBindTexture(GL_TEXTURE_2D, wide);
    // Nothing is uploaded, because the clamp cases depend on the size alone: the limit of 0.5 less
    // half a texel of 1 / 100 is 0.495.
    glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, 100, 1);
    glBindTexture(GL_TEXTURE_2D, 0);

    // The cases sit on either side of the threshold: 0.0031307 takes the straight part and
    // 0.0031308 the power curve. For the way back, 0.02 and 0.04 are below 0.04045 and 0.5 is
    // above.
    auto toSRGB = [](double v) { return float(v < 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1 / 2.4) - 0.055); };
    auto toLinear = [](double v) { return float(v < 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4)); };
    const struct
    {
        // GLSL pasted into main() as the output colour, so it has to be a vec4; functions that
        // return less are wrapped.
        const char* expression;
        // Worked by hand or with the lambdas above. For RGB 0.2, 0.4, 0.6 the lightness is (0.6 +
        // 0.2) / 2 = 0.4, the saturation 0.4 / 0.8 = 0.5 and the hue (4 - 0.5) / 6, as blue is
        // largest. The point (3, 4) is 5 from the centre, so 3 from a circle of radius 2.
        Pixel expected;
    } cases[] = {
        { "vec4(psAlpha(0.5, 0.5))", { 0.75f, 0.75f, 0.75f, 0.75f } },
        { "vec4(perceivedLuminance(vec3(1.0)))", { 1, 1, 1, 1 } },
        { "mixAlpha(A, vec2(0.0), B, vec2(0.0), 0.5, 0)", { 0.5f, 0.5f, 0.5f, 1 } },
        { "mixAlpha(A, vec2(0.0), B, vec2(0.0), 0.25, 1)", { 0.25f, 0.25f, 0.25f, 1 } },
        { "mixAlpha(A, vec2(0.0), B, vec2(0.0), 0.0, 0)", { 0, 0, 0, 1 } },
        { "mixCut(A, vec2(0.0), B, vec2(0.0), 0.5)", { 0, 0, 0, 1 } },
        { "mixCut(A, vec2(0.0), B, vec2(0.0), 0.5001)", { 1, 1, 1, 1 } },
        { "mixMultiply(A, vec2(0.0), B, vec2(0.0), 0.5, 0)", { 0, 0, 0, 1 } },
        { "mixMultiply(A, vec2(0.0), B, vec2(0.0), 1.0, 0)", { 1, 1, 1, 1 } },
        { "mixScreen(A, vec2(0.0), B, vec2(0.0), 0.5, 0)", { 1, 1, 1, 1 } },
        { "vec4(ApplyLinearFilteringUVClampFix(vec2(1.0, 0.5), Wide, vec2(0.5, 1.0)), 0.0, 1.0)", { 0.495f, 0.5f, 0, 1 } },
        { "vec4(ApplyLinearFilteringUVClampFix(vec2(0.25, -1.0), Wide, vec2(0.5, 1.0)), 0.0, 1.0)", { 0.25f, 0, 0, 1 } },
        { "LinearToSRGB(vec4(0.5, 0.001, 1.0, 0.3))", { toSRGB(0.5), toSRGB(0.001), 1, 0.3f } },
        { "vec4(LinearToSRGB(0.0031308), LinearToSRGB(vec3(0.0031307, 0.2, 0.0)))",
          { toSRGB(0.0031308), toSRGB(0.0031307), toSRGB(0.2), 0 } },
        { "SRGBToLinear(vec4(0.02, 0.5, 0.04, 0.3))", { toLinear(0.02), toLinear(0.5), toLinear(0.04), 0.3f } },
        { "vec4(RGBToHSL(vec3(0.2, 0.4, 0.6)), 1.0)", { 3.5f / 6, 0.5f, 0.4f, 1 } },
        { "vec4(HSLToRGB(RGBToHSL(vec3(0.2, 0.4, 0.6))), 1.0)", { 0.2f, 0.4f, 0.6f, 1 } },
        { "vec4(HSLToRGB_Fast(3.5 / 6.0, 0.5, 0.4), 1.0)", { 0.2f, 0.4f, 0.6f, 1 } },
        { "vec4(saturate(vec3(0.2, 0.4, 0.6), 0.66), 1.0)", { 0.6f, 0.6f, 0.6f, 1 } },
        { "vec4(saturate(vec3(0.2, 0.4, 0.6), 1.0), 1.0)", { 0.2f, 0.4f, 0.6f, 1 } },
        { "vec4(remap(0.5, 0.0, 1.0, 2.0, 4.0))", { 3, 3, 3, 3 } },
        { "rotationZ(1.5707963267949) * vec4(1.0, 0.0, 0.0, 1.0)", { 0, -1, 0, 1 } },
        { "rotationX(1.5707963267949) * vec4(0.0, 1.0, 0.0, 1.0)", { 0, 0, -1, 1 } },
        { "vec4(screen(vec3(0.5), vec3(0.5)), 1.0)", { 0.75f, 0.75f, 0.75f, 1 } },
        { "vec4(overlay(vec3(0.25, 0.75, 0.5), vec3(0.5)), 1.0)", { 0.25f, 0.75f, 0.5f, 1 } },
        { "vec4(circleDist(vec2(3.0, 4.0), 2.0), boxDist(vec2(2.0, 0.0), vec2(1.0), 0.0), fillMask(-0.25), "
          "fOpUnionChamfer(0.5, 0.5, 0.5))",
          { 3, 1, 0.25f, float(0.5 * std::sqrt(0.5)) } },
        { "vec4(attenuation(1.0, 0.0, 1.0), attenuation(1.0, 0.5, 3.0), 0.0, 0.0)", { 0.25f, 0, 0, 0 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.expression);
        ShaderProgram program(true);
        // Each case includes all seven libraries, whichever one it calls, so the test also shows
        // that they compile together in one shader.
        const std::string fragment = std::string("#version 410\n#include color\n#include blending\n#include mixers\n"
                                                 "#include light\n#include utils\n#include math\n#include sdf\n"
                                                 "uniform sampler2D A;\nuniform sampler2D B;\nuniform sampler2D Wide;\n"
                                                 "out vec4 fragColor0;\nvoid main() { fragColor0 = ") +
                                     c.expression + "; }\n";
        ASSERT_TRUE(program.loadString(vsTransform, fragment)) << program.getLog();
        bind(0, *a);
        bind(1, *b);
        ASSERT_TRUE(cache->bind2DTexture(2, wide, SamplerState::getZKNoFilter()));
        const Pixel pixel = draw(program, 1, 1, [](ShaderProgram& p) {
            // The results are not checked, because most expressions leave some of the three
            // samplers unused, and the linker may then drop them.
            p.setSampler("A", 0);
            p.setSampler("B", 1);
            p.setSampler("Wide", 2);
        })[0];
        zktest::expectPixel(pixel, c.expected, 2e-5f, c.expression);
    }
    glDeleteTextures(1, &wide);
}

} // namespace
