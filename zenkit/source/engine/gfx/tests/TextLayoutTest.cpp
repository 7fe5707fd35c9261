/*
 * Text layout is checked here first as numbers, then as pixels. The layout tests share one font,
 * lay a string out through layOut, and compare frames, lines, runs and glyph quads with positions
 * worked out from the font's own metrics. The mesh tests build atlas, font and a small shader
 * program afresh for each test, turn a layout into vertices and read back which pixels lit up. In
 * both fixtures the font receives a raw pointer to the atlas manager, so the manager is made first
 * and released last.
 */
#include "gfx/fonts/ZKFont2.h"
#include "gfx/fonts/ZKGlyphAtlas.h"
#include "gfx/fonts/ZKTextLayout.h"
#include "gfx/fonts/ZKTextMesh.h"
#include "gfx/renderer/ZKRenderer.h"
#include "gfx/tests/FontTestSupport.h"
#include "gfx/tests/GLTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using zk::Font2;
using zk::TextLayout;

class TextLayoutTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        atlases = std::make_unique<zk::AtlasManager>(256);
        font = std::make_unique<Font2>(zktest::dejaVuSans, 16, Font2::BITMAP, atlases.get());
    }
    static void TearDownTestSuite()
    {
        font.reset();
        atlases.reset();
    }

    // Measuring a run outside any layout ties the expected positions to the font's metrics rather
    // than to fixed pixel numbers.
    static float wordWidth(const std::string& word) { return zk::GlyphRun(*font, word, 0, 1).getRect().getWidth(); }
    static float space() { return font->getGlyphFor(' ').advanceX; }

    // The default width of 10000 is far beyond the short strings used here, so lines break only at
    // line ends unless a test passes a smaller width. Mind the order: setText takes scale and
    // spacing before wrapping and alignment, this helper after them.
    static TextLayout layOut(const std::string& text, float maxWidth = 10000,
                             zk::WrappingOptions wrapping = zk::WRAP_ON_WORDS,
                             TextLayout::Alignment alignment = TextLayout::LEFT, float scale = 1, float spacing = 0)
    {
        TextLayout layout(*font);
        layout.setText(text, maxWidth, scale, 0, spacing, wrapping, alignment);
        return layout;
    }

    // Both are null until SetUpTestSuite has run, so the helpers above work only inside a running
    // test of this fixture.
    static inline std::unique_ptr<zk::AtlasManager> atlases;
    static inline std::unique_ptr<Font2> font;
};

// Indices count glyphs kept in runs, and ranges are half-open. In "ab cd\nefg" neither the space
// between the words nor the line end gets a number: "ab" is 0 to 2, "cd" 2 to 4, "efg" 4 to 7,
// which gives the frames 0 to 4 and 4 to 7.
TEST_F(TextLayoutTest, ParagraphsAndTheirIndices)
{
    const float lineHeight = font->getLineHeight();
    const struct
    {
        const char* text;
        std::vector<std::pair<uint64_t, uint64_t>> frames; // start and end of each
    } cases[] = {
        { "ab cd\nefg", { { 0, 4 }, { 4, 7 } } },
        { "a\n\nb", { { 0, 1 }, { 1, 2 }, { 2, 3 } } },          // an empty paragraph counts one
        { "a\n", { { 0, 1 } } },                                  // a final line end starts nothing
        { "  \t ", { { 0, 1 } } },                                // only white space: one space run
        { "h\xC3\xA9llo w\xC3\xB6rld", { { 0, 10 } } },           // code points, not bytes
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        TextLayout layout = layOut(c.text);
        // Fatal on purpose: the loop below indexes the layout's frames by the expected count.
        ASSERT_EQ(layout.getFrames().size(), c.frames.size());
        for (size_t i = 0; i < c.frames.size(); ++i)
        {
            EXPECT_EQ(layout.getFrames()[i].getStart(), c.frames[i].first) << i;
            EXPECT_EQ(layout.getFrames()[i].getEnd(), c.frames[i].second) << i;
            // Each paragraph one line high, stacked.
            EXPECT_FLOAT_EQ(layout.getFrames()[i].getBounds().y0, lineHeight * float(i)) << i;
            EXPECT_FLOAT_EQ(layout.getFrames()[i].getBounds().getHeight(), lineHeight) << i;
        }
        EXPECT_FLOAT_EQ(layout.getBounds().getHeight(), lineHeight * float(c.frames.size()));
    }
    // Runs number their code points through the layout.
    TextLayout layout = layOut("ab cd\nefg");
    ASSERT_EQ(layout.getRuns().size(), 3u);
    EXPECT_EQ(layout.getRuns()[1]->getStart(), 2u);
    EXPECT_EQ(layout.getRuns()[1]->getEnd(), 4u);
    EXPECT_EQ(layout.getGlyphs().size(), 7u);
    // An empty text changes nothing.
    layout.setText("", 100, 1, 0, 0, zk::WRAP_ON_WORDS, TextLayout::LEFT);
    // The two frames are those of "ab cd\nefg": an empty string neither clears the earlier content
    // nor adds a frame.
    EXPECT_EQ(layout.getFrames().size(), 2u);
}

