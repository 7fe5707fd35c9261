#include "gfx/ZKRenderTargetDeleter.h"

#include "core/ZKZenkit.h"
#include "gfx/renderer/ZKContext.h"
#include "gfx/renderer/ZKContextManager.h"
#include "gfx/rendertarget/ZKRenderTarget.h"

namespace zk {

void RenderTargetDeleter::operator()(RenderTarget* target) const
{
    ShareGroupDeleter()(target);
}

void ShareGroupDeleter::operator()(GfxObject* target) const
{
    if (!target)
        return;
    Zenkit* root = Zenkit::getInstanceWithoutCreating();
    ContextManager* contexts = root ? root->getContextManager() : nullptr;
    std::shared_ptr<Context> primary = contexts ? contexts->getPrimaryContext() : nullptr;
    // A context sharing with the primary serves as well as the primary itself, and selecting the
    // secondary there would take the thread's context away from it.
    Context* current = Context::getCurrentContext();
    while (current && current->getShareContext())
        current = current->getShareContext();
    if (primary && current == primary.get())
    {
        target->release();
        delete target;
        return;
    }
    if (std::shared_ptr<Context> secondary = contexts ? contexts->getSecondaryContext() : nullptr)
    {
        ScopedContextSelector selector(secondary);
        if (selector.isContextUsable())
        {
            target->release();
            delete target;
            return;
        }
    }
    // Left to itself it would stay allocated for good; the manager frees it on the render
    // thread.
    GfxObject::deleteUsingManager(target);
}

} // namespace zk
