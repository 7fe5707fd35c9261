// The renderer's texture and text drawing: textured quads (single, clipped, batched), a textured
// triangle fan, baked bitmap-font text through the ring buffers, and glyph-atlas text through a
// text layout and its mesh.

#include "core/ZKZenkit.h"
#include "gfx/ZKOpenGL.h"
#include "gfx/fonts/ZKFont.h"
#include "gfx/fonts/ZKFontManager.h"
#include "gfx/fonts/ZKGlyphAtlas.h"
#include "gfx/fonts/ZKTextLayout.h"
#include "gfx/fonts/ZKTextMesh.h"
#include "gfx/renderer/ZKRenderer.h"
#include "gfx/renderer/ZKRingBlocks.h"
#include "math/ZKRect.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>

namespace zk {

using ringblocks::ringVertexBuffer;
using ringblocks::streamBlock;

namespace {

// The texture and bitmap-font draws below pass this, so only their colour and texture differ.
const Color noEmission(0.0f, 0.0f, 0.0f, 0.0f);
const Color white(1.0f, 1.0f, 1.0f, 1.0f);

// The printf-style text is formatted into this many bytes, the terminating zero included.
constexpr size_t formattedTextBytes = 2048;

void setVec4(ShaderProgram& program, const std::string& name, const Color& c)
{
    program.setVec4(name, c.r, c.g, c.b, c.a);
}

// Positions into a block of the positions ring and texture coordinates into a block of the uvs
// ring, count vertices each; both handles invalid (and nothing left mapped in use) when either
// does not fit.
struct StreamedVertices
{
    StreamingRingBufferHandle positions;
    StreamingRingBufferHandle uvs;
    bool isValid() const { return positions.isValid() && uvs.isValid(); }
};

// On success the caller owns both blocks and must call blockUsageFinished on both rings after its
// draw. On failure there is nothing to release, so callers only have to undo their own bindings.
template <typename WritePositions, typename WriteUvs>
StreamedVertices streamPositionsAndUvs(StreamingRingBuffer& positionRing, StreamingRingBuffer& uvRing,
                                       uint64_t count, const char* function, WritePositions writePositions,
                                       WriteUvs writeUvs)
{
    StreamedVertices out;
    out.positions = streamBlock(positionRing, count * sizeof(Vertex::Pos2), function,
                                [&](void* memory) { writePositions(static_cast<Vertex::Pos2*>(memory)); });
    if (!out.positions.isValid())
        return {};
    out.uvs = streamBlock(uvRing, count * sizeof(Vertex::Uv2), function,
                          [&](void* memory) { writeUvs(static_cast<Vertex::Uv2*>(memory)); });
    if (!out.uvs.isValid())
    {
        // The positions block was taken but no draw will read it, so it is given back here; the
        // empty result tells the caller nothing about it.
        positionRing.blockUsageFinished();
        return {};
    }
    return out;
}

} // namespace

// Texture drawing

bool Renderer::beginTextureDraw()
{
    // False means that no shader was bound, and the callers then skip the rest of the sequence,
    // endTextureDraw included.
    return renderContext.bindShader(shaders.textured);
}

// Writes to the textured program, which must already be bound, by beginTextureDraw or beginShader.
void Renderer::setTextureDrawSettings(const Texture& texture, const Color& color, const Color& emission,
                                      const TVec4<float>& scroll, const SamplerState& sampler)
{
    ShaderProgram& program = shaders.textured;
    renderContext.bind2DTexture(0, texture, sampler);
    // The sampler uniform must name the unit the texture was bound to on the line above, here 0.
    program.setSampler(ShaderUniforms::Texture, 0);
    setVec4(program, ShaderUniforms::Albedo, color);
    setVec4(program, ShaderUniforms::Emission, emission);
    program.setVec4(ShaderUniforms::TexScroll, scroll.x, scroll.y, scroll.z, scroll.w);
    program.setVec2(ShaderUniforms::MaxUV1, static_cast<float>(texture.getMaxU()), static_cast<float>(texture.getMaxV()));
}

void Renderer::doTextureDraw()
{
    // The matrix is read at draw time, not with the settings, so a world matrix set between the
    // two still counts, as in drawTexture.
    shaders.textured.setMatrix4x4(ShaderUniforms::WorldViewProj, matrices.getWorldViewProjMatrix().m);
    drawQuadVBO();
}

void Renderer::endTextureDraw()
{
    // The texture goes too: the state cache knows textures by GL name, and a texture deleted while
    // the cache still counts it as bound would make a new one with the same name skip its bind.
    renderContext.unbind2DTextures();
    renderContext.unbindShader();
}

void Renderer::drawTexture(const Texture& texture, float x, float y, float width, float height,
                           const SamplerState& sampler)
{
    drawTexture(texture, x, y, width, height, white, texture.buildScrollVector(0.0f, 0.0f), sampler);
}

void Renderer::drawTexture(const Texture& texture, float x, float y, float width, float height, const Color& color,
                           const SamplerState& sampler)
{
    drawTexture(texture, x, y, width, height, color, texture.buildScrollVector(0.0f, 0.0f), sampler);
}

// The shorter overloads that take a position and a size end here. Push and pop stand outside the
// condition, so the matrix stack stays balanced when the shader cannot be bound.
void Renderer::drawTexture(const Texture& texture, float x, float y, float width, float height, const Color& color,
                           const TVec4<float>& scroll, const SamplerState& sampler)
{
    pushMatrix();
    if (beginTextureDraw())
    {
        setTextureDrawSettings(texture, color, noEmission, scroll, sampler);
        // Multiplied on the right, so the quad is placed within the caller's current world space
        // instead of replacing it.
        setWorldMatrix(matrices.getWorldMatrix() * texture.buildMatrix(x, y, width, height));
        doTextureDraw();
        endTextureDraw();
    }
    popMatrix();
}

void Renderer::drawTexture(const Texture& texture, const OrientedRect& rect, const Color&, const SamplerState& sampler)
{
    drawTextures(texture, { rect }, sampler);
}

// Draws the whole list with one texture and one draw call. The empty test comes first, so that no
// shader is bound for nothing.
void Renderer::drawTextures(const Texture& texture, const std::vector<OrientedRect>& rects, const SamplerState& sampler)
{
    if (rects.empty() || !beginTextureDraw())
        return;
    setTextureDrawSettings(texture, white, noEmission, texture.buildScrollVector(0.0f, 0.0f), sampler);
    shaders.textured.setMatrix4x4(ShaderUniforms::WorldViewProj, matrices.getWorldViewProjMatrix().m);

    // The two tables belong together: entry i of one is the corner that gets entry i of the other.
    // Corners 0 and 1 get v = 1 and corners 3 and 2 get v = 0; corners 1 and 3 appear twice
    // because the triangles share that diagonal.
    static constexpr int cornerOrder[6] = { 0, 1, 3, 3, 1, 2 };
    static constexpr Vertex::Uv2 cornerUvs[6] = { { 0, 1 }, { 1, 1 }, { 0, 0 }, { 0, 0 }, { 1, 1 }, { 1, 0 } };
    // Widened before the multiplication. The writers below must produce exactly this many vertices
    // each: 6 positions and 6 coordinates per rectangle.
    const uint64_t count = uint64_t(rects.size()) * 6;
    const StreamedVertices vertices = streamPositionsAndUvs(
        positions2, uvs, count, "drawTextures",
        [&](Vertex::Pos2* out) {
            for (const OrientedRect& rect : rects)
            {
                const std::vector<TVec2<float>> c = rect.getCorners();
                for (int corner : cornerOrder)
                    *out++ = { c[size_t(corner)].x, c[size_t(corner)].y };
            }
        },
        [&](Vertex::Uv2* out) {
            for (size_t i = 0; i < rects.size(); ++i)
                out = std::copy(std::begin(cornerUvs), std::end(cornerUvs), out);
        });
    if (vertices.isValid())
    {
        // The blocks start at different places in their rings, so the attributes carry the offsets
        // and the draw begins at vertex 0.
        renderContext.bindVBO(ringVertexBuffer(positions2), vertices.positions.getOffset());
        renderContext.bindVBO(ringVertexBuffer(uvs), vertices.uvs.getOffset());
        glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(count));
        positions2.blockUsageFinished();
        uvs.blockUsageFinished();
        renderContext.unbindVBOs();
    }
    // Runs without valid vertices too, since the texture and shader were bound before the blocks
    // were requested.
    endTextureDraw();
}

