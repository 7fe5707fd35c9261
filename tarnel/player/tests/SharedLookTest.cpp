// The shared look: made once, by whichever thread asks first; null once deleted and from inside its
// own constructor.
#include "qn/widgets/tests/JuceLoop.h"

#include "qn/look/QNKestrovaLookAndFeel.h"
#include "qn/look/QNOnceSingleton.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// The singleton state lives for the process: one test runs the whole life of the shared look.
TEST(SharedLookTest, MadeOnceThenNeverAgain)
{
    constexpr int threads = 16;
    std::vector<qn::KestrovaLookAndFeel*> seen(threads, nullptr);
    std::atomic<int> ready{ 0 };
    std::atomic<bool> go{ false };
    std::vector<std::thread> callers;
    for (int i = 0; i < threads; ++i)
        callers.emplace_back([&, i] {
            ++ready;
            while (!go.load())
                std::this_thread::yield();
            seen[size_t(i)] = qn::KestrovaLookAndFeel::getInstance();
        });
    while (ready.load() < threads)
        std::this_thread::yield();
    go = true;
    for (auto& t : callers)
        t.join();
    ASSERT_NE(seen[0], nullptr);
    for (auto* s : seen)
        EXPECT_EQ(s, seen[0]);
    EXPECT_EQ(qn::KestrovaLookAndFeel::getInstance(), seen[0]);

    // A holder made directly is another object, and deleting it leaves the singleton.
    {
        qn::KestrovaLookAndFeel own;
        EXPECT_NE(&own, seen[0]);
    }
    EXPECT_EQ(qn::KestrovaLookAndFeel::getInstance(), seen[0]);

    // The shell's "Clean up LookAndFeel": from then on nothing, and nothing made.
    qn::KestrovaLookAndFeel::deleteInstance();
    EXPECT_EQ(qn::KestrovaLookAndFeel::getInstance(), nullptr);
    qn::KestrovaLookAndFeel::deleteInstance();
    EXPECT_EQ(qn::KestrovaLookAndFeel::getInstance(), nullptr);
}

// The same rule on an object that asks for itself while it is made.
struct SelfAsking;
qn::OnceSingleton<SelfAsking> selfAsking;
std::atomic<int> constructions{ 0 };

struct SelfAsking
{
    SelfAsking()
    {
        ++constructions;
        fromInside = selfAsking.get();
    }
    SelfAsking* fromInside = reinterpret_cast<SelfAsking*>(1);
};

TEST(SharedLookTest, CalledFromItsOwnConstructorAnswersNull)
{
    SelfAsking* made = selfAsking.get();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->fromInside, nullptr);
    EXPECT_EQ(constructions.load(), 1);
    EXPECT_EQ(selfAsking.get(), made);
    selfAsking.destroy();
    EXPECT_EQ(selfAsking.get(), nullptr);
    EXPECT_EQ(constructions.load(), 1);
}

} // namespace
