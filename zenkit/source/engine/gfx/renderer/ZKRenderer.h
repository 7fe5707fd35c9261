#pragma once

#include "gfx/renderer/ZKRenderContext.h"

#include <functional>

namespace zk {

class Context;

// The per-context drawing object. For now it holds what the context gives it (the context and the
// present callback, the context's swapBuffers) and the context's GL state cache; its pools,
// shaders and drawing operations come with the renderer proper.
class Renderer
{
public:
    Renderer(Context& context, std::function<void()> present);
    ~Renderer() = default;

    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // The state cache's slots need the context current.
    bool initialize() { return renderContext.initialize(); }
    // Frees the renderer's GL objects; its context must be current (vertex arrays and
    // framebuffers exist in that context only). Logs an ERROR otherwise.
    void release();
    void present();

    Context& getContext() const { return context; }
    RenderContext& getRenderContext() { return renderContext; }

private:
    Context& context;
    std::function<void()> presentCallback;
    RenderContext renderContext;
};

} // namespace zk
