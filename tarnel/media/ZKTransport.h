#pragma once

#include "animation/behaviour/ZKPositions.h"
#include "animation/time/ZKTimeInfo.h"
#include "animation/time/ZKTimeUnit.h"
#include "animation/time/ZKTimeUnitEventHandler.h"
#include "core/threads/ZKSpinLock.h"
#include "core/xml/ZKXmlCapable.h"
#include "tarnel/media/ZKAudioObject.h"
#include "params/parameters/ZKParamBase.h"

#include <atomic>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <typeinfo>

namespace zk {

class DurationSource;
class ParamContainer;
class ParamRangeAudio;
class PhaseSourceTransportTimeline;
template <typename T>
class ParamChoice;

// The clock of one media item. Its "Position" parameter holds the play position and range and is
// animated, per audio sample once prepared, by a phase source; the transport turns it block by
// block into timed positions for its consumers (0 the video player, 1 the audio player). The
// master consumer's updates advance the clock; every other consumer takes the master's newest
// positions from a lock-free hand-over and extrapolates them to its own times.
//
// Threads: the master is processed on the master consumer's thread, each slave updates on its
// own. Positions cross only through the hand-overs, and what else the master hands a slave is
// atomic: the master never takes a consumer's spin lock, which guards the rest of a slave's record
// on the slave's side; the master's time, state and event bits are atomics, set from any thread.
// Consumers are added, enabled and removed while no consumer is being processed or updated.
// Once prepared, master processing allocates nothing (a block larger than the prepared size
// grows the positions once).
//
// Flags the transport sets itself (on the first position of a block): 0x8004 after a range
// change (position delta 0), 0x4000 when scrubbing (0x2000) ended, the direction events 0x10,
// 0x20 and 0x08, the seek event 0x04, and 0x02 when the master is stopped at once.
class Transport : public AudioObject, public XmlCapable, public ParamListener
{
public:
    // Flag bits that the transport reads or sets.
    static constexpr uint32_t startedFlag = 0x01;
    static constexpr uint32_t stoppedFlag = 0x02;
    static constexpr uint32_t changedPositionFlag = 0x04;
    static constexpr uint32_t forwardsFlag = 0x08;
    static constexpr uint32_t backwardsFlag = 0x10;
    static constexpr uint32_t pausedFlag = 0x20;
    static constexpr uint32_t finishedFlags = 0x180;
    static constexpr uint32_t scrubbingFlag = 0x2000;
    static constexpr uint32_t scrubbingEndedFlag = 0x4000;
    static constexpr uint32_t rangeChangedFlags = 0x8004;
    // Entries with any of these do not move: their position delta is 0.
    static constexpr uint32_t noDeltaFlags = 0x2204;

    // Master to one consumer: three position sets and a state word (0 nothing new, 1 writer
    // busy, 2 new data, 3 reader busy). The writer never waits for the reader's copy and the
    // reader never sees a set being written.
    class HandOver
    {
    public:
        enum State : int32_t
        {
            Empty = 0,
            Writing = 1,
            Ready = 2,
            Reading = 3,
        };

        // Copies into the back set and makes it the newest.
        void publish(const Positions& positions);
        // Makes the newest set the front one; false (front unchanged) when nothing new came.
        bool take();
        // The reader's set.
        Positions& front() { return buffers[frontIndex]; }
        const Positions& front() const { return buffers[frontIndex]; }
        // Every set gets room for n entries; not while either side hands over.
        void reserve(size_t n);
        int32_t getState() const { return state.load(std::memory_order_acquire); }

    private:
        Positions buffers[3];
        std::atomic<int32_t> state{ Empty };
        // The writer owns back, the reader front; middle changes hands under the state word.
        int32_t backIndex = 0;
        int32_t middleIndex = 1;
        int32_t frontIndex = 2;
    };

    // One slave consumer.
    struct ConsumerInfo
    {
        explicit ConsumerInfo(uint32_t consumerId) : id(static_cast<int32_t>(consumerId)) {}

        // The start event on its own: true while the master has not started.
        bool start(const TimeInfo& info, double masterTime);
        void stop() { state.store(3, std::memory_order_release); }

        int32_t id;
        std::atomic<bool> enabled{ false };
        HandOver handOver;
        Positions positions;
        std::atomic<uint32_t> pendingBits{ 0 };
        std::atomic<double> offset{ std::numeric_limits<double>::max() };
        std::atomic<double> startTime{ -1.0 };
        std::atomic<int32_t> state{ 3 };
        std::atomic<double> referenceTime{ -1.0 };
        std::atomic<bool> synced{ false };
        std::atomic<double> startPhase{ 0.0 };
        TimeUnitEventHandlerAudio eventHandler;
        SpinLock lock{ false, "Transport::ConsumerInfo.lock" };
        // The one entry that stands for the master's positions until the consumer is synced.
        Positions startPositions;
    };

    // The phase source type (empty for none) animates "Position" over the duration.
    Transport(const std::string& phaseSourceType, double durationMs);
    ~Transport() override;