// Clips by shrinking the quad and the texture range by the same ratio, so the picture is cut off
// and not squeezed. The quad sits at the origin; the caller moves it through the world matrix.
void Renderer::drawTextureClipped(const Texture& texture, float width, float height, const Color& color,
                                  const SamplerState& sampler)
{
    const float textureWidth = static_cast<float>(texture.getWidth());
    const float textureHeight = static_cast<float>(texture.getHeight());
    // Nothing to show of an empty texture or an empty (or NaN) clip.
    if (!(textureWidth > 0.0f && textureHeight > 0.0f && width > 0.0f && height > 0.0f))
        return;
    // A texture 100 wide with a clip of 25 shows a quarter of its range on a quad 25 wide. With a
    // clip of 200 the clamp gives the full range and the min below keeps the quad at 100.
    const TVec4<float> scroll(static_cast<float>(texture.getMaxU()) * std::clamp(width / textureWidth, 0.0f, 1.0f),
                              static_cast<float>(texture.getMaxV()) * std::clamp(height / textureHeight, 0.0f, 1.0f),
                              0.0f, 0.0f);
    drawTexture(texture, 0.0f, 0.0f, std::min(textureWidth, width), std::min(textureHeight, height), color, scroll,
                sampler);
}

// As with drawTrianglesFan, the outline must be fully visible from its first point. Surplus
// coordinates are ignored.
void Renderer::drawTrianglesFanTextured(const std::vector<TVec2<float>>& points, const std::vector<TVec2<float>>& uvCoords,
                                        const Color& color, const Texture& texture)
{
    // Each point takes the coordinate of its index: fewer coordinates would be read past.
    if (points.empty() || uvCoords.size() < points.size())
        return;
    ShaderProgram& program = shaders.textured;
    // Binds through beginShader and sets no WorldViewProj of its own, unlike drawTextures, which
    // binds through beginTextureDraw and sets the matrix by hand.
    if (!beginShader(program))
        return;
    setTextureDrawSettings(texture, color, noEmission, texture.buildScrollVector(0.0f, 0.0f),
                           SamplerState::getZKDefault());
    const StreamedVertices vertices = streamPositionsAndUvs(
        positions2, uvs, points.size(), "drawTrianglesFanTextured",
        [&](Vertex::Pos2* out) {
            for (const TVec2<float>& p : points)
                *out++ = { p.x, p.y };
        },
        [&](Vertex::Uv2* out) {
            for (size_t i = 0; i < points.size(); ++i)
                *out++ = { uvCoords[i].x, uvCoords[i].y };
        });
    if (vertices.isValid())
    {
        renderContext.bindVBO(ringVertexBuffer(positions2), vertices.positions.getOffset());
        renderContext.bindVBO(ringVertexBuffer(uvs), vertices.uvs.getOffset());
        glDrawArrays(GL_TRIANGLE_FAN, 0, static_cast<GLsizei>(points.size()));
        positions2.blockUsageFinished();
        uvs.blockUsageFinished();
        renderContext.unbindVBOs();
    }
    endTextureDraw();
}

