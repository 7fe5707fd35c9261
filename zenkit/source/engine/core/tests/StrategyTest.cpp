// A strategy's token stands for one assignment: it expires when that function is replaced, reset
// or its strategy destroyed, and resetIf drops the function only while the token still stands
// for it.

#include "core/signals/ZKStrategy.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using Hook = zk::Strategy<std::string(int)>;

// Turns the hook's state into one string to compare: the function's result for 7, or "unset" when
// there is none. The check is needed because calling an unset hook throws.
std::string call(const Hook& hook)
{
    return hook ? hook(7) : std::string("unset");
}

TEST(Strategy, ResetIfDropsOnlyTheFunctionItsTokenStandsFor)
{
    struct Case
    {
        const char* name;
        // Applies the steps to the hook; returns the token handed to resetIf.
        std::weak_ptr<void> (*steps)(Hook&);
        // What call() must give after resetIf: "unset" if the function was dropped, otherwise the
        // result of the one that has to survive.
        const char* after;
    };
    const Case cases[] = {
        { "the current token", [](Hook& h) { return h.set([](int v) { return "a" + std::to_string(v); }); }, "unset" },
        { "a token of a replaced function",
          [](Hook& h) {
              auto first = h.set([](int) { return std::string("a"); });
              // Replacing the function ends the assignment that first stands for, so the returned
              // token is already stale and "b" must stay.
              h.set([](int) { return std::string("b"); });
              return first;
          },
          "b" },
        { "a token of a function set again after a reset",
          [](Hook& h) {
              auto first = h.set([](int) { return std::string("a"); });
              h.reset();
              // The hook is set again by the time resetIf runs, so being set is not enough: the
              // token must belong to this very assignment.
              h.set([](int) { return std::string("b"); });
              return first;
          },
          "b" },
        { "a token of the same function assigned twice",
          [](Hook& h) {
              auto f = [](int) { return std::string("a"); };
              auto first = h.set(f);
              // Both assignments hold the same function, so only the assignment itself can tell
              // them apart. The second one made first stale, and "a" must survive.
              h = f;
              return first;
          },
          "a" },
        { "an empty token", [](Hook& h) {
              h.set([](int) { return std::string("a"); });
              return std::weak_ptr<void>();
          },
          "a" },
        { "the token of an empty assignment",
          [](Hook& h) {
              h.set([](int) { return std::string("a"); });
              Hook other;
              return other.set(nullptr);
          },
          "a" },
        { "another strategy's token",
          [](Hook& h) {
              // Static, so that this strategy outlives the lambda and its token is still alive in
              // resetIf. A local one would be destroyed on return, and the row would only test an
              // expired token again.
              static Hook other;
              h.set([](int) { return std::string("a"); });
              return other.set([](int) { return std::string("other"); });
          },
          "a" },
    };
    for (const auto& c : cases)
    {
        Hook hook;
        const std::weak_ptr<void> token = c.steps(hook);
        hook.resetIf(token);
        EXPECT_EQ(call(hook), c.after) << c.name;
        // Dropping twice changes nothing more.
        hook.resetIf(token);
        EXPECT_EQ(call(hook), c.after) << c.name << ", twice";
    }
}

TEST(Strategy, TokenLivesAsLongAsItsAssignment)
{
    struct Case
    {
        const char* name;
        // Takes the owning pointer so that a row can destroy the strategy itself: h.reset()
        // deletes the Hook, while h->reset() only drops its function.
        void (*end)(std::unique_ptr<Hook>&);
        bool expired;
    };
    const Case cases[] = {
        { "nothing done", [](std::unique_ptr<Hook>&) {}, false },
        { "strategy destroyed", [](std::unique_ptr<Hook>& h) { h.reset(); }, true },
        { "function reset", [](std::unique_ptr<Hook>& h) { h->reset(); }, true },
        { "function replaced", [](std::unique_ptr<Hook>& h) { h->set([](int) { return std::string("b"); }); }, true },
        { "emptied by assignment", [](std::unique_ptr<Hook>& h) { *h = nullptr; }, true },
        { "resetIf with a stale token", [](std::unique_ptr<Hook>& h) { h->resetIf(std::weak_ptr<void>()); }, false },
    };
    for (const auto& c : cases)
    {
        auto hook = std::make_unique<Hook>();
        const std::weak_ptr<void> token = hook->set([](int) { return std::string("a"); });
        // Without this check, a token that was expired from the start would pass every row that
        // expects true.
        ASSERT_FALSE(token.expired()) << c.name;
        c.end(hook);
        EXPECT_EQ(token.expired(), c.expired) << c.name;
    }
}

TEST(Strategy, AnEmptyAssignmentLeavesItUnsetWithAnExpiredToken)
{
    Hook hook;
    EXPECT_FALSE(hook.isSet());
    EXPECT_THROW(hook(1), std::bad_function_call);
    hook.set([](int v) { return std::to_string(v); });
    const std::weak_ptr<void> token = hook.set(Hook::Function());
    EXPECT_TRUE(token.expired());
    EXPECT_FALSE(hook);
}

TEST(Strategy, AFunctionMayResetOrReplaceItsOwnStrategyWhileItRuns)
{
    Hook hook;
    std::vector<std::string> seen;
    // Captured by reference below, because its value exists only once set() has returned; the
    // function reads it later, when it is called.
    std::weak_ptr<void> token;
    // The captures live in the function's block: they must outlive the reset inside the call.
    const std::string label(64, 'x');
    token = hook.set([&hook, &seen, &token, label](int v) {
        // From here on the hook no longer holds the running function, yet label is still read
        // twice more, the second time to copy it into the replacement.
        hook.resetIf(token);
        seen.push_back(label.substr(0, 3) + std::to_string(v));
        hook.set([&seen, label](int w) {
            seen.push_back("second " + label.substr(0, 1) + std::to_string(w));
            return std::string("second");
        });
        return label.substr(0, 1);
    });
    EXPECT_EQ(hook(1), "x");
    // The call itself may keep the first function alive, but only until it returns.
    EXPECT_TRUE(token.expired()) << "the running call let go of the first function";
    EXPECT_EQ(hook(2), "second");
    EXPECT_EQ(seen, (std::vector<std::string>{ "xxx1", "second x2" }));
}

} // namespace