TEST_F(TextLayoutTest, WrappingOnWords)
{
    const float w = wordWidth("nnnn"), s = space(), lineHeight = font->getLineHeight();
    // With a zero width for the word or the space, many expected positions would coincide and the
    // cases could no longer tell right from wrong.
    ASSERT_GT(w, 0);
    ASSERT_GT(s, 0);
    // Take w = 40 and s = 5. At a width of 85 the second word spans 45 to 85 and just fits, while
    // the third would start at 90 and wraps. At 84 the second word ends one unit too far and wraps
    // as well. With three spaces and a width of 45 the second word would start at 55, so it moves
    // to the next line at x = 0 and the spaces vanish.
    const struct
    {
        const char* name;
        const char* text;
        float maxWidth;
        zk::WrappingOptions wrapping;
        std::vector<std::pair<float, float>> runs; // top-left of each word
    } cases[] = {
        { "two words and their space fit", "nnnn nnnn nnnn", 2 * w + s, zk::WRAP_ON_WORDS,
          { { 0, 0 }, { w + s, 0 }, { 0, lineHeight } } },
        { "one pixel less", "nnnn nnnn nnnn", 2 * w + s - 1, zk::WRAP_ON_WORDS,
          { { 0, 0 }, { 0, lineHeight }, { 0, 2 * lineHeight } } },
        { "characters wrap on words", "nnnn nnnn nnnn", 2 * w + s, zk::WRAP_ON_CHARACTERS,
          { { 0, 0 }, { w + s, 0 }, { 0, lineHeight } } },
        { "no wrapping keeps one line", "nnnn nnnn nnnn", 10, zk::NO_WRAPPING,
          { { 0, 0 }, { w + s, 0 }, { 2 * w + 2 * s, 0 } } },
        { "white space inside a line stays", "nnnn  nnnn", 1000, zk::WRAP_ON_WORDS, { { 0, 0 }, { w + 2 * s, 0 } } },
        { "a tab is four spaces", "nnnn\tnnnn", 1000, zk::WRAP_ON_WORDS, { { 0, 0 }, { w + 4 * s, 0 } } },
        { "white space at a new line's start is dropped", "nnnn   nnnn", w + s, zk::WRAP_ON_WORDS,
          { { 0, 0 }, { 0, lineHeight } } },
        { "a word wider than the line stands alone", "nnnnnnnnnnnn nnnn", w, zk::WRAP_ON_WORDS,
          { { 0, 0 }, { 0, lineHeight } } },
        { "leading white space moves the first word", "  nnnn", 1000, zk::WRAP_ON_WORDS, { { 2 * s, 0 } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        TextLayout layout = layOut(c.text, c.maxWidth, c.wrapping);
        const auto& runs = layout.getRuns();
        // White space between or before words shows up only as an offset, so the number of runs
        // equals the number of words.
        ASSERT_EQ(runs.size(), c.runs.size());
        for (size_t i = 0; i < runs.size(); ++i)
        {
            EXPECT_NEAR(runs[i]->getRect().x0, c.runs[i].first, 1e-3) << i;
            EXPECT_NEAR(runs[i]->getRect().y0, c.runs[i].second, 1e-3) << i;
        }
    }
    // The frame is as wide as its widest line and as high as its lines.
    TextLayout layout = layOut("nnnn nnnn nnnn", 2 * w + s);
    // The space at which the line broke is not part of the width: the first line is word, space,
    // word, and the second a single word.
    EXPECT_NEAR(layout.getBounds().getWidth(), 2 * w + s, 1e-3);
    EXPECT_FLOAT_EQ(layout.getBounds().getHeight(), 2 * lineHeight);
    EXPECT_EQ(layout.getLines().size(), 2u);
}

// The test walks a pen along the line as the layout should. Kerning shifts the pen before a glyph
// is placed, the advance moves it afterwards, and bearings offset only the quad, never the pen.
TEST_F(TextLayoutTest, GlyphsSitOnTheBaseline)
{
    TextLayout layout = layOut("Hxg", 1000, zk::NO_WRAPPING, TextLayout::LEFT);
    const auto& glyphs = layout.getGlyphs();
    ASSERT_EQ(glyphs.size(), 3u);
    // The line's top is at 0 and y grows downwards, so the baseline lies one ascender below it and
    // a glyph's top is found by subtracting its bearing.
    const float baseline = font->getAscender();
    float pen = 0;
    for (const zk::GlyphRef* ref : glyphs)
    {
        const Font2::Glyph& g = *ref->glyph;
        pen += ref->kerning;
        EXPECT_FLOAT_EQ(ref->quad.y0, baseline - g.bearingY) << uint32_t(g.codepoint);
        EXPECT_FLOAT_EQ(ref->quad.x0, pen + g.bearingX) << uint32_t(g.codepoint);
        EXPECT_FLOAT_EQ(ref->quad.getWidth(), g.width);
        EXPECT_FLOAT_EQ(ref->quad.getHeight(), g.height);
        pen += g.advanceX;
    }
    // 'g' reaches below the baseline, 'H' not.
    EXPECT_GT(glyphs[2]->quad.y1, baseline);
    // One unit of slack lets the bottom of 'H' overlap the baseline slightly.
    EXPECT_LE(glyphs[0]->quad.y1, baseline + 1);
    // 'H' is the tallest of the three glyphs, so it decides the run's ascent.
    EXPECT_NEAR(layout.getRuns()[0]->getMaxAscend(), font->getGlyphFor('H').bearingY, 1e-4);

    // Scale and line spacing stretch the layout.
    const float lineHeight = font->getLineHeight();
    TextLayout scaled = layOut("Hx\nHx", 1000, zk::WRAP_ON_WORDS, TextLayout::LEFT, 2, 3);
    // Scale applies to the spacing too, and the last line also carries its spacing. With a line
    // height of 19, each line takes 2 x (19 + 3) = 44, so the second starts at 44 and the total is
    // 88.
    EXPECT_FLOAT_EQ(scaled.getBounds().getHeight(), 2 * 2 * (lineHeight + 3));
    EXPECT_FLOAT_EQ(scaled.getLines()[1]->getRect().y0, 2 * (lineHeight + 3));
    EXPECT_NEAR(scaled.getBounds().getWidth(), 2 * wordWidth("Hx"), 1e-3);
}

TEST_F(TextLayoutTest, Alignment)
{
    // Two lines: the long one sets the layout's width W, the short one (width w) moves.
    const std::string text = "nnnn nnnn nnnn\nnnnn";
    // Lines align against the widest line, not against the maximum width of 10000. With w = 40 and
    // s = 5, W is 130, so the short line starts at 0, 45 or 90.
    const float W = layOut(text).getBounds().getWidth(), w = wordWidth("nnnn");
    const struct
    {
        TextLayout::Alignment alignment;
        float shortLineLeft;
    } cases[] = { { TextLayout::LEFT, 0 }, { TextLayout::CENTER, (W - w) / 2 }, { TextLayout::RIGHT, W - w } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.alignment);
        TextLayout layout = layOut(text, 10000, zk::WRAP_ON_WORDS, c.alignment);
        ASSERT_EQ(layout.getLines().size(), 2u);
        EXPECT_NEAR(layout.getLines()[0]->getRect().x0, 0, 1e-3);
        // Glyph 12, used below, is the first of the short line: the long line holds three words of
        // four glyphs, 0 to 11, and its spaces are not counted.
        EXPECT_NEAR(layout.getLines()[1]->getRect().x0, c.shortLineLeft, 1e-3);
        // The glyphs move with their line.
        EXPECT_NEAR(layout.getGlyphs()[12]->quad.x0, c.shortLineLeft + font->getGlyphFor('n').bearingX, 1e-3);
        // The expected value follows the short line's offset, although the long line starts at 0
        // in each case.
        EXPECT_NEAR(layout.getMinimumWhiteSpaceLeft(), c.shortLineLeft, 1e-3);
    }
}

TEST_F(TextLayoutTest, MissingCharactersTakeThePlaceholdersRoom)
{
    const char* missing = "\xF4\x8F\xBF\xBD"; // U+10FFFD
    TextLayout with = layOut(std::string("ab") + missing + "c");
    TextLayout without = layOut("abc");
    const Font2::Glyph& placeholder = font->getGlyphFor(0x10FFFD);
    ASSERT_EQ(with.getGlyphs().size(), 4u);
    EXPECT_NEAR(with.getBounds().getWidth(), without.getBounds().getWidth() + placeholder.advanceX, 1e-3);
    // Comparing addresses shows that the layout refers to the very glyph object the font hands out
    // for this code point, not to a copy.
    EXPECT_EQ(with.getGlyphs()[2]->glyph, &placeholder);
}

// Draws text meshes into the 64 x 64 back buffer, one pixel per layout unit, with the atlas's
// coverage as grey.
class TextMeshTest : public zktest::GLContextTest
{
protected:
    // The base class comes first because everything after it makes GL calls. A failed assertion in
    // here skips the test body, but TearDown still runs.
    void SetUp() override
    {
        GLContextTest::SetUp();
        // Layout units map straight to pixels: x = 0 goes to -1 and 64 to 1, while y is flipped so
        // that 0 is the top edge. Positions have to arrive at attribute 0 and atlas coordinates at
        // attribute 2.
        const char* vertex = "#version 410 core\n"
                             "layout(location = 0) in vec2 vPosition;\n"
                             "layout(location = 2) in vec3 vUV1;\n"
                             "out vec3 uv;\n"
                             "void main()\n"
                             "{\n"
                             "    uv = vUV1;\n"
                             "    gl_Position = vec4(vPosition.x / 32.0 - 1.0, 1.0 - vPosition.y / 32.0, 0.0, 1.0);\n"
                             "}\n";
        // The third texture coordinate picks the atlas layer.
        const char* fragment = "#version 410 core\n"
                               "uniform sampler2DArray Atlas;\n"
                               "in vec3 uv;\n"
                               "out vec4 colour;\n"
                               "void main() { float a = texture(Atlas, uv).r; colour = vec4(a, a, a, 1.0); }\n";
        program = glCreateProgram();
        for (auto [type, source] : { std::pair{ GL_VERTEX_SHADER, vertex }, std::pair{ GL_FRAGMENT_SHADER, fragment } })
        {
            const GLuint shader = glCreateShader(type);
            glShaderSource(shader, 1, &source, nullptr);
            glCompileShader(shader);
            glAttachShader(program, shader);
            // An attached shader is only marked for deletion here and goes away together with the
            // program.
            glDeleteShader(shader);
        }
        glLinkProgram(program);
        GLint linked = GL_FALSE;
        // A shader that failed to compile also makes the link fail, so this one status covers both
        // stages.
        glGetProgramiv(program, GL_LINK_STATUS, &linked);
        ASSERT_EQ(linked, GL_TRUE);
        atlases = std::make_unique<zk::AtlasManager>(128);
        font = std::make_unique<Font2>(zktest::dejaVuSans, 16, Font2::BITMAP, atlases.get());
        renderer = context().getRenderer();
        ASSERT_NE(renderer, nullptr);
    }
    void TearDown() override
    {
        // GL objects go before the base class ends the test, and the font before the atlas manager
        // it was built on.
        glDeleteProgram(program);
        font.reset();
        atlases.reset();
        GLContextTest::TearDown();
    }

    // The lit pixels (x, y from the top) after drawing.
    std::vector<std::pair<int, int>> draw(const std::function<void()>& drawing)
    {
        // Clearing to black means that any pixel above zero comes from the drawing.
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glUseProgram(program);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D_ARRAY, font->getAtlas()->getTexture().getId());
        glUniform1i(glGetUniformLocation(program, "Atlas"), 0);
        drawing();
        glUseProgram(0);
        const std::vector<uint8_t> pixels = zktest::readBackBuffer();
        std::vector<std::pair<int, int>> lit;
        // GL rows run from the bottom up, so y = 0 reads row 63. The fixed scan order lets two
        // results be compared with a plain ==.
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                if (zktest::pixelAt(pixels, x, 63 - y)[0] > 0)
                    lit.emplace_back(x, y);
        return lit;
    }

    GLuint program = 0;
    std::unique_ptr<zk::AtlasManager> atlases;
    std::unique_ptr<Font2> font;
    zk::Renderer* renderer = nullptr;
};

