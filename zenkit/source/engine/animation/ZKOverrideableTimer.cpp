#include "animation/ZKOverrideableTimer.h"

#include <atomic>

namespace zk {

namespace {
std::atomic<TimerCollection*> collection{ nullptr };
}

void TimerCollection::install(TimerCollection* c)
{
    collection.store(c);
}

TimerCollection* TimerCollection::installed()
{
    return collection.load();
}

OverrideableTimer::OverrideableTimer()
{
    if (TimerCollection* c = collection.load())
        c->addTimer(*this);
}

OverrideableTimer::~OverrideableTimer()
{
    if (TimerCollection* c = collection.load())
        c->removeTimer(*this);
}

void OverrideableTimer::startTimer(int intervalMs)
{
    interval = intervalMs;
    if (TimerCollection* c = collection.load())
        c->startTimer(*this, intervalMs);
}

void OverrideableTimer::stopTimer()
{
    interval = -1;
    if (TimerCollection* c = collection.load())
        c->stopTimer(*this);
}

} // namespace zk
