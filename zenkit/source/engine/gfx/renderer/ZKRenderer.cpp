#include "gfx/renderer/ZKRenderer.h"

#include <utility>

namespace zk {

Renderer::Renderer(Context& owner, std::function<void()> present) : context(owner), presentCallback(std::move(present))
{
}

void Renderer::present()
{
    if (presentCallback)
        presentCallback();
}

} // namespace zk
