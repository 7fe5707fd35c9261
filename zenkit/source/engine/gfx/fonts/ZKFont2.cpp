/*
 * Opens a FreeType face, sizes it, and renders characters on demand into a per-font cache and an
 * atlas. Construction runs in a fixed order: the type sets the scale, the face is opened, the size
 * is applied, and then the atlas is fetched. A first request for a character loads its glyph,
 * bounds its size, copies the coverage, converts FreeType's fixed-point metrics to output pixels
 * and hands the image to the atlas. Later requests return the cached entry. FreeType's code for
 * the last call stays in face.error.
 */
#include "gfx/fonts/ZKFont2.h"

#include "core/files/ZKFile.h"
#include "core/ZKLogger.h"
#include "core/ZKZenkit.h"
#include "gfx/fonts/ZKFreetype.h"
#include "gfx/fonts/ZKGlyphAtlas.h"
#include "gfx/fonts/ZKSignedDistanceField.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <stdexcept>

namespace zk {

namespace {

// Atlas pages of a font without atlas are taken to be this large when bounding glyphs.
constexpr uint64_t defaultPageSide = 1024;

AtlasManager* rootAtlasManager()
{
    Zenkit* root = Zenkit::getInstanceWithoutCreating();
    return root ? root->getAtlasManager() : nullptr;
}

// FreeType's bitmap as 8-bit coverage, rows top to bottom; false for layouts without coverage.
bool copyCoverage(const FT_Bitmap& bitmap, AlphaImage8& image)
{
    // Sized before the empty test, so a blank glyph such as a space succeeds with an empty image.
    image.setSize(bitmap.width, bitmap.rows);
    if (bitmap.width == 0 || bitmap.rows == 0)
        return true;
    if (!bitmap.buffer)
        return false;
    // Signed 64-bit, so stepping through bottom-up rows works: with pitch -4 and 3 rows, top is
    // buffer + 8 and the rows follow at +8, +4 and +0.
    const int64_t pitch = bitmap.pitch;
    // A negative pitch stores the rows bottom-up, from the end of the buffer.
    const uint8_t* top = pitch >= 0 ? bitmap.buffer : bitmap.buffer + (-pitch) * int64_t(bitmap.rows - 1);
    for (uint32_t y = 0; y < bitmap.rows; ++y)
    {
        const uint8_t* row = top + pitch * int64_t(y);
        unsigned char* out = &image.at(0, y).a;
        switch (bitmap.pixel_mode)
        {
        case FT_PIXEL_MODE_GRAY:
            std::memcpy(out, row, bitmap.width);
            break;
        // Eight pixels per byte, leftmost in the high bit: x = 10 reads byte 1 with mask 0x20.
        case FT_PIXEL_MODE_MONO:
            for (uint32_t x = 0; x < bitmap.width; ++x)
                out[x] = (row[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
            break;
        // Colour is dropped; the fourth byte of each pixel is its alpha.
        case FT_PIXEL_MODE_BGRA:
            for (uint32_t x = 0; x < bitmap.width; ++x)
                out[x] = row[x * 4 + 3];
            break;
        default:
            image.setSize(0, 0);
            return false;
        }
    }
    return true;
}

} // namespace

Font2::Font2(const std::string& p, Type t) : path(p)
{
    setType(t);
    open();
}

Font2::Font2(const std::string& p, unsigned s, Type t) : Font2(p, s, t, rootAtlasManager()) {}

Font2::Font2(const std::string& p, unsigned s, Type t, AtlasManager* atlases) : path(p)
{
    // Must precede setSize, which uses both the type and the scale.
    setType(t);
    open();
    // A constructor that throws never runs its destructor, so the face has to be closed here
    // before the exception goes on.
    try
    {
        setSize(s);
    }
    catch (...)
    {
        Freetype::get().closeFace(face.face);
        face.face = nullptr;
        throw;
    }
    // Asked for last, when family, style, size and type, which make up the atlas name, are all
    // set.
    if (face.error == 0 && atlases)
        atlas = atlases->getAtlasForFont(*this);
}

Font2::~Font2()
{
    Freetype::get().closeFace(face.face);
}

void Font2::open()
{
    face.error = Freetype::get().openFace(path.c_str(), &face.face);
    if (face.error != 0 || !face.face)
        return;
    // FreeType may leave either name null, and a std::string cannot be assigned from a null
    // pointer.
    family = face.face->family_name ? face.face->family_name : "?";
    style = face.face->style_name ? face.face->style_name : "?";
    extension = File(path).getExtension();
}

void Font2::setSize(unsigned s)
{
    ScopedLock guard(lock);
    // A distance-field font asked for size 20 renders at 320 pixels.
    const uint64_t pixels = type == SDF ? uint64_t(s) * uint64_t(oversampling) : s;
    size = pixels;
    if (!face.face)
        throw std::runtime_error("Could not set the face size");
    // FreeType takes pixel sizes up to 16 bits.
    face.error = pixels == 0 || pixels > 0xFFFF ? FT_Err_Invalid_Pixel_Size
                                                : FT_Set_Pixel_Sizes(face.face, 0, static_cast<FT_UInt>(pixels));
    if (face.error != 0)
        throw std::runtime_error("Could not set the face size");
    const FT_Size_Metrics& metrics = face.face->size->metrics;
    // FreeType metrics are in 1/64 pixel; the shift drops the fraction. A height of 24064 gives
    // 376 rendered pixels, or 23.5 output pixels at scale 1/16.
    lineHeight = float(metrics.height >> 6) * scale;
    ascender = float(metrics.ascender >> 6) * scale;
}

void Font2::setType(Type t)
{
    type = t;
    scale = t == BITMAP ? 1.0f : 1.0f / oversampling;
}

unsigned Font2::getSize() const
{
    // Undoes the oversampling: 320 x 1/16 = 20, rounded so that a float error cannot lose a pixel.
    return static_cast<unsigned>(std::lround(double(size) * scale));
}

uint64_t Font2::getNumGlyphs() const
{
    return face.face ? static_cast<uint64_t>(face.face->num_glyphs) : 0;
}

std::string Font2::getAtlasBaseName() const
{
    return family + "_" + style + "_" + std::to_string(getSize()) + "_" + (type == SDF ? "sdf" : "bmp");
}

uint64_t Font2::getMaxRenderedGlyphSide() const
{
    // The shorter page side bounds both dimensions of a glyph.
    uint64_t page = defaultPageSide;
    if (atlas)
        page = std::min(atlas->getWidth(), atlas->getHeight());
    if (type == BITMAP)
        return page;
    // The field adds the spread on every side, then shrinks by half the oversampling.
    const uint64_t spread = static_cast<uint64_t>(oversampling);
    // With spread 16 and a 1024 page: 1024 x 8 - 32 = 8160. Going back, 8160 plus 16 on each side
    // is 8192, and a reduction by 8 gives 1024 again.
    const uint64_t shrunk = page * (spread / 2);
    return shrunk > 2 * spread ? shrunk - 2 * spread : 0;
}

const Font2::Glyph& Font2::getGlyphFor(char32_t c)
{
    ScopedLock guard(lock);
    auto cached = glyphs.find(c);
    if (cached != glyphs.end())
        return cached->second;
    // The entry is made before rendering, so a glyph that fails or is left out is cached too and
    // not rendered again. Map nodes do not move, which keeps earlier references valid as the cache
    // grows.
    Glyph& glyph = glyphs[c];
    glyph.codepoint = c;
    if (!face.face)
        return glyph;

    const FT_UInt index = FT_Get_Char_Index(face.face, c);
    // Index 0 is FreeType's answer for a character the face lacks. Returning from this branch is
    // what keeps the placeholder out of the atlas.
    if (index == 0)
    {
        // A square of the font size; its advance is the face's widest, in pixels.
        glyph.width = glyph.height = float(size) * scale;
        const FT_Bitmap& current = face.face->glyph->bitmap;
        glyph.image.setSize(current.width, current.rows);
        std::fill(glyph.image.getPixels().begin(), glyph.image.getPixels().end(), pixels::Alpha<unsigned char>{ 255 });
        glyph.advanceX = float(face.face->size->metrics.max_advance >> 6) * scale;
        return glyph;
    }

    face.error = FT_Load_Glyph(face.face, index, FT_LOAD_DEFAULT);
    if (face.error != 0)
        return glyphs.begin()->second;
    bool placeable = false;
    try
    {
        // renderInto fills in the metrics either way; its result only decides whether the image
        // goes to the atlas.
        placeable = renderInto(glyph);
        if (placeable)
            addToAtlas(glyph);
    }
    catch (const std::bad_alloc&)
    {
        logPrint(WARNING, "Font2: out of memory rendering U+%04X of %s; it is left out of text.", unsigned(c),
                 path.c_str());
        glyph.image.setSize(0, 0);
    }
    return glyph;
}

bool Font2::renderInto(Glyph& glyph)
{
    FT_GlyphSlot slot = face.face->glyph;
    const uint64_t limit = getMaxRenderedGlyphSide();
    uint64_t width = 0, height = 0;
    if (slot->format == FT_GLYPH_FORMAT_OUTLINE)
    {
        // Measured before rendering, so an oversized outline is turned down without allocating its
        // bitmap. Minimums round down and maximums up to whole pixels: xMin -10 and xMax 650 give
        // -1 and 11, a width of 12.
        FT_BBox box;
        FT_Outline_Get_CBox(&slot->outline, &box);
        width = static_cast<uint64_t>(((int64_t(box.xMax) + 63) >> 6) - (int64_t(box.xMin) >> 6));
        height = static_cast<uint64_t>(((int64_t(box.yMax) + 63) >> 6) - (int64_t(box.yMin) >> 6));
    }
    else
    {
        width = slot->bitmap.width;
        height = slot->bitmap.rows;
    }

    // The estimate gets two pixels of slack; the rendered bitmap is held to the exact limit below.
    bool fits = width <= limit + 2 && height <= limit + 2;
    if (fits && slot->format != FT_GLYPH_FORMAT_BITMAP)
    {
        // Starts with normal 8-bit coverage and moves to the next render mode only when one fails.
        // Glyphs that are already bitmaps skip this.
        for (int mode = FT_RENDER_MODE_NORMAL; mode <= FT_RENDER_MODE_LCD_V; ++mode)
        {
            face.error = FT_Render_Glyph(slot, static_cast<FT_Render_Mode>(mode));
            if (face.error == 0)
                break;
        }
    }
    fits = fits && slot->bitmap.width <= limit && slot->bitmap.rows <= limit;
    if (fits)
    {
        if (!copyCoverage(slot->bitmap, glyph.image))
            logPrint(WARNING, "Font2: U+%04X of %s renders to pixel mode %d, which has no coverage; it is left "
                              "empty.",
                     unsigned(glyph.codepoint), path.c_str(), int(slot->bitmap.pixel_mode));
        // From here on the size is that of the copied image, so a pixel mode without coverage
        // gives a width and height of 0.
        width = glyph.image.getWidth();
        height = glyph.image.getHeight();
    }
    else
    {
        logPrint(WARNING, "Font2: U+%04X of %s is %llu x %llu pixels, more than an atlas page takes (%llu); it is "
                          "left out of text.",
                 unsigned(glyph.codepoint), path.c_str(), static_cast<unsigned long long>(width),
                 static_cast<unsigned long long>(height), static_cast<unsigned long long>(limit));
    }

    // Also reached by glyphs that do not fit, which therefore keep their measured size, advance
    // and bearings.
    glyph.width = float(width) * scale;
    glyph.height = float(height) * scale;
    glyph.advanceX = float(slot->advance.x >> 6) * scale;
    glyph.advanceY = float(slot->advance.y >> 6) * scale;
    glyph.bearingY = float(slot->metrics.horiBearingY >> 6) * scale;
    glyph.bearingX = float(slot->metrics.horiBearingX >> 6) * scale;
    return fits;
}

void Font2::addToAtlas(const Glyph& glyph)
{
    if (!atlas)
        return;
    // Held across both the lookup and the insertion, so that the two act as one step.
    ScopedLock guard(atlas->getLock());
    if (type == SDF)
    {
        // Tested first because the distance transform is costly and would be wasted on a character
        // already present.
        if ((*atlas)[glyph.codepoint])
            return;
        const AlphaImageF field = createSignedDistanceField(glyph.image, oversampling);
        // A reduction by 8 after rendering at 16 times leaves the field at twice the size: a
        // 320-pixel side plus 32 of margin becomes 44 for a font of size 20.
        atlas->insert(glyph.codepoint, toAlpha8(field.downSampled(static_cast<unsigned>(oversampling / 2))));
        return;
    }
    atlas->insert(glyph.codepoint, glyph.image);
}

std::pair<float, float> Font2::getKerning(char32_t left, char32_t right)
{
    ScopedLock guard(lock);
    if (left == 0 || right == 0 || !face.face || !FT_HAS_KERNING(face.face))
        return { 0.0f, 0.0f };
    FT_Vector kerning{ 0, 0 };
    // Unfitted kerning is not rounded to the pixel grid, so the division keeps the fraction: -80
    // is -1.25 rendered pixels, or about -0.078 output pixels at scale 1/16.
    face.error = FT_Get_Kerning(face.face, FT_Get_Char_Index(face.face, left), FT_Get_Char_Index(face.face, right),
                                FT_KERNING_UNFITTED, &kerning);
    if (face.error != 0)
        return { 0.0f, 0.0f };
    return { float(kerning.x) / 64.0f * scale, float(kerning.y) / 64.0f * scale };
}

} // namespace zk
