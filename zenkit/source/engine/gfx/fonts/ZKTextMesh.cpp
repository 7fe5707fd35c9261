/*
 * Converts the placed quads of a layout into a tightly packed triangle list and draws all or part
 * of it. update maps the buffer and writes it; the draw calls then use only the vertex count it
 * left behind, so a failed or empty update results in nothing being drawn.
 */
#include "gfx/fonts/ZKTextMesh.h"

#include "core/ZKLogger.h"
#include "gfx/ZKOpenGL.h"
#include "gfx/fonts/ZKGlyphAtlas.h"
#include "gfx/fonts/ZKTextLayout.h"
#include "gfx/renderer/ZKRenderer.h"

#include <algorithm>

namespace zk {

TextMesh::TextMesh() : VertexBuffer(getTextVertexFormat()) {}

const VertexFormat& TextMesh::getTextVertexFormat()
{
    // Built once on first use and shared by reference, so comparing a buffer's format with it is
    // cheap to repeat on each update.
    static const VertexFormat format = [] {
        VertexFormat f;
        f.addAttribute(VAL_POSITION, 2, VAT_FLOAT);
        f.addAttribute(VAL_UV1, 3, VAT_FLOAT);
        return f;
    }();
    return format;
}

void TextMesh::update(const TextLayout& layout)
{
    // Reset first, so each early return below leaves an empty mesh rather than a count that
    // belongs to the previous text.
    numVertices = 0;
    const auto& glyphs = layout.getGlyphs();
    GlyphAtlas* atlas = layout.getFont().getAtlas();
    if (glyphs.empty() || !atlas)
        return;
    const uint64_t needed = glyphs.size() * 6;
    if (getMaxNumVertices() < needed || !(getVertexFormat() == getTextVertexFormat()))
        if (!init(getTextVertexFormat(), needed, HBU_DYNAMIC_DRAW))
        {
            logPrint(ERROR, "TextMesh: no buffer for %llu vertices.", static_cast<unsigned long long>(needed));
            return;
        }
    // Five floats per vertex: 10 glyphs need 60 vertices, which is 300 floats or 1200 bytes. The
    // range is sized for all glyphs, even if some are then left out.
    float* out = static_cast<float*>(mapRange(0, needed * 5 * sizeof(float), false, true, false));
    if (!out)
        return;
    uint64_t written = 0;
    for (const GlyphRef* ref : glyphs)
    {
        const GlyphAtlas::GlyphTexCoords* coords = (*atlas)[ref->glyph->codepoint];
        if (!coords)
            continue;
        const TextRect& q = ref->quad;
        const float s0 = coords->s0(), t0 = coords->t0(), s1 = coords->s1(), t1 = coords->t1(), r = coords->layer();
        // Two triangles share the diagonal from top-left to bottom-right and have the same
        // winding.
        const float vertices[6][5] = { { q.x0, q.y0, s0, t0, r }, { q.x0, q.y1, s0, t1, r },
                                       { q.x1, q.y1, s1, t1, r }, { q.x0, q.y0, s0, t0, r },
                                       { q.x1, q.y1, s1, t1, r }, { q.x1, q.y0, s1, t0, r } };
        // The target follows the written count, not the glyph's place in the layout, so a skipped
        // glyph leaves no gap.
        std::copy(&vertices[0][0], &vertices[0][0] + 30, out + written * 5);
        written += 6;
    }
    unmap();
    numVertices = written;
}

void TextMesh::draw(Renderer& renderer)
{
    drawVertices(renderer, 0, numVertices);
}

void TextMesh::drawRange(Renderer& renderer, unsigned first, unsigned end)
{
    const uint64_t glyphs = getNumGlyphs();
    // Clamped in glyphs before scaling to vertices: with 10 glyphs, the range 8 to 20 becomes 8 to
    // 10, which is 12 vertices from vertex 48.
    const uint64_t from = std::min<uint64_t>(first, glyphs), to = std::min<uint64_t>(end, glyphs);
    if (to > from)
        drawVertices(renderer, from * 6, (to - from) * 6);
}

void TextMesh::drawVertices(Renderer& renderer, uint64_t first, uint64_t count)
{
    if (!isValid() || count == 0)
        return;
    RenderContext& state = renderer.getRenderContext();
    if (!state.bindVBO(*this, 0))
        return;
    glDrawArrays(GL_TRIANGLES, static_cast<GLint>(first), static_cast<GLsizei>(count));
    state.unbindVBOs();
}

} // namespace zk
