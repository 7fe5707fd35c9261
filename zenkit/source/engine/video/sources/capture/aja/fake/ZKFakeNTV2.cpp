/*
 * Simulates AJA NTV2 cards in memory, so that capture and playback code can run without the
 * hardware. FakeNTV2System holds the cards: scan() fixes the list and its indices, and open()
 * hands out a card from that list. A card call passes through begin() and the injected-failure
 * check, then reads or changes state under the card's one mutex; methods ending in Locked expect
 * the caller to hold it. Frames move in tickLocked(), one vertical interrupt at a time, driven by
 * a timer thread, by stepVerticalInterrupts() or by an unpaced wait. A ring must be initialised,
 * started and ticked before frames flow, and AutoCirculateTransfer() then takes captured frames
 * out or queues frames for display.
 */
#include "video/sources/capture/aja/fake/ZKFakeNTV2.h"
#include "video/sources/capture/fake/ZKFakeVideoPattern.h"

#include <algorithm>
#include <cstring>

namespace zk::fake {

namespace {

// The widgets by which a card offers each connector (the first one is what a fake model has).
const std::vector<int32_t> inputWidgets[] = {
    { 31 },              // analog
    { 34, 58, 92, 106 }, // HDMI 1
    { 107 },             // HDMI 2
    { 108 },             // HDMI 3
    { 109 },             // HDMI 4
    { 10, 12, 98 },      // SDI 1
    { 11, 13, 99 },      // SDI 2
    { 14, 100 },         // SDI 3
    { 15, 101 },         // SDI 4
    { 65 },              // SDI 5
    { 66 },              // SDI 6
    { 67 },              // SDI 7
    { 68 },              // SDI 8
};
const int32_t sdiOutputWidgets[8] = { 16, 17, 18, 19, 69, 70, 71, 72 };
constexpr int32_t analogOutputWidget = 32;
constexpr int32_t hdmiOutputWidget = 35;
constexpr int32_t referenceWidget = 111;

// Relies on the eight SDI sources having consecutive values, as do makeCapabilities() and
// connectorOf(), which add a channel number to NTV2_INPUTSOURCE_SDI1.
bool isSDI(NTV2InputSource source)
{
    return source >= NTV2_INPUTSOURCE_SDI1 && source <= NTV2_INPUTSOURCE_SDI8;
}

// The connector behind a source crosspoint of the routing matrix.
NTV2InputSource connectorOf(int32_t output)
{
    // Each SDI input has two source crosspoints, one for each value of the flag, and both lead to
    // the same connector.
    for (int c = 0; c < 8; ++c)
        if (output == GetSDIInputOutputXptFromChannel(NTV2Channel(c), false) ||
            output == GetSDIInputOutputXptFromChannel(NTV2Channel(c), true))
            return NTV2InputSource(NTV2_INPUTSOURCE_SDI1 + c);
    switch (output)
    {
    case 22: return NTV2_INPUTSOURCE_ANALOG;
    case 23:
    case 65:
    case 66:
    case 67: return NTV2_INPUTSOURCE_HDMI1; // the first HDMI input and its quadrants
    case 120: return NTV2_INPUTSOURCE_HDMI2;
    case 124: return NTV2_INPUTSOURCE_HDMI3;
    case 125: return NTV2_INPUTSOURCE_HDMI4;
    default: return NTV2_INPUTSOURCE_INVALID;
    }
}

// Intermediate widgets pass their input crosspoint (output + 5) through to outputs 104..111.
bool passThroughInput(int32_t output, int32_t& input)
{
    if (output < 104 || output > 111)
        return false;
    input = output + 5;
    return true;
}

// The formats a model gets when it names none: the known ones without the 4K formats.
std::vector<NTV2VideoFormat> nonQuadFormats()
{
    std::vector<NTV2VideoFormat> out;
    for (NTV2VideoFormat f : AllKnownVideoFormats())
        if (!Is4KFormat(f))
            out.push_back(f);
    return out;
}

} // namespace

// Turns a short model description into the capability set a card checks its calls against.
// Connectors become widget numbers, because sourceExistsLocked() decides by widget whether an
// input is there.
NTV2DeviceCapabilities makeCapabilities(const NTV2Model& model)
{
    NTV2DeviceCapabilities caps;
    caps.frameStores = model.frameStores;
    caps.referenceInputs = model.referenceInputs;
    caps.biDirectionalSDI = model.biDirectionalSDI;
    caps.multiFormat = model.multiFormat;
    caps.hdmiQuadRasterConversion = model.hdmiQuadRasterConversion;
    caps.outputs12G = model.outputs12G;
    // With bidirectional SDI each connector serves as input and output, so the larger count holds
    // for both: 4 inputs and 2 outputs give 4 and 4, while a model with fixed directions keeps 4
    // and 2. The limits of 8 here and 4 for HDMI keep the loops below inside the widget tables.
    const uint32_t both = std::min<uint32_t>(8, std::max(model.sdiInputs, model.sdiOutputs));
    const uint32_t sdiIn = std::min<uint32_t>(8, model.biDirectionalSDI ? both : model.sdiInputs);
    const uint32_t sdiOut = std::min<uint32_t>(8, model.biDirectionalSDI ? both : model.sdiOutputs);
    const uint32_t hdmiIn = std::min<uint32_t>(4, model.hdmiInputs);
    for (uint32_t i = 0; i < sdiIn; ++i)
        caps.widgets.insert(inputWidgets[NTV2_INPUTSOURCE_SDI1 + i].front());
    for (uint32_t i = 0; i < sdiOut; ++i)
        caps.widgets.insert(sdiOutputWidgets[i]);
    for (uint32_t i = 0; i < hdmiIn; ++i)
        caps.widgets.insert(inputWidgets[NTV2_INPUTSOURCE_HDMI1 + i].front());
    if (model.analogInput)
        caps.widgets.insert(inputWidgets[NTV2_INPUTSOURCE_ANALOG].front());
    if (model.analogOutput)
        caps.widgets.insert(analogOutputWidget);
    if (model.hdmiOutput)
        caps.widgets.insert(hdmiOutputWidget);
    if (model.referenceInputs > 0)
        caps.widgets.insert(referenceWidget);
    // Extra widgets join the set but not the counts below. One that stands in the input table
    // still makes its connector exist for sourceExistsLocked().
    caps.widgets.insert(model.extraWidgets.begin(), model.extraWidgets.end());
    caps.videoInputs = sdiIn + hdmiIn + (model.analogInput ? 1 : 0);
    caps.videoOutputs = sdiOut + (model.hdmiOutput ? 1 : 0) + (model.analogOutput ? 1 : 0);
    // A list given by the model replaces the default one entirely. SetVideoFormat() refuses a
    // format that is not in the resulting set.
    if (model.videoFormats)
        caps.videoFormats = *model.videoFormats;
    else
        for (NTV2VideoFormat f : nonQuadFormats())
            caps.videoFormats.insert(f);
    return caps;
}

// ----------------------------------------------------------------------------------------------

FakeNTV2Card::FakeNTV2Card(std::shared_ptr<CallRecorder> sharedRecorder, NTV2CardConfig config,
                           NTV2DeviceCapabilities capabilities)
    : recorder(std::move(sharedRecorder)), cardConfig(std::move(config)), model(std::move(capabilities)),
      everyFrame(cardConfig.everyFrameMode), referenceSource(cardConfig.reference)
{
}

// The timer thread works on this object's members, so it has to be joined before they are
// destroyed.
FakeNTV2Card::~FakeNTV2Card()
{
    stopTimer();
}

// Opens the record of one call. Polling calls, such as status reads and waits, are marked so that
// setLogPolling() can keep them out of the log; other calls are passed on with keep set. The mutex
// is taken here, so a caller must not hold it yet.
CallRecorder::Pending FakeNTV2Card::begin(const char* method, std::string args, bool polling)
{
    bool keep = true;
    if (polling)
    {
        std::lock_guard<std::mutex> lock(mutex);
        keep = logPolling;
    }
    return recorder->begin(cardConfig.id, method, std::move(args), keep);
}

// The common gate of the card calls: false if a failure was injected for this call or the card has
// been removed. It locks the mutex for the presence check, so call it before taking the lock; the
// mutex is not recursive.
bool FakeNTV2Card::usable(CallRecorder::Pending& call) const
{
    if (call.injected())
        return false;
    std::lock_guard<std::mutex> lock(mutex);
    return present;
}

// Accepts a channel only if the model has a frame store for it: with 4 frame stores, indices 0 to
// 3 pass and 4 is refused. It needs no lock, since the capabilities do not change after
// construction.
bool FakeNTV2Card::validChannel(NTV2Channel c) const
{
    return c >= NTV2_CHANNEL1 && c <= NTV2_CHANNEL8 && uint32_t(c) < model.frameStores;
}

// Wakes waitUntil(). It is called after the mutex has been released, because the condition being
// waited for will usually call getters that lock it.
void FakeNTV2Card::changed()
{
    waiter.bump();
}

// --- tests

bool FakeNTV2Card::isPresent() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return present;
}