TEST_F(TextMeshTest, DrawsInsideTheLayoutBoundsTheSameEveryTime)
{
    TextLayout layout(*font);
    layout.setText("Hig\nok", 60, 1, 0, 0, zk::WRAP_ON_WORDS, TextLayout::LEFT);
    zk::TextMesh mesh;
    mesh.update(layout);
    // Five glyphs with two triangles each make 30 vertices; the line end adds none.
    EXPECT_EQ(mesh.getNumVertices(), 5u * 6);
    const auto first = draw([&] { mesh.draw(*renderer); });
    // Without a minimum of lit pixels, a blank picture would pass the bounds loop below.
    ASSERT_GT(first.size(), 40u);
    const zk::TextRect& bounds = layout.getBounds();
    for (const auto& [x, y] : first)
    {
        EXPECT_GE(x, int(std::floor(bounds.x0))) << x << ", " << y;
        EXPECT_LE(x, int(std::ceil(bounds.x1))) << x << ", " << y;
        EXPECT_GE(y, int(std::floor(bounds.y0))) << x << ", " << y;
        EXPECT_LE(y, int(std::ceil(bounds.y1))) << x << ", " << y;
    }
    // Both lines are drawn.
    const float secondLine = layout.getLines()[1]->getRect().y0;
    EXPECT_TRUE(std::any_of(first.begin(), first.end(), [&](auto p) { return p.second > secondLine + 2; }));
    EXPECT_EQ(draw([&] { mesh.draw(*renderer); }), first);

    // A range draws only its glyphs: the first one lies within its quad.
    const zk::TextRect h = layout.getGlyphs()[0]->quad;
    const auto range = draw([&] { mesh.drawRange(*renderer, 0, 1); });
    ASSERT_FALSE(range.empty());
    for (const auto& [x, y] : range)
    {
        EXPECT_GE(x, int(std::floor(h.x0)));
        EXPECT_LE(x, int(std::ceil(h.x1)));
    }
    // The five glyphs are numbered 0 to 4, so a range starting at 5 has nothing to draw.
    EXPECT_TRUE(draw([&] { mesh.drawRange(*renderer, 5, 9); }).empty());
}

