#pragma once

#include "core/memory/ZKStreamingRingBuffer.h"
#include "gfx/ZKShaders.h"
#include "gfx/buffer/ZKBufferManager.h"
#include "gfx/monitor_strategies/ZKGPUQueries.h"
#include "gfx/renderer/ZKIndexBuffer.h"
#include "gfx/renderer/ZKRenderContext.h"
#include "gfx/renderer/ZKVertexArrayObject.h"
#include "gfx/renderer/ZKVertexBuffer.h"
#include "gfx/rendertarget/ZKFrameBufferObject.h"
#include "gfx/texture/ZKTextureManager.h"
#include "math/ZKColor.h"
#include "math/ZKMatrix4x4.h"
#include "math/ZKRect.h"
#include "math/ZKVector.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace zk {

class Context;
class Contour;
class Font;
class Mesh2d;
class OrientedRect;
class RenderTarget;
class Shape;
class TextLayout;
class TextMesh;
struct TriangleTag;

// The names of the standard uniforms: the matrices, time and output size set by beginShader, and
// what drawing operations set.
struct ShaderUniforms
{
    static const std::string View;
    static const std::string Proj;
    static const std::string World;
    static const std::string WorldView;
    static const std::string WorldViewProj;
    static const std::string Color;
    static const std::string Albedo;
    static const std::string Emission;
    static const std::string Texture;
    static const std::string TexScroll; // "TexScroll1"
    static const std::string MaxUV1;
    static const std::string Time;
    static const std::string DeltaTime;
    static const std::string RenderSize;
};

// World, view and projection with the two products the shaders take, as a stack whose top is
// current. Always holds at least one entry; world-view = view x world and world-view-projection =
// projection x world-view (column vectors).
class MatrixStack
{
public:
    struct Matrices
    {
        Matrix4x4 world;
        Matrix4x4 view;
        Matrix4x4 projection;
        Matrix4x4 worldView;
        Matrix4x4 worldViewProjection;
    };

    MatrixStack();

    // Pushes a copy of the top.
    void push();
    // The last entry is kept (error line).
    void pop();
    size_t size() const { return stack.size(); }

    void setWorldMatrix(const Matrix4x4& m);
    void setViewMatrix(const Matrix4x4& m);
    void setProjectionMatrix(const Matrix4x4& m);
    // All five of the top become identities.
    void toIdentity();

    const Matrix4x4& getWorldMatrix() const { return stack.back().world; }
    const Matrix4x4& getViewMatrix() const { return stack.back().view; }
    const Matrix4x4& getProjMatrix() const { return stack.back().projection; }
    const Matrix4x4& getWorldViewMatrix() const { return stack.back().worldView; }
    const Matrix4x4& getWorldViewProjMatrix() const { return stack.back().worldViewProjection; }

private:
    std::deque<Matrices> stack;
};

// The per-context drawing object: the context's GL state cache, a texture manager and a
// pixel-buffer manager over the root context's allocators, the built-in shaders, the framebuffer
// for render targets, a default vertex array, the shared quad and cube, four streaming ring
// buffers for immediate-mode 2D drawing, and the matrix, render-state and render-target stacks.
//
// Constructed with its context (no GL work), initialised with the context current, used only on
// the thread where that context is current. 2D drawing works in the pixel space of
// setupGuiMatrices: on the back buffer (0, 0) is the top-left corner and y grows downwards; in a
// pushed render target (0, 0) is the texture's first row and y grows upwards. Rectangles are
// (left, top, right, bottom). Every drawing operation leaves no shader and no vertex buffer bound,
// leaves the render state as it found it and pops what it pushed.
class Renderer
{
public:
    using LinePair = std::pair<TVec2<float>, TVec2<float>>;

