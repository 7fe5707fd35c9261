#pragma once

// A scalable font face opened with FreeType at one pixel size, with a cache of rendered glyphs
// and their metrics. A bitmap font keeps FreeType's coverage bitmaps; a distance-field font
// renders at sixteen times the size and keeps distance fields (at twice the size, with a margin),
// which the text shader draws sharp at any scale. Every rendered glyph also goes into the font's
// glyph atlas, the texture text is drawn from.
//
// Thread safety: the glyph cache and the face are guarded by the font's "Font2" lock, so glyphs
// may be asked for from any thread; glyph references stay valid for the font's lifetime. Lock
// order: font, then the atlas's critical section, then the atlas's mutex. Rendering needs no GL
// context.

#include "core/threads/ZKCriticalSection.h"
#include "gfx/texture/ZKPixelImage.h"

#include <cstdint>
#include <map>
#include <string>
#include <utility>

struct FT_FaceRec_;

namespace zk {

class AtlasManager;
class GlyphAtlas;

class Font2
{
public:
    enum Type : int32_t
    {
        BITMAP = 0,
        SDF = 1,
    };

    struct Glyph
    {
        AlphaImage8 image;
        char32_t codepoint = 0;
        // Output pixels: bitmap size, advance, top and left bearing.
        float width = 0, height = 0, advanceX = 0, advanceY = 0, bearingY = 0, bearingX = 0;
    };

    // The face: FreeType's error code of the last call and the face handle (null when the file
    // did not open).
    struct Face
    {
        int error = 0;
        FT_FaceRec_* face = nullptr;
    };

    // Opens the face without setting a size.
    Font2(const std::string& path, Type type);
    // Opens the face at that size and takes this font's atlas from the root's atlas manager (none
    // without a root or manager). Throws std::runtime_error("Could not set the face size") when
    // FreeType cannot size the face, also when the file did not open.
    Font2(const std::string& path, unsigned size, Type type);
    // The same with the atlas manager given (null: no atlas).
    Font2(const std::string& path, unsigned size, Type type, AtlasManager* atlases);
    ~Font2();

    Font2(const Font2&) = delete;
    Font2& operator=(const Font2&) = delete;

    // The size asked for; FreeType renders at 16 times it for distance-field fonts. Throws as the
    // constructor does; line height and ascender follow the new size.
    void setSize(unsigned size);
    void setType(Type type);
    // The size asked for (the rendering size times the scale).
    unsigned getSize() const;

    // The glyph for a character, rendered and placed in the atlas on first use. A character the
    // face lacks gives a square placeholder of the font size, which the atlas never holds; a
    // glyph too large for an atlas page keeps its metrics but stays out of the atlas (logged), so
    // text leaves both out.
    const Glyph& getGlyphFor(char32_t c);
    // Kerning between a left and a right character in output pixels; zero when either is 0 or
    // the face has no kerning.
    std::pair<float, float> getKerning(char32_t left, char32_t right);

    GlyphAtlas* getAtlas() const { return atlas; }
    uint64_t getNumGlyphs() const;
    bool valid() const { return face.error == 0 && face.face != nullptr; }

    // Adds a rendered glyph's image to the atlas (a distance field first, for distance-field
    // fonts); nothing without an atlas or when the atlas already holds the character.
    void addToAtlas(const Glyph& glyph);

    float getLineHeight() const { return lineHeight; }
    float getAscender() const { return ascender; }
    float getOversampling() const { return oversampling; }
    float getScale() const { return scale; }
    Type getType() const { return type; }
    const std::string& getPath() const { return path; }
    const std::string& getExtension() const { return extension; }
    const std::string& getFamily() const { return family; }
    const std::string& getStyle() const { return style; }
    int getError() const { return face.error; }

    // family_style_size_type ("sdf" or "bmp"): the name of this font's atlas files.
    std::string getAtlasBaseName() const;

    // The largest rendered glyph side this font accepts: larger glyphs would not fit an atlas
    // page after the distance transform and reduction.
    uint64_t getMaxRenderedGlyphSide() const;

private:
    void open();
    bool renderInto(Glyph& glyph);

    float lineHeight = 0;
    float ascender = 0;
    float oversampling = 16.0f;
    float scale = 1.0f;
    Face face;
    std::string path;
    uint64_t size = 0;
    std::string extension, family, style;
    Type type = BITMAP;
    std::map<char32_t, Glyph> glyphs;
    GlyphAtlas* atlas = nullptr;
    CriticalSection lock{ false, "Font2" };
};

} // namespace zk