void FakeNTV2Card::setPresent(bool now)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        present = now;
    }
    // A thread blocked in waitLocked() also watches the presence flag. Without this wake-up it
    // would notice a removal only when its timeout ran out.
    interrupt.notify_all();
    changed();
}

void FakeNTV2Card::setIndex(uint32_t newIndex)
{
    std::lock_guard<std::mutex> lock(mutex);
    index = newIndex;
}

// Puts a signal on a connector. The card reports and captures it only if the model has the
// connector and an SDI connector is not set to transmit; signalLocked() checks both at the time of
// use.
void FakeNTV2Card::setInputSignal(NTV2InputSource source, NTV2VideoFormat format)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        signals[source] = format;
    }
    changed();
}

void FakeNTV2Card::removeInputSignal(NTV2InputSource source)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        signals.erase(source);
    }
    changed();
}

// Sets a function that draws the picture of an input; an empty one brings back the bars. The
// generator runs inside a transfer with the card's mutex held, so it must not call methods of the
// same card that lock it.
void FakeNTV2Card::setInputGenerator(NTV2InputSource source, Generator generator)
{
    std::lock_guard<std::mutex> lock(mutex);
    Pattern& p = patterns[source];
    p.kind = generator ? Pattern::generated : Pattern::bars;
    p.generator = std::move(generator);
    // The version tells fillFrameLocked() that its cached picture is out of date.
    ++p.version;
}

// Gives the two fields of an interlaced picture different luma values, so that a test can tell
// them apart. For a progressive format fillFrameLocked() draws bars instead.
void FakeNTV2Card::setInputFieldPattern(NTV2InputSource source, uint8_t firstLuma, uint8_t secondLuma)
{
    std::lock_guard<std::mutex> lock(mutex);
    Pattern& p = patterns[source];
    p.kind = Pattern::fields;
    p.firstLuma = firstLuma;
    p.secondLuma = secondLuma;
    p.generator = nullptr;
    ++p.version;
}

// Changes what drives the vertical interrupts. The old timer is stopped first and without the
// mutex, since its thread needs the mutex to finish.
void FakeNTV2Card::setClock(Clock newClock, std::chrono::microseconds newPeriod)
{
    stopTimer();
    {
        std::lock_guard<std::mutex> lock(mutex);
        clock = newClock;
        // A zero or negative period would make the timer loop run without a pause, so 100
        // microseconds is the least.
        period = std::max(newPeriod, std::chrono::microseconds(100));
    }
    interrupt.notify_all();
    if (newClock == Clock::steady)
        startTimer();
}

// Expects that no timer thread is running: assigning to a std::thread that is still joinable ends
// the program. setClock() therefore calls stopTimer() first.
void FakeNTV2Card::startTimer()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Cleared before the thread exists; otherwise the flag left by the last stopTimer() would
        // end the new loop at once.
        timerStop = false;
    }
    timer = std::thread([this] {
        std::unique_lock<std::mutex> lock(mutex);
        auto next = std::chrono::steady_clock::now() + period;
        while (!timerStop)
        {
            // The wait gives up the mutex while it sleeps. It returns true when a stop was asked
            // for, and false when the time of the next tick has come.
            if (timerWake.wait_until(lock, next, [&] { return timerStop; }))
                break;
            tickLocked();
            // Adding to the planned time rather than to the present one keeps the rate steady,
            // however long a tick takes.
            next += period;
            const auto now = std::chrono::steady_clock::now();
            // Short delays are made up: at a period of 20 ms, a thread 100 ms late runs about five
            // ticks in a row. If it is 3 s late, the plan starts again from now, instead of some
            // 150 ticks following at once.
            if (now - next > std::chrono::seconds(1))
                next = now + period; // held up: no burst to catch up
            interrupt.notify_all();
            // Released so that conditions woken by changed() can read the card. A stop requested
            // in this gap is seen by the loop condition after the mutex is taken again.
            lock.unlock();
            changed();
            lock.lock();
        }
    });
}

// Can be called with no timer running, as the destructor and setClock() do; the joinable() check
// covers that case.
void FakeNTV2Card::stopTimer()
{
    {
        // The flag is set under the mutex so that the change cannot fall between the timer's check
        // of it and its going to sleep, where the notification would be lost. The block then ends,
        // because join() with the mutex held would wait for a thread that is itself waiting for
        // the mutex.
        std::lock_guard<std::mutex> lock(mutex);
        timerStop = true;
    }
    timerWake.notify_all();
    if (timer.joinable())
        timer.join();
}

// Runs ticks in the caller's thread. The mutex is released after each one, which gives waiting
// threads a chance to act between two interrupts, but does not make the next tick wait for them.
void FakeNTV2Card::stepVerticalInterrupts(unsigned count)
{
    for (unsigned i = 0; i < count; ++i)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            tickLocked();
        }
        interrupt.notify_all();
        changed();
    }
}

uint64_t FakeNTV2Card::verticalInterrupts() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return vsyncs;
}

// The longest time a vertical interrupt wait may block, taken up by waits that begin after this
// call. With the steady clock, waitLocked() adds the time the requested interrupts need.
void FakeNTV2Card::setWaitTimeout(std::chrono::milliseconds timeout)
{
    std::lock_guard<std::mutex> lock(mutex);
    waitTimeout = timeout;
}

void FakeNTV2Card::setLogPolling(bool on)
{
    std::lock_guard<std::mutex> lock(mutex);
    logPolling = on;
}

// When off, output frames are queued without their bytes: the records still carry serials and
// formats, but the checksum in transferred() stays 0 and lastDisplayedBytes() is not updated. This
// spares a copy of each frame.
void FakeNTV2Card::setRecordContent(bool on)
{
    std::lock_guard<std::mutex> lock(mutex);
    recordContent = on;
}

