#include "gfx/ZKGraph.h"

#include "animation/ZKTime.h"

#include <algorithm>

namespace zk {

Graph::Graph(float timeWindowSeconds, Clock clockMs) : timeWindow(timeWindowSeconds), clock(std::move(clockMs))
{
}

Graph::~Graph() = default;

double Graph::nowSeconds() const
{
    return (clock ? clock() : getTickCount()) * 0.001;
}

void Graph::addEntry(float value, const char* label)
{
    // The label's pooled buffer is taken outside the lock.
    Entry entry{ 0.0, value, PoolString<1024, kLabelBytes>(label) };
    ScopedLockT<SpinLock> guard(lock);
    entry.time = nowSeconds();
    entries.push_back(std::move(entry));
}

void Graph::clear()
{
    std::deque<Entry> gone;
    {
        ScopedLockT<SpinLock> guard(lock);
        gone.swap(entries);
    }
}

void Graph::setMinMax(float minimum, float maximum)
{
    fixedMinimum = minimum;
    fixedMaximum = maximum;
}

void Graph::getMinMax(float& minimum, float& maximum) const
{
    minimum = fixedMinimum;
    maximum = fixedMaximum;
}

void Graph::getMinMaxEntryValues(float& minimum, float& maximum) const
{
    ScopedLockT<SpinLock> guard(lock);
    if (entries.empty())
    {
        minimum = kUnsetMinimum;
        maximum = kUnsetMaximum;
        return;
    }
    // From the first entry, not from the unset values: the unset maximum is a tiny positive
    // number, above any entry of 0 or less.
    minimum = maximum = entries.front().value;
    for (const Entry& entry : entries)
    {
        minimum = std::min(minimum, entry.value);
        maximum = std::max(maximum, entry.value);
    }
}

size_t Graph::getNumEntries() const
{
    ScopedLockT<SpinLock> guard(lock);
    return entries.size();
}

void Graph::removeExpiredLocked(double now)
{
    while (!entries.empty() && entries.front().time < now - static_cast<double>(timeWindow))
        entries.pop_front();
}

void Graph::removeExpired()
{
    ScopedLockT<SpinLock> guard(lock);
    removeExpiredLocked(nowSeconds());
}

void Graph::draw(Renderer&, float, float, float, float)
{
    ScopedLockT<SpinLock> guard(lock);
    removeExpiredLocked(nowSeconds());
    // The background, line strip, points, limits, centre value and markers are drawn here once
    // the renderer draws primitives and text.
}

} // namespace zk