// Text

bool Renderer::beginTextRendering(bool distanceField)
{
    return renderContext.bindShader(distanceField ? shaders.textSDF : shaders.textBitmap);
}

void Renderer::endTextRendering()
{
    renderContext.unbindShader();
}

// Makes the shared index buffer cover at least this many quads, at 6 indices each. False means it
// could not be built, and the caller then draws no text.
bool Renderer::ensureTextIndices(uint64_t quads)
{
    // The type counts as well as the length: drawText draws with GL_UNSIGNED_INT and would misread
    // 16-bit indices.
    if (textIndexBuffer.isValid() && textIndexBuffer.getIndexType() == IT_32BIT &&
        textIndexBuffer.getNumIndices() >= quads * 6)
        return true;
    // Every text takes a prefix of the same index pattern: grow in steps, never refill per draw.
    uint64_t capacity = 256;
    // Doubling keeps rebuilds rare: 300 quads give a capacity of 512, or 3072 indices, and a later
    // text of 400 quads reuses it.
    while (capacity < quads)
        capacity *= 2;
    return textIndexBuffer.init(IT_32BIT, capacity * 6, HBU_STATIC_DRAW) && textIndexBuffer.fillWithTriangleQuads();
}

// Uses the font size as the line height.
void Renderer::drawText(const Font& font, float x, float y, const Color& color, const std::string& text)
{
    drawText(font, x, y, font.getSize(), color, text);
}

