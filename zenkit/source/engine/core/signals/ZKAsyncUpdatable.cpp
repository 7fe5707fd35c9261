/*
 * Forwards update requests to an implementation object made by a replaceable factory, with a
 * fallback that runs the callback inside the request.
 */
#include "core/signals/ZKAsyncUpdatable.h"

#include "core/ZKLogger.h"

namespace zk {

AsyncUpdatableImpl::CreationFunc AsyncUpdatableImpl::creationFunc = &createDummy;

void AsyncUpdatableImpl::triggerAsyncUpdateDerived(unsigned int)
{
    triggerAsyncUpdateDerived();
}

void DummyImpl::triggerAsyncUpdateDerived()
{
    owner.asyncCallback();
}

AsyncUpdatableImpl* createDummy(AsyncUpdatable& owner)
{
    return new DummyImpl(owner);
}

AsyncUpdatable::AsyncUpdatable()
{
    AsyncUpdatableImpl::CreationFunc create = AsyncUpdatableImpl::creationFunc;
    impl = create ? create(*this) : nullptr;
    // Covers a null factory as well as one that returns null, so the other methods can use impl
    // unchecked.
    if (!impl)
        impl = createDummy(*this);
}

AsyncUpdatable::~AsyncUpdatable()
{
    delete impl;
    impl = nullptr;
}

void AsyncUpdatable::asyncCallback()
{
    Logger::Instance().Print(DEBUG, "Async Callback called!");
}

void AsyncUpdatable::triggerAsyncUpdate()
{
    impl->triggerAsyncUpdateDerived();
}

void AsyncUpdatable::triggerAsyncUpdate(unsigned int delayMs)
{
    impl->triggerAsyncUpdateDerived(delayMs);
}

void AsyncUpdatable::cancelPendingUpdate()
{
    impl->cancelPendingUpdateDerived();
}

void AsyncUpdatable::cleanup()
{
    // Cancelling comes before the flag is set, while the derived object still exists; in the base
    // destructor its asyncCallback override would already be gone.
    impl->cancelPendingUpdateDerived();
    cleanedUp.store(true, std::memory_order_release);
}

} // namespace zk