// Makes input transfers report and write this many bytes instead of the real frame size, limited
// by the caller's buffer. An empty value restores the real size.
void FakeNTV2Card::setInputWriteSize(std::optional<uint32_t> bytes)
{
    std::lock_guard<std::mutex> lock(mutex);
    inputWriteSize = bytes;
}

// The card's mutex is not held here, so the condition may call getters such as capturedFrames().
bool FakeNTV2Card::waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit)
{
    return waiter.waitUntil(condition, limit);
}

NTV2EveryFrameTaskMode FakeNTV2Card::everyFrameMode() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return everyFrame;
}

// A pair of zeros means that no application holds the card.
std::pair<uint32_t, int32_t> FakeNTV2Card::streamOwner() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return { ownerApp, ownerProcess };
}

std::map<int32_t, int32_t> FakeNTV2Card::routing() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return matrix;
}

// The range is tested before the index is used, so an invalid channel reads as not transmitting.
bool FakeNTV2Card::sdiTransmitting(NTV2Channel c) const
{
    std::lock_guard<std::mutex> lock(mutex);
    return c >= 0 && c < 8 && transmit[size_t(c)];
}

NTV2ReferenceSource FakeNTV2Card::reference() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return referenceSource;
}

// Returns a copy, which later calls do not change. The limit is the fixed 8 channels, not the
// model's number of frame stores; an invalid channel gives a default state.
FakeNTV2Card::ChannelState FakeNTV2Card::channel(NTV2Channel c) const
{
    std::lock_guard<std::mutex> lock(mutex);
    return c >= 0 && c < 8 ? channels[size_t(c)] : ChannelState{};
}

// Takes a snapshot of a ring under the lock, with the number of queued frames as the buffer level.
// AutoCirculateGetStatus() uses it too, and must not hold the mutex when it does.
AUTOCIRCULATE_STATUS FakeNTV2Card::autoCirculate(NTV2Channel c) const
{
    AUTOCIRCULATE_STATUS s;
    std::lock_guard<std::mutex> lock(mutex);
    if (c < 0 || c >= 8)
        return s;
    const Ring& r = rings[size_t(c)];
    s.state = r.state;
    s.startFrame = r.startFrame;
    s.endFrame = r.endFrame;
    s.activeFrame = r.active;
    s.bufferLevel = uint32_t(r.frames.size());
    s.framesProcessed = r.processed;
    s.framesDropped = r.dropped;
    s.isInput = r.input;
    return s;
}

// Follows the routing from the same frame buffer input as tickLocked(), so a test sees the
// connector that capture would use.
NTV2InputSource FakeNTV2Card::routedSource(NTV2Channel c) const
{
    std::lock_guard<std::mutex> lock(mutex);
    return sourceOfLocked(GetFrameBufferInputXptFromChannel(c, false));
}

// One entry for each frame that left an output ring. Interrupts that found the ring empty add
// none, so they show up as gaps in the vsync numbers: 5, 6, 8 means that nothing new was there at
// 7.
std::vector<FakeNTV2Card::Displayed> FakeNTV2Card::displayed(NTV2Channel c) const
{
    std::lock_guard<std::mutex> lock(mutex);
    return c >= 0 && c < 8 ? shown[size_t(c)] : std::vector<Displayed>{};
}

std::vector<uint8_t> FakeNTV2Card::lastDisplayedBytes(NTV2Channel c) const
{
    std::lock_guard<std::mutex> lock(mutex);
    return c >= 0 && c < 8 ? lastShown[size_t(c)] : std::vector<uint8_t>{};
}

std::vector<FakeNTV2Card::Transferred> FakeNTV2Card::transferred(NTV2Channel c) const
{
    std::lock_guard<std::mutex> lock(mutex);
    return c >= 0 && c < 8 ? sent[size_t(c)] : std::vector<Transferred>{};
}

// Counts over the whole life of the card. Unlike the dropped count in the ring's status, it is not
// reset by a new init or by AutoCirculateResume().
uint64_t FakeNTV2Card::underruns(NTV2Channel c) const
{
    std::lock_guard<std::mutex> lock(mutex);
    return c >= 0 && c < 8 ? underrunCount[size_t(c)] : 0;
}

// Counts the frames that entered the channel's input ring, whether or not they were transferred
// later, and goes on counting across a new init.
uint64_t FakeNTV2Card::capturedFrames(NTV2Channel c) const
{
    std::lock_guard<std::mutex> lock(mutex);
    return c >= 0 && c < 8 ? captured[size_t(c)] : 0;
}

// --- the hardware

NTV2InputSource FakeNTV2Card::sourceOfLocked(NTV2InputCrosspointID input) const
{
    // The walk goes backwards from an input to what feeds it. If the frame buffer input is
    // connected to output 104, the next input looked up is 109; if that is connected to 23, the
    // answer is HDMI 1.
    int32_t at = input;
    // The limit ends a walk through a routing loop: input 109 connected to output 104 would lead
    // back to 109 for ever.
    for (int hop = 0; hop < 8; ++hop)
    {
        auto it = matrix.find(at);
        if (it == matrix.end())
            return NTV2_INPUTSOURCE_INVALID;
        const NTV2InputSource source = connectorOf(it->second);
        if (source != NTV2_INPUTSOURCE_INVALID)
            return source;
        if (!passThroughInput(it->second, at))
            return NTV2_INPUTSOURCE_INVALID;
    }
    return NTV2_INPUTSOURCE_INVALID;
}

bool FakeNTV2Card::sourceExistsLocked(NTV2InputSource source) const
{
    // The source value is the index into the widget table, so anything outside the table is turned
    // away first. The order of the table must follow the order of the enumeration.
    if (source < NTV2_INPUTSOURCE_ANALOG || source > NTV2_INPUTSOURCE_SDI8)
        return false;
    const auto& widgets = inputWidgets[size_t(source)];
    // One of the listed widgets is enough: a card with 58 and without 34 still has HDMI 1.
    return std::any_of(widgets.begin(), widgets.end(), [&](int32_t w) { return model.widgets.count(w) != 0; });
}

// Tells what the card detects on a connector. A connector that is missing, is transmitting or has
// no signal gives the same answer, NTV2_FORMAT_UNKNOWN.
NTV2VideoFormat FakeNTV2Card::signalLocked(NTV2InputSource source) const
{
    if (!sourceExistsLocked(source))
        return NTV2_FORMAT_UNKNOWN;
    // A bidirectional connector set to transmit receives nothing.
    if (isSDI(source) && model.biDirectionalSDI && transmit[size_t(source - NTV2_INPUTSOURCE_SDI1)])
        return NTV2_FORMAT_UNKNOWN;
    auto it = signals.find(source);
    return it == signals.end() ? NTV2_FORMAT_UNKNOWN : it->second;
}

