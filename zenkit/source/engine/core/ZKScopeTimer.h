#pragma once

#include <cstdint>
#include <string>

namespace zk {

// Logs at INFO how long its scope (or its started spans) took: the name, the time with five
// decimals and the unit word, e.g. "Generating premultiply lut8 took: 12.50000 milliseconds".
class ScopeTimer
{
public:
    enum TimeUnits : uint32_t
    {
        SECONDS = 0,
        MILLISECONDS = 1,
        MICROSECONDS = 2,
    };

    ScopeTimer(const std::string& name, TimeUnits units);
    ~ScopeTimer();

    ScopeTimer(const ScopeTimer&) = delete;
    ScopeTimer& operator=(const ScopeTimer&) = delete;

    // Starts a further span; the total is not reset.
    void start();
    // Adds the running span to the total (nothing when not running).
    void stop();
    // Milliseconds of the finished spans.
    float getTimeTaken() const;

    // The line the destructor logs for a total of ms milliseconds.
    static std::string formatReport(const std::string& name, uint32_t units, double ms);

private:
    std::string name;
    TimeUnits units;
    bool running = false;
    double startTime = 0.0;
    double timeTaken = 0.0;
};

// Scope of an autorelease pool of the platform's object runtime; nothing to do on this platform.
class ScopedAutoReleasePool
{
public:
    ScopedAutoReleasePool() = default;
    ~ScopedAutoReleasePool() = default;

    ScopedAutoReleasePool(const ScopedAutoReleasePool&) = delete;
    ScopedAutoReleasePool& operator=(const ScopedAutoReleasePool&) = delete;
};

} // namespace zk
