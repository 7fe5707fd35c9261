/*
 * Runs a playback clock with one master and a set of consumers. The master fills a block of
 * entries (time, value, delta, duration, flags), one per audio sample or a current one plus
 * predicted ones for a frame clock, and distribute hands copies to the enabled consumers through
 * three rotating buffers and atomics. A consumer's update takes the newest block and extrapolates
 * it to its own times. start() marks the master as pending, and the first block with a started
 * entry marks it as running and gives the reference time that consumers are aligned to.
 */
#include "tarnel/media/ZKTransport.h"

#include "animation/phasesources/ZKPhaseSourceTimeline.h"
#include "animation/phasesources/ZKPhaseSourceTransportTimeline.h"
#include "animation/phasesources/update/ZKPhaseUpdater.h"
#include "animation/time/ZKDurationSource.h"
#include "core/ZKCastByType.h"
#include "tarnel/media/ZKParamRangeAudio.h"
#include "params/parameters/ZKParamChoice.h"
#include "params/parameters/ZKParamContainer.h"
#include "params/parameters/ZKParameter.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <thread>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zk {

namespace {

// The audio thread meets the same phase source block after block.
template <typename Source>
PhaseSourceTransportTimeline* transportOf(Source* source)
{
    return source ? castByType<PhaseSourceTransportTimeline>(*source) : nullptr;
}

// Spins, then yields: the other side holds the state word for one swap of indices.
void backOff(uint32_t& spins)
{
    // The first 64 tries return at once and the 65th is the first to yield. The count belongs to
    // the caller's loop, so each hand-over begins with spinning again.
    if (++spins > 64)
        std::this_thread::yield();
}

// Room for n entries, keeping what the set holds (assignment only ever grows the room).
void growKeeping(Positions& set, size_t n)
{
    if (set.getCapacity() >= n)
        return;
    // The entries are saved before the resize and assigned back after it. This can allocate, so it
    // is called when a device is prepared or a consumer is added, not while a block is processed.
    const Positions kept = set;
    set.resize(n, false);
    set = kept;
}

// The entries of an audio block, one per computed sample: the loop of processMaster with its
// choices taken once (it runs for every sample), giving the same values to the bit. Returns the
// last entry flagged as started, -1 for none; before holds the last entry's time and value.
// Out of line: inside processMaster the compiler kept its values on the stack, every sample.
// The loop gathers the entries' flags instead of testing each one: the last started entry is
// looked for, and deltas are cleared where the flags say so, only in blocks whose flags ask for it
// (most carry none).
[[gnu::noinline]] int32_t fillComputed(Position* out, size_t count, const double* phases, const int32_t* phaseFlags,
                                       double width, double low, double start, double spacing, double& beforeTime,
                                       double& beforeValue)
{
    uint32_t gathered = 0;
    // Counts i as a double. Time is start + index * spacing and not a running sum, so rounding
    // errors do not pile up along the block.
    double index = 0.0;
#if defined(__SSE2__)
    // Time and value side by side, and duration and delta: the same products, sums and
    // differences, two to an instruction.
    static_assert(offsetof(Position, value) == offsetof(Position, time) + sizeof(double) &&
                      offsetof(Position, delta) == offsetof(Position, time) + 2 * sizeof(double) &&
                      offsetof(Position, duration) == offsetof(Position, time) + 3 * sizeof(double),
                  "time, value, delta and duration follow each other");
    // _mm_set_pd takes the high lane first: time sits in the low lane and value in the high one.
    // With start 50, spacing 0.5, low 0 and width 1000, sample 2 at phase 0.25 gives time 50 + 2 *
    // 0.5 = 51 and value 250.
    const __m128d scale = _mm_set_pd(width, spacing);
    const __m128d offset = _mm_set_pd(low, start);
    __m128d last = _mm_set_pd(beforeValue, beforeTime);
    for (size_t i = 0; i < count; ++i, index += 1.0)
    {
        const uint32_t flags = static_cast<uint32_t>(phaseFlags[i]);
        const __m128d timeValue = _mm_add_pd(_mm_mul_pd(_mm_set_pd(phases[i], index), scale), offset);
        const __m128d changes = _mm_sub_pd(timeValue, last);
        Position& entry = out[i];
        _mm_storeu_pd(&entry.time, timeValue);
        // The difference holds duration in the low lane and delta in the high one, while memory
        // wants delta first, so the lanes are swapped. From time 50.5 and value 240 to 51 and 250,
        // the lanes 0.5 and 10 are stored as delta 10, duration 0.5.
        _mm_storeu_pd(&entry.delta, _mm_shuffle_pd(changes, changes, 1));
        entry.flags = flags;
        gathered |= flags;
        last = timeValue;
    }
    beforeTime = _mm_cvtsd_f64(last);
    beforeValue = _mm_cvtsd_f64(_mm_unpackhi_pd(last, last));
#else
    double lastTime = beforeTime;
    double lastValue = beforeValue;
    for (size_t i = 0; i < count; ++i, index += 1.0)
    {
        const double value = phases[i] * width + low;
        const uint32_t flags = static_cast<uint32_t>(phaseFlags[i]);
        const double time = start + index * spacing;
        Position& entry = out[i];
        entry.time = time;
        entry.value = value;
        entry.delta = value - lastValue;
        entry.duration = time - lastTime;
        entry.flags = flags;
        gathered |= flags;
        lastTime = time;
        lastValue = value;
    }
    beforeTime = lastTime;
    beforeValue = lastValue;
#endif
    // Clearing one entry's delta leaves the next one's right, since deltas are taken from the
    // values and not from each other.
    if ((gathered & Transport::noDeltaFlags) != 0)
        for (size_t i = 0; i < count; ++i)
            if ((out[i].flags & Transport::noDeltaFlags) != 0)
                out[i].delta = 0.0;
    // Searched from the back, so the first hit is the last started entry. The test comes before
    // the decrement takes effect, which lets the unsigned index stop after 0 without wrapping.
    if ((gathered & Transport::startedFlag) != 0)
        for (size_t i = count; i-- > 0;)
            if ((out[i].flags & Transport::startedFlag) != 0)
                return static_cast<int32_t>(i);
    return -1;
}

// What the entries of a block that is no plain audio block are made from.
struct EntrySource
{
    const double* phases;
    const int32_t* flags;
    // How many samples phases and flags hold. At 0 both pointers are null and must not be read.
    uint32_t buffered;
    double width;
    double low;
    // The parameter's own normalized value, used in place of the raw phases when an animation
    // chain exists. It is one value for the whole block.
    double normalizedValue;
    bool chainEmpty;
};

// The entries of a frame clock's block (the current one and predicted ones), of a block with an
// animation chain or without a range, and of one without a phase buffer. Out of line: the audio
// thread's blocks never come here, and its code kept theirs apart in the instruction cache.
[[gnu::noinline]] int32_t fillEntries(Positions& out, const EntrySource& from, int32_t unpredicted, double start,
                                      double spacing, double beforeTime, double beforeValue)
{
    int32_t lastFlagged = -1;
    for (size_t i = 0; i < out.size(); ++i)
    {
        Position& entry = out[i];
        double value = 0.0;
        uint32_t flags = 0;
        if (from.buffered > 0)
        {
            // Predicted entries past the computed samples hold the last one.
            const size_t k = std::min<size_t>(i, from.buffered - 1);
            // A range too narrow to scale by gives its lower end. Otherwise, with low 100 and
            // width 400, a phase of 0.25 gives 200, taken per sample without a chain and from the
            // one normalized value with a chain.
            if (from.width <= minimumRangeWidth)
                value = from.low;
            else if (from.chainEmpty)
                value = from.phases[k] * from.width + from.low;
            else
                value = from.low + from.width * from.normalizedValue;
            flags = static_cast<uint32_t>(from.flags[k]);
        }
        const double time = start + static_cast<double>(i) * spacing;
        entry.value = value;
        entry.flags = flags;
        entry.time = time;
        entry.duration = time - beforeTime;
        entry.delta = (flags & Transport::noDeltaFlags) != 0 ? 0.0 : value - beforeValue;
        beforeTime = time;
        beforeValue = value;
        // Predicted entries repeat the flags of the last computed sample, so a started flag shows
        // up in them too. Without the limit a frame clock's reference time would come from a
        // predicted entry and lie in the future.
        if (static_cast<int32_t>(i) < unpredicted && (entry.flags & Transport::startedFlag) != 0)
            lastFlagged = static_cast<int32_t>(i);
    }
    return lastFlagged;
}

const Positions& emptyPositions()
{
    // Built once on first use, which the language makes thread-safe, so getPositions can return a
    // reference even for an unknown id.
    static const Positions empty = [] {
        Positions p;
        p.setSize(0);
        return p;
    }();
    return empty;
}

} // namespace

