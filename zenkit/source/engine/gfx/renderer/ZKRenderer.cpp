#include "gfx/renderer/ZKRenderer.h"

#include "core/ZKLogger.h"
#include "gfx/renderer/ZKContext.h"

#include <utility>

namespace zk {

Renderer::Renderer(Context& owner, std::function<void()> present) : context(owner), presentCallback(std::move(present))
{
}

void Renderer::release()
{
    if (Context::getCurrentContext() != &context)
    {
        ZK_LOG_ESCAPE("release", "Renderer released without its own context current");
        return;
    }
    renderContext.release();
}

void Renderer::present()
{
    if (presentCallback)
        presentCallback();
}

} // namespace zk
