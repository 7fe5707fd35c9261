#pragma once

// A laid-out text as a vertex buffer of textured quads, two triangles per glyph, with texture
// coordinates (u, v, page) from the font's glyph atlas. Glyphs the atlas does not hold (the
// placeholder of a missing character, a glyph too large for a page) are left out. Update after
// every change of the layout and draw on the render thread with a text program bound.

#include "gfx/renderer/ZKVertexBuffer.h"

#include <cstdint>

namespace zk {

class Renderer;
class TextLayout;

class TextMesh : public VertexBuffer
{
public:
    TextMesh();

    // Positions (x, y) at attribute 0, (u, v, layer) at attribute 2.
    static const VertexFormat& getTextVertexFormat();

    // Rewrites the vertices; the buffer grows when it is too small.
    void update(const TextLayout& layout);
    // The written vertices as triangles, bound through the renderer's state cache; nothing
    // without any. The caller's program is bound.
    void draw(Renderer& renderer);
    // Glyphs first up to (not including) end, by their place in the mesh, which differs from the
    // place in the layout after a left-out glyph; clamped to the written glyphs.
    void drawRange(Renderer& renderer, unsigned first, unsigned end);

    uint64_t getNumVertices() const { return numVertices; }
    uint64_t getNumGlyphs() const { return numVertices / 6; }

private:
    void drawVertices(Renderer& renderer, uint64_t first, uint64_t count);

    uint64_t numVertices = 0;
};

} // namespace zk
