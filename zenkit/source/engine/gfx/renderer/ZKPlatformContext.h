#pragma once

#include "gfx/renderer/ZKContext.h"

#include <memory>
#include <mutex>

namespace zk {

// What the platform contexts (ContextEGL, ContextGLX) share: the platform lock, a mutex per
// native context shared by every Context that wraps the same one, taken before the context's own
// lock; and activation and release around the platform's own make-current calls.
class PlatformContext : public Context
{
public:
    bool isActive() override;
    void lock() override;
    bool activate() override;
    bool deactivate() override;
    void unlock() override;

protected:
    PlatformContext(void* nativeContext, uint64_t id, Context* share);

    // For the platform class's destructor, while its own calls still work: frees the GPU objects,
    // lets the context go when it is current and runs the clean-up task.
    void destroy();

    // The native context current on this thread, or null.
    virtual void* currentNative() const = 0;
    // Makes the native context current on this thread; called with the locks held.
    virtual bool makeCurrent() = 0;
    // Leaves no native context current on this thread.
    virtual void releaseNative() = 0;

private:
    std::shared_ptr<std::recursive_mutex> nativeLock;
};

} // namespace zk
