#pragma once

#include <juce_opengl/juce_opengl.h>

#include <cstdint>
#include <memory>

namespace zk {
class Context;
}

namespace qn {

// The context of an OpenGL component. lock and unlock hold a mutex of the native context, shared
// by every holder of that native context.
class OpenGLContext : public juce::KesOpenGLContext
{
public:
    void lock() override;
    void unlock() override;
};

// A component with an OpenGL context of its own that shares objects with the library's primary
// context; its owner makes the library context current and draws into it. Message thread only.
class OpenGLComponent : public juce::Component, public juce::OpenGLRenderer
{
public:
    OpenGLComponent();
    ~OpenGLComponent() override;

    // Attaches the context (a native context only when the component is showing) and wraps what
    // it made; without a native context the library context stays empty.
    void createContext(uint64_t id);
    std::shared_ptr<zk::Context> getContext() const { return libraryContext; }
    void setHidesCursorOnClick(bool hides) { hidesCursorOnClick = hides; }
    bool isCursorHidden() const { return cursorHidden; }
    OpenGLContext& getOpenGLContext() { return context; }

    void renderOpenGL() override {}
    void newOpenGLContextCreated() override;
    void openGLContextClosing() override;

    void mouseEnter(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    void mouseDown(const juce::MouseEvent& e) override;
    float getDesktopScaleFactor() const override;
    void paint(juce::Graphics& g) override;

private:
    bool cursorHidden = false;
    bool hidesCursorOnClick = false;
    uint64_t contextId = 0;
    OpenGLContext context;
    std::shared_ptr<zk::Context> libraryContext;
};

// The native context of a JUCE context wrapped as a library context; null when there is none or
// wrapping fails. The native context is made current for the wrap, so that the library context
// draws into the context's surface.
std::unique_ptr<zk::Context> createContextWrapper(juce::OpenGLContext& context, uint64_t id, zk::Context* share);
std::unique_ptr<zk::Context> createContextWrapper(juce::KesOpenGLContext& context, uint64_t id, zk::Context* share);

// createContext under the library's render lock, then the viewport of the whole component.
void initOpenGLComponent(OpenGLComponent& component, uint64_t contextId);

} // namespace qn
