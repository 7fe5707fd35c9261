/*
 * Reads glyph outlines through FreeType in font units, converts them to stb_truetype vertices and
 * rasterises each into the next free cell of a shared bitmap. The outline callbacks fill one sink
 * per character, whose extremes give the cell size. Characters are placed strictly in list order,
 * and the first one that finds no room ends the bake, so the placed ones form a prefix of the
 * list.
 */
#include "gfx/fonts/ZKTrueTypeBake.h"

#include "gfx/fonts/ZKFreetype.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#define STB_TRUETYPE_IMPLEMENTATION
#define STBTT_STATIC
#include <stb/stb_truetype.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace zk {

namespace {

// An outline as stb_truetype's vertices, in font units; coordinates are kept within the 16 bits
// a vertex holds.
struct OutlineSink
{
    std::vector<stbtt_vertex> vertices;

    static short clampUnit(FT_Pos v)
    {
        // A plain narrowing cast would wrap: 40000 would become -25536 and throw the point across
        // the glyph, where clamping gives 32767.
        return static_cast<short>(std::clamp<FT_Pos>(v, std::numeric_limits<short>::min(),
                                                     std::numeric_limits<short>::max()));
    }
    void add(unsigned char type, const FT_Vector* to, const FT_Vector* c = nullptr, const FT_Vector* c1 = nullptr)
    {
        stbtt_vertex v{};
        v.type = type;
        v.x = clampUnit(to->x);
        v.y = clampUnit(to->y);
        if (c)
        {
            v.cx = clampUnit(c->x);
            v.cy = clampUnit(c->y);
        }
        if (c1)
        {
            v.cx1 = clampUnit(c1->x);
            v.cy1 = clampUnit(c1->y);
        }
        vertices.push_back(v);
    }
    // The callbacks are static because FreeType takes plain function pointers; the sink comes back
    // through user. Returning 0 lets the decomposition go on.
    static int moveTo(const FT_Vector* to, void* user)
    {
        static_cast<OutlineSink*>(user)->add(STBTT_vmove, to);
        return 0;
    }
    static int lineTo(const FT_Vector* to, void* user)
    {
        static_cast<OutlineSink*>(user)->add(STBTT_vline, to);
        return 0;
    }
    static int conicTo(const FT_Vector* control, const FT_Vector* to, void* user)
    {
        static_cast<OutlineSink*>(user)->add(STBTT_vcurve, to, control);
        return 0;
    }
    static int cubicTo(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user)
    {
        static_cast<OutlineSink*>(user)->add(STBTT_vcubic, to, c1, c2);
        return 0;
    }
};

// Hands the face back on every way out of the bake, including the early returns.
struct FaceGuard
{
    FT_Face face = nullptr;
    ~FaceGuard() { Freetype::get().closeFace(face); }
};

} // namespace