    // AudioObject.
    void prepareToPlay(int32_t samplesPerBlockExpected, double sampleRate) override;
    void releaseResources() override;

    // NamedObject, ParamListener.
    void pathChanged() override;
    void valueChanged(ParamBase& param, ChangeInfo info) override;
    virtual void reset();
    // Asked at the start of master processing whether the first position gets the range-change
    // marking whatever the range did.
    virtual bool forceRangeChangeMarking() { return false; }
    // XmlCapable: "smpteOffset" unless it is -1, and "Params".
    XmlNode* writeStateDerived(XmlPool& pool, bool force) override;
    // A missing or unreadable "smpteOffset" is -1.
    void readStateDerived(const XmlNode* node) override;

    // Consumers.
    void addConsumer(uint32_t id);
    bool removeConsumer(uint32_t id);
    void setConsumerEnabled(uint32_t id, bool enabled);
    bool isConsumerEnabled(uint32_t id) const;
    void setMasterConsumer(int32_t id) { masterConsumer.store(id, std::memory_order_release); }
    int32_t getMasterConsumer() const { return masterConsumer.load(std::memory_order_acquire); }
    // 1-based place in ascending id order; the largest unsigned value when absent.
    uint32_t getConsumerIndex(uint32_t id) const;

    // Re-arms every consumer with a pending start (from, to).
    void start(const TimeUnit& from, const TimeUnit& to);
    void startConsumer(uint32_t id, const TimeInfo& info, const TimeUnit& from, const TimeUnit& to);
    void stopConsumer(uint32_t id, const TimeInfo& info, const TimeUnit& at);
    void stopMaster() { masterState.store(3, std::memory_order_release); }
    // Master only: one block; whether the Position parameter changed.
    bool process(uint32_t id, const TimeInfo& info);
    // The master processes a block; a slave builds count positions spaced spacingMs apart and
    // reports whether any carries a flag. False for an id never added.
    bool update(uint32_t id, const TimeInfo& info, uint32_t count, double spacingMs);
    // The master's, a consumer's own, or an empty set for an id never added.
    const Positions& getPositions(uint32_t id) const;

    bool isStartPending(uint32_t id) const;
    bool isStartRequested(uint32_t id, bool withRestart) const;
    bool isRestartRequested(uint32_t id) const;
    // 5000 while a master start is pending or without a transport timeline.
    double getMillisecondsRemaining(const TimeInfo& info) const;
    double getMillisecondsRemainingInLoop(const TimeInfo& info) const;
    uint64_t getLoopCount() const;
    // A "Play Once & Clear" timeline that has finished (before the first start only when it
    // continues away).
    bool isPlayOnceFinished() const;
    double getMasterTime() const { return masterTime.load(std::memory_order_acquire); }
    int32_t getMasterState() const { return masterState.load(std::memory_order_acquire); }

    double getSmpteOffset() const { return smpteOffset; }
    void setSmpteOffset(double offset) { smpteOffset = offset; }
    uint32_t getBlockSize() const { return blockSize.load(std::memory_order_acquire); }

    const std::shared_ptr<ParamContainer>& getParams() const { return params; }
    const std::shared_ptr<ParamRangeAudio>& getPositionParam() const { return position; }
    const std::shared_ptr<ParamChoice<int>>& getPlayDirectionParam() const { return playDirection; }
    const std::shared_ptr<DurationSource>& getDurationSource() const { return durationSource; }
    // A consumer's record, null for none; for tests that hold its lock.
    ConsumerInfo* getConsumerInfo(uint32_t id) const { return findConsumer(id); }
    std::shared_ptr<PhaseSourceTransportTimeline> getTransportTimeline() const;

private:
    bool processMaster(const TimeInfo& info, uint32_t count, double spacingMs);
    void distribute();
    bool updateSlave(ConsumerInfo& consumer, uint32_t id, const TimeInfo& info, uint32_t count, double spacingMs);
    ConsumerInfo* findConsumer(uint32_t id) const;
    bool isMaster(uint32_t id) const { return getMasterConsumer() >= 0 && static_cast<uint32_t>(getMasterConsumer()) == id; }
    void sizeConsumer(ConsumerInfo& consumer);

    std::map<uint32_t, std::unique_ptr<ConsumerInfo>> consumers;
    std::atomic<double> masterTime{ -1.0 };
    std::atomic<int32_t> masterState{ 3 };
    // The master's range start and end (normalised) are its min and max, its last flagged index
    // is userTag and its speed userFactor; the play mode is the wrap mode.
    Positions masterPositions;
    std::shared_ptr<ParamContainer> params;
    std::shared_ptr<ParamRangeAudio> position;
    std::shared_ptr<ParamChoice<int>> playDirection;
    std::atomic<int32_t> masterConsumer{ -1 };
    std::atomic<uint32_t> directionBits{ 0 };
    std::atomic<uint32_t> seekBits{ 0 };
    double smpteOffset = -1.0;
    std::atomic<uint32_t> blockSize{ 0 };
    std::shared_ptr<DurationSource> durationSource;
};

} // namespace zk
