#pragma once

#include "animation/time/ZKTimeInfo.h"
#include "animation/time/ZKTimeUnit.h"
#include "animation/time/ZKTimeUnitEventHandler.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace zk {

class PhaseSource;

// One phase and one flag word per value of an audio block, zero-filled when made.
class PhaseBuffer
{
public:
    explicit PhaseBuffer(uint32_t count);

    PhaseBuffer(const PhaseBuffer&) = delete;
    PhaseBuffer& operator=(const PhaseBuffer&) = delete;

    uint32_t getNumValues() const { return count; }
    double* getPhases() { return phases.get(); }
    int32_t* getFlags() { return flags.get(); }
    const double* getPhases() const { return phases.get(); }
    const int32_t* getFlags() const { return flags.get(); }

private:
    uint32_t count;
    std::unique_ptr<double[]> phases;
    std::unique_ptr<int32_t[]> flags;
};

// Decides when its phase source starts and stops and asks it for phases. Scheduling may happen
// on any thread (the pending event sits behind the handler's spin lock, the start-scheduled flag
// is atomic); update runs on the thread that drives the animator.
class PhaseUpdater
{
public:
    explicit PhaseUpdater(PhaseSource& source) : source(source) {}
    virtual ~PhaseUpdater() = default;

    PhaseUpdater(const PhaseUpdater&) = delete;
    PhaseUpdater& operator=(const PhaseUpdater&) = delete;

    // Stores a start (kind 1 for a start phase of 0 or more, NaN included, else kind 0) and sets
    // start scheduled at once.
    virtual void scheduleStart(double startPhase, const TimeUnit& at, const TimeUnit& end);
    // A stop at now stops the source in this call and clears start scheduled, leaving a pending
    // event alone; any other stop is stored as a kind-2 event.
    virtual void scheduleStop(const TimeUnit& at);
    virtual bool update(const TimeInfo& info) = 0;
    virtual bool isWaitingForStartOrRestart() const { return getHandler().isWaitingForStartOrRestart(); }
    virtual void apply(const TimeInfo& info) {}
    // The audio-rate buffer, unshared; null at control rate.
    virtual const PhaseBuffer* getAudioBuffer() const { return nullptr; }

    void setStartScheduled(bool scheduled) { startScheduled.exchange(scheduled, std::memory_order_acq_rel); }
    bool isStartScheduled() const { return startScheduled.load(std::memory_order_acquire); }

    virtual TimeUnitEventHandler& getHandler() = 0;
    virtual const TimeUnitEventHandler& getHandler() const = 0;

protected:
    // Calls start or stop for a fired event and keeps the start-scheduled flag in step.
    void fire(const TimeInfo& info, const TimeUnitEventResult& event);

    PhaseSource& source;

private:
    std::atomic<bool> startScheduled{ false };
};

// One phase per update: the phase source is asked only when it is dirty.
class ControlPhaseUpdater : public PhaseUpdater
{
public:
    using PhaseUpdater::PhaseUpdater;

    bool update(const TimeInfo& info) override;

    TimeUnitEventHandler& getHandler() override { return handler; }
    const TimeUnitEventHandler& getHandler() const override { return handler; }

private:
    TimeUnitEventHandler handler;
};

// One phase and flag word per audio sample into its buffer; a block is split where an event
// falls, so that starts and stops are sample-accurate. Nothing is allocated per update.
class AudioPhaseUpdater : public PhaseUpdater
{
public:
    using PhaseUpdater::PhaseUpdater;

    // A new zero-filled buffer of count values.
    void prepareToPlay(unsigned count);
    const std::shared_ptr<PhaseBuffer>& getBuffer() const { return buffer; }
    const PhaseBuffer* getAudioBuffer() const override { return buffer.get(); }

    // False, writing nothing, without a buffer, for a block of no values or one larger than the
    // buffer.
    bool update(const TimeInfo& info) override;
    // The current phase with flag 0x2000 into the block's values.
    void apply(const TimeInfo& info) override;
    // updateAndApply on the arrays from the offset.
    bool partialUpdate(const TimeInfo& info, unsigned offset);

    TimeUnitEventHandler& getHandler() override { return handler; }
    const TimeUnitEventHandler& getHandler() const override { return handler; }

    // The part [begin, end) of a block of the snapshot's value count: value count, delta and beat
    // delta scaled to its share; a part that does not begin at 0 also moves its time, beat position
    // and split index.
    static TimeInfo makePart(const TimeInfo& info, int32_t begin, int32_t end);

private:
    TimeUnitEventHandlerAudio handler;
    std::shared_ptr<PhaseBuffer> buffer;
};

} // namespace zk