// Hand-over ------------------------------------------------------------------------------------

void Transport::HandOver::publish(const Positions& positions)
{
    // The back buffer belongs to the writer alone, so the long copy runs before the state word is
    // claimed. The claim then covers just the swap of two indices.
    buffers[backIndex] = positions;
    uint32_t spins = 0;
    for (;;)
    {
        // A failed exchange overwrites expected, so it is set anew before each try. Claiming from
        // Ready replaces a block the reader has not taken: the reader skips to the newest one,
        // which is why flags also travel separately in pendingBits.
        int32_t expected = Empty;
        if (state.compare_exchange_weak(expected, Writing, std::memory_order_acq_rel))
            break;
        expected = Ready;
        if (state.compare_exchange_weak(expected, Writing, std::memory_order_acq_rel))
            break;
        backOff(spins);
    }
    // With back 0, middle 1 and front 2, publishing gives back 1 and middle 0; a take then gives
    // middle 2 and front 0. The release store makes the copied entries visible to the reader that
    // acquires the state.
    std::swap(backIndex, middleIndex);
    state.store(Ready, std::memory_order_release);
}

bool Transport::HandOver::take()
{
    uint32_t spins = 0;
    for (;;)
    {
        int32_t expected = Ready;
        if (state.compare_exchange_weak(expected, Reading, std::memory_order_acq_rel))
            break;
        // A writer in the middle of its swap has new data a moment from now; anything else
        // means nothing new.
        if (expected != Writing && expected != Ready)
            return false;
        backOff(spins);
    }
    std::swap(middleIndex, frontIndex);
    state.store(Empty, std::memory_order_release);
    return true;
}

