#pragma once

#include <juce_opengl/juce_opengl.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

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
class RenderManager : public juce::OpenGLRenderer
{
public:
    using RenderFunction = std::function<void(zk::Renderer&)>;

    // The primary context must exist.
    RenderManager();
    ~RenderManager() override;

    void attachTo(juce::Component& component);
    void setSize(int width, int height);
    void detach();
    // The hook; an empty function leaves the yellow.
    void setRenderFunction(RenderFunction function);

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
    std::mutex strategyLock;
    RenderFunction strategy;
    juce::OpenGLContext openGLContext;
    std::shared_ptr<zk::Context> windowContext;
    std::atomic<bool> contextCreated{ false };
    // Written on the message thread, read once a frame on the render thread.
    std::atomic<int> width{ 0 };
    std::atomic<int> height{ 0 };
};

} // namespace tarnel