// One vertical interrupt for the whole card: each running ring takes in or shows at most one
// frame. The caller holds the mutex and has to notify the waiting threads afterwards.
void FakeNTV2Card::tickLocked()
{
    ++vsyncs;
    for (size_t c = 0; c < rings.size(); ++c)
    {
        Ring& r = rings[c];
        const uint32_t size = uint32_t(r.endFrame - r.startFrame + 1);
        if (r.state == NTV2_AUTOCIRCULATE_RUNNING && r.input)
        {
            const ChannelState& ch = channels[c];
            const NTV2InputSource source = sourceOfLocked(GetFrameBufferInputXptFromChannel(NTV2Channel(c), false));
            const NTV2VideoFormat signal = signalLocked(source);
            // A frame is captured only if the enabled channel is in capture mode and its format
            // fits the signal: either the same format, or the quad-size format built from it, as
            // when four HD inputs make up one 4K picture. Otherwise the tick passes without a
            // frame and without counting a drop.
            const bool locked = ch.enabled && ch.mode == NTV2_MODE_CAPTURE && signal != NTV2_FORMAT_UNKNOWN &&
                                (ch.videoFormat == signal || ch.videoFormat == GetQuadSizedVideoFormat(signal));
            if (locked)
            {
                if (r.frames.size() < size)
                {
                    // A captured frame holds no pixels, just what is needed to draw them.
                    // fillFrameLocked() does so at transfer time, so a pattern changed in between
                    // also affects frames already waiting in the ring.
                    RingFrame f;
                    f.serial = ++r.serial;
                    f.format = ch.videoFormat;
                    f.source = source;
                    r.frames.push_back(std::move(f));
                    // Serials start at 1 and go round the frame range. With frames 16 to 22 the
                    // size is 7: serial 1 gives 16, serial 7 gives 22 and serial 8 gives 16 again.
                    r.active = r.startFrame + int32_t((r.serial - 1) % size);
                    ++r.processed;
                    ++captured[c];
                }
                else
                    ++r.dropped; // the ring is full: the frame is lost
            }
        }
        else if (r.state == NTV2_AUTOCIRCULATE_RUNNING)
        {
            if (r.frames.empty())
            {
                ++r.dropped; // nothing new: the last picture is shown again
                ++underrunCount[c];
            }
            else
            {
                RingFrame f = std::move(r.frames.front());
                r.frames.pop_front();
                ++r.processed;
                r.active = r.startFrame + int32_t((f.serial - 1) % size);
                Displayed d{};
                d.vsync = vsyncs;
                d.serial = f.serial;
                d.format = f.format;
                if (recordContent && !f.bytes.empty())
                {
                    // The checksum and the head are taken before the bytes are moved into
                    // lastShown, after which the frame no longer has them.
                    d.checksum = checksum(f.bytes.data(), f.bytes.size());
                    std::memcpy(d.head.data(), f.bytes.data(), std::min(d.head.size(), f.bytes.size()));
                    lastShown[c] = std::move(f.bytes);
                }
                shown[c].push_back(d);
            }
        }
        // Done after the ring has been handled, so the first tick after AutoCirculateStart() only
        // sets it running. Two steps are needed to capture one frame.
        if (r.state == NTV2_AUTOCIRCULATE_STARTING)
            r.state = NTV2_AUTOCIRCULATE_RUNNING;
    }
}

// The common part of both interrupt waits. It fails at once for a missing card, a bad channel or a
// channel without a subscription to this kind of event. The subscription is checked only on entry,
// so a later unsubscribe does not end the wait.
bool FakeNTV2Card::waitLocked(Lock& lock, NTV2Channel c, uint32_t count, bool input)
{
    if (!present || c < 0 || c >= 8)
        return false;
    const ChannelState& ch = channels[size_t(c)];
    if (!(input ? ch.inputSubscribed : ch.outputSubscribed))
        return false;
    // Without pacing, the waiting thread makes the interrupts itself and never blocks. These ticks
    // advance the rings of all channels, not just the one waited for.
    if (clock == Clock::unpaced)
    {
        for (uint32_t i = 0; i < count; ++i)
            tickLocked();
        interrupt.notify_all();
        return true;
    }
    // Counted from now: at 100 interrupts, a count of 2 waits for 102. A count of 0 is met at
    // once.
    const uint64_t target = vsyncs + count;
    auto limit = std::chrono::steady_clock::now() + waitTimeout;
    // Long waits need time of their own: 3 interrupts of 20 ms add 60 ms to the timeout, so it
    // measures only the delay beyond the expected time.
    if (clock == Clock::steady)
        limit += period * count;
    // The mutex is free during the wait, which lets the timer or a test thread tick. Anything read
    // from the card before may have changed afterwards.
    interrupt.wait_until(lock, limit, [&] { return vsyncs >= target || !present; });
    // Checked again because the wait also ends on a removal or a timeout, and both must be
    // reported as a failure.
    return present && vsyncs >= target;
}

// Draws the picture of a captured frame into the caller's memory, from the frame's source, format
// and serial. The caller holds the mutex, which also guards the cached picture.
void FakeNTV2Card::fillFrameLocked(RingFrame& frame, uint8_t* out, uint32_t size)
{
    const uint32_t width = GetDisplayWidth(frame.format);
    const uint32_t height = GetDisplayHeight(frame.format);
    const size_t rowBytes = size_t(width) * 2;
    // The size may be larger than the picture. A 1920 by 1080 frame has 3840 bytes per row and
    // 4147200 in all; if size is 4149248, the last 2048 bytes are zeroed at the end.
    const size_t raster = std::min<size_t>(rowBytes * height, size);
    // A source for which no pattern was set gets a default one here.
    Pattern& p = patterns[frame.source];
    if (p.kind == Pattern::generated)
        p.generator(out, width, height, rowBytes, frame.format, frame.serial);
    else
    {
        // Bars and field patterns do not depend on the serial, so one picture serves all frames
        // until the format or the pattern's version changes. A generator is given the serial and
        // draws each frame anew.
        if (p.cachedFormat != frame.format || p.cachedVersion != p.version)
        {
            p.cached.assign(rowBytes * height, 0);
            if (p.kind == Pattern::fields && !IsProgressiveFormat(frame.format))
                fillFieldsUYVY(p.cached.data(), int(width), int(height), rowBytes, IsLowerFieldFirst(frame.format),
                               p.firstLuma, p.secondLuma);
            else
                fillBarsUYVY(p.cached.data(), int(width), int(height), rowBytes);
            p.cachedFormat = frame.format;
            p.cachedVersion = p.version;
        }
        std::memcpy(out, p.cached.data(), raster);
    }
    std::memset(out + raster, 0, size - raster);
}

// --- NTV2CardBackend

bool FakeNTV2Card::changeChannel(const char* method, std::string args, NTV2Channel c,
                                 const std::function<bool(ChannelState&)>& change)
{
    // The shared path of the channel setters: record the call, check the card and the channel,
    // apply the change under the mutex, then wake waitUntil(). The change may refuse by returning
    // false, which becomes the result; it runs with the mutex held and must not call methods that
    // lock it.
    auto call = begin(method, std::move(args));
    if (!usable(call) || !validChannel(c))
        return call.ok(false);
    bool ok;
    {
        std::lock_guard<std::mutex> lock(mutex);
        ok = change(channels[size_t(c)]);
    }
    changed();
    return call.ok(ok);
}

// The counterpart for getters. It is recorded as polling and wakes nobody, since nothing changes;
// if it fails, the caller's variable is left untouched.
bool FakeNTV2Card::readChannel(const char* method, NTV2Channel c, const std::function<void(const ChannelState&)>& read)
{
    auto call = begin(method, argsText(c), true);
    if (!usable(call) || !validChannel(c))
        return call.ok(false);
    std::lock_guard<std::mutex> lock(mutex);
    read(channels[size_t(c)]);
    return call.ok(true);
}

