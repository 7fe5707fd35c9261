#include "tarnel/shell/render/TNRenderManager.h"

#include "tarnel/shell/render/TNRenderFrame.h"

#include "core/ZKZenkit.h"
#include "core/threads/ZKCriticalSection.h"
#include "core/threads/ZKThread.h"
#include "gfx/renderer/ZKContext.h"
#include "gfx/renderer/ZKContextManager.h"

#include <cstdint>

namespace tarnel {

namespace {

std::shared_ptr<zk::Context> primaryContext()
{
    zk::Zenkit* root = zk::Zenkit::getInstanceWithoutCreating();
    zk::ContextManager* contexts = root ? root->getContextManager() : nullptr;
    return contexts ? contexts->getPrimaryContext() : nullptr;
}

} // namespace

RenderManager::RenderManager()
{
    if (std::shared_ptr<zk::Context> primary = primaryContext())
        openGLContext.setNativeSharedContext(primary->getNativeContext());
    openGLContext.setContinuousRepainting(true);
    openGLContext.setRenderer(this);
    openGLContext.setOpenGLVersionRequired(juce::OpenGLContext::openGL4_1);
}

RenderManager::~RenderManager()
{
    openGLContext.detach();
    windowContext.reset();
}

void RenderManager::attachTo(juce::Component& component)
{
    openGLContext.attachTo(component);
}

void RenderManager::setSize(int newWidth, int newHeight)
{
    width = newWidth;
    height = newHeight;
}

void RenderManager::detach()
{
    openGLContext.detach();
}

void RenderManager::setRenderFunction(RenderFunction function)
{
    std::lock_guard<std::mutex> guard(strategyLock);
    strategy = std::move(function);
}

void RenderManager::newOpenGLContextCreated()
{
    contextCreated.exchange(true);
}

void RenderManager::openGLContextClosing()
{
    // JUCE calls this on the message thread with its context current, just before destroying it.
    // The wrapper gives back its GPU objects now, while the native context lives, and is let go
    // unlocked: a frame hook may still hold it and drop it later on the render thread, where a
    // released wrapper makes no GL call and takes no lock. Left activated here, its platform lock
    // stayed with the message thread, and the render thread, holding the message-manager lock
    // for a frame, waited on it for ever.
    zk::ScopedLock guard(zk::Zenkit::getInstance()->getRenderLock());
    std::shared_ptr<zk::Context> closing = std::move(windowContext);
    if (closing && closing->activate())
    {
        closing->release();
        closing->deactivate();
        openGLContext.makeActive();
    }
}

void RenderManager::renderOpenGL()
{
    zk::Thread::renderThreadID = zk::Thread::getCurrentThreadID();
    // One read of each a frame; the pair may mix an old and a new value.
    const int frameWidth = static_cast<uint16_t>(width.load());
    const int frameHeight = static_cast<uint16_t>(height.load());

    if (contextCreated.load() || !windowContext)
    {
        // A failed wrapper is tried again on the next frame.
        void* native = openGLContext.getRawContext();
        std::shared_ptr<zk::Context> wrapper =
            wrapperFactory ? wrapperFactory(native)
                           : std::shared_ptr<zk::Context>(zk::Context::createWrapper(native, 1000, primaryContext().get()));
        windowContext = std::move(wrapper);
        contextCreated.exchange(false);
    }

    FrameSteps steps;
    steps.releaseWindow = [] { juce::OpenGLContext::deactivateCurrentContext(); };
    steps.activateWindow = [this] { openGLContext.makeActive(); };
    steps.draw = [this](zk::Renderer& renderer) {
        std::lock_guard<std::mutex> guard(strategyLock);
        if (strategy)
            strategy(renderer);
    };
    renderFrame(windowContext.get(), frameWidth, frameHeight, openGLContext.getRenderingScale(), steps);
    if (frameDrawn)
        frameDrawn();

    if (!juce::MessageManager::getInstance()->isThisTheMessageThread())
        if (juce::Thread* thread = juce::Thread::getCurrentThread())
            thread->wait(5);
}

} // namespace tarnel
