#include "tarnel/shell/render/TNRenderManager.h"

#include "tarnel/shell/render/TNRenderFrame.h"

#include "core/ZKZenkit.h"
#include "core/tasks/ZKTask.h"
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

RenderManager::RenderManager(double refreshHz)
    : pacer(refreshHz > 0.0 ? refreshHz : displayRefreshRate()), alive(std::make_shared<RenderManager*>(this))
{
    if (std::shared_ptr<zk::Context> primary = primaryContext())
        openGLContext.setNativeSharedContext(primary->getNativeContext());
    // Continuous repainting drew as fast as llvmpipe could (several cores for a still picture):
    // the pacing thread asks for the frames instead.
    openGLContext.setContinuousRepainting(false);
    openGLContext.setRenderer(this);
    openGLContext.setOpenGLVersionRequired(juce::OpenGLContext::openGL4_1);
    // The render queue runs in the frame: queued render tasks get one.
    pacer.setIdleCheck(
        [] {
            zk::TaskManager* tasks = zk::TaskManager::InstanceNoCreate();
            return tasks && tasks->getNumPendingTasks(zk::TTM_RENDER) > 0;
        },
        std::chrono::milliseconds(100));
    pacing = std::thread([this] { pace(); });
}

RenderManager::~RenderManager()
{
    pacer.stop();
    if (pacing.joinable())
        pacing.join();
    *alive = nullptr;
    openGLContext.detach();
    windowContext.reset();
}

void RenderManager::pace()
{
    juce::Thread::setCurrentThreadName("Frame pacing");
    while (pacer.waitForDueFrame())
    {
        // JUCE's context is asked on the message thread only, where it is attached and detached.
        std::weak_ptr<RenderManager*> weak = alive;
        juce::MessageManager::callAsync([weak] {
            if (std::shared_ptr<RenderManager*> self = weak.lock())
                if (*self)
                    (*self)->openGLContext.triggerRepaint();
        });
    }
}

void RenderManager::attachTo(juce::Component& component)
{
    openGLContext.attachTo(component);
    pacer.requestFrame();
}

void RenderManager::setSize(int newWidth, int newHeight)
{
    const bool widthChanged = width.exchange(newWidth) != newWidth;
    const bool heightChanged = height.exchange(newHeight) != newHeight;
    if (widthChanged || heightChanged)
        pacer.requestFrame();
}

void RenderManager::setViewArea(juce::Rectangle<int> area, int newSurfaceHeight)
{
    const bool movedX = viewX.exchange(area.getX()) != area.getX();
    const bool movedY = viewY.exchange(area.getY()) != area.getY();
    const bool surfaceChanged = surfaceHeight.exchange(newSurfaceHeight) != newSurfaceHeight;
    const bool moved = movedX || movedY || surfaceChanged;
    setSize(area.getWidth(), area.getHeight());
    if (moved)
        pacer.requestFrame();
}

void RenderManager::requestFrame()
{
    pacer.requestFrame();
}

void RenderManager::setRunning(bool running)
{
    pacer.setRunning(running);
}

void RenderManager::detach()
{
    openGLContext.detach();
}

void RenderManager::setRenderFunction(RenderFunction function)
{
    {
        std::lock_guard<std::mutex> guard(strategyLock);
        strategy = std::move(function);
    }
    pacer.requestFrame();
}

void RenderManager::newOpenGLContextCreated()
{
    contextCreated.exchange(true);
    pacer.requestFrame();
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
    FrameArea area{ viewX.load(), viewY.load(), frameWidth, frameHeight, surfaceHeight.load() };
    renderFrame(windowContext.get(), area, openGLContext.getRenderingScale(), steps);
    ++framesDrawn;
    if (frameDrawn)
        frameDrawn();
    // A wrapper that failed is tried again a period later, not at once and not never.
    if (!windowContext)
        pacer.requestFrame();
}

} // namespace tarnel