    static constexpr uint64_t RING_BUCKETS = 3;
    static constexpr uint64_t POSITIONS_BUCKET_BYTES = 6 * 1024 * 1024;
    static constexpr uint64_t ATTRIBUTES_BUCKET_BYTES = 2 * 1024 * 1024;
    // The depth of the pixel space the renderer sets up for itself.
    static constexpr float GUI_DEPTH = 100.0f;

    Renderer(Context& context, std::function<void()> present);
    ~Renderer();

    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // With the context current; stops at the first failing step (logged). Needs S3TC among the
    // extensions the queries report (the current context's by default).
    bool initialize(const GPUQueries& gl = GPUQueries::currentContext());
    // Frees the renderer's GL objects; its context must be current (vertex arrays and
    // framebuffers exist in that context only). Logs an ERROR otherwise.
    void release();
    void setupBackbufferInfo(const TVec2<uint16_t>& size, float outputScale);
    // End of a batch of work without a visible drawable: glFlush, then the pools' housekeeping.
    void flush();
    // End of a frame on screen: the present callback, then the pools' housekeeping.
    void present();

    TextureRef acquireTexture(uint64_t width, uint64_t height, const TextureFormat& format);
    std::shared_ptr<PixelBufferObject> acquirePBO(uint64_t size, bool forUpload);
    StreamingRingBuffer& getPos2RingBuffer() { return positions2; }
    StreamingRingBuffer& getPos3RingBuffer() { return positions3; }
    StreamingRingBuffer& getUv2RingBuffer() { return uvs; }
    StreamingRingBuffer& getColor4RingBuffer() { return colors; }

    // Matrices. The setters update the active shader's matrix uniforms.
    void pushMatrix() { matrices.push(); }
    void popMatrix() { matrices.pop(); }
    void clearMatrices(bool world, bool view, bool projection);
    void setWorldMatrix(const Matrix4x4& m);
    void setViewMatrix(const Matrix4x4& m);
    void setProjectionMatrix(const Matrix4x4& m);
    // Pixel space over the current output (see the class comment).
    void setupGuiMatrices(float depth);
    // The top render target's size, else the back buffer's (divided by the output scale when
    // scaled).
    TVec2<uint16_t> getCurrentOutputSize(bool scaled) const;
    float getCurrentOutputScale() const;
    const MatrixStack& getMatrixStack() const { return matrices; }

    // Binds the program and sets its standard uniforms; false when it cannot be bound.
    bool beginShader(ShaderProgram& program);

    void pushRenderState(const RenderState& state);
    void popRenderState();
    // False (nothing pushed) when the target's framebuffer is not complete.
    bool pushRenderTarget(RenderTarget& target);
    void popRenderTarget();
    uint32_t getCurrentFBOID() const;
    size_t getNumPushedRenderStates() const { return renderStates.size(); }
    size_t getNumPushedRenderTargets() const { return renderTargets.size(); }

    void bindDefaultVAO();
    void drawQuadVBO();
    void drawQuadVBOInstanced(int instances);