// A string literal or char pointer picks this overload over the std::string one, so its percent
// signs are read as conversions. Text that is not meant as a format should be passed as a
// std::string.
void Renderer::drawText(const Font& font, float x, float y, const Color& color, const char* format, ...)
{
    if (!format)
        return;
    char buffer[formattedTextBytes];
    va_list args;
    va_start(args, format);
    const int written = std::vsnprintf(buffer, sizeof buffer, format, args);
    // Stands before the error check so that va_end runs on the failing path too.
    va_end(args);
    if (written < 0)
        return;
    // vsnprintf cuts what does not fit and always terminates.
    drawText(font, x, y, font.getSize(), color, std::string(buffer));
}

// Lays the text out on the CPU first, because the number of quads must be known before ring blocks
// of the right size can be requested. The text is read one char at a time, so a multi-byte
// character is looked up as separate bytes.
void Renderer::drawText(const Font& font, float x, float y, float lineHeight, const Color& color,
                        const std::string& text)
{
    const Texture* texture = font.getTexture();
    if (text.empty() || !texture || !texture->isValid())
        return;

    // The quads of the drawn characters, in text order: a character without glyph (and without
    // '?') and a line end take none, so the next quad follows without a gap.
    struct Quad
    {
        Vertex::Pos2 positions[4];
        Vertex::Uv2 uvs[4];
    };
    std::vector<Quad> quads;
    // A char yields at most one quad, so the vector never grows inside the loop.
    quads.reserve(text.size());
    float penX = x, penY = y;
    for (const char c : text)
    {
        if (c == '\n')
        {
            // Goes back to the starting x, not to zero: with x 10 and a line height of 20, the
            // second line starts at x 10 and 20 further down.
            penX = x;
            penY += lineHeight;
            continue;
        }
        CharacterQuad q;
        // The second lookup runs only if the first one fails, and then refills q with the glyph of
        // '?'.
        if (!font.getCharacter(q, c) && !font.getCharacter(q, '?'))
            continue;
        // The offsets place the glyph relative to the pen, whose own position they do not change.
        const float left = penX + q.xoff, top = penY + q.yoff;
        // Corner order top left, top right, bottom left, bottom right, the same for positions and
        // coordinates. The shared quad indices expect this order, so changing it here means
        // changing the index pattern.
        quads.push_back({ { { left, top }, { left + q.width, top }, { left, top + q.height },
                            { left + q.width, top + q.height } },
                          { { q.s0, q.t0 }, { q.s1, q.t0 }, { q.s0, q.t1 }, { q.s1, q.t1 } } });
        // The advance, not the quad's width, sets the spacing, so a glyph may be narrower or wider
        // than its step.
        penX += q.xadvance;
    }
    // Done before the shader is bound and blocks are taken, so a failure here leaves nothing to
    // undo.
    if (quads.empty() || !ensureTextIndices(quads.size()))
        return;

    const uint64_t vertexCount = uint64_t(quads.size()) * 4;
    ShaderProgram& program = shaders.textured;
    if (!beginShader(program))
        return;
    const StreamedVertices vertices = streamPositionsAndUvs(
        positions2, uvs, vertexCount, "drawText",
        [&](Vertex::Pos2* out) {
            for (const Quad& quad : quads)
                out = std::copy(std::begin(quad.positions), std::end(quad.positions), out);
        },
        [&](Vertex::Uv2* out) {
            for (const Quad& quad : quads)
                out = std::copy(std::begin(quad.uvs), std::end(quad.uvs), out);
        });
    if (!vertices.isValid())
    {
        // Only the shader has been bound at this point; texture and render state follow once the
        // vertices are in place.
        renderContext.unbindShader();
        return;
    }
    setTextureDrawSettings(*texture, color, noEmission, texture->buildScrollVector(0.0f, 0.0f),
                           SamplerState::getZKDefault());
    pushRenderState(RenderState::getPremultiplied2D());
    renderContext.bindVBO(ringVertexBuffer(positions2), vertices.positions.getOffset());
    renderContext.bindVBO(ringVertexBuffer(uvs), vertices.uvs.getOffset());
    renderContext.bindIBO(textIndexBuffer);
    // The null pointer is a byte offset of 0 into the bound index buffer. The indices count from
    // the attribute offsets set above, so the same pattern from 0 fits wherever the blocks lie in
    // the rings.
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(quads.size() * 6), GL_UNSIGNED_INT, nullptr);
    renderContext.unbindIBO();
    positions2.blockUsageFinished();
    uvs.blockUsageFinished();
    renderContext.unbindVBOs();
    popRenderState();
    renderContext.unbindAll();
}