// A missing character keeps its entry in the layout but gets no quad: four glyphs would need 24
// vertices, and the mesh has 18.
TEST_F(TextMeshTest, LeftOutGlyphsTakeNoVertices)
{
    const char* missing = "\xF4\x8F\xBF\xBD"; // U+10FFFD
    TextLayout with(*font), without(*font);
    with.setText(std::string("ab") + missing + "c", 1000, 1, 0, 0, zk::WRAP_ON_WORDS, TextLayout::LEFT);
    without.setText("abc", 1000, 1, 0, 0, zk::WRAP_ON_WORDS, TextLayout::LEFT);
    zk::TextMesh a, b;
    a.update(with);
    b.update(without);
    EXPECT_EQ(a.getNumVertices(), 3u * 6);
    EXPECT_EQ(b.getNumVertices() - a.getNumVertices(), 0u);
    EXPECT_EQ(with.getGlyphs().size() * 6 - a.getNumVertices(), 6u);

    // A glyph too large for the atlas's pages is left out the same way.
    zk::AtlasManager tiny(16);
    // Declared after its atlas manager, the font is also destroyed before it.
    Font2 big(zktest::dejaVuSans, 30, Font2::BITMAP, &tiny);
    TextLayout layout(big);
    layout.setText("W.", 1000, 1, 0, 0, zk::WRAP_ON_WORDS, TextLayout::LEFT);
    zk::TextMesh mesh;
    mesh.update(layout);
    // Only the full stop fits into the tiny atlas; the 'W' is skipped, which leaves one quad.
    EXPECT_EQ(mesh.getNumVertices(), 6u);
}

} // namespace
