/*
 * Checks font listing and lookup, glyph rendering, atlas placement, kerning and use from several
 * threads, all on real DejaVu files. Many expected numbers come from a second font of another size
 * or type, or from the glyph's own image, so they do not depend on stored pixel values. A glyph is
 * rendered and placed by its first getGlyphFor, so the tests ask for it before looking into the
 * atlas. Where a test builds its own AtlasManager, it is declared before the fonts that point to
 * it and so outlives them.
 */
#include "core/ZKZenkit.h"
#include "gfx/fonts/ZKFont2.h"
#include "gfx/fonts/ZKFontManager.h"
#include "gfx/fonts/ZKGlyphAtlas.h"
#include "gfx/fonts/ZKTextLayout.h"
#include "gfx/tests/FontTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <thread>

namespace {

using zk::Font2;
using zk::FontManager;
using zktest::dejaVuSans;
using zktest::dejaVuSansMono;

// A character DejaVu does not have.
constexpr char32_t missing = 0x10FFFD;

// DejaVu Sans whose family (and full) name begins with a dot.
std::vector<uint8_t> dottedDejaVu()
{
    // The names are overwritten at the same length, so no offset in the font file moves. TrueType
    // name tables hold text as single bytes or as two-byte characters with the high byte first,
    // hence the two search strings.
    std::vector<uint8_t> bytes = zktest::readBytes(dejaVuSans);
    const std::string ascii = "DejaVu Sans";
    std::string wide;
    for (char c : ascii)
        wide += std::string(1, '\0') + c;
    // A wide match starts at the zero high byte of the D, so the dot goes one byte further on. The
    // D is replaced, not preceded: the name becomes ".ejaVu Sans", and is listed as "ejaVu Sans"
    // once the leading dot is dropped.
    for (const std::string& name : { ascii, wide })
        for (auto it = std::search(bytes.begin(), bytes.end(), name.begin(), name.end()); it != bytes.end();
             it = std::search(it + 1, bytes.end(), name.begin(), name.end()))
            *(it + (name == wide ? 1 : 0)) = '.';
    return bytes;
}

// Sets up seven files, of which the listing must yield three: the two plain copies and the dotted
// one.
class FontFolder : public zktest::TempDirTest
{
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        fonts = path("fonts");
        std::filesystem::create_directories(fonts + "/nested");
        std::filesystem::copy_file(dejaVuSans, fonts + "/DejaVuSans.ttf");
        std::filesystem::copy_file(dejaVuSansMono, fonts + "/DejaVuSansMono.ttf");
        // Capital letters are not taken, nor files in sub-folders, nor what FreeType cannot open.
        std::filesystem::copy_file(dejaVuSansMono, fonts + "/CAPITALS.TTF");
        std::filesystem::copy_file(dejaVuSansMono, fonts + "/nested/Nested.ttf");
        // The name contains "ttf" without ending in it, so matching the letters anywhere in the
        // name would pick this file up.
        writeFile(fonts + "/notes-about-ttf.txt", "not a font");
        writeFile(fonts + "/empty.otf", "");
        zktest::writeBytes(fonts + "/dotted.ttf", dottedDejaVu());
    }

    std::string fonts;
};

