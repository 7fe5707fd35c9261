#pragma once

#include <functional>

namespace zk {

class Context;

// The per-context drawing object. For now it holds only what the context gives it: the context
// and the present callback (the context's swapBuffers); its state cache, pools, shaders and
// drawing operations come with the renderer proper.
class Renderer
{
public:
    Renderer(Context& context, std::function<void()> present);
    ~Renderer() = default;

    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    bool initialize() { return true; }
    // Frees the renderer's GL objects; its context must be current (vertex arrays and
    // framebuffers exist in that context only). Logs an ERROR otherwise.
    void release();
    void present();

    Context& getContext() const { return context; }

private:
    Context& context;
    std::function<void()> presentCallback;
};

} // namespace zk