bool FakeNTV2Card::changeRing(const char* method, std::string args, NTV2Channel c,
                              const std::function<bool(Ring&)>& change)
{
    // Same order of steps as changeChannel(), but the change is applied to the ring of the
    // channel.
    auto call = begin(method, std::move(args));
    if (!usable(call) || !validChannel(c))
        return call.ok(false);
    bool ok;
    {
        std::lock_guard<std::mutex> lock(mutex);
        ok = change(rings[size_t(c)]);
    }
    changed();
    return call.ok(ok);
}

// Not recorded as a call. FakeNTV2System::scan() uses it with the system's mutex held, so the
// locking order is system first, then card. The configuration may override the input and output
// counts of the model.
NTV2DeviceInfo FakeNTV2Card::info()
{
    NTV2DeviceInfo i;
    i.deviceID = cardConfig.deviceID;
    {
        std::lock_guard<std::mutex> lock(mutex);
        i.deviceIndex = index;
    }
    i.serialNumber = cardConfig.serialNumber;
    i.identifier = cardConfig.identifier;
    i.numVideoInputs = cardConfig.numVideoInputs.value_or(model.videoInputs);
    i.numVideoOutputs = cardConfig.numVideoOutputs.value_or(model.videoOutputs);
    return i;
}

bool FakeNTV2Card::DriverGetBitFileInformation(NTV2BitFileInfo& info, NTV2BitFileType type)
{
    auto call = begin("DriverGetBitFileInformation", argsText(type));
    if (!usable(call) || type != NTV2_BITFILE_MAIN)
        return call.ok(false);
    // Clearing the structure first and copying at most one byte less than each field keeps the
    // strings terminated, even when a configured text is too long.
    std::memset(&info, 0, sizeof info);
    std::strncpy(info.designName, cardConfig.designName.c_str(), sizeof info.designName - 1);
    std::strncpy(info.date, cardConfig.date.c_str(), sizeof info.date - 1);
    std::strncpy(info.time, cardConfig.time.c_str(), sizeof info.time - 1);
    return call.ok(true);
}

std::string FakeNTV2Card::GetDriverVersionString()
{
    auto call = begin("GetDriverVersionString");
    if (!usable(call))
        return call.returns(std::string(), "\"\"");
    return call.returns(cardConfig.driverVersion, "\"" + cardConfig.driverVersion + "\"");
}

bool FakeNTV2Card::GetEveryFrameServices(NTV2EveryFrameTaskMode& mode)
{
    auto call = begin("GetEveryFrameServices");
    if (!usable(call))
        return call.ok(false);
    std::lock_guard<std::mutex> lock(mutex);
    mode = everyFrame;
    call.answer(argText(mode));
    return call.ok(true);
}

bool FakeNTV2Card::SetEveryFrameServices(NTV2EveryFrameTaskMode mode)
{
    auto call = begin("SetEveryFrameServices", argsText(mode));
    if (!usable(call) || mode < NTV2_DISABLE_TASKS || mode > NTV2_OEM_TASKS)
        return call.ok(false);
    {
        std::lock_guard<std::mutex> lock(mutex);
        everyFrame = mode;
    }
    changed();
    return call.ok(true);
}

bool FakeNTV2Card::AcquireStreamForApplication(uint32_t appCode, int32_t processId)
{
    auto call = begin("AcquireStreamForApplication", argsText(FourCCArg{ appCode }, processId));
    if (!usable(call))
        return call.ok(false);
    {
        std::lock_guard<std::mutex> lock(mutex);
        // The same application and process may acquire the card again. Holds are not counted, so a
        // single release frees it.
        const bool free = ownerApp == 0 && ownerProcess == 0;
        if (!free && (ownerApp != appCode || ownerProcess != processId))
            return call.ok(false); // another application holds the card
        ownerApp = appCode;
        ownerProcess = processId;
    }
    changed();
    return call.ok(true);
}

bool FakeNTV2Card::ReleaseStreamForApplication(uint32_t appCode, int32_t processId)
{
    auto call = begin("ReleaseStreamForApplication", argsText(FourCCArg{ appCode }, processId));
    if (!usable(call))
        return call.ok(false);
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Only the holder can release the card; both the application code and the process must
        // match.
        if (ownerApp != appCode || ownerProcess != processId)
            return call.ok(false);
        ownerApp = 0;
        ownerProcess = 0;
    }
    changed();
    return call.ok(true);
}

bool FakeNTV2Card::GetStreamingApplication(uint32_t& appCode, int32_t& processId)
{
    auto call = begin("GetStreamingApplication");
    if (!usable(call))
        return call.ok(false);
    std::lock_guard<std::mutex> lock(mutex);
    appCode = ownerApp;
    processId = ownerProcess;
    return call.ok(true);
}

bool FakeNTV2Card::ClearRouting()
{
    auto call = begin("ClearRouting");
    if (!usable(call))
        return call.ok(false);
    {
        std::lock_guard<std::mutex> lock(mutex);
        matrix.clear();
    }
    changed();
    return call.ok(true);
}

bool FakeNTV2Card::Connect(NTV2InputCrosspointID input, NTV2OutputCrosspointID output, bool validate)
{
    auto call = begin("Connect", argsText(input, output, validate));
    if (!usable(call) || input == NTV2_XPT_INPUT_NONE)
        return call.ok(false);
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Black stands for not connected and is never stored. GetConnectedOutput() reports black
        // for an input missing from the matrix, so both ways of being unconnected look the same. A
        // new output replaces the former one, and the validate flag is just recorded.
        if (output == NTV2_XPT_BLACK)
            matrix.erase(input);
        else
            matrix[input] = output;
    }
    changed();
    return call.ok(true);
}

bool FakeNTV2Card::GetConnectedOutput(NTV2InputCrosspointID input, NTV2OutputCrosspointID& output)
{
    auto call = begin("GetConnectedOutput", argsText(input));
    if (!usable(call))
        return call.ok(false);
    std::lock_guard<std::mutex> lock(mutex);
    auto it = matrix.find(input);
    output = it == matrix.end() ? NTV2_XPT_BLACK : NTV2OutputCrosspointID(it->second);
    return call.ok(true);
}

bool FakeNTV2Card::SetSDITransmitEnable(NTV2Channel c, bool on)
{
    auto call = begin("SetSDITransmitEnable", argsText(c, on));
    // Cards with fixed SDI directions refuse this. On the others, switching a connector to
    // transmit makes signalLocked() report no signal on it, so capture from it stops at the next
    // tick.
    if (!usable(call) || !model.biDirectionalSDI || c < 0 || c >= 8)
        return call.ok(false);
    {
        std::lock_guard<std::mutex> lock(mutex);
        transmit[size_t(c)] = on;
    }
    changed();
    return call.ok(true);
}

bool FakeNTV2Card::GetSDITransmitEnable(NTV2Channel c, bool& on)
{
    auto call = begin("GetSDITransmitEnable", argsText(c));
    if (!usable(call) || c < 0 || c >= 8)
        return call.ok(false);
    std::lock_guard<std::mutex> lock(mutex);
    on = transmit[size_t(c)];
    return call.ok(true);
}

bool FakeNTV2Card::SetReference(NTV2ReferenceSource r)
{
    auto call = begin("SetReference", argsText(r));
    if (!usable(call))
        return call.ok(false);
    {
        std::lock_guard<std::mutex> lock(mutex);
        referenceSource = r;
    }
    changed();
    return call.ok(true);
}