void Transport::HandOver::reserve(size_t n)
{
    // Only the sets' room: the reader's front keeps its entries. Called under the consumer's lock,
    // so neither side is handing over.
    for (Positions& set : buffers)
        growKeeping(set, n);
}

// Consumer record ---------------------------------------------------------------------------------

bool Transport::ConsumerInfo::start(const TimeInfo& info, double master)
{
    // A master time of -1.0 means that no started entry has been seen since the last start.
    // Otherwise the offset is fixed here: master 1200 and own time 1000 give 200. In the first
    // case the result is true, and distribute works the offset out later from the start time
    // stored here.
    startTime.store(info.getTime(), std::memory_order_release);
    state.store(2, std::memory_order_release);
    if (master != -1.0)
    {
        offset.store(master - info.getTime(), std::memory_order_release);
        return false;
    }
    return true;
}

// Transport -------------------------------------------------------------------------------------

Transport::Transport(const std::string& phaseSourceType, double durationMs)
    : XmlCapable("Transport", "Transport"),
      params(std::make_shared<ParamContainer>("Params", false)),
      position(std::make_shared<ParamRangeAudio>("Position", 0.0, ValueRange<double>(0.0, durationMs))),
      durationSource(std::make_shared<DurationSource>(Duration::fromSeconds(durationMs * 0.001)))
{
    // The position is in milliseconds and the duration source in seconds: 5000 gives a range of 0
    // to 5000 and a duration of 5 s.
    position->setAlwaysStoreMinMaxRange(true);
    params->addParam(position, false);
    position->addListener(*this, false);
    if (!phaseSourceType.empty())
    {
        std::shared_ptr<PhaseSource> source =
            position->getAnimator().updatePhaseSource(phaseSourceType, durationSource, 0.0, false, true);
        // Another kind of source, or none, skips this block. playDirection then stays null, so the
        // destructor and valueChanged test it before use.
        if (auto timeline = std::dynamic_pointer_cast<PhaseSourceTimeline>(source))
        {
            if (std::shared_ptr<Param<bool>> scalable = timeline->getDurationIsScalableParam())
            {
                // Changing the default alone would leave the current value as it is, so the
                // parameter is reset to the new default as well.
                scalable->setDefaultValue(true);
                scalable->resetToDefault(ValueChangeInfo());
            }
            playDirection = timeline->getPlayDirectionParam();
            if (playDirection)
                playDirection->addListener(*this, false);
            timeline->setGlobalDirectionEnabled(true);
            timeline->enablePlayOnceAndHold();
            timeline->enablePlayModeAwayRelative();
        }
    }
}

Transport::~Transport()
{
    // The parameters are shared and may outlive this object, while their listener entries refer to
    // it, so it signs off before its members go.
    if (playDirection)
        playDirection->removeListener(*this);
    position->removeListener(*this);
}

void Transport::prepareToPlay(int32_t samplesPerBlockExpected, double)
{
    const uint32_t samples = samplesPerBlockExpected > 0 ? static_cast<uint32_t>(samplesPerBlockExpected) : 0u;
    // A negative or zero block size is stored as 0.
    blockSize.store(samples, std::memory_order_release);
    // The last entry and the range stay: the next block's deltas and range check read them.
    growKeeping(masterPositions, samples);
    position->prepareToPlay(samples);
    // Every copy the master hands over goes into sets that are large enough already.
    for (auto& [id, consumer] : consumers)
        sizeConsumer(*consumer);
}

void Transport::releaseResources()
{
    blockSize.store(0, std::memory_order_release);
}

void Transport::sizeConsumer(ConsumerInfo& consumer)
{
    // The larger of the two, since the master's set may have kept more room from an earlier device
    // than the present block size asks for.
    const size_t n = std::max<size_t>(masterPositions.getCapacity(), blockSize.load(std::memory_order_acquire));
    // A device may start while the consumer goes on updating on its own thread.
    ScopedSpinLock guard(consumer.lock);
    consumer.handOver.reserve(n);
    growKeeping(consumer.positions, n);
    // One entry is enough: updateSlave builds a single start position in this set.
    growKeeping(consumer.startPositions, 1);
}

void Transport::pathChanged()
{
    params->setPath(getPath(), false);
}

