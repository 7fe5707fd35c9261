#include "qn/control/QNNotedChanges.h"

#include <gtest/gtest.h>

#include <vector>

namespace qntest {
namespace {

using Change = qn::NotedChanges::Change;

// Addresses are only keys here: nothing is read through them.
Change at(uintptr_t address, int32_t stateChange)
{
    return { reinterpret_cast<const zk::ParamBase*>(address), stateChange };
}

// What is held is exactly what was added this pass, as far as a word can say it; a change that
// does not fit in a word is never held, so its note always goes to the set.
TEST(NotedChangesTest, HoldsWhatThisPassAdded)
{
    struct Case
    {
        const char* name;
        Change change;
        bool packs;
    };
    const std::vector<Case> cases = {
        { "a value change", at(0x7f3a12345670, 0), true },
        { "an appearance change", at(0x7f3a12345670, 3), true },
        { "the highest flag change", at(0x10, 27), true },
        { "the last address of the space", at((uintptr_t{ 1 } << 47) - 8, 31), true },
        { "an address past 47 bits", at(uintptr_t{ 1 } << 47, 0), false },
        { "an address far past 47 bits", at(uintptr_t{ 0xffff800000001000 }, 0), false },
        { "an address off 8 bytes", at(0x7f3a12345674, 0), false },
        { "no address", at(0, 0), false },
        { "a state change past 5 bits", at(0x7f3a12345670, 32), false },
        { "a negative state change", at(0x7f3a12345670, -1), false },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        qn::NotedChanges noted;
        EXPECT_FALSE(noted.holds(c.change)) << "held before it was added";
        noted.add(c.change);
        EXPECT_EQ(noted.holds(c.change), c.packs);
        // Neighbours in every field stay apart.
        EXPECT_FALSE(noted.holds({ c.change.first, c.change.second ^ 1 }));
        EXPECT_FALSE(noted.holds(at(reinterpret_cast<uintptr_t>(c.change.first) + 8, c.change.second)));
        noted.nextPass();
        EXPECT_FALSE(noted.holds(c.change)) << "held after the pass took the set";
        noted.add(c.change);
        EXPECT_EQ(noted.holds(c.change), c.packs) << "not held when added again";
    }
}

// Many more changes than there are words: some lose their word, but no change is ever held that
// was not added this pass, over many passes and once the tags have come round.
TEST(NotedChangesTest, NeverHoldsAChangeNotAddedThisPass)
{
    qn::NotedChanges noted;
    constexpr size_t kMany = 3 * qn::NotedChanges::kBuckets * qn::NotedChanges::kWordsPerBucket;
    const auto change = [](size_t i, size_t pass) { return at(0x5500000000 + 8 * (i + 7 * pass), int32_t(i % 28)); };
    for (size_t pass = 0; pass < 4; ++pass)
    {
        SCOPED_TRACE(pass);
        size_t held = 0;
        for (size_t i = 0; i < kMany; i += 2)
            noted.add(change(i, pass));
        for (size_t i = 0; i < kMany; ++i)
        {
            const bool holds = noted.holds(change(i, pass));
            if (i % 2)
                ASSERT_FALSE(holds) << "held a change never added, " << i;
            else
                held += holds;
        }
        // Each bucket keeps its words: most of what fits is found without the lock.
        EXPECT_GT(held, kMany / 8);
        noted.nextPass();
        for (size_t i = 0; i < kMany; i += 2)
            ASSERT_FALSE(noted.holds(change(i, pass))) << "held after the pass, " << i;
    }

    // A change added once and not since is not held when its pass's tag comes round again.
    const Change old = at(0x6600000000, 0);
    noted.add(old);
    for (uint32_t pass = 0; pass < qn::NotedChanges::kTags; ++pass)
        noted.nextPass();
    EXPECT_FALSE(noted.holds(old)) << "a word from a full round of tags ago reads as this pass's";
    noted.add(old);
    EXPECT_TRUE(noted.holds(old));
}

} // namespace
} // namespace qntest
