/*
 * Feeds rendered pictures to an AJA card. Opening a stream routes its connector, prepares the
 * frame stores and a host buffer, sets up the card's playout ring and starts a worker; from then
 * on the render side writes the buffer and the worker empties it, with one lock and one pending
 * flag between them. Parameter changes arrive through valueChanged, which reconfigures the card
 * directly or closes and reopens the stream. The single-link and quad classes differ in the
 * formats, connectors and frame stores they offer, and their choice values are row numbers in
 * shared tables, not positions in the choice list.
 */
#include "video/sources/capture/aja/ZKCaptureDeviceAJAOutput.h"

#include "core/ZKLogger.h"
#include "params/parameters/ZKParamContainer.h"
#include "params/parameters/ZKParamView.h"

#include <algorithm>
#include <cstring>

namespace zk {

namespace {

// The control type of a combo box.
constexpr uint32_t kComboBox = 2;
// AutoCirculate option flags the playout ring is set up with.
constexpr uint32_t kRingOptions = 12;
// How long the worker rests when it has nothing to send, or when the card does not answer a
// wait (a card that has gone answers at once: without the rest the loop would spin).
constexpr uint32_t kIdleMs = 5;

// True when the two lists have a channel in common; an empty list on either side shares nothing.
bool sharesChannel(const std::vector<NTV2Channel>& a, const std::vector<NTV2Channel>& b)
{
    return std::any_of(a.begin(), a.end(),
                       [&](NTV2Channel c) { return std::find(b.begin(), b.end(), c) != b.end(); });
}

// The result points into the device's static table, and the quad rows keep such pointers, so that
// table must not be rebuilt or moved once a quad row exists. Callers must handle null for an
// unknown name.
const CaptureDeviceAJA::OutputConnection* findOutputConnection(const std::string& name)
{
    for (const auto& row : CaptureDeviceAJA::VideoOutputConnectionTypes)
        if (row.name == name)
            return &row;
    return nullptr;
}

// The quad rows, built by the first quad output constructed.
std::mutex quadTableLock;
std::vector<CaptureDeviceAJAOutputQuadStream::OutputConnectionQuad> quadTable;

// The caller holds quadTableLock. All nine connectors must be found before a row is added, so the
// table is either complete or still empty, and an empty one is tried again by the next quad
// output.
void buildQuadTable(NTV2DeviceID id)
{
    using Row = CaptureDeviceAJAOutputQuadStream::OutputConnectionQuad;
    const auto* sdi1 = findOutputConnection("SDI 1");
    const auto* sdi2 = findOutputConnection("SDI 2");
    const auto* sdi3 = findOutputConnection("SDI 3");
    const auto* sdi4 = findOutputConnection("SDI 4");
    const auto* sdi5 = findOutputConnection("SDI 5");
    const auto* sdi6 = findOutputConnection("SDI 6");
    const auto* sdi7 = findOutputConnection("SDI 7");
    const auto* sdi8 = findOutputConnection("SDI 8");
    const auto* hdmi = findOutputConnection("HDMI 1");
    if (!sdi1 || !sdi2 || !sdi3 || !sdi4 || !sdi5 || !sdi6 || !sdi7 || !sdi8 || !hdmi)
        return;

    const auto xpt = [](int32_t value) { return NTV2InputCrosspointID(value); };
    const auto via = [](int32_t input, int32_t output) {
        return ViaCrosspoint{ NTV2InputCrosspointID(input), NTV2OutputCrosspointID(output) };
    };
    // Two connectors take four sinks here, both inputs of the first and then both inputs of the
    // second, so this list cannot be derived from the connections one to one.
    const std::vector<NTV2InputCrosspointID> sdi34Sinks = {
        GetSDIOutputInputXpt(sdi3->channel, false), GetSDIOutputInputXpt(sdi3->channel, true),
        GetSDIOutputInputXpt(sdi4->channel, false), GetSDIOutputInputXpt(sdi4->channel, true)
    };
    // Whether a row has via entries matters beyond routing: for an SDI row, openStream picks 4K
    // squares when the list is empty and two-sample interleave when it is not.
    const std::vector<ViaCrosspoint> sdi34Via = { via(113, 108), via(114, 109), via(115, 110), via(116, 111) };

    // This row is conditional and comes first, so it shifts the ones after it: "SDI 1-4" is row 2
    // with it and row 1 without. Look rows up by name or by the value stored in the choice, never
    // by a fixed number.
    if (NTV2DeviceCanDo12GOut(id, 2))
        quadTable.push_back(Row{ "SDI 3 (Single-Link)", { sdi3, sdi4 }, sdi34Sinks, sdi34Via, 0 });
    quadTable.push_back(Row{ "SDI 3-4 (DualLink)", { sdi3, sdi4 }, sdi34Sinks, sdi34Via, 0 });
    quadTable.push_back(Row{ "SDI 1-4", { sdi1, sdi2, sdi3, sdi4 }, { xpt(45), xpt(47), xpt(49), xpt(51) }, {}, 0 });
    quadTable.push_back(Row{ "SDI 5-8", { sdi5, sdi6, sdi7, sdi8 }, { xpt(53), xpt(55), xpt(57), xpt(59) }, {}, 0 });
    // One connector but four sinks. It names no set of frame stores by itself; getFramebuffers
    // supplies channels 1 to 4 when the row's destination is HDMI.
    quadTable.push_back(Row{ "HDMI",
                             { hdmi },
                             { xpt(101), xpt(102), xpt(103), xpt(104) },
                             { via(109, 104), via(110, 105), via(111, 106), via(112, 107) },
                             0 });
}

} // namespace

// ----------------------------------------------------------------------------------------------
// Worker

CaptureDeviceAJAOutputBase::Thread::Thread(CaptureDeviceAJAOutputBase& owner)
    : zk::Thread("AJA Playback thread"), output(owner)
{
}

CaptureDeviceAJAOutputBase::Thread::~Thread()
{
    // The loop uses the layout fields below: it must be gone before they are.
    stopThreadNow();
}

void CaptureDeviceAJAOutputBase::Thread::run()
{
    output.runWorker(*this);
}

// Body of the playback thread. Each turn reads the ring's status and then does one thing: sends
// the pending frame, resumes a paused ring, or waits for the next output interrupt. Of this
// object's locks it takes only outputBufferLock, and only around the transfer, so a thread that
// holds the usage lock can wait for it to end.
void CaptureDeviceAJAOutputBase::runWorker(Thread& thread)
{
    CNTV2Card& card = device.getCard();
    const NTV2Channel ch = thread.channel;
    AUTOCIRCULATE_TRANSFER transfer;

    // Playout starts paused, with an empty ring.
    card.AutoCirculateStart(ch, 0);
    card.AutoCirculatePause(ch);
    card.SubscribeOutputVerticalEvent(ch);

    // These are set on the channel that drives the ring, and the two layouts are alternatives: one
    // call or the other, according to what openStream worked out.
    if (thread.quad)
    {
        card.SetSDIOut6GEnable(ch, true);
        if (thread.quadSquares)
            card.Set4kSquaresEnable(true, ch);
        else
            card.SetTsiFrameEnable(true, ch);
    }

    const auto rest = [&] { thread.wait(kIdleMs); };
    while (!thread.threadShouldStop())
    {
        AUTOCIRCULATE_STATUS status;
        card.AutoCirculateGetStatus(ch, status);
        // With the ring disabled the frame numbers below mean nothing, so the loop waits for one
        // interrupt and reads the status again.
        if (status.GetState() == NTV2_AUTOCIRCULATE_DISABLED)
        {
            if (!card.WaitForOutputVerticalInterrupt(ch, 1))
                rest();
            continue;
        }

        // Both frame numbers are inclusive, hence the + 1: a ring from frame 0 to frame 3 holds 4.
        // With 2 of them filled, free is 2 and another frame may go in; with 3 filled, free is 1
        // and a paused ring is resumed instead. Playout of a 4-frame ring therefore starts with 3
        // frames in hand.
        const int64_t ringSize = int64_t(status.GetEndFrame()) + 1 - int64_t(status.GetStartFrame());
        const int64_t free = ringSize - int64_t(status.GetBufferLevel());
        if (free >= 2)
        {
            // The ring ran dry: playout holds until it is refilled.
            if (status.GetBufferLevel() == 0)
                card.AutoCirculatePause(ch);
            // Remembers the outcome so that the rest happens after the lock is released. Resting
            // inside the block would hold up processFrameData on the render thread for that time.
            bool sent = false;
            {
                ScopedLock guard(outputBufferLock);
                // The buffer is tested as well as the flag because prepareFramebuffer may leave no
                // buffer while a frame is still marked pending.
                if (framePending && frameBuffer)
                {
                    transfer.SetVideoBuffer(frameBuffer->getData(), frameBuffer->getSize());
                    transfer.SetFrameBufferFormat(NTV2_FBF_8BIT_YCBCR);
                    card.AutoCirculateTransfer(ch, transfer);
                    // Each picture is sent once. If no new one arrives, nothing is repeated and
                    // the ring is left to drain.
                    framePending = false;
                    sent = true;
                }
            }
            if (!sent)
                rest();
        }
        else if (status.GetState() == NTV2_AUTOCIRCULATE_PAUSED)
            card.AutoCirculateResume(ch, false);
        else if (!card.WaitForOutputVerticalInterrupt(ch, 1))
            rest();
    }

    // The worker undoes its own start and subscription on the way out, so ending the thread also
    // ends the playout.
    card.AutoCirculateStop(ch, false);
    card.UnsubscribeOutputVerticalEvent(ch);
}

// ----------------------------------------------------------------------------------------------
// Base

CaptureDeviceAJAOutputBase::CaptureDeviceAJAOutputBase(CaptureDeviceAJA& owner, const std::string& uniqueId,
                                                       const std::string& displayName, uint32_t number)
    : CaptureDeviceOutput(owner), device(owner), streamNumber(number),
      videoFormat(std::make_shared<ParamChoice<int>>("Video Format", 0, 0)),
      connection(std::make_shared<ParamChoice<unsigned long>>("Connection", 0, 0)),
      reference(std::make_shared<ParamChoice<unsigned long>>("Reference", 0, 0)),
      hardwareBuffers(std::make_shared<ParamChoice<int>>("Hardware buffers", 4, 4)),
      framebufferChannels{ GetNTV2ChannelForIndex(number) }
{
    setUniqueId(uniqueId);
    setDisplayName(displayName);

    // Two is the smallest useful ring: the worker sends only while two slots are free, so a ring
    // of one would never receive a frame.
    for (int count = 2; count <= 7; ++count)
        hardwareBuffers->addChoice(std::to_string(count), count, true, count == 4);
    hardwareBuffers->addListener(*this, false);
    getParams()->addParam(hardwareBuffers, false);

    owner.addReferenceChoices(*reference);
    reference->addListener(*this, false);
    getParams()->addParam(reference, false);
    getParams()->setViewForParam(reference, ParamView(style::ControlType(kComboBox)), false);

    // No listener is put on videoFormat here; the derived constructors add it once they have
    // filled in their formats, and the base destructor removes it.
    connection->addListener(*this, false);
    getParams()->addParam(connection, false);
    getParams()->setViewForParam(connection, ParamView(style::ControlType(kComboBox)), false);
}

CaptureDeviceAJAOutputBase::~CaptureDeviceAJAOutputBase()
{
    // The worker must stop first. It is declared before the buffer lock and the frame buffer, so
    // by member order alone those two would be destroyed while the loop still used them. The loop
    // calls no virtual method of the stream, so stopping it here, after the derived part has gone,
    // is early enough.
    worker.reset();
    hardwareBuffers->removeListener(*this);
    reference->removeListener(*this);
    connection->removeListener(*this);
    videoFormat->removeListener(*this);
}

// The order counts: the route is made first, then the frame stores get their mode and format, then
// the ring is set up on the first of them, and the worker starts last because it starts the ring
// at once.
bool CaptureDeviceAJAOutputBase::openStream()
{
    if (!CaptureDeviceOutput::openStream())
        return false;
    if (!device.routeOutput(*this))
    {
        // A closed stream has no render state: end must find nothing to hand over.
        CaptureDeviceOutput::closeStream();
        return false;
    }
    prepareFramebuffer();

    const std::vector<NTV2Channel> channels = getFramebuffers();
    const NTV2Channel first = channels.empty() ? NTV2_CHANNEL1 : channels.front();
    // The clamp keeps a negative value from turning into a huge unsigned frame count. The ring
    // size is read only here, so a change of "Hardware buffers" needs a reopen to take effect.
    device.getCard().AutoCirculateInitForOutput(first, uint32_t(std::max(0, hardwareBuffers->getValue())),
                                                NTV2_AUDIOSYSTEM_INVALID, kRingOptions, 1, 0, 0);

    worker.reset();
    // The thread's fields are plain members read without a lock, so all of them must be set before
    // startThread.
    worker = std::make_unique<Thread>(*this);
    worker->channel = first;
    if (dynamic_cast<CaptureDeviceAJAOutputQuadStream*>(this))
    {
        worker->quad = true;
        // For HDMI the card's raster conversion decides the layout. For SDI the route does: "SDI
        // 1-4" has no via entries and goes out as squares, while "SDI 3-4 (DualLink)" has four and
        // goes out interleaved.
        const auto current = getConnections();
        const bool hdmi = !current.empty() && current.front().destination == NTV2_OUTPUTDESTINATION_HDMI;
        if (hdmi)
            worker->quadSquares = device.getCard().DeviceCanDoHDMIQuadRasterConversion();
        else
            worker->quadSquares = getCrosspointsVia().empty();
    }
    worker->startThread(5);
    return true;
}

bool CaptureDeviceAJAOutputBase::closeStream()
{
    // The worker goes before the base class closes the stream, so no transfer is running while the
    // rest is taken down.
    worker.reset();
    CaptureDeviceOutput::closeStream();
    return true;
}

bool CaptureDeviceAJAOutputBase::processFrameData(const void* bytes, size_t length)
{
    ScopedLock guard(outputBufferLock);
    if (!frameBuffer)
        return false;
    const auto [width, height] = getSize();
    // Four bytes carry two pixels, so 1920 x 1080 gives 960 * 1080 * 4 = 4147200 bytes. The
    // product is taken in 64 bits so that it cannot wrap and match a wrong length. A size of zero
    // gives 0, which the test below turns into a black frame.
    const uint64_t expected = uint64_t(width / 2) * height * 4;
    if (bytes && expected != 0 && uint64_t(length) == expected && expected <= frameBuffer->getSize())
        std::memcpy(frameBuffer->getData(), bytes, length);
    else
        // Zero bytes would be green in YCbCr.
        fillYUVblack(frameBuffer->getData(), frameBuffer->getSize() / 2);
    // Set even if the previous frame has not been sent: that one has just been overwritten, so a
    // slow card skips pictures rather than holding up the renderer.
    framePending = true;
    return true;
}

void CaptureDeviceAJAOutputBase::prepareFramebuffer()
{
    // Held to the end so that size, buffer and contents change together. getFramebuffers takes
    // listLock, and for a quad stream quadTableLock, inside this lock; code holding either of
    // those must not ask for this one.
    ScopedLock guard(outputBufferLock);
    const int row = videoFormat->getValue();
    const NTV2VideoFormat format = row >= 0 && size_t(row) < CaptureDeviceAJA::DisplayModes.size()
                                       ? CaptureDeviceAJA::DisplayModes[size_t(row)].format
                                       : NTV2_FORMAT_UNKNOWN;
    CNTV2Card& card = device.getCard();
    for (const NTV2Channel channel : getFramebuffers())
    {
        card.EnableChannel(channel);
        card.SetFrameBufferFormat(channel, NTV2_FBF_8BIT_YCBCR, true, 0, 0, 0);
        card.SetMode(channel, NTV2_MODE_DISPLAY, false);
        card.SetVideoFormat(format, false, false, channel);
    }

    setSize(GetDisplayWidth(format), GetDisplayHeight(format));
    const uint32_t bytes = GetVideoWriteSize(format, NTV2_FBF_8BIT_YCBCR, NTV2_VANCMODE_OFF);
    // The pending flag is left as it is: a frame that was waiting goes out as black in the new
    // format. If the format has no size, no buffer is made, processFrameData returns false and the
    // worker sends nothing.
    frameBuffer.reset();
    if (bytes != 0)
    {
        // The fill count is half the byte count because a pixel takes two bytes: 4147200 bytes are
        // 2073600 pixels, which is 1920 x 1080.
        frameBuffer = std::make_unique<AlignedMemory>(bytes, 4096);
        fillYUVblack(frameBuffer->getData(), bytes / 2);
    }

    // Rendered pictures go out upper field first, except on 525-line NTSC. The input reads the
    // opposite order from the same formats; each side keeps its own.
    if (IsProgressiveFormat(format))
        setInterlaceMode(Progressive);
    else if (format == NTV2_FORMAT_NTSC)
        setInterlaceMode(LowerFieldFirst);
    else
        setInterlaceMode(UpperFieldFirst);
}

CaptureDeviceAJA* CaptureDeviceAJAOutputBase::liveDevice(const ChangeInfo& info) const
{
    // A change the device makes comes under its lock: asking for the device would take the usage
    // lock after the device lock, the reverse of every open.
    if (info.originator == static_cast<void*>(&device))
        return &device;
    return getDevice() ? &device : nullptr;
}

void CaptureDeviceAJAOutputBase::valueChanged(ParamBase& param, ChangeInfo info)
{
    if (&param == videoFormat.get())
    {
        // The value is a row of DisplayModes. The constructors skip formats the card cannot do, so
        // it usually differs from the position in the choice list.
        const int row = videoFormat->getValue();
        CaptureDeviceAJA* owner = liveDevice(info);
        if (!owner || row < 0 || size_t(row) >= CaptureDeviceAJA::DisplayModes.size())
            return;
        owner->setVideoFormat(this, CaptureDeviceAJA::DisplayModes[size_t(row)]);
        // While another stream holds this stream's frame stores they do that stream's work:
        // switching them to display would stop it. The next open prepares them.
        if (getStreamState() != Blocked)
            prepareFramebuffer();
    }
    else if (&param == connection.get() || &param == hardwareBuffers.get())
    {
        // A reopen, serialised with open, close and the frames in progress. Only an open stream
        // has a worker, and an open stream's device is alive.
        ScopedLock lock(getUsageLock());
        if (!worker)
        {
            // Closed: the connector chosen now is the one the next open routes.
            if (&param == connection.get())
                updateConnections();
            return;
        }
        // The connection list is replaced between close and open: the old worker has ended by
        // then, and routeOutput sees the new connector. If the open fails, the stream stays closed
        // without a worker, and a later change takes the closed path above.
        closeStream();
        if (&param == connection.get())
            updateConnections();
        openStream();
    }
    else if (&param == reference.get())
    {
        const unsigned long row = reference->getValue();
        CaptureDeviceAJA* owner = liveDevice(info);
        if (owner && row < CaptureDeviceAJA::ReferenceSources.size())
            owner->setReference(this, CaptureDeviceAJA::ReferenceSources[row]);
    }
}

void CaptureDeviceAJAOutputBase::updateConnectionAvailability(const std::string& connectorName, bool available,
                                                              bool keepOwn)
{
    for (size_t i = 0; i < connection->getNumChoices(); ++i)
    {
        auto* choice = connection->getChoiceByIndex(i);
        // The choice's value, not i, is the row in the connector table, since the constructor
        // leaves out rows this stream cannot use.
        if (!choice || choice->value >= CaptureDeviceAJA::VideoOutputConnectionTypes.size() ||
            CaptureDeviceAJA::VideoOutputConnectionTypes[choice->value].name != connectorName)
            continue;
        const auto current = getConnections();
        const bool own = !current.empty() && current.front().name == connectorName;
        // For example, a stream in use on "SDI 1" keeps that choice enabled when told it is
        // unavailable with keepOwn set; with keepOwn false, or when the stream is idle, the choice
        // follows available.
        choice->enabled = (keepOwn && getStreamInUse() && own) ? true : available;
        return;
    }
}

// One sink for each connection, in list order. This suits a single link; the quad class overrides
// it because its rows may have more sinks than connectors.
std::vector<NTV2InputCrosspointID> CaptureDeviceAJAOutputBase::getCrosspoints() const
{
    std::lock_guard<std::mutex> guard(listLock);
    std::vector<NTV2InputCrosspointID> sinks;
    sinks.reserve(connections.size());
    for (const auto& c : connections)
        sinks.push_back(c.crosspoint);
    return sinks;
}

std::vector<ViaCrosspoint> CaptureDeviceAJAOutputBase::getCrosspointsVia() const
{
    return {};
}

std::vector<NTV2Channel> CaptureDeviceAJAOutputBase::getFramebuffers() const
{
    // Returns a copy, so the caller can walk the list without the lock while a parameter change
    // replaces it.
    std::lock_guard<std::mutex> guard(listLock);
    return framebufferChannels;
}

bool CaptureDeviceAJAOutputBase::usesFramebufferChannel(NTV2Channel channel) const
{
    return usesFramebufferChannel(std::vector<NTV2Channel>{ channel });
}

bool CaptureDeviceAJAOutputBase::usesFramebufferChannel(const std::vector<NTV2Channel>& channels) const
{
    return sharesChannel(getFramebuffers(), channels);
}

bool CaptureDeviceAJAOutputBase::usesConnection(const CaptureDeviceAJA::OutputConnection&) const
{
    return false;
}

std::vector<CaptureDeviceAJA::OutputConnection> CaptureDeviceAJAOutputBase::getConnections() const
{
    std::lock_guard<std::mutex> guard(listLock);
    return connections;
}

bool CaptureDeviceAJAOutputBase::isFramePending() const
{
    ScopedLock guard(outputBufferLock);
    return framePending;
}

uint32_t CaptureDeviceAJAOutputBase::getFrameBufferSize() const
{
    ScopedLock guard(outputBufferLock);
    return frameBuffer ? frameBuffer->getSize() : 0;
}

void CaptureDeviceAJAOutputBase::setFramebufferChannels(std::vector<NTV2Channel> channels)
{
    std::lock_guard<std::mutex> guard(listLock);
    framebufferChannels = std::move(channels);
}

void CaptureDeviceAJAOutputBase::setConnections(std::vector<CaptureDeviceAJA::OutputConnection> rows)
{
    std::lock_guard<std::mutex> guard(listLock);
    connections = std::move(rows);
}

// ----------------------------------------------------------------------------------------------
// Single-link output

CaptureDeviceAJAOutput::CaptureDeviceAJAOutput(CaptureDeviceAJA& owner, const std::string& uniqueId,
                                               const std::string& displayName, uint32_t number)
    : CaptureDeviceAJAOutputBase(owner, uniqueId, displayName, number)
{
    const NTV2DeviceID id = owner.getDeviceID();
    for (size_t row = 1; row < CaptureDeviceAJA::DisplayModes.size(); ++row)
    {
        const auto& mode = CaptureDeviceAJA::DisplayModes[row];
        // 4K formats are left to the quad class, which accepts only those.
        if (Is4KFormat(mode.format) || Is2KFormat(mode.format) || !NTV2DeviceCanDoVideoFormat(id, mode.format))
            continue;
        videoFormat->addChoice(mode.name, int(row));
    }
    // The first format is selected before the listener is added, so the selection does not reach
    // valueChanged, which would set up the device and the frame stores from within the
    // constructor.
    if (videoFormat->getNumChoices() > 0)
        videoFormat->setValueByIndex(0, ValueChangeInfo());
    videoFormat->addListener(*this, false);
    getParams()->addParam(videoFormat, false);

    const bool biDirectional = owner.hasBiDirectionalSDI();
    // The base constructor puts exactly one channel in this list, so front is valid. Stream 0 has
    // channel 1.
    const NTV2Channel first = getFramebuffers().front();
    for (size_t row = 0; row < CaptureDeviceAJA::VideoOutputConnectionTypes.size(); ++row)
    {
        const auto& type = CaptureDeviceAJA::VideoOutputConnectionTypes[row];
        if (!owner.hasAnyWidget(type.widgets))
            continue;
        // Each SDI connector of a bidirectional card belongs to its own frame store; the
        // connectors without a channel go to the first two streams.
        if (biDirectional &&
            !(type.channel == first || (type.channel == NTV2_CHANNEL_INVALID && getStreamNumber() < 2)))
            continue;
        connection->addChoice(type.name, row);
    }
    // On a bidirectional card the choices are already narrowed to this stream, so the first one
    // fits. Otherwise the streams spread over the full list, stream 1 starting on the second
    // connector, and a stream beyond its end keeps the parameter's initial value.
    if (biDirectional)
    {
        if (connection->getNumChoices() > 0)
            connection->setValueByIndex(0, ValueChangeInfo());
    }
    else if (getStreamNumber() < connection->getNumChoices())
        connection->setValueByIndex(getStreamNumber(), ValueChangeInfo());
    updateConnections();
}

CaptureDeviceAJAOutput::~CaptureDeviceAJAOutput() = default;

void CaptureDeviceAJAOutput::updateConnections()
{
    const unsigned long row = connection->getValue();
    // A value outside the table leaves the stream with no connections, which getCrosspoints
    // reports as an empty list.
    if (row < CaptureDeviceAJA::VideoOutputConnectionTypes.size())
        setConnections({ CaptureDeviceAJA::VideoOutputConnectionTypes[row] });
    else
        setConnections({});
}

// ----------------------------------------------------------------------------------------------
// Quad output

CaptureDeviceAJAOutputQuadStream::CaptureDeviceAJAOutputQuadStream(CaptureDeviceAJA& owner,
                                                                   const std::string& uniqueId,
                                                                   const std::string& displayName, uint32_t number)
    : CaptureDeviceAJAOutputBase(owner, uniqueId, displayName, number)
{
    const NTV2DeviceID id = owner.getDeviceID();
    {
        std::lock_guard<std::mutex> guard(quadTableLock);
        if (quadTable.empty())
            buildQuadTable(id);
    }

    for (size_t row = 0; row < CaptureDeviceAJA::DisplayModes.size(); ++row)
    {
        const auto& mode = CaptureDeviceAJA::DisplayModes[row];
        if (Is4KFormat(mode.format) && NTV2DeviceCanDoVideoFormat(id, mode.format))
            videoFormat->addChoice(mode.name, int(row));
    }
    if (videoFormat->getNumChoices() > 0)
        videoFormat->setValueByIndex(0, ValueChangeInfo());
    videoFormat->addListener(*this, false);
    getParams()->addParam(videoFormat, false);

    std::vector<NTV2Channel> channels = getFramebuffers();
    // A copy in table order, so row can serve as the choice value and the lock is not held while
    // the device is asked about widgets.
    const auto rows = getOutputConnectionQuadTypes();
    for (size_t row = 0; row < rows.size(); ++row)
    {
        const OutputConnectionQuad& quad = rows[row];
        // The rows built above all carry stream number 0, so other quad streams are offered no
        // connection.
        if (quad.streamNumber != getStreamNumber())
            continue;
        // Each connector of the group must exist on the card: "SDI 5-8" is dropped if even one of
        // the four is absent.
        if (!std::all_of(quad.connections.begin(), quad.connections.end(),
                         [&](const CaptureDeviceAJA::OutputConnection* c) { return owner.hasAnyWidget(c->widgets); }))
            continue;
        for (const auto* c : quad.connections)
            if (c->channel != NTV2_CHANNEL_INVALID && std::find(channels.begin(), channels.end(), c->channel) == channels.end())
                channels.push_back(c->channel);
        connection->addChoice(quad.name, row);
    }
    // This list is only the fallback: getFramebuffers answers from the selected row and comes back
    // to it when no row is selected.
    setFramebufferChannels(std::move(channels));
    if (connection->getNumChoices() > 0)
        connection->setValueByIndex(0, ValueChangeInfo());
    updateConnections();
}

CaptureDeviceAJAOutputQuadStream::~CaptureDeviceAJAOutputQuadStream() = default;

std::vector<CaptureDeviceAJAOutputQuadStream::OutputConnectionQuad>
CaptureDeviceAJAOutputQuadStream::getOutputConnectionQuadTypes()
{
    std::lock_guard<std::mutex> guard(quadTableLock);
    return quadTable;
}

const CaptureDeviceAJAOutputQuadStream::OutputConnectionQuad* CaptureDeviceAJAOutputQuadStream::selectedRow() const
{
    // The table only grows once, before any quad stream exists: its rows stay where they are.
    std::lock_guard<std::mutex> guard(quadTableLock);
    const unsigned long row = connection->getValue();
    return row < quadTable.size() ? &quadTable[row] : nullptr;
}

void CaptureDeviceAJAOutputQuadStream::updateConnections()
{
    // The rows are copied by value, so the base class's connection list does not depend on the
    // quad table.
    std::vector<CaptureDeviceAJA::OutputConnection> rows;
    if (const OutputConnectionQuad* quad = selectedRow())
        for (const auto* c : quad->connections)
            rows.push_back(*c);
    setConnections(std::move(rows));
}

void CaptureDeviceAJAOutputQuadStream::updateConnectionAvailability(const std::string&, bool, bool)
{
}

std::vector<NTV2InputCrosspointID> CaptureDeviceAJAOutputQuadStream::getCrosspoints() const
{
    const OutputConnectionQuad* quad = selectedRow();
    return quad ? quad->sinkCrosspoints : std::vector<NTV2InputCrosspointID>{};
}

std::vector<ViaCrosspoint> CaptureDeviceAJAOutputQuadStream::getCrosspointsVia() const
{
    const OutputConnectionQuad* quad = selectedRow();
    return quad ? quad->via : std::vector<ViaCrosspoint>{};
}

// The first channel returned drives the ring, so the order of a row's connectors matters: "SDI 3-4
// (DualLink)" gives the channels of SDI 3 and SDI 4 and runs its ring on the former, while HDMI
// runs it on channel 1.
std::vector<NTV2Channel> CaptureDeviceAJAOutputQuadStream::getFramebuffers() const
{
    const OutputConnectionQuad* quad = selectedRow();
    if (!quad || quad->connections.empty())
        return CaptureDeviceAJAOutputBase::getFramebuffers();
    if (quad->connections.front()->destination == NTV2_OUTPUTDESTINATION_HDMI)
        return { NTV2_CHANNEL1, NTV2_CHANNEL2, NTV2_CHANNEL3, NTV2_CHANNEL4 };
    std::vector<NTV2Channel> channels;
    for (const auto* c : quad->connections)
        channels.push_back(c->channel);
    return channels;
}

} // namespace zk
