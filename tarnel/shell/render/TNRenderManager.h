#pragma once

#include "tarnel/shell/render/TNFramePacer.h"

#include <juce_opengl/juce_opengl.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace zk {
class Context;
class Renderer;
} // namespace zk

namespace tarnel {

// Draws the main window's video area: every frame renders the application's picture (the render
// hook, over opaque yellow) into a texture on the core library's primary context, then draws it
// into JUCE's context through a library wrapper of that context (id 1000). JUCE shares its
// context with the primary one, so the texture is visible there. The frame callback runs the
// core library's render queue: JUCE's GL thread is the render thread.
//
// Frames are paced, not continuous: one is drawn when something it shows changed (a new size or
// place, a new hook, a request, a new context, a wrapper still to be made) and, while the picture
// runs (a playing clip), one every period of the display's refresh rate; JUCE adds its own when a
// component over the video repaints. A still window draws nothing and rests.
class RenderManager : public juce::OpenGLRenderer
{
public:
    using RenderFunction = std::function<void(zk::Renderer&)>;

    // The primary context must exist. A refresh rate that is not positive is read from the
    // display's XRandR mode (60 Hz when it reports none).
    explicit RenderManager(double refreshHz = 0.0);
    ~RenderManager() override;

    void attachTo(juce::Component& component);
    void setSize(int width, int height);
    // Where the video area lies in the attached component (logical pixels, from its top left),
    // and that component's height: the frame is drawn over exactly that area. Until this is
    // called the area sits at the surface's lower left.
    void setViewArea(juce::Rectangle<int> area, int surfaceHeight);
    void detach();
    // The hook; an empty function leaves the yellow.
    void setRenderFunction(RenderFunction function);

    // One more frame (what the hook draws changed). Any thread.
    void requestFrame();
    // While running, a frame every display period. Any thread.
    void setRunning(bool running);
    double getRefreshRate() const { return pacer.rate(); }
    // Frames drawn so far (render thread counts, any thread reads).
    uint64_t getFramesDrawn() const { return framesDrawn.load(); }

    void newOpenGLContextCreated() override;
    void renderOpenGL() override;
    void openGLContextClosing() override;

    juce::OpenGLContext& getOpenGLContext() { return openGLContext; }
    // The wrapper of the current frame (render thread, or under the render lock).
    std::shared_ptr<zk::Context> getWindowContext() const { return windowContext; }
    // Tests: the wrapper to use in place of Context::createWrapper's (null: the real one), and a
    // call at the end of each frame on the render thread, with JUCE's context current.
    std::function<std::shared_ptr<zk::Context>(void* native)> wrapperFactory;
    std::function<void()> frameDrawn;

private:
    void pace();

    std::mutex strategyLock;
    RenderFunction strategy;
    juce::OpenGLContext openGLContext;
    std::shared_ptr<zk::Context> windowContext;
    std::atomic<bool> contextCreated{ false };
    // Written on the message thread, read once a frame on the render thread.
    std::atomic<int> width{ 0 };
    std::atomic<int> height{ 0 };
    std::atomic<int> viewX{ 0 };
    std::atomic<int> viewY{ 0 };
    std::atomic<int> surfaceHeight{ 0 };
    std::atomic<uint64_t> framesDrawn{ 0 };
    FramePacer pacer;
    // Null once the manager is going: a repaint asked for by the pacing thread then does nothing.
    std::shared_ptr<RenderManager*> alive;
    std::thread pacing;
};

} // namespace tarnel
