/*
 * Holds a universe's current and previous values, each under its own lock, and a log of received
 * data by subnet and universe. A writer fills the current universe, a reader compares it with the
 * previous one, and commit() then makes it the baseline for the next round. Where both locks are
 * needed the current one is taken first, so two threads cannot block each other. The log guards
 * all its tables with a single lock.
 */
#include "qn/dmx/QNDmxData.h"

#include "animation/ZKTime.h"
#include "core/ZKLogger.h"
#include "core/threads/ZKScopedLock.h"

#include <algorithm>
#include <cstring>

namespace qn {

namespace {

using Lock = zk::ScopedLockT<zk::CriticalSection>;

} // namespace

// Locks only the target, so the caller must already hold this universe's lock, as commit() does.
// The values also stay here: a shorter frame that follows still has them behind its end.
void DmxData::Universe::moveTo(Universe& other)
{
    Lock hold(other.lock);
    count = 0;
    other.channels = channels;
}

uint16_t DmxData::getSize() const
{
    Lock hold(current.lock);
    return current.count;
}

void DmxData::setData(const uint8_t* bytes, size_t length)
{
    if (length > kNumChannels)
    {
        ZK_LOG_ESCAPE("setData", "Cannot update DmxData, too many bytes provided.");
        return;
    }
    Lock hold(current.lock);
    // The count follows the length even when bytes is null; the channels then keep their values.
    current.count = static_cast<uint16_t>(length);
    if (length > 0 && bytes)
        std::memcpy(current.channels.data(), bytes, length);
}

void DmxData::setChannel(uint16_t channel, uint8_t value)
{
    if (channel >= kNumChannels)
        return;
    Lock hold(current.lock);
    current.channels[channel] = value;
    // The count only grows here: channel 9 on a count of 4 gives 10, channel 2 leaves it at 4.
    current.count = std::max<uint16_t>(current.count, static_cast<uint16_t>(channel + 1));
}

uint8_t DmxData::getChannel(uint16_t channel) const
{
    if (channel >= kNumChannels)
    {
        zk::debugPrint("%s: Channel index out of range.", "getChannel");
        return 0;
    }
    Lock hold(current.lock);
    return current.channels[channel];
}

bool DmxData::hasChanged(uint16_t channel) const
{
    if (channel >= kNumChannels)
        return false;
    Lock holdCurrent(current.lock);
    Lock holdPrevious(previous.lock);
    return current.channels[channel] != previous.channels[channel];
}

DmxData::Values DmxData::getData() const
{
    Lock hold(current.lock);
    return current.channels;
}

DmxData::Values DmxData::getPreviousData() const
{
    Lock hold(previous.lock);
    return previous.channels;
}

void DmxData::commit()
{
    Lock holdCurrent(current.lock);
    current.moveTo(previous);
}

bool DmxData::invalidate(uint16_t start, uint16_t count)
{
    if (start >= kNumChannels || count > kNumChannels)
        return false;
    Lock holdCurrent(current.lock);
    Lock holdPrevious(previous.lock);
    // The sum is at most 511 + 512 = 1023, so it fits 16 bits; 500 + 100 is cut to 512.
    current.count = std::min<uint16_t>(static_cast<uint16_t>(start + count), kNumChannels);
    previous.channels.fill(0);
    return true;
}

DmxUniverseLog::DmxUniverseLog(Clock c) : clock(c ? std::move(c) : Clock([] { return zk::getTickCount(); }))
{
}

bool DmxUniverseLog::store(unsigned subnet, unsigned universe, uint32_t source, const uint8_t* bytes, unsigned length)
{
    if (subnet >= kSide || universe >= kSide)
        return false;
    Lock hold(lock);
    sources[subnet][universe] = source;
    // The cut at 512 keeps a long frame out of the next slot: subnet 1, universe 2 starts at 18 *
    // 512 = 9216. A short frame leaves the older bytes behind it.
    const unsigned n = std::min<unsigned>(length, DmxData::kNumChannels);
    if (n > 0 && bytes)
        std::memcpy(&data[(subnet * kSide + universe) * DmxData::kNumChannels], bytes, n);
    const double now = clock();
    auto& list = times[subnet][universe];
    list.push_back(now);
    // Only the last second is kept; a clock that went back keeps what it has.
    while (!list.empty() && list.front() < now - 1000.0)
        list.pop_front();
    return true;
}

bool DmxUniverseLog::read(unsigned subnet, unsigned universe, uint32_t& source, uint8_t* bytes, unsigned length) const
{
    if (subnet >= kSide || universe >= kSide)
        return false;
    Lock hold(lock);
    // An address nothing was stored for still succeeds, with source 0 and zero bytes.
    source = sources[subnet][universe];
    const unsigned n = std::min<unsigned>(length, DmxData::kNumChannels);
    if (n > 0 && bytes)
        std::memcpy(bytes, &data[(subnet * kSide + universe) * DmxData::kNumChannels], n);
    return true;
}

unsigned DmxUniverseLog::getPacketsPerSecond(unsigned subnet, unsigned universe) const
{
    if (subnet >= kSide || universe >= kSide)
        return 0;
    Lock hold(lock);
    const double now = clock();
    const auto& list = times[subnet][universe];
    // store() drops old times only when a packet arrives, so a universe gone silent needs the
    // cutoff here: arrivals at 400 and 900 count as 1 at time 1500.
    return static_cast<unsigned>(std::count_if(list.begin(), list.end(), [now](double t) { return t >= now - 1000.0; }));
}

} // namespace qn