void Transport::valueChanged(ParamBase& param, ChangeInfo)
{
    if (playDirection && &param == playDirection.get())
    {
        // A change of direction becomes a flag that the next block puts on its first entry. The
        // store replaces a bit still waiting, so of several changes between two blocks the last
        // one counts.
        switch (playDirection->getValue())
        {
        case PhaseSourceTimeline::Backwards: directionBits.store(backwardsFlag, std::memory_order_release); break;
        case PhaseSourceTimeline::Paused: directionBits.store(pausedFlag, std::memory_order_release); break;
        case PhaseSourceTimeline::Forwards: directionBits.store(forwardsFlag, std::memory_order_release); break;
        default: break;
        }
        return;
    }
    // The clock moves this parameter itself, so a change counts as a seek just while the user is
    // editing it. Without a started source there is no playback to mark, and no bit is set.
    if (&param == position.get() && position->getUserState() == ParamUserState::Editing)
    {
        std::shared_ptr<PhaseSource> source = position->getAnimator().getPhaseSource();
        if (source && source->isStarted())
            seekBits.store(changedPositionFlag, std::memory_order_release);
    }
}

void Transport::reset()
{
    position->resetToDefault(ValueChangeInfo());
    if (std::shared_ptr<PhaseSource> source = position->getAnimator().getPhaseSource())
        source->resetToDefault(ValueChangeInfo());
}

XmlNode* Transport::writeStateDerived(XmlPool& pool, bool force)
{
    XmlNode* element = createElement(pool);
    // -1.0 means that no offset is set. The attribute is then left out, and reading a state
    // without it gives -1.0 again.
    if (smpteOffset != -1.0)
        element->append_attribute(createAttribute(pool, "smpteOffset", smpteOffset));
    if (XmlNode* child = params->writeState(pool, force))
        element->append_node(child);
    return element;
}

void Transport::readStateDerived(const XmlNode* node)
{
    // The old offset is dropped even when the node is null or lacks the attribute, while the
    // parameters are read just from an existing node.
    double offset = -1.0;
    if (!node || !readAttribute(node->first_attribute("smpteOffset"), &offset))
        offset = -1.0;
    smpteOffset = offset;
    if (node)
        params->findAndRead(node);
}

// Consumers ---------------------------------------------------------------------------------------

Transport::ConsumerInfo* Transport::findConsumer(uint32_t id) const
{
    auto it = consumers.find(id);
    return it == consumers.end() ? nullptr : it->second.get();
}

void Transport::addConsumer(uint32_t id)
{
    if (findConsumer(id))
        return;
    auto consumer = std::make_unique<ConsumerInfo>(id);
    // Sized before it enters the map, so the first block handed to it finds its room ready. An id
    // that is already known keeps its record and state.
    sizeConsumer(*consumer);
    consumers.emplace(id, std::move(consumer));
}

bool Transport::removeConsumer(uint32_t id)
{
    // Destroys the record together with its set of positions, so a reference from getPositions for
    // this id must no longer be used.
    return consumers.erase(id) != 0;
}

void Transport::setConsumerEnabled(uint32_t id, bool enabled)
{
    if (ConsumerInfo* consumer = findConsumer(id))
        consumer->enabled.store(enabled, std::memory_order_release);
}

bool Transport::isConsumerEnabled(uint32_t id) const
{
    const ConsumerInfo* consumer = findConsumer(id);
    return consumer && consumer->enabled.load(std::memory_order_acquire);
}

uint32_t Transport::getConsumerIndex(uint32_t id) const
{
    // Counts from 1 in the map's iteration order, so adding or removing a consumer can change the
    // index of another. An id that is not in the map gives the largest uint32_t.
    uint32_t index = 1;
    for (const auto& entry : consumers)
    {
        if (entry.first == id)
            return index;
        ++index;
    }
    return std::numeric_limits<uint32_t>::max();
}

std::shared_ptr<PhaseSourceTransportTimeline> Transport::getTransportTimeline() const
{
    return position->getAnimator().getPhaseSource<PhaseSourceTransportTimeline>();
}

bool Transport::isStartPending(uint32_t id) const
{
    // For the master, 0 is a start from rest and 1 a restart while running. Both last until
    // distribute meets a started entry and stores 2, or a stop stores 3.
    int32_t state = 3;
    if (isMaster(id))
        state = masterState.load(std::memory_order_acquire);
    else if (const ConsumerInfo* consumer = findConsumer(id))
        state = consumer->state.load(std::memory_order_acquire);
    else
        return false;
    return state == 0 || state == 1;
}

bool Transport::isStartRequested(uint32_t id, bool withRestart) const
{
    // An unknown id keeps this 3, so the answer is false. A restart (state 1) counts just when the
    // caller asks for it.
    int32_t state = 3;
    if (isMaster(id))
        state = masterState.load(std::memory_order_acquire);
    else if (const ConsumerInfo* consumer = findConsumer(id))
        state = consumer->state.load(std::memory_order_acquire);
    return state == 0 || (withRestart && state == 1);
}

