#pragma once

#include "core/signals/ZKAsyncUpdatable.h"

#include <algorithm>
#include <vector>

namespace zktest {

// The host's asynchronous updates on a clock the test moves: a trigger (re-)arms the update to
// run its delay after now, as a host's timer that restarts on every trigger does.
class ManualUpdater : public zk::AsyncUpdatableImpl
{
public:
    explicit ManualUpdater(zk::AsyncUpdatable& owner) : AsyncUpdatableImpl(owner) { all().push_back(this); }
    ~ManualUpdater() override { all().erase(std::find(all().begin(), all().end(), this)); }

    void triggerAsyncUpdateDerived(unsigned int delayMs) override { dueMs = nowMs + delayMs; }
    void triggerAsyncUpdateDerived() override { dueMs = nowMs; }
    void cancelPendingUpdateDerived() override { dueMs = -1; }

    static zk::AsyncUpdatableImpl* create(zk::AsyncUpdatable& owner) { return new ManualUpdater(owner); }

    // Moves the clock to t, running each update when its time comes.
    static void advanceTo(double t)
    {
        for (;;)
        {
            ManualUpdater* next = nullptr;
            for (ManualUpdater* u : all())
                if (u->dueMs >= 0 && u->dueMs <= t && (!next || u->dueMs < next->dueMs))
                    next = u;
            if (!next)
                break;
            nowMs = next->dueMs;
            next->dueMs = -1;
            next->owner.asyncCallback();
        }
        nowMs = t;
    }

    static std::vector<ManualUpdater*>& all()
    {
        static std::vector<ManualUpdater*> updaters;
        return updaters;
    }
    static inline double nowMs = 0;

private:
    double dueMs = -1;
};

} // namespace zktest
