/*
 * Checks that a trigger runs the callback at once by default, that the creation function matters
 * only when an updatable is constructed, and that the base callback logs a debug line.
 */
#include "core/signals/ZKAsyncUpdatable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LogCapture.h"

namespace {

using namespace zk;

struct Counting : AsyncUpdatable
{
    void asyncCallback() override { ++calls; }
    int calls = 0;
};

TEST(AsyncUpdatableTest, DefaultRunsAtOnceEachTime)
{
    Counting u;
    u.triggerAsyncUpdate();
    u.triggerAsyncUpdate();
    EXPECT_EQ(u.calls, 2);
    u.triggerAsyncUpdate(2500); // the delay has no effect
    EXPECT_EQ(u.calls, 3);
    u.cancelPendingUpdate();
    EXPECT_FALSE(u.isCleanedUp());
    u.cleanup();
    EXPECT_TRUE(u.isCleanedUp());
    EXPECT_EQ(u.calls, 3);
}

int g_created = 0;
// Only counts triggers and never calls the owner back, so an updatable built with it keeps calls
// at 0.
struct Deferred : AsyncUpdatableImpl
{
    using AsyncUpdatableImpl::AsyncUpdatableImpl;
    using AsyncUpdatableImpl::triggerAsyncUpdateDerived;
    void triggerAsyncUpdateDerived() override { ++pending; }
    void cancelPendingUpdateDerived() override { pending = 0; }
    int pending = 0;
};
AsyncUpdatableImpl* createDeferred(AsyncUpdatable& owner)
{
    ++g_created;
    return new Deferred(owner);
}

TEST(AsyncUpdatableTest, FactoryAffectsOnlyLaterUpdatables)
{
    g_created = 0;
    Counting before;
    AsyncUpdatableImpl::creationFunc = &createDeferred;
    Counting after;
    // The creation function is static: left in place, it would give Deferred to updatables made by
    // later tests too.
    AsyncUpdatableImpl::creationFunc = &createDummy;
    EXPECT_EQ(g_created, 1);
    before.triggerAsyncUpdate();
    after.triggerAsyncUpdate();
    EXPECT_EQ(before.calls, 1);
    EXPECT_EQ(after.calls, 0);
}

TEST(AsyncUpdatableTest, BaseCallbackLogsAtDebugLevel)
{
    zktest::LogCapture log;
    const uint32_t mask = Logger::Instance().GetTypeMask();
    // Adds DEBUG to the types already enabled; the saved mask goes back before the check, as the
    // logger instance is shared with other tests.
    Logger::Instance().SetTypeMask(mask | DEBUG);
    AsyncUpdatable plain;
    plain.triggerAsyncUpdate();
    Logger::Instance().SetTypeMask(mask);
    EXPECT_EQ(log.lines(), (std::vector<std::string>{ "  DEBUG: Async Callback called!" }));
}

} // namespace