bool FakeNTV2Card::GetReference(NTV2ReferenceSource& r)
{
    auto call = begin("GetReference");
    if (!usable(call))
        return call.ok(false);
    std::lock_guard<std::mutex> lock(mutex);
    r = referenceSource;
    call.answer(argText(r));
    return call.ok(true);
}

bool FakeNTV2Card::EnableChannel(NTV2Channel c)
{
    // The assignment yields true, which serves as the result of the change.
    return changeChannel("EnableChannel", argsText(c), c, [](ChannelState& ch) { return ch.enabled = true; });
}

// Leaves the ring as it is. A running input ring takes in no more frames from the next tick on,
// but those already queued can still be transferred.
bool FakeNTV2Card::DisableChannel(NTV2Channel c)
{
    return changeChannel("DisableChannel", argsText(c), c, [](ChannelState& ch) {
        ch.enabled = false;
        return true;
    });
}

bool FakeNTV2Card::IsChannelEnabled(NTV2Channel c, bool& enabled)
{
    return readChannel("IsChannelEnabled", c, [&](const ChannelState& ch) { enabled = ch.enabled; });
}

bool FakeNTV2Card::SetFrameBufferFormat(NTV2Channel c, NTV2FrameBufferFormat format, bool ajaRetail,
                                        uint32_t transferCharacteristics, uint32_t colorimetry, uint32_t luminance)
{
    return changeChannel("SetFrameBufferFormat",
                         argsText(c, format, ajaRetail, transferCharacteristics, colorimetry, luminance), c,
                         [&](ChannelState& ch) {
                             // Both YCbCr formats can be set and read back. The remaining
                             // arguments are recorded in the call but have no effect on the state.
                             if (format != NTV2_FBF_8BIT_YCBCR && format != NTV2_FBF_10BIT_YCBCR)
                                 return false;
                             ch.frameBufferFormat = format;
                             return true;
                         });
}

bool FakeNTV2Card::GetFrameBufferFormat(NTV2Channel c, NTV2FrameBufferFormat& format)
{
    return readChannel("GetFrameBufferFormat", c, [&](const ChannelState& ch) { format = ch.frameBufferFormat; });
}

bool FakeNTV2Card::SetEnableVANCData(bool enable, bool wideVANC, NTV2Channel c)
{
    return changeChannel("SetEnableVANCData", argsText(enable, wideVANC, c), c, [&](ChannelState& ch) {
        ch.vanc = enable;
        return true;
    });
}

bool FakeNTV2Card::SetMode(NTV2Channel c, NTV2Mode mode, bool isRetail)
{
    return changeChannel("SetMode", argsText(c, mode, isRetail), c, [&](ChannelState& ch) {
        if (mode != NTV2_MODE_DISPLAY && mode != NTV2_MODE_CAPTURE)
            return false;
        ch.mode = mode;
        return true;
    });
}

bool FakeNTV2Card::GetMode(NTV2Channel c, NTV2Mode& mode)
{
    return readChannel("GetMode", c, [&](const ChannelState& ch) { mode = ch.mode; });
}

NTV2VideoFormat FakeNTV2Card::GetInputVideoFormat(NTV2InputSource source, bool progressivePicture)
{
    auto call = begin("GetInputVideoFormat", argsText(source, progressivePicture), true);
    // A failed call gives the same value as an input without a signal, so a caller cannot tell the
    // two apart.
    if (!usable(call))
        return call.returns(NTV2_FORMAT_UNKNOWN, "0");
    std::lock_guard<std::mutex> lock(mutex);
    const NTV2VideoFormat format = signalLocked(source);
    return call.returns(format, argText(format));
}

bool FakeNTV2Card::SetVideoFormat(NTV2VideoFormat format, bool ajaRetail, bool keepVancSettings, NTV2Channel c)
{
    auto call = begin("SetVideoFormat", argsText(format, ajaRetail, keepVancSettings, c));
    if (!usable(call) || !validChannel(c) || model.videoFormats.count(format) == 0)
        return call.ok(false);
    {
        // Frames already queued keep the format they were captured or sent with. A running input
        // ring takes in new ones only while the new format fits the signal.
        std::lock_guard<std::mutex> lock(mutex);
        // A card without multi-format runs every frame store in one format.
        for (size_t i = 0; i < channels.size(); ++i)
            if (int(i) == c || !model.multiFormat)
                channels[i].videoFormat = format;
    }
    changed();
    return call.ok(true);
}

bool FakeNTV2Card::GetVideoFormat(NTV2VideoFormat& format, NTV2Channel c)
{
    auto call = begin("GetVideoFormat", argsText(c), true);
    if (!usable(call) || !validChannel(c))
        return call.ok(false);
    std::lock_guard<std::mutex> lock(mutex);
    format = channels[size_t(c)].videoFormat;
    call.answer(argText(format));
    return call.ok(true);
}

bool FakeNTV2Card::initLocked(NTV2Channel c, uint32_t frameCount, int32_t startFrame, int32_t endFrame, bool input)
{
    Ring& r = rings[size_t(c)];
    // A ring must be stopped before it can be set up again.
    if (r.state != NTV2_AUTOCIRCULATE_DISABLED)
        return false;
    constexpr int32_t framesPerChannel = 16;
    // Each channel has its own block of 16 frames: channel index 2 with a frame count of 7 gets
    // frames 32 to 38. If either limit is given, the range replaces the count, so 8 to 14 also
    // makes 7 frames. An end before the start gives a count below 1 and is refused.
    int32_t first = int32_t(c) * framesPerChannel;
    int32_t count = int32_t(frameCount);
    if (startFrame != 0 || endFrame != 0)
    {
        first = startFrame;
        count = endFrame - startFrame + 1;
    }
    if (count < 1 || count > framesPerChannel || first < 0)
        return false;
    // Begins with an empty ring, so serials and the processed and dropped counts start afresh. The
    // records in displayed() and transferred() stay, and may then contain the same serial twice.
    r = Ring{};
    r.state = NTV2_AUTOCIRCULATE_INIT;
    r.input = input;
    r.startFrame = first;
    r.endFrame = first + count - 1;
    return true;
}

bool FakeNTV2Card::AutoCirculateInitForInput(NTV2Channel c, uint32_t frameCount, NTV2AudioSystem audioSystem,
                                             uint32_t optionFlags, uint32_t numChannels, int32_t startFrame,
                                             int32_t endFrame)
{
    // The audio system, option flags and number of audio channels appear in the record of the call
    // and have no other effect; the same holds for the output version.
    auto call = begin("AutoCirculateInitForInput",
                      argsText(c, frameCount, audioSystem, optionFlags, numChannels, startFrame, endFrame));
    if (!usable(call) || !validChannel(c))
        return call.ok(false);
    bool ok;
    {
        std::lock_guard<std::mutex> lock(mutex);
        ok = initLocked(c, frameCount, startFrame, endFrame, true);
    }
    changed();
    return call.ok(ok);
}

bool FakeNTV2Card::AutoCirculateInitForOutput(NTV2Channel c, uint32_t frameCount, NTV2AudioSystem audioSystem,
                                              uint32_t optionFlags, uint32_t numChannels, int32_t startFrame,
                                              int32_t endFrame)
{
    auto call = begin("AutoCirculateInitForOutput",
                      argsText(c, frameCount, audioSystem, optionFlags, numChannels, startFrame, endFrame));
    if (!usable(call) || !validChannel(c))
        return call.ok(false);
    bool ok;
    {
        std::lock_guard<std::mutex> lock(mutex);
        ok = initLocked(c, frameCount, startFrame, endFrame, false);
    }
    changed();
    return call.ok(ok);
}