void Renderer::drawText(const std::string& text, unsigned size, float x, float y, const Color& color)
{
    drawText(text, "Arial", size, x, y, color);
}

namespace {

// The root font manager's font, or null (no root, no manager, no such font and no default).
Font2* rootFont(const std::string& name, double size, Font2::Type type)
{
    // Sizes the font manager cannot take are refused there; NaN and huge products stay in range.
    const unsigned pixels = size >= 0.0 ? static_cast<unsigned>(std::min(size, 1e6)) : 0u;
    // Drawing text must not bring the root instance into being, so without one there is simply no
    // font.
    Zenkit* root = Zenkit::getInstanceWithoutCreating();
    FontManager* fonts = root ? root->getFontManager() : nullptr;
    return fonts ? fonts->getFont(name, "", pixels, type) : nullptr;
}

} // namespace

// Builds the layout and its mesh anew on each call. For text that stays the same, keep a
// TextLayout and an updated TextMesh and use the overload that takes both.
void Renderer::drawText(const std::string& text, const std::string& fontName, unsigned size, float x, float y,
                        const Color& color)
{
    if (text.empty())
        return;
    // Held as a double so that the scaling keeps its fraction until rootFont cuts it to whole
    // pixels: size 13 at a scale of 1.5 gives 19.5, then 19.
    double pixels = size;
    // On the back buffer the size is in points.
    if (renderTargets.empty())
        pixels *= static_cast<double>(outputScale);
    Font2* font = rootFont(fontName, pixels, Font2::BITMAP);
    if (!font)
        return;
    TextLayout layout(*font);
    layout.setText(text, 10000.0f, 1.0f, 0.0f, 0.0f, WRAP_ON_CHARACTERS, TextLayout::LEFT);
    drawText(layout, x, y, color);
}

void Renderer::drawText(const TextLayout& layout, float x, float y, const Color& color)
{
    TextMesh mesh;
    mesh.update(layout);
    drawText(layout, mesh, x, y, color);
}