TEST_F(FontFolder, EnumerateAndFind)
{
    FontManager manager(nullptr);
    ASSERT_TRUE(manager.enumerateFonts(zk::File(fonts)));
    const auto families = manager.getFamilies();
    EXPECT_EQ(families, (std::map<std::string, std::set<std::string>>{
                            { "DejaVu Sans", { "Book" } },
                            { "DejaVu Sans Mono", { "Book" } },
                            { "ejaVu Sans", { "Book" } } }));
    // CAPITALS.TTF and Nested.ttf hold the same font as DejaVuSansMono.ttf, so the families alone
    // would not show that they were listed by mistake; hence the count.
    EXPECT_EQ(manager.getDescriptions().size(), 3u);
    // A folder that is not there lists nothing.
    EXPECT_TRUE(manager.enumerateFonts(zk::File(path("nowhere"))));
    EXPECT_EQ(manager.getDescriptions().size(), 3u);

    const struct
    {
        const char* family;
        const char* style;
        const char* found; // file name, or null
    } lookups[] = {
        { "DejaVu Sans", "Book", "DejaVuSans.ttf" },
        { "DejaVu Sans Mono", "Book", "DejaVuSansMono.ttf" },
        // a family given with its style, whatever style is asked for
        { "DejaVu Sans Book", "Bold", "DejaVuSans.ttf" },
        { "DejaVu Sans Mono Book", "", "DejaVuSansMono.ttf" },
        { "DejaVu Sans", "Bold", nullptr },
        { "Helvetica", "Book", nullptr },
        { "ejaVu Sans", "Book", "dotted.ttf" },
        { ".ejaVu Sans", "Book", nullptr },
    };
    // Lookups go by the listed name: the dotted font is found as "ejaVu Sans", and asking for it
    // with the dot finds nothing.
    for (const auto& l : lookups)
    {
        const FontManager::FontDescription* d = manager.findDescription(l.family, l.style);
        EXPECT_EQ(d != nullptr, l.found != nullptr) << l.family << " / " << l.style;
        // EXPECT_EQ does not end the test, so an unexpected null must be kept from the
        // dereference.
        if (d && l.found)
        {
            EXPECT_EQ(zk::File(d->path).getFileName(), l.found) << l.family;
        }
    }
}

TEST_F(FontFolder, OneFontPerKeyAndFailuresAreNull)
{
    zk::AtlasManager atlases(1024);
    FontManager manager(&atlases);
    ASSERT_TRUE(manager.enumerateFonts(zk::File(fonts)));

    Font2* a = manager.getFont("DejaVu Sans", "Book", 14, Font2::BITMAP);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(manager.getFont("DejaVu Sans", "Book", 14, Font2::BITMAP), a);
    EXPECT_NE(manager.getFont("DejaVu Sans", "Book", 15, Font2::BITMAP), a);
    EXPECT_NE(manager.getFont("DejaVu Sans", "Book", 14, Font2::SDF), a);
    // Three fonts from four requests: bitmaps at 14 and 15 pixels and a distance field at 14.
    EXPECT_EQ(manager.getNumFonts(), 3u);
    // The atlas name is built from family, style, size and type, so a change to any of these leads
    // to another atlas.
    EXPECT_EQ(a->getAtlas(), atlases.getAtlas("DejaVu Sans_Book_14_bmp", nullptr));
    EXPECT_EQ(a->getFamily(), "DejaVu Sans");
    EXPECT_EQ(a->getExtension(), "ttf");

    // No description and no default: no font. An empty style means "Regular", which DejaVu lacks.
    EXPECT_EQ(manager.getFont("Helvetica", "Bold", 14, Font2::BITMAP), nullptr);
    EXPECT_EQ(manager.getFont("DejaVu Sans", "", 14, Font2::BITMAP), nullptr);
    // Set only after the two null checks above, since from here on a name that is not found gets
    // this font instead.
    manager.setDefaultFont("DejaVu Sans Mono", "Book");
    Font2* fallback = manager.getFont("Helvetica", "Bold", 14, Font2::BITMAP);
    ASSERT_NE(fallback, nullptr);
    EXPECT_EQ(fallback->getFamily(), "DejaVu Sans Mono");

    // FreeType refuses these sizes: the exception stays inside, the answer is null and logged,
    // and nothing is cached.
    const struct
    {
        unsigned size;
        Font2::Type type;
    } refused[] = { { 0, Font2::BITMAP }, { 0, Font2::SDF }, { 70000, Font2::BITMAP }, { 5000, Font2::SDF } };
    // The factor of 16 for distance fields turns 5000 into a rendering size of 80000 pixels,
    // beyond the refused 70000.
    for (const auto& r : refused)
    {
        zktest::LogCapture log;
        const size_t before = manager.getNumFonts();
        // The default font is set by now, yet the answer is null: it stands in for a name that is
        // not found, not for a font that fails to open.
        EXPECT_EQ(manager.getFont("DejaVu Sans", "Book", r.size, r.type), nullptr) << r.size;
        EXPECT_TRUE(log.containsText("Could not set the face size")) << r.size;
        EXPECT_EQ(manager.getNumFonts(), before);
    }
    EXPECT_THROW(Font2(path("nothing.ttf"), 12, Font2::BITMAP, nullptr), std::runtime_error);
    // Without a size the constructor does not throw on a missing file. The object reports itself
    // invalid and still answers glyph requests, with a zero advance.
    Font2 unopened(path("nothing.ttf"), Font2::BITMAP);
    EXPECT_FALSE(unopened.valid());
    EXPECT_EQ(unopened.getGlyphFor('a').advanceX, 0.0f);
}

