// Connections tie a strategy's function to a responder's lifetime: the responder's end drops
// exactly the assignments it connected that are still current, expired connections are dropped
// as new ones arrive, and a strategy destroyed first is never reached.

#include "tarnel/coreext/ZKResponder.h"
#include "core/signals/ZKStrategy.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using Hook = zk::Strategy<int(int)>;

// The hook lives outside the inner block, so it outlives the responder and can be asked afterwards
// which assignment is left.
TEST(ResponderTest, DestroyingTheResponderDropsOnlyTheAssignmentsStillCurrent)
{
    struct Case
    {
        const char* name;
        bool reassignAfterConnecting;
        bool resetAfterConnecting;
        bool expectSetAfterResponder;
        int expectedResult; // when still set
    };
    const std::vector<Case> cases = {
        { "connected assignment is dropped", false, false, false, 0 },
        { "a later assignment stays", true, false, true, 2 },
        { "a reset strategy stays empty", false, true, false, 0 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Hook hook;
        {
            zk::Responder responder;
            responder.addConnection(hook, hook.set([](int v) { return v; }));
            ASSERT_TRUE(hook.isSet());
            // Replaces the connected function without making a connection, so the responder's
            // record is stale by the time the responder ends.
            if (c.reassignAfterConnecting)
                hook = [](int v) { return v * 2; };
            if (c.resetAfterConnecting)
                hook.reset();
        }
        EXPECT_EQ(hook.isSet(), c.expectSetAfterResponder);
        if (hook.isSet())
        {
            // The argument 1 tells the two functions apart: the connected one would give 1, the
            // later one gives 2.
            EXPECT_EQ(hook(1), c.expectedResult);
        }
    }
}

TEST(ResponderTest, RebindingOneHookKeepsTheConnectionsBounded)
{
    zk::Responder responder;
    Hook hook;
    for (int i = 0; i < 1000; ++i)
    {
        // The argument hook.set runs before addConnection is entered, so the previous record has
        // already expired and can be dropped there. Without that, the count would climb to 1000.
        responder.addConnection(hook, hook.set([i](int) { return i; }));
        ASSERT_LE(responder.getNumConnections(), 2u) << "after binding " << i;
    }
    EXPECT_EQ(hook(0), 999);
    // The live binding behaves as before: it ends with the responder.
    responder.clear();
    EXPECT_FALSE(hook.isSet());
}

TEST(ResponderTest, ConnectionsToSeveralHooksEachDetachTheirOwn)
{
    Hook first;
    Hook second;
    Hook untouched;
    // Assigned directly and never connected, so the end of the responder must leave it alone.
    untouched = [](int v) { return v + 100; };
    {
        zk::Responder responder;
        responder.addConnection(first, first.set([](int v) { return v; }));
        responder.addConnection(second, second.set([](int v) { return -v; }));
        EXPECT_EQ(responder.getNumConnections(), 2u);
    }
    EXPECT_FALSE(first.isSet());
    EXPECT_FALSE(second.isSet());
    ASSERT_TRUE(untouched.isSet());
    EXPECT_EQ(untouched(1), 101);
}

TEST(ResponderTest, AHookDestroyedBeforeItsResponderIsNotReached)
{
    // AddressSanitizer reports the use of the freed strategy if the record reached it.
    zk::Responder responder;
    {
        auto hook = std::make_unique<Hook>();
        responder.addConnection(*hook, hook->set([](int v) { return v; }));
    }
    // The new hook may get the address of the freed one, so an address alone could not tell the
    // expired record from a live one.
    auto other = std::make_unique<Hook>();
    responder.addConnection(*other, other->set([](int v) { return v; }));
    EXPECT_EQ(responder.getNumConnections(), 1u) << "the expired record is dropped on the next connection";
    // Leaves a record whose hook is gone, so clear has to drop it without calling into the hook.
    other.reset();
    responder.clear();
    EXPECT_EQ(responder.getNumConnections(), 0u);
}

TEST(ResponderTest, TwoRespondersOnOneHookOnlyTheCurrentOneDetaches)
{
    Hook hook;
    // Held by pointer so that it can end first, while the hook and the later responder are still
    // alive.
    auto earlier = std::make_unique<zk::Responder>();
    earlier->addConnection(hook, hook.set([](int) { return 1; }));
    zk::Responder later;
    later.addConnection(hook, hook.set([](int) { return 2; }));
    earlier.reset();
    ASSERT_TRUE(hook.isSet()) << "the earlier responder's assignment had been replaced";
    EXPECT_EQ(hook(0), 2);
    later.clear();
    EXPECT_FALSE(hook.isSet());
}

} // namespace