bool FakeNTV2Card::AutoCirculateStart(NTV2Channel c, uint64_t startTime)
{
    return changeRing("AutoCirculateStart", argsText(c, startTime), c, [](Ring& r) {
        // Works only straight after an init. The ring begins to run at the end of the next tick,
        // whatever start time is given.
        if (r.state != NTV2_AUTOCIRCULATE_INIT)
            return false;
        r.state = NTV2_AUTOCIRCULATE_STARTING;
        return true;
    });
}

bool FakeNTV2Card::AutoCirculateStop(NTV2Channel c, bool abort)
{
    return changeRing("AutoCirculateStop", argsText(c, abort), c, [](Ring& r) {
        // Allowed in any state, so stopping twice does no harm. Queued frames are thrown away,
        // while the counters stay readable until the next init.
        r.state = NTV2_AUTOCIRCULATE_DISABLED;
        r.frames.clear();
        return true;
    });
}

bool FakeNTV2Card::AutoCirculatePause(NTV2Channel c)
{
    return changeRing("AutoCirculatePause", argsText(c), c, [](Ring& r) {
        // Pausing again succeeds. In a paused ring ticks neither move frames nor count drops, but
        // transfers go on, so an output ring can be filled before it is resumed.
        if (r.state != NTV2_AUTOCIRCULATE_RUNNING && r.state != NTV2_AUTOCIRCULATE_STARTING &&
            r.state != NTV2_AUTOCIRCULATE_PAUSED)
            return false;
        r.state = NTV2_AUTOCIRCULATE_PAUSED;
        return true;
    });
}

bool FakeNTV2Card::AutoCirculateResume(NTV2Channel c, bool clearDropCount)
{
    return changeRing("AutoCirculateResume", argsText(c, clearDropCount), c, [&](Ring& r) {
        if (r.state != NTV2_AUTOCIRCULATE_PAUSED)
            return false;
        // Goes directly to running, without the starting state, so the very next tick moves a
        // frame.
        r.state = NTV2_AUTOCIRCULATE_RUNNING;
        if (clearDropCount)
            r.dropped = 0;
        return true;
    });
}

bool FakeNTV2Card::AutoCirculateGetStatus(NTV2Channel c, AUTOCIRCULATE_STATUS& status)
{
    auto call = begin("AutoCirculateGetStatus", argsText(c), true);
    if (!usable(call) || !validChannel(c))
        return call.ok(false);
    // usable() has released the mutex by now, which autoCirculate() needs to lock for itself.
    status = autoCirculate(c);
    call.answer("state " + argText(status.state) + ", level " + argText(status.bufferLevel));
    return call.ok(true);
}

// Moves one frame between the ring and the caller's buffer, in the direction set at init. It never
// waits: an input ring without frames or a full output ring gives false, and the caller has to try
// again after an interrupt.
bool FakeNTV2Card::AutoCirculateTransfer(NTV2Channel c, AUTOCIRCULATE_TRANSFER& transfer)
{
    auto call = begin("AutoCirculateTransfer", argsText(c, transfer.videoBufferSize, transfer.frameBufferFormat));
    if (!usable(call) || !validChannel(c))
        return call.ok(false);
    bool ok = false;
    {
        std::lock_guard<std::mutex> lock(mutex);
        Ring& r = rings[size_t(c)];
        const ChannelState& ch = channels[size_t(c)];
        // A transfer that names no format uses the one set for the channel.
        const NTV2FrameBufferFormat format =
            transfer.frameBufferFormat == NTV2_FBF_INVALID ? ch.frameBufferFormat : transfer.frameBufferFormat;
        const bool circulating = r.state == NTV2_AUTOCIRCULATE_RUNNING || r.state == NTV2_AUTOCIRCULATE_PAUSED ||
                                 r.state == NTV2_AUTOCIRCULATE_STARTING;
        // The fake moves 8-bit YCbCr frames only.
        if (circulating && format == NTV2_FBF_8BIT_YCBCR && transfer.videoBuffer)
        {
            const uint32_t size = uint32_t(r.endFrame - r.startFrame + 1);
            if (r.input && !r.frames.empty())
            {
                RingFrame& f = r.frames.front();
                const uint32_t bytes = GetVideoWriteSize(f.format, NTV2_FBF_8BIT_YCBCR);
                const uint32_t written =
                    inputWriteSize ? std::min(*inputWriteSize, transfer.videoBufferSize) : bytes;
                // Normally the buffer must hold the whole frame; if it is too small, the call
                // fails and the frame stays in the ring. With a set write size a smaller buffer is
                // accepted, because the amount written is already limited to it.
                if (bytes != 0 && (inputWriteSize || transfer.videoBufferSize >= bytes))
                {
                    auto* out = static_cast<uint8_t*>(transfer.videoBuffer);
                    if (!inputWriteSize)
                        fillFrameLocked(f, out, bytes);
                    else
                    {
                        // The picture is drawn in full on the side, then cut or extended. For a
                        // frame of 1000 bytes, a write size of 600 delivers the first 600; a write
                        // size of 1200 delivers all 1000 and then 200 bytes of 0x5A, so the extra
                        // part is easy to recognise.
                        std::vector<uint8_t> full(bytes);
                        fillFrameLocked(f, full.data(), bytes);
                        const uint32_t n = std::min(written, bytes);
                        std::memcpy(out, full.data(), n);
                        std::memset(out + n, 0x5A, written - n);
                    }
                    transfer.frameSerial = f.serial;
                    transfer.bytesTransferred = written;
                    transfer.videoFormat = f.format;
                    // Removed last, since f refers to the front of the ring and is not valid after
                    // this.
                    r.frames.pop_front();
                    ok = true;
                }
            }
            else if (!r.input && r.frames.size() < size)
            {
                // The size follows the channel's video format, not the buffer: a larger buffer is
                // accepted and the rest of it ignored.
                const uint32_t bytes = GetVideoWriteSize(ch.videoFormat, NTV2_FBF_8BIT_YCBCR);
                if (bytes != 0 && transfer.videoBufferSize >= bytes)
                {
                    RingFrame f;
                    f.serial = ++r.serial;
                    f.format = ch.videoFormat;
                    Transferred t{ f.serial, bytes, 0 };
                    if (recordContent)
                    {
                        // The frame needs its own copy, because it is shown at a later tick, when
                        // the caller may have reused the buffer.
                        const auto* from = static_cast<const uint8_t*>(transfer.videoBuffer);
                        f.bytes.assign(from, from + bytes);
                        t.checksum = checksum(from, bytes);
                    }
                    sent[size_t(c)].push_back(t);
                    transfer.frameSerial = f.serial;
                    transfer.bytesTransferred = bytes;
                    transfer.videoFormat = f.format;
                    r.frames.push_back(std::move(f));
                    ok = true;
                }
            }
        }
        // Filled in even when no frame was moved, so that a caller can see from the level why.
        transfer.framesProcessed = r.processed;
        transfer.framesDropped = r.dropped;
        transfer.bufferLevel = uint32_t(r.frames.size());
    }
    changed();
    if (ok)
        call.answer("frame " + std::to_string(transfer.frameSerial));
    return call.ok(ok);
}

