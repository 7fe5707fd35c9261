#pragma once

#include <functional>
#include <memory>
#include <utility>

namespace zk {

// A replaceable callback: the owner calls it only while a function is set. Each assignment
// renews the lifetime token, so an installer can drop exactly the function it set when it goes
// (a later installer's function stays).
//
// The function lives in a shared block that a call holds on to, so a function may replace or
// reset its own strategy while it runs. One thread at a time, like the owner that holds it.
template <typename Signature>
class Strategy;

template <typename R, typename... Args>
class Strategy<R(Args...)>
{
public:
    using Function = std::function<R(Args...)>;

    Strategy() = default;
    Strategy(const Strategy&) = delete;
    Strategy& operator=(const Strategy&) = delete;

    // Sets the function and returns the token that stands for this assignment; an empty function
    // empties the strategy and gives a token that has already expired.
    std::weak_ptr<void> set(Function fn)
    {
        if (fn)
            block = std::make_shared<Function>(std::move(fn));
        else
            block.reset();
        return block;
    }

    Strategy& operator=(Function fn)
    {
        set(std::move(fn));
        return *this;
    }

    void reset() { block.reset(); }

    // Drops the function when it is still the one the token stood for.
    void resetIf(const std::weak_ptr<void>& installed)
    {
        const std::shared_ptr<void> held = installed.lock();
        if (held && held == block)
            reset();
    }

    explicit operator bool() const { return static_cast<bool>(block); }
    bool isSet() const { return static_cast<bool>(block); }

    R operator()(Args... args) const
    {
        // Kept alive for the call, whatever the function does to this strategy.
        const std::shared_ptr<Function> running = block;
        if (!running)
            throw std::bad_function_call();
        return (*running)(std::forward<Args>(args)...);
    }

private:
    std::shared_ptr<Function> block;
};

} // namespace zk