TEST(Font2, DistanceFieldFontsRenderSixteenTimesLarger)
{
    Font2 field(dejaVuSans, 32, Font2::SDF, nullptr);
    Font2 big(dejaVuSans, 512, Font2::BITMAP, nullptr);
    Font2 small(dejaVuSans, 32, Font2::BITMAP, nullptr);
    EXPECT_EQ(field.getSize(), 32u);
    EXPECT_EQ(big.getSize(), 512u);
    EXPECT_FLOAT_EQ(field.getScale(), 1.0f / 16);
    // Metrics in 32-pixel units: the 512-pixel rendering scaled down.
    EXPECT_FLOAT_EQ(field.getLineHeight(), big.getLineHeight() / 16);
    EXPECT_FLOAT_EQ(field.getAscender(), big.getAscender() / 16);
    // FreeType rounds the line metrics to whole pixels at the size it renders, so the true
    // 32-pixel font may differ from the scaled-down one by up to a pixel.
    EXPECT_NEAR(field.getLineHeight(), small.getLineHeight(), 1.0f);
    for (char32_t c : { U'H', U'g', U'W', U'.' })
    {
        SCOPED_TRACE(uint32_t(c));
        const Font2::Glyph& g = field.getGlyphFor(c);
        const Font2::Glyph& b = big.getGlyphFor(c);
        // The image keeps its 512-pixel dimensions; the metrics alone are divided by 16.
        EXPECT_EQ(g.image.getWidth(), b.image.getWidth());
        EXPECT_EQ(g.image.getHeight(), b.image.getHeight());
        EXPECT_FLOAT_EQ(g.width, b.width / 16);
        EXPECT_FLOAT_EQ(g.advanceX, b.advanceX / 16);
        EXPECT_FLOAT_EQ(g.bearingY, b.bearingY / 16);
        EXPECT_NEAR(g.advanceX, small.getGlyphFor(c).advanceX, 1.0f);
    }
}

TEST(Font2, GlyphsGoIntoTheAtlasAsCoverageOrDistanceFields)
{
    zk::AtlasManager atlases(1024);
    Font2 bitmap(dejaVuSans, 20, Font2::BITMAP, &atlases);
    Font2 field(dejaVuSans, 20, Font2::SDF, &atlases);
    ASSERT_NE(bitmap.getAtlas(), nullptr);
    // Same face and size, but coverage and distance values must not share a page.
    ASSERT_NE(field.getAtlas(), bitmap.getAtlas());

    const Font2::Glyph& g = bitmap.getGlyphFor('A');
    const zk::GlyphAtlas::GlyphTexCoords* coords = (*bitmap.getAtlas())['A'];
    ASSERT_NE(coords, nullptr);
    // Texture coordinates are fractions of the page, so multiplying by its 1024 pixels gives the
    // glyph's size back.
    EXPECT_FLOAT_EQ((coords->s1() - coords->s0()) * 1024, float(g.image.getWidth()));
    EXPECT_FLOAT_EQ((coords->t1() - coords->t0()) * 1024, float(g.image.getHeight()));
    EXPECT_EQ(g.width, float(g.image.getWidth()));

    // The distance field: the 16-fold glyph plus a 16-pixel margin on each side, reduced by 8.
    const Font2::Glyph& f = field.getGlyphFor('A');
    const zk::GlyphAtlas::GlyphTexCoords* fc = (*field.getAtlas())['A'];
    ASSERT_NE(fc, nullptr);
    // The 32 is both margins, and the 7 rounds the division up: an image 219 wide gives 258 / 8 =
    // 32, where 251 / 8 would cut off at 31.
    EXPECT_FLOAT_EQ((fc->s1() - fc->s0()) * 1024, float((f.image.getWidth() + 32 + 7) / 8));
    EXPECT_FLOAT_EQ((fc->t1() - fc->t0()) * 1024, float((f.image.getHeight() + 32 + 7) / 8));
    // Inside the letter's stroke the field is high, in the margin low.
    const zk::AlphaImage8 page = field.getAtlas()->getPage(0);
    const uint64_t x0 = uint64_t(std::lround(fc->s0() * 1024)), y0 = uint64_t(std::lround(fc->t0() * 1024));
    // The top left pixel lies in the margin, outside the outline.
    EXPECT_LT(page.at(x0, y0).a, 20);
    unsigned char highest = 0;
    for (uint64_t y = y0; y < y0 + (f.image.getHeight() + 39) / 8; ++y)
        for (uint64_t x = x0; x < x0 + (f.image.getWidth() + 39) / 8; ++x)
            highest = std::max(highest, page.at(x, y).a);
    EXPECT_GT(highest, 150);

    // A second request is the cached glyph; the atlas is not touched again.
    const float penX = field.getAtlas()->getPenX();
    EXPECT_EQ(&field.getGlyphFor('A'), &f);
    // Packing the glyph again would have moved the pen.
    EXPECT_EQ(field.getAtlas()->getPenX(), penX);
}

