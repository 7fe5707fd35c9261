/*
 * Sets up and tears down one GL context's drawing resources and tracks what later draws depend on:
 * the matrices, the render states and the output being drawn to. A caller runs initialize with the
 * context current, stacks states and targets around its draws, binds a program through
 * beginShader, and ends each batch with flush or present, which also tidy the pools. Matrix
 * changes go to the stack first and from there to the active program's uniforms. The top of the
 * render target stack decides viewport, pixel space and y direction; when it is empty, drawing
 * goes to the back buffer.
 */
#include "gfx/renderer/ZKRenderer.h"

#include "animation/ZKTime.h"
#include "core/ZKLogger.h"
#include "gfx/ZKOpenGL.h"
#include "gfx/buffer/ZKBufferAllocator.h"
#include "gfx/renderer/ZKContext.h"
#include "gfx/rendertarget/ZKRenderTarget.h"
#include "gfx/texture/ZKTextureAllocator.h"

#include <array>
#include <utility>

namespace zk {

// The text is the name under which beginShader and the matrix setters address a uniform, so it has
// to match the shader sources. These strings are built during static initialisation, so static
// initialisers in other source files cannot rely on them.
const std::string ShaderUniforms::View = "View";
const std::string ShaderUniforms::Proj = "Proj";
const std::string ShaderUniforms::World = "World";
const std::string ShaderUniforms::WorldView = "WorldView";
const std::string ShaderUniforms::WorldViewProj = "WorldViewProj";
const std::string ShaderUniforms::Color = "Color";
const std::string ShaderUniforms::Albedo = "Albedo";
const std::string ShaderUniforms::Emission = "Emission";
const std::string ShaderUniforms::Texture = "Texture";
const std::string ShaderUniforms::TexScroll = "TexScroll1";
const std::string ShaderUniforms::MaxUV1 = "MaxUV1";
const std::string ShaderUniforms::Time = "Time";
const std::string ShaderUniforms::DeltaTime = "DeltaTime";
const std::string ShaderUniforms::RenderSize = "RenderSize";

namespace {

// The unit quad as a triangle fan: x, y, u, v.
constexpr std::array<Vertex::Pos2Uv2, 4> quadVertices{ {
    { 0, 0, 0, 0 },
    { 1, 0, 1, 0 },
    { 1, 1, 1, 1 },
    { 0, 1, 0, 1 },
} };

// The unit cube centred at the origin: per face its outward normal and its corners top-left,
// top-right, bottom-left, bottom-right (as signs of 0.5), made into the triangles (TL, TR, BL) and
// (BL, TR, BR).
std::array<Vertex::Pos3Nor3Uv2, 36> cubeVertices()
{
    struct Face
    {
        float normal[3];
        int corners[4][3];
    };
    static constexpr Face faces[6] = {
        { { 0, 0, -1 }, { { -1, 1, -1 }, { 1, 1, -1 }, { -1, -1, -1 }, { 1, -1, -1 } } },
        { { 0, 0, 1 }, { { 1, 1, 1 }, { -1, 1, 1 }, { 1, -1, 1 }, { -1, -1, 1 } } },
        { { -1, 0, 0 }, { { -1, 1, 1 }, { -1, 1, -1 }, { -1, -1, 1 }, { -1, -1, -1 } } },
        { { 1, 0, 0 }, { { 1, 1, -1 }, { 1, 1, 1 }, { 1, -1, -1 }, { 1, -1, 1 } } },
        { { 0, -1, 0 }, { { -1, -1, -1 }, { 1, -1, -1 }, { -1, -1, 1 }, { 1, -1, 1 } } },
        { { 0, 1, 0 }, { { -1, 1, 1 }, { 1, 1, 1 }, { -1, 1, -1 }, { 1, 1, -1 } } },
    };
    // Positions 2 and 1 are shared by both triangles, along the face's diagonal. With the corners
    // listed above, both triangles of each face run counter-clockwise seen from outside the cube,
    // which CM_FRONT_CCW treats as the front; changing this order or a corner row can turn a
    // triangle inside out.
    static constexpr int order[6] = { 0, 1, 2, 2, 1, 3 };
    // Indexed by the place in the triangle list, not by corner, so it must change together with
    // order: places 2 and 3 are both the bottom-left corner and both carry (0, 1).
    static constexpr float uv[6][2] = { { 0, 0 }, { 1, 0 }, { 0, 1 }, { 0, 1 }, { 1, 0 }, { 1, 1 } };
    std::array<Vertex::Pos3Nor3Uv2, 36> vertices{};
    for (int f = 0; f < 6; ++f)
        for (int i = 0; i < 6; ++i)
        {
            // For f = 2 and i = 3, order gives corner 2, (-1, -1, 1), so vertex 15 is at (-0.5,
            // -0.5, 0.5) with normal (-1, 0, 0) and texture coordinate (0, 1).
            const int* c = faces[f].corners[order[i]];
            vertices[size_t(f * 6 + i)] = { 0.5f * float(c[0]), 0.5f * float(c[1]), 0.5f * float(c[2]),
                                            faces[f].normal[0], faces[f].normal[1], faces[f].normal[2],
                                            uv[i][0],          uv[i][1] };
        }
    return vertices;
}

} // namespace

// The first entry is what lets the setters and getters use back() without checking for an empty
// stack; pop keeps it in place.
MatrixStack::MatrixStack()
{
    stack.emplace_back();
}

void MatrixStack::push()
{
    stack.push_back(stack.back());
}

void MatrixStack::pop()
{
    if (stack.size() < 2)
    {
        ZK_LOG_ESCAPE("pop", "You cannot pop the last matrices from the stack");
        return;
    }
    stack.pop_back();
}

void MatrixStack::setWorldMatrix(const Matrix4x4& m)
{
    Matrices& top = stack.back();
    top.world = m;
    // The order matters: worldViewProjection is built from the worldView just computed, so
    // swapping these two lines would leave it one change behind.
    top.worldView = top.view * top.world;
    top.worldViewProjection = top.projection * top.worldView;
}

void MatrixStack::setViewMatrix(const Matrix4x4& m)
{
    Matrices& top = stack.back();
    top.view = m;
    top.worldView = top.view * top.world;
    top.worldViewProjection = top.projection * top.worldView;
}

// worldView does not contain the projection, so only the final product is rebuilt.
void MatrixStack::setProjectionMatrix(const Matrix4x4& m)
{
    Matrices& top = stack.back();
    top.projection = m;
    top.worldViewProjection = top.projection * top.worldView;
}

// Resets the top entry only; entries pushed earlier keep their matrices and return with pop.
void MatrixStack::toIdentity()
{
    stack.back() = Matrices();
}

// Keeps a reference to owner, which must therefore outlive the renderer, and takes both allocators
// from it here, so they must already be available. An empty present callback is allowed.
Renderer::Renderer(Context& owner, std::function<void()> present)
    : context(owner),
      presentCallback(std::move(present)),
      textureManager(owner.getTextureAllocator()),
      bufferManager(owner.getBufferAllocator()),
      quadBuffer(Vertex::Pos2Uv2::getFormat()),
      cubeBuffer(Vertex::Pos3Nor3Uv2::getFormat()),
      positions2(std::make_unique<VertexBuffer>(Vertex::Pos2::getFormat())),
      positions3(std::make_unique<VertexBuffer>(Vertex::Pos3::getFormat())),
      uvs(std::make_unique<VertexBuffer>(Vertex::Uv2::getFormat())),
      colors(std::make_unique<VertexBuffer>(Vertex::Color4::getFormat()))
{
}

Renderer::~Renderer() = default;

bool Renderer::initialize(const GPUQueries& gl)
{
    ScopedLog log(INFO, "Initializing renderer.");
    // Closes the log scope with the reason and returns false for the caller to pass on. It undoes
    // none of the steps that had already succeeded.
    auto fail = [&log](const char* message) {
        log.EndScope(ERROR, message);
        return false;
    };
    if (!gl.isExtensionAvailable("GL_EXT_texture_compression_s3tc"))
        return fail("GL_EXT_texture_compression_s3tc is required, but not supported.");
    if (!renderContext.initialize())
        return fail("Failed initializing RenderContext.");
    textureManager.init();
    bufferManager.init();
    if (!shaders.init())
        return fail("Failed loading engine shaders.");
    if (!frameBufferObject.initialize())
        return fail("Failed initializing FrameBufferObject.");
    if (!defaultVAO.initialize())
        return fail("Failed initializing VAO.");
    defaultVAO.bind();
    // init is given the number of vertices, update the number of bytes; the same holds for the
    // cube below.
    if (!quadBuffer.init(Vertex::Pos2Uv2::getFormat(), quadVertices.size(), HBU_STATIC_DRAW) ||
        !quadBuffer.update(sizeof quadVertices, quadVertices.data()))
        return fail("Failed initializing shared quad.");
    const auto cube = cubeVertices();
    if (!cubeBuffer.init(Vertex::Pos3Nor3Uv2::getFormat(), cube.size(), HBU_STATIC_DRAW) ||
        !cubeBuffer.update(sizeof cube, cube.data()))
        return fail("Failed initializing shared cube.");
    if (!positions2.init(RING_BUCKETS, POSITIONS_BUCKET_BYTES))
        return fail("Failed initializing positions2 buffer.");
    if (!positions3.init(RING_BUCKETS, POSITIONS_BUCKET_BYTES))
        return fail("Failed initializing positions3 buffer.");
    if (!uvs.init(RING_BUCKETS, ATTRIBUTES_BUCKET_BYTES))
        return fail("Failed initializing uvs buffer.");
    if (!colors.init(RING_BUCKETS, ATTRIBUTES_BUCKET_BYTES))
        return fail("Failed initializing color buffer.");
    log.EndScope(INFO, "Successfully initialized renderer.");
    return true;
}

// Frees in roughly the reverse order of initialize, with the render context last because it was
// set up first. With another context current it returns before touching anything, so the call can
// be repeated once the right context is current.
void Renderer::release()
{
    if (Context::getCurrentContext() != &context)
    {
        ZK_LOG_ESCAPE("release", "Renderer released without its own context current");
        return;
    }
    colors.release();
    uvs.release();
    positions3.release();
    positions2.release();
    cubeBuffer.release();
    textIndexBuffer.release();
    quadBuffer.release();
    defaultVAO.release();
    frameBufferObject.release();
    shaders.release();
    bufferManager.release();
    textureManager.release();
    renderContext.release();
}

void Renderer::setupBackbufferInfo(const TVec2<uint16_t>& size, float scale)
{
    backbufferSize = size;
    outputScale = scale;
    // Only this renderer's context takes the viewport: another context current here is not ours
    // to change (a context made current later starts with its drawable's size anyway).
    if (renderTargets.empty() && Context::getCurrentContext() == &context)
        glViewport(0, 0, size.x, size.y);
}

// Shared end of flush and present. The managers drop their free textures and buffers first, and
// the allocators' update runs after that.
void Renderer::housekeeping()
{
    textureManager.releaseFreeTextures();
    bufferManager.releaseFreeBuffers();
    context.getTextureAllocator().update();
    context.getBufferAllocator().update();
}

void Renderer::flush()
{
    glFlush();
    housekeeping();
}

void Renderer::present()
{
    // Calling an empty std::function throws, so a renderer without a callback goes straight to the
    // housekeeping.
    if (presentCallback)
        presentCallback();
    housekeeping();
}

TextureRef Renderer::acquireTexture(uint64_t width, uint64_t height, const TextureFormat& format)
{
    return textureManager.acquireTexture(width, height, format);
}

std::shared_ptr<PixelBufferObject> Renderer::acquirePBO(uint64_t size, bool forUpload)
{
    return bufferManager.acquirePBO(size, forUpload);
}

// Sends matrices from the top of the stack to the active program, or does nothing when none is
// active. The flags spare uniforms that did not change; Proj and WorldViewProj are sent on every
// call, since a change to any of the three matrices alters the full product.
void Renderer::setMatrixUniforms(bool world, bool view)
{
    ShaderProgram* shader = renderContext.getActiveShader();
    if (!shader)
        return;
    if (world)
        shader->setMatrix4x4(ShaderUniforms::World, matrices.getWorldMatrix().m);
    if (view)
    {
        shader->setMatrix4x4(ShaderUniforms::View, matrices.getViewMatrix().m);
        shader->setMatrix4x4(ShaderUniforms::WorldView, matrices.getWorldViewMatrix().m);
    }
    shader->setMatrix4x4(ShaderUniforms::Proj, matrices.getProjMatrix().m);
    shader->setMatrix4x4(ShaderUniforms::WorldViewProj, matrices.getWorldViewProjMatrix().m);
}

void Renderer::setWorldMatrix(const Matrix4x4& m)
{
    matrices.setWorldMatrix(m);
    // The view flag is set as well because WorldView, which depends on the world matrix, is sent
    // in that branch.
    setMatrixUniforms(true, true);
}

void Renderer::setViewMatrix(const Matrix4x4& m)
{
    matrices.setViewMatrix(m);
    setMatrixUniforms(false, true);
}

void Renderer::setProjectionMatrix(const Matrix4x4& m)
{
    matrices.setProjectionMatrix(m);
    setMatrixUniforms(false, false);
}

// Changes the stack only: unlike the setters, it sends nothing to the active program, which keeps
// its old values until a later setter or beginShader sends the new ones.
void Renderer::clearMatrices(bool world, bool view, bool projection)
{
    if (world && view && projection)
    {
        matrices.toIdentity();
        return;
    }
    if (world)
        matrices.setWorldMatrix(Matrix4x4());
    if (view)
        matrices.setViewMatrix(Matrix4x4());
    if (projection)
        matrices.setProjectionMatrix(Matrix4x4());
}

// Replaces all three matrices of the top entry, so a caller that still needs its own must call
// pushMatrix first. It goes through the renderer's setters, which keeps a program that is already
// active up to date.
void Renderer::setupGuiMatrices(float depth)
{
    setWorldMatrix(Matrix4x4());
    // The scaled size makes one unit a logical pixel: a 2400 x 1600 back buffer at output scale 2
    // gives a space of 1200 x 800.
    const TVec2<uint16_t> size = getCurrentOutputSize(true);
    const float w = static_cast<float>(size.x);
    const float h = static_cast<float>(size.y);
    Matrix4x4 view;
    // Moves the middle of the output to the origin. On an 800 x 600 back buffer, (0, 0) becomes
    // (-400, -300) and the flip then makes it (-400, 300), the top-left corner. The flip has to be
    // multiplied on the left so that it acts after the move.
    view.buildT(-w / 2.0f, -h / 2.0f, 0.0f);
    if (renderTargets.empty())
    {
        // The back buffer's rows run downwards.
        Matrix4x4 flip;
        flip.buildS(1.0f, -1.0f, 1.0f);
        view = flip * view;
    }
    setViewMatrix(view);
    Matrix4x4 projection;
    projection.buildOrthoMatrix(w, h, depth);
    setProjectionMatrix(projection);
}

TVec2<uint16_t> Renderer::getCurrentOutputSize(bool scaled) const
{
    if (!renderTargets.empty())
        return { renderTargets.back()->getWidth(), renderTargets.back()->getHeight() };
    // Written as a negated comparison so that a NaN scale, like zero or a negative one, falls back
    // to the unscaled size instead of reaching the division.
    if (!scaled || !(outputScale > 0.0f))
        return backbufferSize;
    // The fraction is cut off, not rounded: 1001 pixels at scale 2 give 500.
    return { static_cast<uint16_t>(static_cast<float>(backbufferSize.x) / outputScale),
             static_cast<uint16_t>(static_cast<float>(backbufferSize.y) / outputScale) };
}

// Render targets are drawn at one unit per texel, matching getCurrentOutputSize, which ignores the
// scale for them.
float Renderer::getCurrentOutputScale() const
{
    return renderTargets.empty() ? outputScale : 1.0f;
}

// Binding comes first because the uniforms are meant for the bound program. It gets a full set
// here, as matrices may have changed while it was not active; later changes reach it through the
// matrix setters.
bool Renderer::beginShader(ShaderProgram& program)
{
    if (!renderContext.bindShader(program))
        return false;
    program.setMatrix4x4(ShaderUniforms::World, matrices.getWorldMatrix().m);
    program.setMatrix4x4(ShaderUniforms::View, matrices.getViewMatrix().m);
    program.setMatrix4x4(ShaderUniforms::Proj, matrices.getProjMatrix().m);
    program.setMatrix4x4(ShaderUniforms::WorldView, matrices.getWorldViewMatrix().m);
    program.setMatrix4x4(ShaderUniforms::WorldViewProj, matrices.getWorldViewProjMatrix().m);
    // The factor 0.001 turns 2500 into 2.5; the product is formed in double and narrowed to float
    // afterwards.
    program.setFloat(ShaderUniforms::Time, static_cast<float>(getTickCount() * 0.001));
    program.setFloat(ShaderUniforms::DeltaTime, static_cast<float>(getFrameMsecs() * 0.001));
    // RenderSize is in real pixels, without the output scale, and so can differ from the pixel
    // space of setupGuiMatrices.
    const TVec2<uint16_t> size = getCurrentOutputSize(false);
    program.setVec2(ShaderUniforms::RenderSize, static_cast<float>(size.x), static_cast<float>(size.y));
    return true;
}

void Renderer::pushRenderState(const RenderState& state)
{
    renderContext.setRenderState(state);
    renderStates.push_back(state);
}

void Renderer::popRenderState()
{
    if (renderStates.empty())
    {
        ZK_LOG_ESCAPE("popRenderState", "You cannot pop a RenderState, as the stack is empty");
        return;
    }
    renderStates.pop_back();
    // The entry below is applied again in full, so state set directly on the render context since
    // the push is replaced. Below the last entry lies the context default.
    renderContext.setRenderState(renderStates.empty() ? RenderState::getContextDefault() : renderStates.back());
}

// Only the pointer is stored, so the target must stay alive until it is popped. One framebuffer
// object serves all nested targets and is bound anew to whichever is on top.
bool Renderer::pushRenderTarget(RenderTarget& target)
{
    if (!frameBufferObject.bindRenderTarget(target))
    {
        // The framebuffer was bound for the attempt: drawing goes back where it went before
        // (viewport and matrices were not touched).
        if (renderTargets.empty() || !frameBufferObject.bindRenderTarget(*renderTargets.back()))
            frameBufferObject.unbindFBO();
        return false;
    }
    glViewport(0, 0, target.getWidth(), target.getHeight());
    // Has to come before setupGuiMatrices, which reads the top of this stack for the size and for
    // whether to flip y.
    renderTargets.push_back(&target);
    setupGuiMatrices(GUI_DEPTH);
    return true;
}

// Returns to the output below with a fresh pixel space; matrices that were set before the push are
// not brought back, so callers that need them must save them with pushMatrix.
void Renderer::popRenderTarget()
{
    if (renderTargets.empty())
    {
        ZK_LOG_ESCAPE("popRenderTarget", "You cannot pop a RenderTarget, as the stack is empty");
        return;
    }
    renderTargets.pop_back();
    restoreOutput();
}

void Renderer::restoreOutput()
{
    if (!renderTargets.empty() && frameBufferObject.bindRenderTarget(*renderTargets.back()))
    {
        glViewport(0, 0, renderTargets.back()->getWidth(), renderTargets.back()->getHeight());
    }
    else
    {
        frameBufferObject.unbindFBO();
        glViewport(0, 0, backbufferSize.x, backbufferSize.y);
    }
    setupGuiMatrices(GUI_DEPTH);
}

// 0 is GL's name for the default framebuffer. The other value is the same for every pushed target,
// so it does not tell nested targets apart.
uint32_t Renderer::getCurrentFBOID() const
{
    return renderTargets.empty() ? 0 : frameBufferObject.getID();
}

void Renderer::bindDefaultVAO()
{
    defaultVAO.bind();
}

// Needs a program bound by the caller. The quad covers 0 to 1 on both axes, so the world matrix
// gives it position and size; the count 4 must match quadVertices.
void Renderer::drawQuadVBO()
{
    if (!renderContext.bindVBO(quadBuffer, 0))
        return;
    glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
    renderContext.unbindVBOs();
}

// Every instance gets the same four vertices, so the bound program has to tell them apart itself.
void Renderer::drawQuadVBOInstanced(int instances)
{
    if (!renderContext.bindVBO(quadBuffer, 0))
        return;
    glDrawArraysInstanced(GL_TRIANGLE_FAN, 0, 4, instances);
    renderContext.unbindVBOs();
}

} // namespace zk