bool Transport::isRestartRequested(uint32_t id) const
{
    if (isMaster(id))
        return masterState.load(std::memory_order_acquire) == 1;
    const ConsumerInfo* consumer = findConsumer(id);
    return consumer && consumer->state.load(std::memory_order_acquire) == 1;
}

double Transport::getMillisecondsRemaining(const TimeInfo& info) const
{
    const int32_t state = masterState.load(std::memory_order_acquire);
    std::shared_ptr<PhaseSourceTransportTimeline> timeline = getTransportTimeline();
    // While a start is pending, or without a transport timeline, the result is a fixed 5000 ms and
    // not a measured time; the timeline is not asked.
    if (state == 0 || state == 1 || !timeline)
        return 5000.0;
    return timeline->getMillisecondsRemaining(info);
}

double Transport::getMillisecondsRemainingInLoop(const TimeInfo& info) const
{
    const int32_t state = masterState.load(std::memory_order_acquire);
    std::shared_ptr<PhaseSourceTransportTimeline> timeline = getTransportTimeline();
    if (state == 0 || state == 1 || !timeline)
        return 5000.0;
    return timeline->getMillisecondsRemainingInLoop(info);
}

uint64_t Transport::getLoopCount() const
{
    std::shared_ptr<PhaseSourceTransportTimeline> timeline = getTransportTimeline();
    return timeline ? timeline->getLoopCount() : 0;
}

bool Transport::isPlayOnceFinished() const
{
    auto timeline = position->getAnimator().getPhaseSource<PhaseSourceTimeline>();
    if (!timeline || !timeline->getPlayModeParam() || !timeline->getFinishedParam())
        return false;
    // Both conditions are needed: another play mode gives false even when the finished parameter
    // is set.
    if (timeline->getPlayModeParam()->getValue() != PhaseSourceTimeline::PlayOnceAndClear ||
        timeline->getFinishedParam()->getValue() == 0)
        return false;
    // The master time is -1.0 from start() until a started entry arrives. In that span the end
    // counts as reached just when the away mode is Continue.
    if (masterTime.load(std::memory_order_acquire) == -1.0)
        return timeline->getPlayModeAwayParam() &&
               timeline->getPlayModeAwayParam()->getValue() == PhaseSourceTimeline::Continue;
    return true;
}

// Clock -----------------------------------------------------------------------------------------

void Transport::start(const TimeUnit& from, const TimeUnit& to)
{
    // Forgets the old reference first, so that a consumer starting now does not take its offset
    // from the previous run.
    masterTime.store(-1.0, std::memory_order_release);
    // A running master goes from 2 to 1 and a stopped one from 3 to 0. If it is already at 0 or 1,
    // both exchanges fail and the pending start stays. expected is set again in between because
    // the failed exchange wrote the current state into it.
    int32_t expected = 2;
    if (!masterState.compare_exchange_strong(expected, 1, std::memory_order_acq_rel))
    {
        expected = 3;
        masterState.compare_exchange_strong(expected, 0, std::memory_order_acq_rel);
    }
    for (auto& [id, consumer] : consumers)
    {
        // updateSlave holds the same lock for a whole update, so a consumer sees these values
        // either all old or all reset. With synced false it works from the start phase until a
        // block with a started entry arrives.
        ScopedSpinLock guard(consumer->lock);
        consumer->offset.store(0.0, std::memory_order_release);
        consumer->startTime.store(-1.0, std::memory_order_release);
        consumer->referenceTime.store(-1.0, std::memory_order_release);
        consumer->synced.store(false, std::memory_order_release);
        TimeUnitEvent event;
        event.kind = TimeUnitEvent::Start;
        event.at = from;
        event.end = to;
        // The start is queued and not carried out here: it fires in the consumer's own update,
        // judged by the time that update brings.
        consumer->eventHandler.set(event);
    }
}

void Transport::startConsumer(uint32_t id, const TimeInfo&, const TimeUnit& from, const TimeUnit& to)
{
    // Starts the position for the master's id alone. Consumers get their start through the events
    // that start() queues.
    if (isMaster(id))
        position->start(-1.0, from, to);
}

void Transport::stopConsumer(uint32_t id, const TimeInfo& info, const TimeUnit& at)
{
    if (isMaster(id))
    {
        position->stop(at);
        if (at.isImmediately())
        {
            // Computes one more entry at the stop time, which then gets the stopped flag.
            // processMaster has already handed that block over without the flag, hence the second
            // distribute below.
            processMaster(info, 0, -1.0);
            if (masterPositions.size() > 0)
                masterPositions[0].flags |= stoppedFlag;
            // Without a started entry distribute leaves the master time, the sync marks and the
            // master state alone, so a stop cannot pass for a start.
            masterPositions.userTag = -1;
            for (size_t i = 0; i < masterPositions.size(); ++i)
                masterPositions[i].delta = 0.0;
            distribute();
        }
        // Stored last, because the processMaster call above may run into a started entry and set
        // the state to 2.
        masterState.store(3, std::memory_order_release);
        return;
    }
    if (ConsumerInfo* consumer = findConsumer(id))
        consumer->stop();
}

