#pragma once

// Lays a UTF-8 text out for one zk::Font2: paragraphs at line ends, words at white space, word
// widths from the font's glyph metrics and kerning, lines wrapped within a maximum width,
// paragraphs stacked, lines aligned, and flat lists of lines, word runs and glyphs collected.
// Layout space: x grows to the right, y downward; a line's top is its y and the baseline lies the
// font's ascender below it.
//
// From the inside out: GlyphRef (one placed glyph), GlyphRun (one word), TextLine, TextFrame (one
// paragraph), TextLayout. Indices number the code points of the words through the whole layout,
// white space not counted (a paragraph without words counts one). A layout holds its font by
// reference (the font must outlive it); the flat lists point into the frames and stay valid until
// the next setText. Not locked: one thread lays out, then draws or hands the layout on.

#include "gfx/fonts/ZKFont2.h"
#include "gfx/texture/ZKPixelImage.h"
#include "math/ZKVector.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zk {

// Two corners, (x0, y0) top-left and (x1, y1) bottom-right.
struct TextRect
{
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;

    float getWidth() const { return x1 - x0; }
    float getHeight() const { return y1 - y0; }
    void offset(const TVec2<float>& d)
    {
        x0 += d.x;
        x1 += d.x;
        y0 += d.y;
        y1 += d.y;
    }
    // Moves the rectangle so that its top-left is p; the size stays.
    void moveTo(const TVec2<float>& p) { offset({ p.x - x0, p.y - y0 }); }
    bool operator==(const TextRect& o) const { return x0 == o.x0 && y0 == o.y0 && x1 == o.x1 && y1 == o.y1; }
};

enum WrappingOptions : int32_t
{
    NO_WRAPPING = 0,
    WRAP_ON_WORDS = 1,
    WRAP_ON_CHARACTERS = 2, // wraps on words
};

struct GlyphRef
{
    const Font2::Glyph* glyph = nullptr;
    TextRect quad;
    // The kerning between the previous glyph of the word and this one, in font pixels.
    float kerning = 0;
};

// One word: its glyphs side by side from a pen at 0, kerned within the word.
class GlyphRun
{
public:
    GlyphRun(Font2& font, const std::string& word, float tracking, float scale);

    // Moves the run so that its top-left is p and places every glyph on the baseline.
    void setTopLeft(const TVec2<float>& p);
    void offset(const TVec2<float>& d);
    size_t size() const { return glyphs.size(); }
    // The largest top bearing times the scale, 0 without glyphs.
    float getMaxAscend() const;

    const TextRect& getRect() const { return rect; }
    std::vector<GlyphRef>& getGlyphs() { return glyphs; }
    const std::vector<GlyphRef>& getGlyphs() const { return glyphs; }
    uint64_t getStart() const { return start; }
    uint64_t getEnd() const { return end; }
    void setIndices(uint64_t first, uint64_t afterLast)
    {
        start = first;
        end = afterLast;
    }

private:
    TextRect rect;
    std::vector<GlyphRef> glyphs;
    uint64_t start = 0, end = 0;
    float tracking = 0;
    float scale = 1;
    Font2* font = nullptr;
};

class TextLine
{
public:
    explicit TextLine(std::vector<GlyphRun> runs);

    void offset(const TVec2<float>& d);
    float getMaxAscend() const;

    const TextRect& getRect() const { return rect; }
    std::vector<GlyphRun>& getRuns() { return runs; }
    const std::vector<GlyphRun>& getRuns() const { return runs; }
    uint64_t getStart() const { return start; }
    uint64_t getEnd() const { return end; }

private:
    TextRect rect;
    std::vector<GlyphRun> runs;
    uint64_t start = 0, end = 0;
};

// Measures the white space between words of a paragraph.
class StringParser
{
public:
    StringParser(Font2& font, const std::string& text);

    // Width of the white space at the read position (spaces, tabs four times, line ends), which
    // the read position moves past; with this parser's scale of 1 it is unscaled.
    float advanceWhiteSpace(float tracking);
    // Moves the read position past the word there.
    void skipWord();

    static bool isWhiteSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

private:
    Font2* font;
    std::string text;
    size_t position = 0;
    float scale = 1.0f;
};

// One paragraph.
class TextFrame
{
public:
    TextFrame(Font2& font, const std::string& paragraph, float maxWidth, float scale, float tracking,
              float lineSpacing, uint64_t startIndex, WrappingOptions wrapping);

    void setTopLeft(const TVec2<float>& p);
    const TextRect& getBounds() const { return bounds; }
    std::vector<TextLine>& getLines() { return lines; }
    const std::vector<TextLine>& getLines() const { return lines; }
    const std::vector<GlyphRun>& getRuns() const { return runs; }
    // The last line's largest ascend, 0 without lines.
    float getMaxAscend() const;
    uint64_t getStart() const { return start; }
    uint64_t getEnd() const { return end; }

    void wrapOnWords();
    void noWrap();
    void wrapOnCharacters() {}

private:
    void layOut(bool wrap);

    uint64_t start = 0, end = 0;
    Font2* font;
    std::string text;
    float maxWidth, tracking, lineSpacing, scale;
    TextRect bounds;
    std::vector<GlyphRun> runs;
    std::vector<TextLine> lines;
};

class TextLayout
{
public:
    enum Alignment : int32_t
    {
        LEFT = 0,
        CENTER = 1,
        RIGHT = 2,
    };

    explicit TextLayout(Font2& font);

    // Rebuilds everything; an empty text changes nothing.
    void setText(const std::string& text, float maxWidth, float scale, float tracking, float lineSpacing,
                 WrappingOptions wrapping, Alignment alignment);

    const std::vector<TextFrame>& getFrames() const { return frames; }
    const TextRect& getBounds() const { return bounds; }
    const std::string& getText() const { return text; }
    Font2& getFont() const { return *font; }
    const std::vector<GlyphRef*>& getGlyphs() const { return glyphRefs; }
    const std::vector<GlyphRun*>& getRuns() const { return runRefs; }
    const std::vector<TextLine*>& getLines() const { return lineRefs; }
    // A copy of the font atlas's first page (empty without atlas or page).
    AlphaImage8 getAtlasImage() const;
    // The largest left edge among the lines, 0 without lines.
    float getMinimumWhiteSpaceLeft() const;

    void align(Alignment alignment);
    void alignLeft() {}
    void alignCenter();
    void alignRight();
    void collectGlyphs();

private:
    Font2* font;
    TextRect bounds;
    float maxWidth = 0;
    std::string text;
    std::vector<TextFrame> frames;
    std::vector<GlyphRef*> glyphRefs;
    std::vector<GlyphRun*> runRefs;
    std::vector<TextLine*> lineRefs;
};

} // namespace zk