TEST(Font2, MissingCharacterPlaceholder)
{
    zk::AtlasManager atlases(1024);
    for (Font2::Type type : { Font2::BITMAP, Font2::SDF })
    {
        SCOPED_TRACE(type);
        Font2 font(dejaVuSans, 20, type, &atlases);
        // Taken before the placeholder is made, so the checks at the end show that making it
        // leaves the font's own metrics alone.
        const float lineHeight = font.getLineHeight(), ascender = font.getAscender();
        font.getGlyphFor('x');
        const Font2::Glyph& g = font.getGlyphFor(missing);
        EXPECT_EQ(g.width, 20.0f);
        EXPECT_EQ(g.height, 20.0f);
        EXPECT_EQ(g.bearingX, 0.0f);
        EXPECT_EQ(g.bearingY, 0.0f);
        EXPECT_GT(g.advanceX, 0.0f);
        EXPECT_LT(g.advanceX, 3 * 20.0f); // in pixels, not font units
        for (const auto& p : g.image.getPixels())
            ASSERT_EQ(p.a, 255);
        // The placeholder is a glyph with a solid image but gets no atlas entry.
        EXPECT_EQ((*font.getAtlas())[missing], nullptr);
        EXPECT_EQ(font.getLineHeight(), lineHeight);
        EXPECT_EQ(font.getAscender(), ascender);
    }
}

TEST(Font2, KerningFollowsReadingOrder)
{
    Font2 font(dejaVuSans, 40, Font2::BITMAP, nullptr);
    Font2 field(dejaVuSans, 40, Font2::SDF, nullptr);
    const float to = font.getKerning('T', 'o').first;
    EXPECT_LT(to, -0.5f);
    EXPECT_NE(font.getKerning('o', 'T').first, to);
    // The same in output pixels for a distance-field font of the same size.
    EXPECT_NEAR(field.getKerning('T', 'o').first, to, 0.1f);
    // Zero stands for no neighbour, as at either end of a line, and gives no kerning.
    EXPECT_EQ(font.getKerning(0, 'o').first, 0.0f);
    EXPECT_EQ(font.getKerning('T', 0).first, 0.0f);
    // Font2 without kerning table
    Font2 mono(dejaVuSansMono, 40, Font2::BITMAP, nullptr);
    EXPECT_EQ(mono.getKerning('T', 'o').first, 0.0f);

    // A word measures and places its glyphs with the kerning between them.
    zk::GlyphRun run(font, "To", 0, 1);
    const float advanceT = font.getGlyphFor('T').advanceX, advanceO = font.getGlyphFor('o').advanceX;
    // The kerning is negative here, so the word is narrower than its two advances together.
    EXPECT_FLOAT_EQ(run.getRect().getWidth(), advanceT + to + advanceO);
    run.setTopLeft({ 100, 0 });
    // The second quad starts at the run's left edge, 100, plus the advance of T, the kerning and
    // the left bearing of the o.
    EXPECT_FLOAT_EQ(run.getGlyphs()[1].quad.x0, 100 + advanceT + to + font.getGlyphFor('o').bearingX);
}