bool Transport::process(uint32_t id, const TimeInfo& info)
{
    // No predicted entries, and -1.0 asks for the time info's own delta as spacing. For a
    // consumer's id this does nothing and returns false.
    return isMaster(id) && processMaster(info, 0, -1.0);
}

bool Transport::update(uint32_t id, const TimeInfo& info, uint32_t count, double spacingMs)
{
    if (isMaster(id))
        return processMaster(info, count, spacingMs);
    if (ConsumerInfo* consumer = findConsumer(id))
        return updateSlave(*consumer, id, info, count, spacingMs);
    return false;
}

const Positions& Transport::getPositions(uint32_t id) const
{
    // The reference is to the live set, which the next update of the same id rewrites, so it
    // should be read on the updating thread between updates.
    if (isMaster(id))
        return masterPositions;
    if (const ConsumerInfo* consumer = findConsumer(id))
        return consumer->positions;
    return emptyPositions();
}

bool Transport::processMaster(const TimeInfo& info, uint32_t count, double spacingMs)
{
    // A frame clock without a value count is treated as one sample. For audio, 500 samples over 10
    // ms give 0.02 ms per sample.
    const int32_t samples = std::max<int32_t>(info.getValueCount(), 1);
    const double msPerSample = info.getDeltaTime() / samples;
    const bool forceMarking = forceRangeChangeMarking();

    // The entry the first one's deltas are taken against, from the block before.
    // Every entry in use below gets its flags anew; the ones past them are not in use.
    const Position previous = masterPositions.size() > 0 ? masterPositions.lastUnpredicted() : Position{};
    const bool chainEmpty = position->getAnimator().isAnimationChainEmpty();
    std::shared_ptr<PhaseSource> source = position->getAnimator().getPhaseSource();

    size_t entries = static_cast<size_t>(samples);
    int32_t unpredicted = samples;
    double spacing = msPerSample;
    if (samples == 1 && source && source->canPredict() && chainEmpty)
    {
        // A frame clock: the current position and count predicted ones.
        entries = static_cast<size_t>(count) + 1;
        unpredicted = 1;
        spacing = spacingMs == -1.0 ? info.getDeltaTime() : spacingMs;
    }
    // These four describe the block before and are put back after the resize. The range check
    // below compares the new range with the restored one, so losing them would mark a range change
    // that never happened.
    const double lastMin = masterPositions.getMin();
    const double lastMax = masterPositions.getMax();
    const int32_t lastMode = masterPositions.getWrapMode();
    const double lastSpeed = masterPositions.userFactor;
    masterPositions.resize(entries, false);
    masterPositions.setSize(entries);
    masterPositions.setRange(lastMin, lastMax);
    masterPositions.setWrapMode(lastMode);
    masterPositions.userFactor = lastSpeed;
    masterPositions.setFirstPredictedIndex(unpredicted < static_cast<int32_t>(entries) ? unpredicted : -1);

    // Must run before the range, speed and phase buffer are read: the update advances the
    // parameter and its source to this block, and what follows describes the result.
    const bool changed = position->update(info);

    const ValueRange<double> range = position->getStartStopRangeNormalized();
    const double width = range.max - range.min;
    if (PhaseSourceTransportTimeline* transport = transportOf(source.get()))
    {
        masterPositions.setWrapMode(transport->getPlayModeParam() ? transport->getPlayModeParam()->getValue() : 0);
        masterPositions.userFactor = transport->getSpeed(info, std::isnan(width) ? minimumRangeWidth : width);
    }
    else
    {
        masterPositions.setWrapMode(0);
        masterPositions.userFactor = 1.0;
    }

    // A delta across two different ranges would be a jump and not motion, so this mark later sets
    // the first entry's delta to 0.
    bool rangeChanged = forceMarking;
    if (range.min != masterPositions.getMin() || range.max != masterPositions.getMax())
    {
        masterPositions.setRange(range.min, range.max);
        rangeChanged = true;
    }

    // The buffer of the source this block's update ran on: a source replaced meanwhile has no
    // block of its own yet.
    const PhaseBuffer* buffer = source ? source->getAudioBuffer() : nullptr;
    // Limited to this block's samples, since the buffer may hold more values than the block has.
    // Without a buffer it is 0 and the two pointers stay null.
    const uint32_t buffered = buffer ? std::min<uint32_t>(buffer->getNumValues(), static_cast<uint32_t>(samples)) : 0;
    const double normalizedValue = position->getValueNormalized();
    const double* phases = buffered > 0 ? buffer->getPhases() : nullptr;
    const int32_t* phaseFlags = buffered > 0 ? buffer->getFlags() : nullptr;
    // The entry before, kept at hand: each entry's duration and delta are taken against it.
    double beforeTime = previous.time;
    double beforeValue = previous.value;
    int32_t lastFlagged = -1;
    // Predicted entries make entries larger than buffered (one sample with count 3 gives 4 against
    // 1), so such blocks take the other path, as do a short buffer, an animation chain and a range
    // without width.
    if (buffered == entries && chainEmpty && width > minimumRangeWidth)
    {
        // The audio block: one computed sample per entry, none predicted.
        lastFlagged = fillComputed(&masterPositions[0], entries, phases, phaseFlags, width, range.min, info.getTime(),
                                   spacing, beforeTime, beforeValue);
    }
    else
    {
        const EntrySource from{ phases, phaseFlags, buffered, width, range.min, normalizedValue, chainEmpty };
        lastFlagged = fillEntries(masterPositions, from, unpredicted, info.getTime(), spacing, beforeTime, beforeValue);
    }
    // Carries the index of the last started entry to distribute, or -1 for none.
    masterPositions.userTag = lastFlagged;
    if (entries > 0)
    {
        Position& first = masterPositions[0];
        // Finds the end of scrubbing across the block border: the flag was on the last entry of
        // the block before and is missing on this one's first.
        if ((previous.flags & scrubbingFlag) != 0 && (first.flags & scrubbingFlag) == 0)
            first.flags |= scrubbingEndedFlag;
        if (rangeChanged)
        {
            first.delta = 0.0;
            first.flags |= rangeChangedFlags;
        }
        // Taken only when set: nearly every block finds none, and a bit set after the look goes
        // to the next block as it would after the exchange.
        if (directionBits.load(std::memory_order_relaxed) != 0)
            first.flags |= directionBits.exchange(0, std::memory_order_acq_rel);
        if (seekBits.load(std::memory_order_relaxed) != 0)
            first.flags |= seekBits.exchange(0, std::memory_order_acq_rel);
        // Checked again because the range, direction and seek bits were added after the entries,
        // and their deltas, had been computed.
        if ((first.flags & noDeltaFlags) != 0)
            first.delta = 0.0;
    }
    distribute();
    return changed;
}

