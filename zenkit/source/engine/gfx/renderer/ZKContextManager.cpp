/*
 * Builds the share group by making two offscreen contexts from a given primary, and lets other
 * code run work on that primary under the render lock.
 */
#include "gfx/renderer/ZKContextManager.h"

#include "core/threads/ZKCriticalSection.h"
#include "core/ZKLogger.h"
#include "core/ZKZenkit.h"

namespace zk {

ContextManager::ContextManager(CriticalSection& lock) : renderLock(lock) {}

ContextManager::~ContextManager()
{
    // The sharing contexts go first because they keep a plain pointer to the primary and allocate
    // from its pools.
    dma.reset();
    secondary.reset();
    primary.reset();
}

bool ContextManager::initialize(std::unique_ptr<Context> given)
{
    primary = std::move(given);
    if (!primary)
    {
        ZK_LOG_ESCAPE("initialize", "Failed to create primary context");
        return false;
    }
    secondary = Context::createOffscreenContext(1, primary.get());
    if (!secondary)
    {
        ZK_LOG_ESCAPE("initialize", "Failed to create secondary context");
        return false;
    }
    dma = Context::createOffscreenContext(2, primary.get());
    if (!dma)
    {
        ZK_LOG_ESCAPE("initialize", "Failed to create dma context");
        return false;
    }
    return true;
}

bool WithPrimaryContext(const std::function<void()>& function)
{
    Zenkit* root = Zenkit::getInstanceWithoutCreating();
    ContextManager* manager = root ? root->getContextManager() : nullptr;
    // This copy keeps the primary alive until the call ends.
    std::shared_ptr<Context> primary = manager ? manager->getPrimaryContext() : nullptr;
    if (!primary)
        return false;
    // The render lock is taken before the context is activated and, by reverse destruction,
    // released after it is deactivated.
    ScopedLock renderGuard(root->getRenderLock());
    ScopedContextSelector selector(primary);
    if (!selector.isContextUsable())
        return false;
    function();
    return true;
}

} // namespace zk