bool FakeNTV2Card::EnableInputInterrupt(NTV2Channel c)
{
    // Sets a flag in the channel state. Waiting depends on the subscription, not on this flag.
    return changeChannel("EnableInputInterrupt", argsText(c), c, [&](ChannelState& ch) {
        ch.inputInterrupt = true;
        return true;
    });
}

bool FakeNTV2Card::EnableOutputInterrupt(NTV2Channel c)
{
    return changeChannel("EnableOutputInterrupt", argsText(c), c, [&](ChannelState& ch) {
        ch.outputInterrupt = true;
        return true;
    });
}

bool FakeNTV2Card::SubscribeInputVerticalEvent(NTV2Channel c)
{
    // Without this, WaitForInputVerticalInterrupt() fails at once instead of waiting.
    return changeChannel("SubscribeInputVerticalEvent", argsText(c), c, [&](ChannelState& ch) {
        ch.inputSubscribed = true;
        return true;
    });
}

bool FakeNTV2Card::UnsubscribeInputVerticalEvent(NTV2Channel c)
{
    return changeChannel("UnsubscribeInputVerticalEvent", argsText(c), c, [&](ChannelState& ch) {
        ch.inputSubscribed = false;
        return true;
    });
}

bool FakeNTV2Card::SubscribeOutputVerticalEvent(NTV2Channel c)
{
    return changeChannel("SubscribeOutputVerticalEvent", argsText(c), c, [&](ChannelState& ch) {
        ch.outputSubscribed = true;
        return true;
    });
}

bool FakeNTV2Card::UnsubscribeOutputVerticalEvent(NTV2Channel c)
{
    return changeChannel("UnsubscribeOutputVerticalEvent", argsText(c), c, [&](ChannelState& ch) {
        ch.outputSubscribed = false;
        return true;
    });
}

bool FakeNTV2Card::WaitForInputVerticalInterrupt(NTV2Channel c, uint32_t count)
{
    auto call = begin("WaitForInputVerticalInterrupt", argsText(c, count), true);
    // Checks only for an injected failure. Presence is tested in waitLocked(), under the same lock
    // that the wait uses, so a removal cannot slip in between.
    if (call.injected())
        return call.ok(false);
    bool ok;
    {
        Lock lock(mutex);
        ok = waitLocked(lock, c, count, true);
    }
    // An unpaced wait has run ticks itself, so threads in waitUntil() must be told.
    changed();
    return call.ok(ok);
}

bool FakeNTV2Card::WaitForOutputVerticalInterrupt(NTV2Channel c, uint32_t count)
{
    auto call = begin("WaitForOutputVerticalInterrupt", argsText(c, count), true);
    if (call.injected())
        return call.ok(false);
    bool ok;
    {
        Lock lock(mutex);
        ok = waitLocked(lock, c, count, false);
    }
    changed();
    return call.ok(ok);
}

// The value is kept for channel() to return; ticks and transfers do not look at it. The same is
// true of the two setters that follow.
bool FakeNTV2Card::Set4kSquaresEnable(bool enable, NTV2Channel c)
{
    return changeChannel("Set4kSquaresEnable", argsText(enable, c), c, [&](ChannelState& ch) {
        ch.squares4k = enable;
        return true;
    });
}

bool FakeNTV2Card::SetTsiFrameEnable(bool enable, NTV2Channel c)
{
    return changeChannel("SetTsiFrameEnable", argsText(enable, c), c, [&](ChannelState& ch) {
        ch.tsiFrame = enable;
        return true;
    });
}

bool FakeNTV2Card::SetSDIOut6GEnable(NTV2Channel c, bool enable)
{
    return changeChannel("SetSDIOut6GEnable", argsText(c, enable), c, [&](ChannelState& ch) {
        ch.sdiOut6G = enable;
        return true;
    });
}

// ----------------------------------------------------------------------------------------------

FakeNTV2System::FakeNTV2System() : recorder(std::make_shared<CallRecorder>()) {}

FakeNTV2System::~FakeNTV2System()
{
    // Handles may outlive the system: the cards stay, without their timers.
    std::lock_guard<std::mutex> lock(mutex);
    for (auto& card : cards)
        card->setClock(FakeNTV2Card::Clock::manual);
}

// Has to come before addCard() for the same device: a card copies its capabilities when it is
// made, and a later change of the model does not reach it.
void FakeNTV2System::addModel(NTV2DeviceID id, NTV2DeviceCapabilities capabilities)
{
    std::lock_guard<std::mutex> lock(mutex);
    models[id] = std::move(capabilities);
}

FakeNTV2Card& FakeNTV2System::addCard(NTV2CardConfig config)
{
    std::lock_guard<std::mutex> lock(mutex);
    // The number counts all cards added so far, named ones included: after one card with its own
    // id, the next unnamed card becomes aja1.
    if (config.id.empty())
        config.id = "aja" + std::to_string(added);
    ++added;
    // Looked up before the configuration is moved into the card. A device without a model gets
    // default capabilities.
    auto it = models.find(config.deviceID);
    auto card = std::make_shared<FakeNTV2Card>(recorder, std::move(config),
                                               it == models.end() ? NTV2DeviceCapabilities{} : it->second);
    // This list never shrinks, so the returned reference stays valid while the system exists, even
    // after removeCard(). The second list holds the cards the next scan will find.
    cards.push_back(card);
    present.push_back(card);
    return *card;
}

// Takes the card out of future scans and then makes its calls fail. Handles that are already open
// keep the object alive, and findCard() still finds it.
void FakeNTV2System::removeCard(FakeNTV2Card& card)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        present.erase(std::remove_if(present.begin(), present.end(), [&](const auto& c) { return c.get() == &card; }),
                      present.end());
    }
    card.setPresent(false);
}

FakeNTV2Card* FakeNTV2System::findCard(uint64_t serialNumber)
{
    std::lock_guard<std::mutex> lock(mutex);
    for (auto& card : cards)
        if (card->config().serialNumber == serialNumber)
            return card.get();
    return nullptr;
}

std::vector<NTV2DeviceInfo> FakeNTV2System::scan()
{
    std::lock_guard<std::mutex> lock(mutex);
    // The indices given out belong to this copy, not to the present cards. If cards 0 and 1 were
    // listed and card 0 is then removed, open(1) still gives the same card; after another scan it
    // has index 0.
    listed = present;
    std::vector<NTV2DeviceInfo> out;
    for (uint32_t i = 0; i < listed.size(); ++i)
    {
        // Set before info() is read, because the index is part of the answer.
        listed[i]->setIndex(i);
        out.push_back(listed[i]->info());
    }
    return out;
}

std::shared_ptr<NTV2CardBackend> FakeNTV2System::open(uint32_t index)
{
    std::lock_guard<std::mutex> lock(mutex);
    // Before the first scan the list is empty, so every index is refused. A card that was removed
    // after the scan keeps its place but cannot be opened.
    if (index >= listed.size() || !listed[index]->isPresent())
        return nullptr;
    return listed[index];
}

bool FakeNTV2System::capabilities(NTV2DeviceID id, NTV2DeviceCapabilities& out)
{
    std::lock_guard<std::mutex> lock(mutex);
    auto it = models.find(id);
    // For an unknown device the output is left untouched.
    if (it == models.end())
        return false;
    out = it->second;
    return true;
}

} // namespace zk::fake