void Transport::distribute()
{
    // The bits go to the consumers only: without any there is nothing to gather.
    uint32_t bits = 0;
    // The flags of the whole block are joined into one word. A consumer that updates more slowly
    // than the master loses whole blocks in the hand-over, but the joined bits of those blocks
    // wait for it.
    if (!consumers.empty())
        for (size_t i = 0; i < masterPositions.size(); ++i)
            bits |= masterPositions[i].flags;
    const int32_t lastFlagged = masterPositions.userTag;
    // No start in this block: the positions and bits go out, while sync marks, offsets and the
    // master state keep their values.
    if (lastFlagged < 0 || static_cast<size_t>(lastFlagged) >= masterPositions.size())
    {
        for (auto& [id, consumer] : consumers)
        {
            if (!consumer->enabled.load(std::memory_order_acquire))
                continue;
            consumer->handOver.publish(masterPositions);
            consumer->pendingBits.fetch_or(bits, std::memory_order_acq_rel);
        }
        return;
    }
    // The time of the last started entry is what consumers are aligned to. With the block at 2000
    // ms, a spacing of 0.5 and entry 4 flagged, it is 2002.
    const double reference = masterPositions[static_cast<size_t>(lastFlagged)].time;
    // No consumer's lock: a slave holds it for a whole update on its own thread, and the master
    // (the audio callback) must not wait behind a preempted one. Everything handed over here is
    // the hand-over's or an atomic.
    for (auto& [id, consumer] : consumers)
    {
        if (!consumer->enabled.load(std::memory_order_acquire))
            continue;
        consumer->handOver.publish(masterPositions);
        consumer->pendingBits.fetch_or(bits, std::memory_order_acq_rel);
        consumer->synced.store(true, std::memory_order_release);
        consumer->referenceTime.store(reference, std::memory_order_release);
        const double started = consumer->startTime.load(std::memory_order_acquire);
        // A consumer that started at 1900 on its own clock gets the offset 2002 - 1900 = 102. One
        // still at -1.0 has not started and works its offset out in its own start, from the master
        // time stored below.
        if (started != -1.0)
            consumer->offset.store(reference - started, std::memory_order_release);
    }
    masterTime.store(reference, std::memory_order_release);
    masterState.store(2, std::memory_order_release);
}

