/*
 * Turns a UTF-8 string into placed glyph quads. Words are measured once into runs, the runs of a
 * paragraph are packed greedily into lines, and the paragraphs are stacked and aligned before flat
 * pointer lists are gathered. setText drives all of it. Each level shifts its children by the
 * offset it applies to its own rectangle, so rectangles and glyphs stay in step.
 */
#include "gfx/fonts/ZKTextLayout.h"

#include "core/text/ZKStringUtils.h"
#include "core/text/ZKUnicode.h"
#include "gfx/fonts/ZKGlyphAtlas.h"

#include <algorithm>

namespace zk {

// Adds kerning, tracking and advance per glyph to a pen, so the width includes the tracking after
// the last glyph. With scale 2, tracking 1, advances 10 and 8 and kernings 0 and -1, it is 2 * (0
// + 1 + 10) + 2 * (-1 + 1 + 8) = 38. The quads only get their size here; setTopLeft places them.
GlyphRun::GlyphRun(Font2& f, const std::string& word, float t, float s) : tracking(t), scale(s), font(&f)
{
    float pen = 0;
    char32_t previous = 0;
    forEachCodepoint(word, [&](uint32_t c) {
        // Kerning belongs to the pair (previous, this), in reading order.
        const float kerning = font->getKerning(previous, c).first;
        const Font2::Glyph& g = font->getGlyphFor(c);
        // The address of the font's glyph is kept, so the font must leave that glyph in place
        // while the run lives.
        glyphs.push_back({ &g, { 0, 0, g.width * scale, g.height * scale }, kerning });
        pen += scale * kerning + tracking * scale + g.advanceX * scale;
        previous = c;
    });
    rect = { 0, 0, pen, font->getLineHeight() * scale };
}

void GlyphRun::setTopLeft(const TVec2<float>& p)
{
    rect.moveTo(p);
    float pen = p.x;
    for (GlyphRef& ref : glyphs)
    {
        // Placed where the run's width counted it: after the kerning with the previous glyph.
        pen += ref.kerning * scale;
        // The baseline lies at p.y plus the scaled ascender, and the glyph's top sits its scaled
        // bearing above that. With p.y 0, ascender 12, bearingY 9 and scale 2, the quad's top is 0
        // - 18 + 24 = 6.
        ref.quad.moveTo({ pen + ref.glyph->bearingX * scale,
                          p.y - ref.glyph->bearingY * scale + font->getAscender() * scale });
        pen += ref.glyph->advanceX * scale + tracking * scale;
    }
}

void GlyphRun::offset(const TVec2<float>& d)
{
    rect.offset(d);
    for (GlyphRef& ref : glyphs)
        ref.quad.offset(d);
}

float GlyphRun::getMaxAscend() const
{
    float largest = 0;
    for (const GlyphRef& ref : glyphs)
        largest = std::max(largest, ref.glyph->bearingY * scale);
    return largest;
}

TextLine::TextLine(std::vector<GlyphRun> r) : runs(std::move(r))
{
    if (runs.empty())
        return;
    // The first run's height stands for the whole line, because the runs of one frame share font
    // and scale.
    const TextRect& first = runs.front().getRect();
    rect = { first.x0, first.y0, runs.back().getRect().x1, first.y0 + first.getHeight() };
    start = runs.front().getStart();
    end = runs.back().getEnd();
}

void TextLine::offset(const TVec2<float>& d)
{
    rect.offset(d);
    for (GlyphRun& run : runs)
        run.offset(d);
}

float TextLine::getMaxAscend() const
{
    float largest = 0;
    for (const GlyphRun& run : runs)
        largest = std::max(largest, run.getMaxAscend());
    return largest;
}

StringParser::StringParser(Font2& f, const std::string& t) : font(&f), text(t) {}

float StringParser::advanceWhiteSpace(float tracking)
{
    float width = 0;
    while (position < text.size() && isWhiteSpace(text[position]))
    {
        // A tab counts as four spaces, tracking included: with tracking 1 and a space advance of
        // 5, a space followed by a tab gives 6 + 24 = 30.
        const float unit = scale * tracking + font->getGlyphFor(U' ').advanceX * scale;
        width += text[position] == '\t' ? 4 * unit : unit;
        ++position;
    }
    return width;
}

void StringParser::skipWord()
{
    // Any white space ends a word, as it does when the paragraph is split into words.
    while (position < text.size() && !isWhiteSpace(text[position]))
        ++position;
}

// Splits the paragraph into runs and numbers their code points without the white space. With
// startIndex 5, "ab  cde" gives the half-open ranges 5 to 7 and 7 to 10, and end becomes 10, where
// the next paragraph continues.
TextFrame::TextFrame(Font2& f, const std::string& paragraph, float maxW, float s, float t, float spacing,
                     uint64_t startIndex, WrappingOptions wrapping)
    : start(startIndex), font(&f), text(paragraph), maxWidth(maxW), tracking(t), lineSpacing(spacing), scale(s)
{
    uint64_t index = startIndex;
    size_t i = 0;
    while (i < text.size())
    {
        while (i < text.size() && StringParser::isWhiteSpace(text[i]))
            ++i;
        const size_t wordStart = i;
        while (i < text.size() && !StringParser::isWhiteSpace(text[i]))
            ++i;
        if (i == wordStart)
            break;
        const std::string word = text.substr(wordStart, i - wordStart);
        runs.emplace_back(*font, word, tracking, scale);
        const uint64_t count = getNumCodepoints(word);
        runs.back().setIndices(index, index + count);
        index += count;
    }
    // A blank paragraph gets one space as its run, so it still produces a line and takes up height
    // in the stack.
    if (runs.empty())
    {
        runs.emplace_back(*font, " ", tracking, scale);
        runs.back().setIndices(index, index + 1);
        ++index;
    }
    end = index;
    if (wrapping == NO_WRAPPING)
        noWrap();
    else
        wrapOnWords();
}

void TextFrame::wrapOnWords()
{
    layOut(true);
}

void TextFrame::noWrap()
{
    layOut(false);
}

// Greedy line filling. With maxWidth 100, spaces of 5 and words of 40, 50 and 30, the second word
// ends at 95 and stays; the third would end at 130 and starts a new line at x 0.
void TextFrame::layOut(bool wrap)
{
    lines.clear();
    StringParser parser(*font, text);
    std::vector<GlyphRun> line;
    float width = 0, widest = 0;
    auto closeLine = [&] {
        if (line.empty())
            return;
        lines.emplace_back(std::move(line));
        // A moved-from vector has no guaranteed content, so it is emptied explicitly before the
        // next line is collected.
        line.clear();
    };
    const float lineStep = scale * lineSpacing + font->getLineHeight() * scale;
    for (GlyphRun& run : runs)
    {
        // The parser walks the text in lockstep with the runs: the white space before a word, then
        // the word. This works because the constructor split the text with the same isWhiteSpace
        // test.
        float x = width + parser.advanceWhiteSpace(tracking);
        parser.skipWord();
        if (wrap && x > maxWidth)
        {
            closeLine();
            x = 0;
        }
        // A word wider than maxWidth is not broken. It gets a line of its own and sticks out, and
        // closeLine adds no blank line before it when nothing was collected.
        if (wrap && maxWidth < run.getRect().getWidth() + x)
        {
            closeLine();
            x = 0;
        }
        // The number of closed lines is the index of the current one, so this must come after the
        // wrapping checks.
        run.setTopLeft({ x, lineStep * float(lines.size()) });
        width = run.getRect().getWidth() + x;
        widest = std::max(widest, width);
        // The line takes a copy of the placed run. Later offsets move only these copies, not the
        // frame's own list of runs.
        line.push_back(run);
    }
    closeLine();
    bounds.x1 = widest + bounds.x0;
    // This height is kept without the scale; setText multiplies it in when it stacks the frames.
    bounds.y1 = (font->getLineHeight() + lineSpacing) * float(lines.size()) + bounds.y0;
}

void TextFrame::setTopLeft(const TVec2<float>& p)
{
    const TVec2<float> d{ p.x - bounds.x0, p.y - bounds.y0 };
    bounds.offset(d);
    for (TextLine& line : lines)
        line.offset(d);
}

float TextFrame::getMaxAscend() const
{
    return lines.empty() ? 0.0f : lines.back().getMaxAscend();
}

TextLayout::TextLayout(Font2& f) : font(&f) {}

void TextLayout::setText(const std::string& newText, float maxW, float scale, float tracking, float lineSpacing,
                         WrappingOptions wrapping, Alignment alignment)
{
    if (newText.empty())
        return;
    maxWidth = maxW;
    text = newText;
    frames.clear();
    glyphRefs.clear();
    runRefs.clear();
    lineRefs.clear();

    std::string paragraph;
    uint64_t index = 0;
    for (int offset = 0; (offset = readLine(paragraph, text, offset)) != -1;)
    {
        frames.emplace_back(*font, paragraph, maxWidth, scale, tracking, lineSpacing, index, wrapping);
        index = frames.back().getEnd();
    }

    float y = 0, widest = 0;
    for (TextFrame& frame : frames)
    {
        frame.setTopLeft({ 0, y });
        float h = frame.getBounds().getHeight();
        // With line height 20, spacing 4, scale 0.5 and three lines, the bounds are 72 high and h
        // becomes 36, three steps of 12 as in layOut.
        h = h != 0 ? h * scale : scale * lineSpacing + font->getLineHeight() * scale;
        y += h;
        widest = std::max(widest, frame.getBounds().getWidth());
    }
    const float top = frames.empty() ? 0.0f : frames.front().getBounds().y0;
    bounds = { 0, top, widest, top + y };
    align(alignment);
    // Gathered last, because adding a frame can relocate the earlier ones, and pointers into them
    // must not be taken before that.
    collectGlyphs();
}

// Lines are aligned within the layout's own width, that of the widest frame, not within maxWidth.
void TextLayout::align(Alignment alignment)
{
    if (alignment == CENTER)
        alignCenter();
    else if (alignment == RIGHT)
        alignRight();
    else
        alignLeft();
}

void TextLayout::alignCenter()
{
    const float W = bounds.getWidth();
    for (TextFrame& frame : frames)
        for (TextLine& line : frame.getLines())
        {
            const float w = line.getRect().getWidth(), x0 = line.getRect().x0;
            line.offset({ (W - w + x0) * 0.5f - x0, 0 });
        }
}

void TextLayout::alignRight()
{
    const float W = bounds.getWidth();
    for (TextFrame& frame : frames)
        for (TextLine& line : frame.getLines())
        {
            const float w = line.getRect().getWidth(), x0 = line.getRect().x0;
            // Puts the right edge at W whatever x0 was, so a second call moves nothing. With W
            // 200, w 150 and x0 0, the shift is 50.
            line.offset({ W - w - x0, 0 });
        }
}

void TextLayout::collectGlyphs()
{
    glyphRefs.clear();
    runRefs.clear();
    lineRefs.clear();
    for (TextFrame& frame : frames)
        for (TextLine& line : frame.getLines())
        {
            lineRefs.push_back(&line);
            for (GlyphRun& run : line.getRuns())
            {
                runRefs.push_back(&run);
                for (GlyphRef& ref : run.getGlyphs())
                    glyphRefs.push_back(&ref);
            }
        }
}

AlphaImage8 TextLayout::getAtlasImage() const
{
    GlyphAtlas* atlas = font->getAtlas();
    return atlas ? atlas->getPage(0) : AlphaImage8();
}

float TextLayout::getMinimumWhiteSpaceLeft() const
{
    float largest = 0;
    bool any = false;
    for (const TextLine* line : lineRefs)
    {
        // The first line sets the value outright, so negative edges count: -5 and -3 give -3,
        // where a start from 0 would give 0.
        largest = any ? std::max(largest, line->getRect().x0) : line->getRect().x0;
        any = true;
    }
    return largest;
}

} // namespace zk
