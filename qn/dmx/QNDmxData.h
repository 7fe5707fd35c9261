#pragma once

#include "core/threads/ZKCriticalSection.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

namespace qn {

// One DMX universe as received or to be sent, beside the one before it, so that an input sees
// which channels changed and an output can send its last frame again. Every operation locks what
// it touches, the current universe before the previous one.
class DmxData
{
public:
    static constexpr uint16_t kNumChannels = 512;
    using Values = std::array<uint8_t, kNumChannels>;

    class Universe
    {
    public:
        Universe() = default;
        // Hands the values to the other universe and empties this one's count.
        void moveTo(Universe& other);

    private:
        friend class DmxData;
        mutable zk::CriticalSection lock{ false, "DmxData::Universe" };
        Values channels{};
        uint16_t count = 0;
    };

    DmxData() = default;

    uint16_t getNumChannels() const { return kNumChannels; }
    uint16_t getSize() const;
    // More than 512 bytes change nothing and are logged; fewer keep the channels behind them.
    void setData(const uint8_t* bytes, size_t length);
    void setChannel(uint16_t channel, uint8_t value);
    // 0 for a channel out of range.
    uint8_t getChannel(uint16_t channel) const;
    bool hasChanged(uint16_t channel) const;
    // Copies taken under the lock: another thread may be writing the buffer.
    Values getData() const;
    Values getPreviousData() const;
    // The current values become the previous ones; the count goes to 0.
    void commit();
    // Every non-zero channel up to start + count counts as changed.
    bool invalidate(uint16_t start, uint16_t count);
    void setTimestamp(double seconds) { timestamp.store(seconds); }
    double getTimestamp() const { return timestamp.load(); }

private:
    Universe current;
    Universe previous;
    std::atomic<double> timestamp{ 0.0 };
};

// The record of every Art-Net universe seen, 16 subnets by 16 universes: the last sender, the last
// data and the arrival times of the last second. Indexes above 15 are refused.
class DmxUniverseLog
{
public:
    using Clock = std::function<double()>;
    static constexpr unsigned kSide = 16;

    // The clock gives milliseconds; the core's tick count by default.
    explicit DmxUniverseLog(Clock clock = {});

    // False, storing nothing, for an index above 15.
    bool store(unsigned subnet, unsigned universe, uint32_t source, const uint8_t* bytes, unsigned length);
    bool read(unsigned subnet, unsigned universe, uint32_t& source, uint8_t* bytes, unsigned length) const;
    // 0 for an index above 15.
    unsigned getPacketsPerSecond(unsigned subnet, unsigned universe) const;

private:
    Clock clock;
    mutable zk::CriticalSection lock{ false, "DmxUniverseLog" };
    uint32_t sources[kSide][kSide] = {};
    std::vector<uint8_t> data = std::vector<uint8_t>(kSide * kSide * DmxData::kNumChannels, 0);
    // Arrival times in the order they came, so old ones leave from the front.
    std::deque<double> times[kSide][kSide];
};

} // namespace qn