    // Primitives, in the current matrices' space, in a flat colour.
    void drawPoints(const std::vector<TVec2<float>>& points, const Color& color);
    void drawLines(const LinePair* lines, size_t count, const Color& color);
    void drawLines(const std::vector<LinePair>& lines, const Color& color);
    void drawLine(const TVec2<float>& a, const TVec2<float>& b, const Color& color);
    void drawLineStrip(const std::vector<TVec2<float>>& points, const Color& color);
    void drawLineLoop(const std::vector<TVec2<float>>& points, const Color& color);
    void drawLineLoops(const std::vector<std::vector<TVec2<float>>>& loops, const Color& color);
    // At most count pairs, and never more than the vector holds.
    void drawLinesStippled(const std::vector<LinePair>& lines, size_t count, const Color& color,
                           const Color& color2);
    void drawRectWithin(const RectT<float>& rect, const Color& color);
    void drawRectAround(const RectT<float>& rect, const Color& color);
    void drawRectAroundStippled(const RectT<float>& rect, const Color& color, const Color& color2);
    void draw(const RectT<float>& rect, const Color& color);
    void drawStippled(const RectT<float>& rect, const Color& color, const Color& color2);
    void draw(const OrientedRect& rect, const Color& color);
    void drawStippled(const OrientedRect& rect, const Color& color, const Color& color2);
    void draw(const Contour& contour, const Color& color);
    void drawStippled(const Contour& contour, const Color& color, const Color& color2);
    void draw(const std::vector<Contour>& contours, const Color& color);
    void draw(const Shape& shape, const Color& color);
    void draw(const std::vector<Shape>& shapes, const Color& color);
    void drawCircle(float centreX, float centreY, float radius, int segments, const Color& color);
    void drawRoundedRect(float x, float y, float width, float height, float radius, const Color& color);
    void drawTrianglesFan(const std::vector<TVec2<float>>& points, const Color& color);
    void drawTriangles(const std::vector<TriangleTag>& triangles, const Color& color);
    void fillRectWithin(float x, float y, float width, float height, const Color& color);
    void fillRectangles(const std::vector<RectT<float>>& rects, const Color& color);
    void fillRect(const RectT<float>& rect, const Color& color);
    void fill(const OrientedRect& rect, const Color& color);
    void fill(const Contour& contour, const Color& color);
    void fill(Mesh2d& mesh, const Color& color);
    void fill(const Shape& shape, const Color& color);
    void fillCircle(float centreX, float centreY, float radius, int segments, const Color& color);
    void fillRoundedRect(float x, float y, float width, float height, float radius, const Color& color);
    // The unit cube, lit, with the caller's matrices and render state.
    void drawCube(const Color& color);

    // The points drawCircle and fillCircle use.
    static std::vector<TVec2<float>> circlePoints(float centreX, float centreY, float radius, int segments);

    // Textured quads with the "Textured" program, in the current matrices' space; the texture is
    // bound on unit 0 with the sampler state and unbound afterwards. A texture without GL name is
    // not bound. For many quads with one program binding: beginTextureDraw, then per quad
    // setTextureDrawSettings, the world matrix and doTextureDraw, then endTextureDraw.
    bool beginTextureDraw();
    void setTextureDrawSettings(const Texture& texture, const Color& color, const Color& emission,
                                const TVec4<float>& scroll, const SamplerState& sampler);
    void doTextureDraw();
    void endTextureDraw();
    void drawTexture(const Texture& texture, float x, float y, float width, float height, const SamplerState& sampler);
    void drawTexture(const Texture& texture, float x, float y, float width, float height, const Color& color,
                     const SamplerState& sampler);
    void drawTexture(const Texture& texture, float x, float y, float width, float height, const Color& color,
                     const TVec4<float>& scroll, const SamplerState& sampler);
    // Untinted: the colour is not used.
    void drawTexture(const Texture& texture, const OrientedRect& rect, const Color& color, const SamplerState& sampler);
    // One draw call for all rectangles.
    void drawTextures(const Texture& texture, const std::vector<OrientedRect>& rects, const SamplerState& sampler);
    // The texture's top-left part of at most width x height at (0, 0), one texel per unit.
    void drawTextureClipped(const Texture& texture, float width, float height, const Color& color,
                            const SamplerState& sampler);
    // One texture coordinate per point; nothing is drawn with fewer coordinates than points.
    void drawTrianglesFanTextured(const std::vector<TVec2<float>>& points, const std::vector<TVec2<float>>& uvs,
                                  const Color& color, const Texture& texture);