TEST(Font2, GlyphsTooLargeForAPageStayOutOfTheAtlas)
{
    zk::AtlasManager atlases(16);
    for (Font2::Type type : { Font2::BITMAP, Font2::SDF })
    {
        SCOPED_TRACE(type);
        // Bitmap: 40-pixel glyphs in 16-pixel pages. Distance field: 40 x 16 = 640 pixels, which
        // would shrink to (640 + 32) / 8 = 84 > 16.
        Font2 font(dejaVuSans, 40, type, &atlases);
        zktest::LogCapture log;
        const Font2::Glyph& w = font.getGlyphFor('W');
        EXPECT_TRUE(log.containsText("more than an atlas page takes"));
        EXPECT_EQ((*font.getAtlas())['W'], nullptr);
        // The glyph keeps its metrics although it was not placed, so text can still be measured
        // with it.
        EXPECT_GT(w.advanceX, 20.0f);
        EXPECT_GT(w.width, 16.0f);
        // A small glyph still fits.
        font.getGlyphFor('.');
        if (type == Font2::BITMAP)
        {
            EXPECT_NE((*font.getAtlas())['.'], nullptr);
        }
    }
}

TEST(Font2, GlyphsFromManyThreads)
{
    zk::AtlasManager atlases(256);
    Font2 font(dejaVuSans, 8, Font2::SDF, &atlases);
    const std::u32string text = U"The quick brown fox jumps over the lazy dog 0123456789";
    std::vector<std::thread> threads;
    // Sized before the threads start, so each one appends to a vector of its own and no lock is
    // needed.
    std::vector<std::vector<const Font2::Glyph*>> seen(6);
    for (size_t t = 0; t < seen.size(); ++t)
        threads.emplace_back([&, t] {
            for (size_t i = 0; i < text.size(); ++i)
            {
                // Each thread walks the 54 characters with its own stride. Thread 0 meets them
                // all, which the final count relies on; a stride of 2 meets just the 27 even
                // positions, twice.
                const char32_t c = text[(i * (t + 1)) % text.size()];
                seen[t].push_back(&font.getGlyphFor(c));
                // Asked for while other threads request glyphs, so that both kinds of call overlap
                // on one font.
                font.getKerning(c, text[i]);
            }
        });
    for (std::thread& t : threads)
        t.join();
    // One glyph object per character, each placed once.
    for (size_t t = 0; t < seen.size(); ++t)
        for (size_t i = 0; i < text.size(); ++i)
            EXPECT_EQ(seen[t][i], &font.getGlyphFor(text[(i * (t + 1)) % text.size()]));
    const auto coords = font.getAtlas()->getCoordinates();
    std::set<char32_t> distinct(text.begin(), text.end());
    // That is 38: the T, 26 small letters, ten digits and the space, which has an entry although
    // it shows nothing.
    EXPECT_EQ(coords.size(), distinct.size());
}

TEST(Font2, FontsTakeTheRootsAtlasManager)
{
    // A root left over from another test would lend its atlas manager to the font below, which has
    // to come out without an atlas.
    ASSERT_EQ(zk::Zenkit::getInstanceWithoutCreating(), nullptr);
    {
        Font2 alone(dejaVuSans, 10, Font2::BITMAP);
        EXPECT_EQ(alone.getAtlas(), nullptr);
    }
    zk::Zenkit* root = zk::Zenkit::create(0);
    ASSERT_TRUE(root->setup());
    ASSERT_NE(root->getFontManager(), nullptr);
    ASSERT_NE(root->getAtlasManager(), nullptr);
    Font2 font(dejaVuSans, 10, Font2::BITMAP);
    EXPECT_EQ(font.getAtlas(), root->getAtlasManager()->getAtlas("DejaVu Sans_Book_10_bmp", nullptr));
    FontManager manager;
    ASSERT_TRUE(manager.enumerateFonts(zk::File(zk::File(dejaVuSans).getParentDirectory())));
    Font2* managed = manager.getFont("DejaVu Sans", "Book", 10, Font2::BITMAP);
    ASSERT_NE(managed, nullptr);
    // Two separate font objects share one atlas because their atlas names are equal.
    EXPECT_EQ(managed->getAtlas(), font.getAtlas());
    root->shutdown();
    // Removes the root again, so that the check at the top also holds for a later run in the same
    // process.
    zk::Zenkit::deleteInstance();
}

} // namespace
