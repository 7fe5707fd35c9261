#pragma once

#include "gfx/renderer/ZKContext.h"

#include <functional>
#include <memory>

namespace zk {

class CriticalSection;

// The three contexts of a process, one share group: the primary (the host's or an offscreen one,
// id 0), a secondary for background work (id 1) and the DMA upload context (id 2). initialize
// runs once at start-up before other threads use the contexts; the getters copy shared pointers
// and take no lock. Work on the primary from another thread takes the render lock first.
class ContextManager
{
public:
    explicit ContextManager(CriticalSection& renderLock);
    // Drops the contexts in the order DMA, secondary, primary.
    ~ContextManager();

    ContextManager(const ContextManager&) = delete;
    ContextManager& operator=(const ContextManager&) = delete;

    // Takes the primary and makes the secondary and DMA contexts sharing with it; false (ERROR
    // line) when any of the three is missing.
    bool initialize(std::unique_ptr<Context> primary);

    std::shared_ptr<Context> getPrimaryContext() const { return primary; }
    std::shared_ptr<Context> getSecondaryContext() const { return secondary; }
    std::shared_ptr<Context> getDMAContext() const { return dma; }
    CriticalSection& getRenderLock() const { return renderLock; }

private:
    CriticalSection& renderLock;
    std::shared_ptr<Context> primary;
    std::shared_ptr<Context> secondary;
    std::shared_ptr<Context> dma;
};

// Runs the function with the root's render lock held and the primary context selected; false
// (function not run) without a root, a primary context, or when it cannot be made current.
bool WithPrimaryContext(const std::function<void()>& function);

} // namespace zk
