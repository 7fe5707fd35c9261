/*
 * Ties a context's activation to its locks: activate takes the native lock and then the context's
 * own, and a successful call keeps both until deactivate, so another thread that wants the same
 * native context waits that long. The derived class supplies the make-current calls in between.
 */
#include "gfx/renderer/ZKPlatformContext.h"

#include "core/ZKLogger.h"

#include <map>

namespace zk {

namespace {

std::shared_ptr<std::recursive_mutex> lockFor(void* native)
{
    // Weak entries let a mutex die with its last context; a later context with the same handle
    // then gets a new one.
    static std::mutex registryLock;
    static std::map<void*, std::weak_ptr<std::recursive_mutex>> registry;
    std::lock_guard<std::mutex> guard(registryLock);
    std::shared_ptr<std::recursive_mutex> existing = registry[native].lock();
    if (!existing)
    {
        existing = std::make_shared<std::recursive_mutex>();
        registry[native] = existing;
    }
    return existing;
}

} // namespace

PlatformContext::PlatformContext(void* native, uint64_t id, Context* share)
    : Context(native, id, share), nativeLock(lockFor(native))
{
}

void PlatformContext::destroy()
{
    release();
    if (getCurrentContext() == this)
        deactivate();
    doCleanup();
}

bool PlatformContext::isActive()
{
    if (currentNative() != getNativeContext())
        return false;
    if (getCurrentContext() != this)
        logPrint(WARNING, "Context is active but not current");
    return true;
}

void PlatformContext::lock()
{
    nativeLock->lock();
    Context::lock();
}

void PlatformContext::unlock()
{
    // Unlocking a mutex that this thread does not hold would be undefined behaviour.
    if (!isLockedByThisThread())
        return;
    Context::unlock();
    nativeLock->unlock();
}

bool PlatformContext::activate()
{
    lock();
    if (!makeCurrent())
    {
        unlock();
        return false;
    }
    setCurrentContext(this);
    return true;
}

bool PlatformContext::deactivate()
{
    if (!isActive())
        logPrint(ERROR, "Incorrect context used for context deactivation");
    // The native context is let go before the locks, so that the next thread to get them can make
    // it current.
    releaseNative();
    setCurrentContext(nullptr);
    if (isLockedByThisThread())
        unlock();
    return true;
}

} // namespace zk
