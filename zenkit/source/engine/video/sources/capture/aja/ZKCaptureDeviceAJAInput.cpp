/*
 * Captures video from an AJA card into the stream's frame buffer. Opening a stream routes its
 * connectors, prepares its frame stores and a ring of hardware frames, then starts a worker thread
 * that moves frames from the ring to the host until the stream closes. The render chain later
 * converts those YUV frames to RGBA. The base class holds this whole path; the single and
 * four-link classes differ in which connectors they offer, which frame stores they claim and which
 * crosspoints they report. The worker reads the stream object throughout, so it has to end before
 * any part of that object is destroyed.
 */
#include "video/sources/capture/aja/ZKCaptureDeviceAJAInput.h"

#include "ZKRenderPassChain.h"
#include "ZKRenderPassChainUtils.h"
#include "effectlibrary/effects/ZKDeinterlace.h"
#include "gfx/effectlibrary/ZKFormatConversion.h"
#include "gfx/texture/ZKYUVUtils.h"
#include "params/parameters/ZKParamContainer.h"
#include "params/parameters/ZKParamView.h"
#include "video/sources/capture/ZKCaptureDeviceOutput.h"

#include <algorithm>
#include <mutex>

namespace zk {

namespace {

// The control type of a combo box.
constexpr uint32_t kComboBox = 2;
// AutoCirculate options the rings are made with.
constexpr uint32_t kCirculateOptions = 12;
constexpr int kWorkerPriority = 5;
constexpr uint32_t kWorkerStopMs = 250;

// Guards a table shared by the four-link streams of all cards. It is filled on first construction,
// not at static initialisation, because its rows point into VideoInputConnectionTypes, and the
// order in which statics of different source files are initialised is not defined.
std::once_flag quadTableBuilt;

} // namespace

// --- the worker

CaptureDeviceAJAInputBase::Thread::Thread(CaptureDeviceAJAInputBase& owner)
    : zk::Thread("AJA Capture thread"), input(owner)
{
}

CaptureDeviceAJAInputBase::Thread::~Thread()
{
    // The loop reads the input: it must have left before the input can go, however long the
    // card's wait takes.
    if (!stopThreadNow(kWorkerStopMs))
        stopThreadNow();
}

void CaptureDeviceAJAInputBase::Thread::run()
{
    CNTV2Card& card = input.device.getCard();
    const NTV2Channel channel = input.framebufferChannels.front();
    // The connectors are copied once for the life of the thread. That holds because valueChanged
    // closes and reopens a running stream when the connector changes, which starts a new worker.
    const std::vector<CaptureDeviceAJA::InputConnection> connections = input.getConnections();
    const NTV2InputSource source =
        connections.empty() ? NTV2_INPUTSOURCE_INVALID : connections.front().inputSource;
    // The cast sees the four-link class only while that part of the object exists, one reason the
    // derived destructors stop the worker themselves.
    const bool quad = dynamic_cast<CaptureDeviceAJAInputQuadStream*>(&input) != nullptr;

    // The ring was set up by openStream; from here on the card fills it on the first frame store's
    // channel.
    card.AutoCirculateStart(channel, 0);
    card.EnableInputInterrupt(channel);
    card.SubscribeInputVerticalEvent(channel);
    // A four-link picture reaches the frame stores either as four quadrants (squares) or as
    // interleaved samples (TSI). For HDMI the card's raster conversion ability decides; for the
    // other sources, a route with intermediate widgets means TSI.
    if (quad)
    {
        if (source == NTV2_INPUTSOURCE_HDMI1)
        {
            if (card.DeviceCanDoHDMIQuadRasterConversion())
                card.Set4kSquaresEnable(true, channel);
            else
                card.SetTsiFrameEnable(true, channel);
        }
        else if (input.getCrosspointsVia().empty())
            card.Set4kSquaresEnable(true, channel);
        else
            card.SetTsiFrameEnable(true, channel);
    }

    AUTOCIRCULATE_TRANSFER transfer;
    while (!threadShouldStop())
        input.captureOnce(transfer, source, quad);

    card.AutoCirculateStop(channel, false);
    card.UnsubscribeInputVerticalEvent(channel);
}

// One pass of the worker loop: it either waits for one input interrupt or moves one frame. While
// frames are queued it does not wait, so a backlog drains at transfer speed.
void CaptureDeviceAJAInputBase::captureOnce(AUTOCIRCULATE_TRANSFER& transfer, NTV2InputSource source, bool quad)
{
    CNTV2Card& card = device.getCard();
    const NTV2Channel channel = framebufferChannels.front();

    AUTOCIRCULATE_STATUS status;
    card.AutoCirculateGetStatus(channel, status);

    NTV2VideoFormat format = card.GetInputVideoFormat(source, false);
    // The card reports the format of one link. Four links of 1920 by 1080 therefore become the
    // 3840 by 2160 format that the frame store and the host buffer need.
    if (quad)
        format = GetQuadSizedVideoFormat(format, true);
    // The frame store follows the signal; without one it keeps its format, as the open left it.
    NTV2VideoFormat current = NTV2_FORMAT_UNKNOWN;
    if (format != NTV2_FORMAT_UNKNOWN && card.GetVideoFormat(current, channel) && current != format)
        card.SetVideoFormat(format, false, false, channel);

    const uint32_t width = GetDisplayWidth(format);
    const uint32_t height = GetDisplayHeight(format);
    // 8-bit 4:2:2 takes two bytes per pixel, so a 1920 by 1080 frame needs at least 1920 * 1080 *
    // 2 = 4,147,200 bytes. A smaller size is rejected below, since the row length passed to
    // visitData would run past the buffer.
    const uint32_t size = GetVideoWriteSize(format, NTV2_FBF_8BIT_YCBCR, NTV2_VANCMODE_OFF);
    // A ring that has nothing for us, or a signal we cannot size, waits for the next frame time
    // rather than spinning.
    if (status.GetState() != NTV2_AUTOCIRCULATE_RUNNING || status.GetBufferLevel() < 2 || width == 0 ||
        height == 0 || size < width * height * 2)
    {
        card.WaitForInputVerticalInterrupt(channel, 1);
        return;
    }

    // A stream that already has a size keeps it here, while visitData below is given the signal's
    // own size with each frame.
    if (getWidth() == 0)
        setSize(width, height);

    // This runs for each frame, so the parameter is touched only when its state really differs;
    // otherwise every frame would count as a parameter change.
    const auto& deinterlace = getDeinterlaceParam();
    if (IsProgressiveFormat(format))
    {
        setInterlaceMode(Progressive);
        if (deinterlace->isEnabled())
            deinterlace->setEnabled(false);
    }
    else
    {
        setInterlaceMode(format == NTV2_FORMAT_NTSC ? UpperFieldFirst : LowerFieldFirst);
        if (!deinterlace->isEnabled())
            deinterlace->setEnabled(true);
    }

    // Set inside the visitor. It also stays false if visitData does not call the visitor, and the
    // ring is then restarted too.
    bool moved = false;
    CaptureFrameBufferVisitorLambda visitor([&](void* buffer, uint32_t bytes) {
        transfer.SetVideoBuffer(buffer, bytes);
        // The transfer object is reused from pass to pass, so a count left from the previous frame
        // could pass for bytes written now.
        transfer.bytesTransferred = 0;
        moved = card.AutoCirculateTransfer(channel, transfer);
        // The plane is handed on whatever the card did: what it did not write (a failed
        // transfer, a frame of a smaller format still in the ring) shows as black, never as the
        // plane's previous contents.
        const uint32_t written = moved ? std::min(transfer.bytesTransferred, bytes) : 0;
        auto* start = static_cast<uint8_t*>(buffer);
        // Two neighbouring pixels share four bytes, so black has to begin on a multiple of four.
        // If 1,002 bytes arrived, filling starts at 1,000 and overwrites the half-written pair.
        // The length is given in pixels, two bytes each, and is zero after a complete transfer of
        // a frame whose size is a multiple of four.
        const uint32_t from = written & ~3u;
        CaptureDeviceOutput::fillYUVblack(start + from, (bytes - from) / 2);
    });
    getFrameBuffer().visitData(width, height, width * 2, size, false, CaptureFrameBuffer::PF_YUV422_BGRA, visitor);
    if (!moved)
    {
        // The oldest frame in the ring would not come (captured before the signal shrank, it no
        // longer fits a frame of the new format): left there it blocks every later frame, so
        // the ring starts over.
        card.AutoCirculateStop(channel, false);
        // Uses the ring size stored by the last open, not the parameter, which another thread may
        // have changed in the meantime. The arguments have to match those in openStream, or the
        // ring would behave differently after a restart.
        card.AutoCirculateInitForInput(channel, ringFrames.load(), NTV2_AUDIOSYSTEM_INVALID, kCirculateOptions, 1, 0,
                                       0);
        card.AutoCirculateStart(channel, 0);
    }
}

// --- the base

CaptureDeviceAJAInputBase::CaptureDeviceAJAInputBase(CaptureDeviceAJA& owner, const std::string& uniqueId,
                                                     const std::string& displayName, uint32_t number)
    : CaptureDeviceInput(owner), device(owner), streamNumber(number),
      videoFormat(std::make_shared<ParamChoice<int>>("Video Format", 0, 0)),
      connection(std::make_shared<ParamChoice<unsigned long>>("Connection", 0, 0)),
      reference(std::make_shared<ParamChoice<unsigned long>>("Reference", 0, 0)),
      colorSpace(YUVUtils::createColorSpaceChoice()), colorRange(YUVUtils::createColorRangeChoice()),
      hardwareBuffers(std::make_shared<ParamChoice<int>>("Hardware buffers", 4, 4))
{
    // The first entry is the stream's own frame store and must stay first: the ring, the
    // interrupts and the video format are all driven through front(). The four-link class appends
    // further channels behind it.
    framebufferChannels = { GetNTV2ChannelForIndex(streamNumber) };
    setUniqueId(uniqueId);
    setName(displayName, false);
    setDisplayName(displayName);

    for (int count = 2; count <= 7; ++count)
        hardwareBuffers->addChoice(std::to_string(count), count, true, count == 4);
    hardwareBuffers->addListener(*this, false);
    getParams()->addParam(hardwareBuffers, false);

    // The single choice on an input. The format actually used is read from the card in
    // prepareFramebuffer and captureOnce.
    videoFormat->addChoice("Auto-detect", 0);
    getParams()->addParam(videoFormat, false);

    // Filled before the listener is attached, so selecting the card's current reference does not
    // come back through valueChanged while the stream is still being built.
    device.addReferenceChoices(*reference);
    reference->addListener(*this, false);
    getParams()->addParam(reference, false);
    getParams()->setViewForParam(reference, ParamView(style::ControlType(kComboBox)), false);

    connection->addListener(*this, false);
    getParams()->addParam(connection, false);
    getParams()->setViewForParam(connection, ParamView(style::ControlType(kComboBox)), false);
    getParams()->addParam(colorSpace, false);
    getParams()->setViewForParam(colorSpace, ParamView(style::ControlType(kComboBox)), false);
    getParams()->addParam(colorRange, false);
    getParams()->setViewForParam(colorRange, ParamView(style::ControlType(kComboBox)), false);
}

CaptureDeviceAJAInputBase::~CaptureDeviceAJAInputBase()
{
    // Does nothing when a derived destructor has already stopped the worker.
    stopWorker();
    hardwareBuffers->removeListener(*this);
    reference->removeListener(*this);
    connection->removeListener(*this);
}

// Destroying the thread object waits for its loop to end. Every derived class has to call this in
// its own destructor: the loop makes virtual calls and a dynamic_cast on the stream, and by the
// time the base destructor runs the derived part is gone.
void CaptureDeviceAJAInputBase::stopWorker()
{
    worker.reset();
}

CaptureDeviceAJA* CaptureDeviceAJAInputBase::liveDevice() const
{
    // The reference member cannot tell whether the device still exists, so getDevice() is asked
    // first. The returned pointer owns nothing.
    return getDevice() ? &device : nullptr;
}

std::vector<CaptureDeviceAJA::InputConnection> CaptureDeviceAJAInputBase::getConnections() const
{
    // Hands out a copy so that callers can loop over it, or call the card, without holding the
    // lock. The mutex is not re-entrant, so a caller must not hold it already.
    std::lock_guard<std::mutex> lock(connectionLock);
    return connections;
}

void CaptureDeviceAJAInputBase::setConnections(std::vector<CaptureDeviceAJA::InputConnection> list)
{
    std::lock_guard<std::mutex> lock(connectionLock);
    connections = std::move(list);
}

bool CaptureDeviceAJAInputBase::usesFramebufferChannel(NTV2Channel channel) const
{
    return std::find(framebufferChannels.begin(), framebufferChannels.end(), channel) != framebufferChannels.end();
}

bool CaptureDeviceAJAInputBase::usesFramebufferChannel(const std::vector<NTV2Channel>& channels) const
{
    for (NTV2Channel channel : channels)
        if (usesFramebufferChannel(channel))
            return true;
    return false;
}

bool CaptureDeviceAJAInputBase::usesConnection(const CaptureDeviceAJA::InputConnection& other) const
{
    // Connectors are compared by name, because the stream holds copies of table rows and their
    // addresses say nothing.
    std::lock_guard<std::mutex> lock(connectionLock);
    for (const auto& own : connections)
        if (own.name == other.name)
            return true;
    return false;
}

// One crosspoint per connector, in connector order. The four-link class overrides this because one
// of its links can deliver two signals.
std::vector<NTV2OutputCrosspointID> CaptureDeviceAJAInputBase::getCrosspoints() const
{
    std::vector<NTV2OutputCrosspointID> crosspoints;
    for (const auto& own : getConnections())
        crosspoints.push_back(own.crosspoint);
    return crosspoints;
}

std::vector<ViaCrosspoint> CaptureDeviceAJAInputBase::getCrosspointsVia() const
{
    return {};
}

// Called by openStream after routing and before the ring is set up, since the ring's frames depend
// on the pixel format chosen here. With no connector or no signal the video format stays as it
// was, and captureOnce sets it once a signal appears.
void CaptureDeviceAJAInputBase::prepareFramebuffer()
{
    CNTV2Card& card = device.getCard();
    for (NTV2Channel channel : framebufferChannels)
    {
        card.EnableChannel(channel);
        card.SetFrameBufferFormat(channel, NTV2_FBF_8BIT_YCBCR, true, 0, 0, 0);
        card.SetEnableVANCData(false, false, channel);
        card.SetMode(channel, NTV2_MODE_CAPTURE, false);
    }
    const auto list = getConnections();
    if (list.empty())
        return;
    // On a four-link stream this is the format of a single link; captureOnce moves the frame store
    // to the quad-sized one.
    const NTV2VideoFormat format = card.GetInputVideoFormat(list.front().inputSource, false);
    if (format == NTV2_FORMAT_UNKNOWN)
        return;
    const int row = CaptureDeviceAJA::findDisplayModeRow(format);
    // A format without a row in DisplayModes cannot be shown in the other streams' choices, but
    // the frame store below is still set to it.
    if (row >= 0)
        device.setVideoFormat(this, CaptureDeviceAJA::DisplayModes[size_t(row)]);
    card.SetVideoFormat(format, false, false, framebufferChannels.front());
}

bool CaptureDeviceAJAInputBase::openStream()
{
    CaptureDeviceAJA* owner = liveDevice();
    if (!owner || !owner->routeInput(*this))
    {
        // Nothing of a previous open may stay behind a failed one.
        CaptureDeviceInput::closeStream();
        return false;
    }
    prepareFramebuffer();
    CNTV2Card& card = owner->getCard();
    // AutoCirculate can only be initialised on a stopped channel, and a ring may still be running
    // from earlier use of the card.
    for (NTV2Channel channel : framebufferChannels)
        card.AutoCirculateStop(channel, false);
    // Stored apart from the parameter, as the worker needs the same number again when it restarts
    // the ring. The lower bound keeps a zero or negative value from turning into a useless or huge
    // count.
    ringFrames = uint32_t(std::max(1, hardwareBuffers->getValue()));
    card.AutoCirculateInitForInput(framebufferChannels.front(), ringFrames.load(), NTV2_AUDIOSYSTEM_INVALID,
                                   kCirculateOptions, 1, 0, 0);
    worker.reset();
    worker = std::make_unique<Thread>(*this);
    worker->startThread(kWorkerPriority);
    return CaptureDeviceInput::openStream();
}

bool CaptureDeviceAJAInputBase::closeStream()
{
    // The worker goes first: on its way out it stops the ring and unsubscribes from the interrupt,
    // which has to happen while the channel is still enabled.
    worker.reset();
    CNTV2Card& card = device.getCard();
    for (NTV2Channel channel : framebufferChannels)
        card.DisableChannel(channel);
    return CaptureDeviceInput::closeStream();
}

bool CaptureDeviceAJAInputBase::updateRenderChain(RenderPassChain& chain, Renderer&, const TimeInfo& time, Texture&)
{
    auto conversion = RenderPassChainUtils::getRenderPassByNameOrCreate<FormatConversion>(chain);
    if (!conversion)
        return false;
    // The pass is found by name and reused from frame to frame, so it is reset before the current
    // settings are applied.
    conversion->toDefaults();
    conversion->setSize(getWidth(), getHeight());
    conversion->yuvToRGBA = 2;
    conversion->yuvColorSpace = colorSpace->getValue();
    conversion->yuvColorRange = colorRange->getValue();
    conversion->forceOpaque = true;

    return updateDeinterlacePass(chain, time);
}

void CaptureDeviceAJAInputBase::valueChanged(ParamBase& param, ChangeInfo info)
{
    if (&param == reference.get())
    {
        // A closed stream leaves the card's reference alone.
        if (getStreamOpenCount() <= 0)
            return;
        const unsigned long row = reference->getValue();
        // A change the device made comes with its lock held: asking whether it is alive would
        // take this stream's usage lock after the device lock, the reverse of an open.
        CaptureDeviceAJA* owner = info.originator == static_cast<void*>(&device) ? &device : liveDevice();
        // The reference takes effect on the running card without a reopen. Passing this stream as
        // the origin keeps the device from writing the value back to it.
        if (owner && row < CaptureDeviceAJA::ReferenceSources.size())
            owner->setReference(this, CaptureDeviceAJA::ReferenceSources[row]);
        return;
    }
    if (&param != hardwareBuffers.get() && &param != connection.get())
        return;
    // Reopening races with open and close on other threads unless it holds the usage lock too.
    ScopedLock lock(getUsageLock());
    // Read under the usage lock, so no other thread can open or close the stream between this test
    // and the reopen. A change from 4 to 6 buffers on a running stream closes it, and the open
    // then builds a ring of 6.
    const bool reopen = getStreamOpenCount() > 0 && worker;
    if (reopen)
        closeStream();
    // A closed stream takes a new connector on its next open.
    if (&param == connection.get())
        updateConnections();
    if (reopen)
        openStream();
}

void CaptureDeviceAJAInputBase::updateConnectionAvailability(const std::string& name, bool available, bool keepOwn)
{
    const auto& table = CaptureDeviceAJA::VideoInputConnectionTypes;
    for (size_t i = 0; i < connection->getNumChoices(); ++i)
    {
        // A choice's value is a row of the connector table, not its position in the list, as
        // connectors the card lacks are left out.
        auto* choice = connection->getChoiceByIndex(i);
        if (!choice || choice->value >= table.size() || table[choice->value].name != name)
            continue;
        // A running stream occupies its own connector, so the device would report it as taken.
        // With keepOwn the choice stays enabled for the stream that holds it and is disabled for
        // the others.
        bool own = false;
        if (keepOwn && getStreamInUse())
        {
            const auto list = getConnections();
            own = !list.empty() && list.front().name == name;
        }
        choice->enabled = own || available;
        return;
    }
}

// --- single input

CaptureDeviceAJAInput::CaptureDeviceAJAInput(CaptureDeviceAJA& owner, const std::string& uniqueId,
                                             const std::string& displayName, uint32_t number)
    : CaptureDeviceAJAInputBase(owner, uniqueId, displayName, number)
{
    const auto& table = CaptureDeviceAJA::VideoInputConnectionTypes;
    const bool biDirectional = owner.hasBiDirectionalSDI();
    for (size_t row = 0; row < table.size(); ++row)
    {
        const auto& entry = table[row];
        if (!owner.hasAnyWidget(entry.widgets))
            continue;
        // Where SDI connectors work in both directions, each belongs to one channel, so a stream
        // offers just its own. Stream number 2, for instance, gets the connectors of the third
        // channel. Connectors tied to no channel are offered by stream numbers 0 and 1.
        if (biDirectional && entry.channel != framebufferChannels.front() &&
            !(streamNumber < 2 && entry.channel == NTV2_CHANNEL_INVALID))
            continue;
        connection->addChoice(entry.name, (unsigned long)row);
    }
    if (biDirectional)
    {
        if (connection->getNumChoices() > 0)
            connection->setValueByIndex(0, ValueChangeInfo());
    }
    else if (streamNumber < connection->getNumChoices())
        connection->setValueByIndex(streamNumber, ValueChangeInfo());
    // Called directly so that the connector list is filled even when the selection above changed
    // nothing.
    updateConnections();
}

CaptureDeviceAJAInput::~CaptureDeviceAJAInput()
{
    stopWorker();
}

void CaptureDeviceAJAInput::updateConnections()
{
    const auto& table = CaptureDeviceAJA::VideoInputConnectionTypes;
    const unsigned long row = connection->getValue();
    // A value outside the table leaves the stream without connectors; the worker then runs with an
    // invalid source and no format is set on open.
    if (row < table.size())
        setConnections({ table[row] });
    else
        setConnections({});
}

// --- four-link input

std::vector<CaptureDeviceAJAInputQuadStream::InputConnectionQuad>
    CaptureDeviceAJAInputQuadStream::videoInputConnectionQuadTypes;

CaptureDeviceAJAInputQuadStream::CaptureDeviceAJAInputQuadStream(CaptureDeviceAJA& owner, const std::string& uniqueId,
                                                                 const std::string& displayName, uint32_t number)
    : CaptureDeviceAJAInputBase(owner, uniqueId, displayName, number)
{
    std::call_once(quadTableBuilt, [] {
        const auto& table = CaptureDeviceAJA::VideoInputConnectionTypes;
        const auto via = [](std::initializer_list<std::pair<int, int>> pairs) {
            std::vector<ViaCrosspoint> list;
            for (const auto& [in, out] : pairs)
                list.push_back({ NTV2InputCrosspointID(in), NTV2OutputCrosspointID(out) });
            return list;
        };
        // Links are picked by position, so rows 0 to 3 and row 9 of VideoInputConnectionTypes must
        // keep their places. The pointers stay valid because that table is never changed after it
        // is built.
        InputConnectionQuad sdi{ "SDI 1 or SDI 1-2 (Single or Dual-Link)",
                                 { &table[0], &table[1], &table[2], &table[3] },
                                 {},
                                 via({ { 109, 104 },
                                       { 110, 105 },
                                       { 111, 106 },
                                       { 112, 107 },
                                       { 113, 108 },
                                       { 114, 109 },
                                       { 115, 110 },
                                       { 116, 111 } }),
                                 0 };
        // Each SDI link contributes two signals, its first and second data stream, in that order.
        // Four links give eight crosspoints, as many as there are via pairs above; the HDMI row
        // has four of each.
        for (const auto* link : sdi.connections)
        {
            sdi.crosspoints.push_back(GetSDIInputOutputXptFromChannel(link->channel, false));
            sdi.crosspoints.push_back(GetSDIInputOutputXptFromChannel(link->channel, true));
        }
        InputConnectionQuad hdmi{ "HDMI 1",
                                  { &table[9] },
                                  { NTV2OutputCrosspointID(23), NTV2OutputCrosspointID(65), NTV2OutputCrosspointID(66),
                                    NTV2OutputCrosspointID(67) },
                                  via({ { 109, 104 }, { 110, 105 }, { 111, 106 }, { 112, 107 } }),
                                  0 };
        videoInputConnectionQuadTypes = { std::move(sdi), std::move(hdmi) };
    });

    for (size_t row = 0; row < videoInputConnectionQuadTypes.size(); ++row)
    {
        const auto& entry = videoInputConnectionQuadTypes[row];
        // Both rows carry number 0, so a four-link stream with another number ends up with no
        // choices.
        if (entry.streamNumber != streamNumber)
            continue;
        bool all = true;
        for (const auto* link : entry.connections)
        {
            if (!owner.hasAnyWidget(link->widgets))
            {
                all = false;
                continue;
            }
            // Claiming the frame store of each linked channel makes open and close handle it along
            // with the first one, and lets usesFramebufferChannel report the overlap with other
            // streams. The test avoids duplicates.
            if (link->channel != NTV2_CHANNEL_INVALID && !usesFramebufferChannel(link->channel))
                framebufferChannels.push_back(link->channel);
        }
        // A four-link source is offered only if the card has every one of its connectors.
        if (all)
            connection->addChoice(entry.name, (unsigned long)row);
    }
    if (connection->getNumChoices() > 0)
        connection->setValueByIndex(0, ValueChangeInfo());
    updateConnections();
}

CaptureDeviceAJAInputQuadStream::~CaptureDeviceAJAInputQuadStream()
{
    stopWorker();
}

const CaptureDeviceAJAInputQuadStream::InputConnectionQuad* CaptureDeviceAJAInputQuadStream::selectedRow() const
{
    // A value outside the table gives null, which the callers turn into empty lists.
    const unsigned long row = connection->getValue();
    return row < videoInputConnectionQuadTypes.size() ? &videoInputConnectionQuadTypes[row] : nullptr;
}

// Left empty on purpose of the values: here they index the four-link table, while the base version
// looks them up among single connectors. Value 1, the HDMI row here, would be taken for the second
// single connector.
void CaptureDeviceAJAInputQuadStream::updateConnectionAvailability(const std::string&, bool, bool) {}

std::vector<NTV2OutputCrosspointID> CaptureDeviceAJAInputQuadStream::getCrosspoints() const
{
    const auto* row = selectedRow();
    return row ? row->crosspoints : std::vector<NTV2OutputCrosspointID>{};
}

std::vector<ViaCrosspoint> CaptureDeviceAJAInputQuadStream::getCrosspointsVia() const
{
    const auto* row = selectedRow();
    return row ? row->via : std::vector<ViaCrosspoint>{};
}

void CaptureDeviceAJAInputQuadStream::updateConnections()
{
    std::vector<CaptureDeviceAJA::InputConnection> list;
    // Each link is stored as an ordinary connector, so usesConnection finds a clash by name with a
    // single input on any one of them.
    if (const auto* row = selectedRow())
        for (const auto* link : row->connections)
            list.push_back(*link);
    setConnections(std::move(list));
}

} // namespace zk