BakeResult bakeFontBitmapList(const uint8_t* data, size_t size, float pixelHeight, uint8_t* pixels, int width,
                              int height, const int* codes, int count, BakedChar* records)
{
    BakeResult result;
    if (!pixels || width <= 0 || height <= 0)
        return result;
    // Cleared before the font is opened, so a font that cannot be read still leaves a blank
    // bitmap.
    std::memset(pixels, 0, size_t(width) * size_t(height));
    FaceGuard face;
    // The length is passed on as a long, which has 32 bits on some platforms, so a larger size is
    // refused rather than cut short.
    if (!data || size == 0 || size > size_t(std::numeric_limits<long>::max()) ||
        Freetype::get().openFace(data, static_cast<long>(size), &face.face) != 0)
        return result;
    const int units = int(face.face->ascender) - int(face.face->descender);
    // Written as a negated comparison so that NaN is refused too.
    if (units <= 0 || !(pixelHeight > 0) || !std::isfinite(pixelHeight))
        return result;
    // The descender is normally negative: ascender 1600 and descender -448 give 2048 units, and a
    // pixel height of 32 gives a scale of 1/64.
    const float scale = pixelHeight / float(units);
    result.fontRead = true;

    // Zeroed as a whole because the struct also holds a shift and a delta, which must be 0 for
    // coordinates to arrive unchanged.
    FT_Outline_Funcs funcs{};
    funcs.move_to = &OutlineSink::moveTo;
    funcs.line_to = &OutlineSink::lineTo;
    funcs.conic_to = &OutlineSink::conicTo;
    funcs.cubic_to = &OutlineSink::cubicTo;

    int x = 1, y = 1, bottom = 1;
    for (int i = 0; i < count; ++i)
    {
        OutlineSink outline;
        FT_Pos advance = 0;
        // A code the font does not map yields index 0, so the font's missing-character glyph is
        // baked for it.
        const FT_UInt index = FT_Get_Char_Index(face.face, FT_ULong(codes[i]));
        if (FT_Load_Glyph(face.face, index, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0)
        {
            advance = face.face->glyph->metrics.horiAdvance;
            if (face.face->glyph->format == FT_GLYPH_FORMAT_OUTLINE && face.face->glyph->outline.n_points > 0 &&
                FT_Outline_Decompose(&face.face->glyph->outline, &funcs, &outline) != 0)
                outline.vertices.clear();
        }

        // The bitmap box of the glyph's points at this scale (y down), as stb_truetype makes it.
        int ix0 = 0, iy0 = 0, ix1 = 0, iy1 = 0;
        if (!outline.vertices.empty())
        {
            int minX = outline.vertices[0].x, maxX = minX, minY = outline.vertices[0].y, maxY = minY;
            for (const stbtt_vertex& v : outline.vertices)
            {
                minX = std::min<int>(minX, v.x);
                maxX = std::max<int>(maxX, v.x);
                minY = std::min<int>(minY, v.y);
                maxY = std::max<int>(maxY, v.y);
                // Control points count as well. A curve stays within the hull of its points, so
                // the box may be larger than the shape but never cuts it.
                if (v.type == STBTT_vcurve || v.type == STBTT_vcubic)
                {
                    minX = std::min<int>(minX, v.cx), maxX = std::max<int>(maxX, v.cx);
                    minY = std::min<int>(minY, v.cy), maxY = std::max<int>(maxY, v.cy);
                }
                if (v.type == STBTT_vcubic)
                {
                    minX = std::min<int>(minX, v.cx1), maxX = std::max<int>(maxX, v.cx1);
                    minY = std::min<int>(minY, v.cy1), maxY = std::max<int>(maxY, v.cy1);
                }
            }
            // Rounded outwards, with y flipped. At scale 1/64, x from 96 to 1000 and y from -32 to
            // 1500 give columns 1 to 16 and rows -24 to 1, a cell of 15 by 25.
            ix0 = int(std::floor(float(minX) * scale));
            iy0 = int(std::floor(-float(maxY) * scale));
            ix1 = int(std::ceil(float(maxX) * scale));
            iy1 = int(std::ceil(-float(minY) * scale));
        }
        const int gw = ix1 - ix0, gh = iy1 - iy0;
        // Starts a new row below the tallest cell so far. With width 64, x 50 and gw 15, the sum
        // 66 is too much, so the glyph moves to x 1. The 64-bit sums cannot overflow for a huge
        // glyph.
        if (int64_t(x) + gw + 1 >= width)
            y = bottom, x = 1;
        if (int64_t(y) + gh + 1 >= height || int64_t(x) + gw + 1 >= width)
            break;
        if (gw > 0 && gh > 0)
        {
            // The target is a window into the shared bitmap: the cell's size, but the full width
            // as its stride.
            stbtt__bitmap target{ gw, gh, width, pixels + x + size_t(y) * size_t(width) };
            stbtt_Rasterize(&target, 0.35f, outline.vertices.data(), int(outline.vertices.size()), scale, scale, 0, 0,
                            ix0, iy0, 1, nullptr);
        }
        // Only placed characters have their record written; the records after the last placed one
        // keep what the caller put there.
        BakedChar& r = records[i];
        r.present = 1;
        r.x0 = static_cast<uint16_t>(x);
        r.y0 = static_cast<uint16_t>(y);
        r.x1 = static_cast<uint16_t>(x + gw);
        r.y1 = static_cast<uint16_t>(y + gh);
        r.xadvance = scale * float(advance);
        r.xoff = float(ix0);
        r.yoff = float(iy0);
        x = x + gw + 1;
        bottom = std::max(bottom, y + gh + 1);
        result.baked = i + 1;
    }
    result.bottom = bottom;
    return result;
}

} // namespace zk