    // Binds "Text SDF" or "Text Bitmap" for callers that draw text meshes themselves.
    bool beginTextRendering(bool distanceField);
    void endTextRendering();
    // Baked bitmap-font text from (x, y) on the baseline; a line end moves one line height down
    // to x. Bytes without a glyph take the '?' glyph, or nothing when the font has neither.
    // Nothing without text or a font texture.
    void drawText(const Font& font, float x, float y, const Color& color, const std::string& text);
    void drawText(const Font& font, float x, float y, float lineHeight, const Color& color, const std::string& text);
    // printf-style; the result is cut at 2047 bytes.
    void drawText(const Font& font, float x, float y, const Color& color, const char* format, ...)
        __attribute__((format(printf, 6, 7)));
    // Glyph-atlas text in the root font manager's font of that name (size in points: times the
    // output scale on the back buffer), its layout's top-left corner at (x, y). Nothing when no
    // font can be had.
    void drawText(const std::string& text, unsigned size, float x, float y, const Color& color);
    void drawText(const std::string& text, const std::string& fontName, unsigned size, float x, float y,
                  const Color& color);
    void drawText(const TextLayout& layout, float x, float y, const Color& color);
    void drawText(const TextLayout& layout, TextMesh& mesh, float x, float y, const Color& color);
    // Distance-field text centred on (x, y), rotated by angle radians about z.
    void drawCentratedText(const std::string& fontName, unsigned size, const std::string& text, float x, float y,
                           const Color& color, float angle);

    Context& getContext() const { return context; }
    RenderContext& getRenderContext() { return renderContext; }
    TextureManager& getTextureManager() { return textureManager; }
    BufferManager& getBufferManager() { return bufferManager; }
    Shaders& getShaders() { return shaders; }
    FrameBufferObject& getFrameBufferObject() { return frameBufferObject; }
    IndexBuffer& getTextIndexBuffer() { return textIndexBuffer; }
    const VertexArrayObject& getDefaultVAO() const { return defaultVAO; }
    const VertexBuffer& getQuadBuffer() const { return quadBuffer; }
    const VertexBuffer& getCubeBuffer() const { return cubeBuffer; }
    TVec2<uint16_t> getBackbufferSize() const { return backbufferSize; }

private:
    // Flat-colour draw of count 2D positions, written by write into the positions ring, with the
    // "Uniform Colored" program. Nothing is drawn when the program cannot be bound or the
    // positions do not fit the ring (logged).
    void drawFlat(size_t count, uint32_t mode, const Color& color, const char* function,
                  const std::function<void(TVec2<float>*)>& write);
    // Moves line and point vertices half a pixel on, so that a coordinate k of the pixel space
    // lands on the centre of pixel k: a line exactly between two pixels lights either one,
    // whichever the driver prefers.
    void placeOnPixelCentres(ShaderProgram& program);
    // The outline one unit wide along the inside of (l, t, r, b).
    void drawBands(float l, float t, float r, float b, const Color& color);
    // The text index buffer holds at least quads quads (grown, never shrunk).
    bool ensureTextIndices(uint64_t quads);
    // The layout's mesh over the given world matrix: "Text Bitmap" in straight alpha, or for a
    // distance-field font "Text SDF" in premultiplied alpha.
    void drawTextMesh(const TextLayout& layout, TextMesh& mesh, const Matrix4x4& world, const Color& color);
    void housekeeping();
    void setMatrixUniforms(bool world, bool view);
    void restoreOutput();

    Context& context;
    std::function<void()> presentCallback;
    RenderContext renderContext;
    TextureManager textureManager;
    BufferManager bufferManager;
    Shaders shaders;
    TVec2<uint16_t> backbufferSize{ 0, 0 };
    float outputScale = 1.0f;
    FrameBufferObject frameBufferObject;
    VertexArrayObject defaultVAO;
    VertexBuffer quadBuffer;
    VertexBuffer cubeBuffer;
    MatrixStack matrices;
    std::deque<RenderState> renderStates;
    std::deque<RenderTarget*> renderTargets;
    IndexBuffer textIndexBuffer;
    StreamingRingBuffer positions2;
    StreamingRingBuffer positions3;
    StreamingRingBuffer uvs;
    StreamingRingBuffer colors;
};

} // namespace zk
