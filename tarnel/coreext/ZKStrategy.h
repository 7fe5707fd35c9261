#pragma once

#include <functional>
#include <memory>
#include <utility>

namespace zk {

// A replaceable callback: the owner calls it only while a function is set. Each assignment
// renews the lifetime token, so an installer can drop exactly the function it set when it goes
// (a later installer's function stays).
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

    // Sets the function and returns the token that stands for this assignment.
    std::weak_ptr<void> set(Function fn)
    {
        function = std::move(fn);
        token = function ? std::make_shared<char>(0) : nullptr;
        return token;
    }

    Strategy& operator=(Function fn)
    {
        set(std::move(fn));
        return *this;
    }

    void reset() { set(nullptr); }

    // Drops the function when it is still the one the token stood for.
    void resetIf(const std::weak_ptr<void>& installed)
    {
        if (!installed.expired() && installed.lock() == token)
            reset();
    }

    explicit operator bool() const { return static_cast<bool>(function); }
    bool isSet() const { return static_cast<bool>(function); }

    R operator()(Args... args) const { return function(std::forward<Args>(args)...); }

private:
    Function function;
    std::shared_ptr<void> token;
};

} // namespace zk