// Does not update the mesh: the caller must have done so from this same layout, or the placement
// and the glyphs will not match.
void Renderer::drawText(const TextLayout& layout, TextMesh& mesh, float x, float y, const Color& color)
{
    Matrix4x4 world;
    // Brings the y0 edge of the bounds to y: with y0 at -12 and y at 100 the shift is 112, and
    // that edge lands on 100. x is used as given.
    world.buildT(x, y - layout.getBounds().y0, 0.0f);
    drawTextMesh(layout, mesh, world, color);
}

// Takes the size as it is, without the outputScale that the bitmap text above applies on the back
// buffer.
void Renderer::drawCentratedText(const std::string& fontName, unsigned size, const std::string& text, float x,
                                 float y, const Color& color, float angle)
{
    if (text.empty())
        return;
    Font2* font = rootFont(fontName, size, Font2::SDF);
    if (!font)
        return;
    TextLayout layout(*font);
    layout.setText(text, 10000.0f, 1.0f, 0.0f, 0.0f, NO_WRAPPING, TextLayout::CENTER);
    TextMesh mesh;
    mesh.update(layout);
    const TextRect& bounds = layout.getBounds();
    Matrix4x4 centre, place, rotation;
    // Half the extent of the bounds: 80 by 20 shifts the text by -40 and -10.
    centre.buildT(-std::fabs(bounds.x1 - bounds.x0) / 2.0f, -std::fabs(bounds.y1 - bounds.y0) / 2.0f, 0.0f);
    place.buildT(x, y, 0.0f);
    rotation.buildR(0.0f, 0.0f, angle);
    // Acts from right to left: shift by half the extent, turn, then move to (x, y). The text
    // therefore turns about the point (x, y); with the rotation leftmost it would swing around the
    // origin.
    drawTextMesh(layout, mesh, place * rotation * centre, color);
}

// The layout-based text methods end here, with the world matrix as their only difference in
// placement.
void Renderer::drawTextMesh(const TextLayout& layout, TextMesh& mesh, const Matrix4x4& world, const Color& color)
{
    GlyphAtlas* atlas = layout.getFont().getAtlas();
    // A distance-field atlas holds distances, not coverage: drawn as coverage its glyphs come out
    // grey and swollen by the field's margin. Its program cuts the edge at 0.5 and writes
    // premultiplied colour.
    const bool distanceField = layout.getFont().getType() == Font2::SDF;
    ShaderProgram& program = distanceField ? shaders.textSDF : shaders.textBitmap;
    // The bind is tested last, so the early return never leaves a shader bound.
    if (!atlas || mesh.getNumVertices() == 0 || !renderContext.bindShader(program))
        return;
    // The blend state must fit what the program writes. Premultiplied colour under straight
    // blending would be multiplied by alpha twice, and straight colour under premultiplied
    // blending not at all.
    pushRenderState(distanceField ? RenderState::getPremultiplied2D() : RenderState::getStraight2D());
    pushMatrix();
    setupGuiMatrices(GUI_DEPTH);
    // Sets the world matrix to the given one alone, where drawTexture multiplies onto the current
    // one. The push above and the pop below give the caller its matrices back.
    setWorldMatrix(world);
    // Scale 1 and offset 0 leave the glyph coordinates as the mesh holds them.
    program.setVec4(ShaderUniforms::TexScroll, 1.0f, 1.0f, 0.0f, 0.0f);
    setVec4(program, ShaderUniforms::Albedo, color);
    const zktemp::Texture2DArray& pages = atlas->getTexture();
    if (renderContext.bindTexture(0, pages, SamplerState::getZKDefault()))
    {
        program.setSampler(ShaderUniforms::Texture, 0);
        mesh.draw(*this);
        // Array bindings are not in the state cache: unbound here, on unit 0 (made active above).
        glBindTexture(pages.getTarget(), 0);
    }
    // Outside the condition, so both stacks are restored even when the atlas texture could not be
    // bound.
    popMatrix();
    popRenderState();
    renderContext.unbindShader();
    renderContext.unbindAll();
}

} // namespace zk
