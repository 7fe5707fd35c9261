#include "tarnel/shell/render/TNRenderFrame.h"

#include "core/ZKZenkit.h"
#include "gfx/ZKFence.h"
#include "gfx/ZKOpenGL.h"
#include "gfx/renderer/ZKContext.h"
#include "gfx/renderer/ZKContextManager.h"
#include "gfx/renderer/ZKRenderContext.h"
#include "gfx/renderer/ZKRenderState.h"
#include "gfx/renderer/ZKRenderer.h"
#include "gfx/rendertarget/ZKGfxFunctions.h"
#include "gfx/rendertarget/ZKRenderTarget.h"
#include "gfx/texture/ZKTexture.h"
#include "math/ZKColor.h"

#include <cstdint>

namespace tarnel {

namespace {

struct OffscreenFrame
{
    zk::TextureRef texture;
    // After the frame's commands on the primary context: the window's context waits for it before
    // it samples the texture, as a flush alone does not finish them (llvmpipe's rasteriser threads
    // were seen still drawing tiles of the frame).
    std::unique_ptr<zk::Fence> done;
};

OffscreenFrame renderOffscreenFrame(int frameWidth, int frameHeight, const std::function<void(zk::Renderer&)>& draw)
{
    zk::Zenkit* root = zk::Zenkit::getInstanceWithoutCreating();
    zk::ContextManager* contexts = root ? root->getContextManager() : nullptr;
    std::shared_ptr<zk::Context> primary = contexts ? contexts->getPrimaryContext() : nullptr;
    if (!primary)
        return {};
    zk::ScopedContextSelector selector(primary);
    if (!selector.isContextUsable())
        return {};
    zk::Renderer& renderer = *primary->getRenderer();
    zk::RenderTarget target;
    if (!target.create2D(renderer.getTextureManager(), static_cast<uint16_t>(frameWidth),
                         static_cast<uint16_t>(frameHeight), zk::Texture::RGBA8) ||
        !renderer.pushRenderTarget(target))
        return {};
    zk::gfx::clear(1.0f, 1.0f, 0.0f, 1.0f, true);
    renderer.getRenderContext().validateCurrentState();
    if (draw)
        draw(renderer);
    renderer.popRenderTarget();
    renderer.flush();
    OffscreenFrame frame;
    frame.texture = target.stealTexture(0);
    frame.done = zk::Fence::create(true);
    return frame;
}

} // namespace

void renderFrame(zk::Context* windowContext, const FrameArea& area, double scale, const FrameSteps& steps)
{
    const int frameWidth = area.width, frameHeight = area.height;
    if (steps.releaseWindow)
        steps.releaseWindow();
    OffscreenFrame frame = renderOffscreenFrame(frameWidth, frameHeight, steps.draw);
    if (steps.activateWindow)
        steps.activateWindow();

    // JUCE made its context current; the library's wrapper of it becomes the current context for
    // the window steps (the renderer needs its own context current) and lets it go afterwards,
    // when JUCE makes it current again for its overlay and the swap.
    if (windowContext && windowContext->getRenderer() && windowContext->activate())
    {
        zk::Renderer& renderer = *windowContext->getRenderer();
        const zk::TVec2<uint16_t> size{ static_cast<uint16_t>(frameWidth * scale),
                                        static_cast<uint16_t>(frameHeight * scale) };
        renderer.setupBackbufferInfo(size, static_cast<float>(scale));
        glDisable(GL_BLEND);
        glBlendFunc(GL_ONE, GL_ZERO);
        glEnable(GL_DEPTH_TEST);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        renderer.getRenderContext().validateCurrentState();
        // The whole surface first: the title bar and the border show through JUCE's overlay.
        zk::gfx::clear(zk::Color::transparentBlack, true);
        // The surface is the whole window: the viewport and the scissor put the picture over the
        // video area alone. GL counts rows from the bottom.
        if (area.surfaceHeight > 0)
        {
            const int left = static_cast<int>(area.x * scale);
            const int bottom = static_cast<int>((area.surfaceHeight - area.y - area.height) * scale);
            glViewport(left, bottom, size.x, size.y);
            glScissor(left, bottom, size.x, size.y);
            glEnable(GL_SCISSOR_TEST);
        }
        if (frame.texture)
        {
            if (frame.done)
                frame.done->insertGPUFence();
            renderer.drawTexture(*frame.texture, -1.0f, 1.0f, 2.0f, -2.0f, zk::SamplerState::getZKDefault());
        }
        renderer.flush();
        zk::Zenkit::getInstance()->executeRenderTask();
        renderer.getRenderContext().toDefaultContextState();
        glDisable(GL_SCISSOR_TEST);
        frame = {};
        windowContext->deactivate();
        if (steps.activateWindow)
            steps.activateWindow();
    }
    frame = {};
}

} // namespace tarnel