bool Transport::updateSlave(ConsumerInfo& consumer, uint32_t, const TimeInfo& info, uint32_t count, double spacingMs)
{
    ScopedSpinLock guard(consumer.lock);
    // Events are handled before the enabled check, so a disabled consumer still follows starts and
    // stops and is in the right state when it is enabled again.
    const TimeUnitEventResult event = consumer.eventHandler.update(info);
    if (event.fired())
    {
        if (event.kind < TimeUnitEvent::Stop)
            consumer.start(info, masterTime.load(std::memory_order_acquire));
        else
            consumer.stop();
        consumer.startPhase.store(event.startPhase, std::memory_order_release);
    }
    if (!consumer.enabled.load(std::memory_order_acquire))
        return false;

    Positions& own = consumer.positions;
    // Read before the set is resized: the first new entry takes its delta and duration against it.
    // Predicted entries are passed over, since they were never the actual position.
    const Position previous = own.size() > 0 ? own.lastUnpredicted() : Position{};
    own.clearFlags();
    // The result is not needed: without a new block the front buffer still holds the last one, and
    // extrapolation goes on from there.
    consumer.handOver.take();
    Positions& taken = consumer.handOver.front();
    // Read and cleared in one step, so a bit the master adds meanwhile waits for the next update.
    // Finished flags are masked here and in the entries, so a consumer does not report the
    // master's end as its own. Changing the entries is allowed because the front buffer belongs to
    // the reader.
    const uint32_t bits = consumer.pendingBits.exchange(0, std::memory_order_acq_rel) & ~finishedFlags;
    for (size_t i = 0; i < taken.size(); ++i)
        taken[i].flags &= ~finishedFlags;

    const Positions* master = &taken;
    Position before = previous;
    // The master has not reported a started entry since the last start, so its block may still
    // describe the old run. A one-entry set made from the start phase replaces it as the base for
    // extrapolation, and the consumer can begin without waiting for the master.
    if (!consumer.synced.load(std::memory_order_acquire))
    {
        std::shared_ptr<PhaseSource> source = position->getAnimator().getPhaseSource();
        double phase = 0.0;
        if (source && source->getStartPhase(info, phase, consumer.startPhase.load(std::memory_order_acquire)))
        {
            const ValueRange<double> range = position->getStartStopRangeNormalized();
            Positions& start = consumer.startPositions;
            start.resize(1, false);
            start.setSize(1);
            start.setRange(range.min, range.max);
            start.setWrapMode(taken.getWrapMode());
            start.userTag = -1;
            start.userFactor = taken.userFactor;
            if (PhaseSourceTransportTimeline* transport = transportOf(source.get()))
                start.userFactor = transport->getSpeed(info, range.max - range.min);
            Position& entry = start[0];
            entry = Position{};
            entry.time = info.getTime();
            // With a range of 0 to 4000 and a start phase of 0.25 the entry begins at 1000.
            entry.value = range.min == range.max ? range.min : range.min + (range.max - range.min) * phase;
            entry.flags = startedFlag;
            master = &start;
            // The first delta and duration are measured from the start point and not from the old
            // run, so the jump between them does not show as motion.
            before = entry;
        }
    }

    own.resize(count, false);
    own.setSize(count);
    // Here count is the total: 4 gives one current and three predicted entries, whereas
    // processMaster adds its current entry to the count. With 0 the set is empty and the result is
    // false.
    own.setFirstPredictedIndex(count > 1 ? 1 : -1);
    const double reference = masterTime.load(std::memory_order_acquire);
    const int32_t lastFlagged = master->userTag;
    bool flagged = false;
    for (size_t i = 0; i < own.size(); ++i)
    {
        Position& entry = own[i];
        entry = Position{};
        entry.time = info.getTime() + static_cast<double>(i) * spacingMs;
        // An entry earlier than the master's reference would be extrapolated to before the start,
        // so it holds the value of the started entry, or of the first one when none is marked.
        // With reference 2000, an entry at 1990 holds that value and one at 2000 is extrapolated.
        if (reference > entry.time && master->size() > 0)
        {
            const size_t k = lastFlagged >= 0 && static_cast<size_t>(lastFlagged) < master->size() ? lastFlagged : 0;
            entry.value = (*master)[k].value;
            entry.delta = (*master)[k].delta;
        }
        else
        {
            master->extrapolate(entry, entry.time);
        }
        entry.flags &= ~finishedFlags;
        // The collected bits go on the first entry alone, so each event shows up once in the
        // block.
        if (i == 0)
            entry.flags |= bits;
        const Position& last = i == 0 ? before : own[i - 1];
        entry.duration = entry.time - last.time;
        // Taken from the consumer's own neighbouring entries, whose spacing differs from the
        // master's, and 0 where a flag marks a jump.
        entry.delta = (entry.flags & noDeltaFlags) != 0 ? 0.0 : entry.value - last.value;
        flagged = flagged || entry.flags != 0;
    }
    own.setRange(master->getMin(), master->getMax());
    own.setWrapMode(master->getWrapMode());
    own.userFactor = master->userFactor;
    own.userTag = -1;
    // True when an entry carries a flag. For the master the same update call returns instead
    // whether the position parameter changed.
    return flagged;
}

} // namespace zk
