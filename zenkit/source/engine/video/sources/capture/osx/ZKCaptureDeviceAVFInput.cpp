/*
 * Runs one AVFoundation camera as an input stream and copies its frames into the capture frame
 * buffer. Opening builds a session on the calling thread and publishes it under the session lock;
 * stops, reconfigurations, restarts and teardown then follow as blocks on one serial queue, which
 * also delivers the frames, so a frame and a reconfiguration do not overlap. A change of either
 * parameter becomes a stop block followed by a block that applies the choice and starts again. The
 * blocks use the raw object pointer, so the queue has to run dry before the object goes.
 */
#include "video/sources/capture/osx/ZKCaptureDeviceAVFInput.h"

#include "ZKRenderPassChain.h"
#include "ZKRenderPassChainUtils.h"
#include "core/ZKLogger.h"
#include "core/text/ZKStringUtils.h"
#include "gfx/ZKGfxInfo.h"
#include "gfx/buffer/ZKCaptureFrameBuffer.h"
#include "gfx/effectlibrary/ZKFormatConversion.h"
#include "params/parameters/ZKParamContainer.h"
#include "params/parameters/ZKParamView.h"
#include "video/sources/capture/osx/ZKCaptureDeviceAVF.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <utility>

namespace zk {

namespace {

// The control type of a combo box.
constexpr uint32_t kComboBox = 2;
constexpr uint32_t kVisible = 0;
constexpr uint32_t kHidden = 1;

ParamView comboView(bool hasChoices)
{
    return ParamView(style::ControlType(kComboBox))
        .with<style::visibility>(style::Visibility(hasChoices ? kVisible : kHidden));
}

// The largest of the minimum rates of the format's ranges; 0 without ranges.
double formatRate(const avl::CaptureFormat& format)
{
    double rate = 0;
    for (const avl::FrameRateRange& range : format.videoSupportedFrameRateRanges)
        rate = std::max(rate, range.minFrameRate);
    return rate;
}

} // namespace

// ---- the delegate bridge ----

class CaptureDeviceAVFDelegateBridge::Delegate : public avl::SampleBufferDelegate
{
public:
    explicit Delegate(CaptureDeviceAVFInput& input) : bridge(input) {}
    void captureOutputDidOutputSampleBuffer(avl::VideoDataOutput& output, const avl::SampleBuffer& sample) override
    {
        bridge.captureOutputDidOutputSampleBufferFromConnection(output, sample);
    }

private:
    // The input owns the bridge, which owns this delegate, so the reference stays valid for the
    // delegate's life.
    CaptureDeviceAVFInput& bridge;
};

CaptureDeviceAVFDelegateBridge::CaptureDeviceAVFDelegateBridge(CaptureDeviceAVFInput& owner)
    : input(owner), delegate(std::make_unique<Delegate>(owner))
{
}

CaptureDeviceAVFDelegateBridge::~CaptureDeviceAVFDelegateBridge() = default;

avl::SampleBufferDelegate* CaptureDeviceAVFDelegateBridge::getDelegate() const
{
    return delegate.get();
}

// ---- the input ----

CaptureDeviceAVFInput::CaptureDeviceAVFInput(CaptureDeviceAVF& device, const std::string& name)
    : CaptureDeviceInput(device), camera(device.getAVCaptureDevice()),
      connection(std::make_shared<ParamChoice<unsigned long>>("Connection", 0, 0)),
      format(std::make_shared<ParamChoice<unsigned long>>("Format", 0, 0)),
      queue(std::make_shared<avl::SerialQueue>()), bridge(std::make_unique<CaptureDeviceAVFDelegateBridge>(*this))
{
    setUniqueId("CaptureAVFoundation_" + name);
    setCanMatchSize(true);
    // Gives the list references below something lasting to bind to when there is no camera; both
    // lists are then empty and both combo boxes hidden.
    static const avl::CaptureDeviceDescription none;
    if (camera)
        setDisplayName(camera->localizedName());

    const std::vector<avl::InputSource>& sources = camera ? camera->inputSources() : none.inputSources;
    const std::optional<avl::InputSource> active = camera ? camera->activeInputSource() : std::nullopt;
    for (size_t i = 0; i < sources.size(); ++i)
    {
        connection->addChoice(sources[i].localizedName, i);
        if (active && sources[i].inputSourceID == active->inputSourceID)
            connection->setValue(i, ValueChangeInfo());
    }
    // Registered only after the active source was selected, so that the initial value does not
    // queue a restart through valueChanged.
    connection->addListener(*this, false);
    getParams()->addParam(connection, false);
    getParams()->setViewForParam(connection, comboView(!sources.empty()), false);

    // One choice per size: keyed by width and height, so that sizes of one width stay apart; a
    // size keeps the format of its best rate. The values are format indices, as saved states hold.
    struct Entry
    {
        size_t index;
        double rate;
    };
    std::map<std::pair<int32_t, int32_t>, Entry> sizes;
    const std::vector<avl::CaptureFormat>& formats = camera ? camera->formats() : none.formats;
    for (size_t i = 0; i < formats.size(); ++i)
    {
        const double rate = formatRate(formats[i]);
        // try_emplace leaves an existing entry alone, so the comparison below decides: if 1280 x
        // 720 comes as index 0 at rate 30 and again as index 3 at rate 60, the entry ends as index
        // 3. An equal rate keeps the earlier index.
        auto [entry, added] = sizes.try_emplace({ formats[i].width, formats[i].height }, Entry{ i, rate });
        if (!added && rate > entry->second.rate)
            entry->second = Entry{ i, rate };
    }
    for (const auto& [size, entry] : sizes)
        format->addChoice(std::to_string(size.first) + " x " + std::to_string(size.second) + " @" +
                              to_string_precision(entry.rate, 2),
                          entry.index);
    format->addListener(*this, false);
    getParams()->addParam(format, false);
    getParams()->setViewForParam(format, comboView(!sizes.empty()), false);
}

CaptureDeviceAVFInput::~CaptureDeviceAVFInput()
{
    // Queued blocks use this object and its members, so the drain has to finish before any of them
    // is released; closing comes first so that the work it queues is waited for as well.
    close(true);
    queue->drain();
    connection->removeListener(*this);
    format->removeListener(*this);
    queue.reset();
    bridge.reset();
    std::lock_guard<std::mutex> g(sessionLock);
    output.reset();
    deviceInput.reset();
    session.reset();
}

std::shared_ptr<avl::CaptureSession> CaptureDeviceAVFInput::getSession() const
{
    std::lock_guard<std::mutex> g(sessionLock);
    return session;
}

std::shared_ptr<avl::VideoDataOutput> CaptureDeviceAVFInput::getOutput() const
{
    std::lock_guard<std::mutex> g(sessionLock);
    return output;
}

void CaptureDeviceAVFInput::enqueue(std::function<void()> block)
{
    // Counted before the hand-over, so openStream cannot read zero while a block is still waiting;
    // the count drops only after the block has finished.
    ++pending;
    queue->async([this, block = std::move(block)] {
        block();
        --pending;
    });
}

void CaptureDeviceAVFInput::stopBlock()
{
    if (auto running = getSession(); running && running->isRunning())
        running->stopRunning();
}

void CaptureDeviceAVFInput::stopSession()
{
    enqueue([this] { stopBlock(); });
}

void CaptureDeviceAVFInput::startSession()
{
    if (auto idle = getSession(); idle && !idle->isRunning())
        idle->startRunning();
}

void CaptureDeviceAVFInput::updateConnection()
{
    // Read here and carried into the block by value: the block applies the choice made when it was
    // queued, and of two quick changes the later one is applied last.
    const unsigned long index = connection->getValue();
    enqueue([this] { stopBlock(); });
    enqueue([this, index] {
        if (!camera)
            return;
        const std::vector<avl::InputSource>& sources = camera->inputSources();
        // A choice past the list changes nothing; capture goes on as it was.
        if (index < sources.size() && camera->lockForConfiguration())
        {
            camera->setActiveInputSource(sources[index]);
            startSession();
            camera->unlockForConfiguration();
            return;
        }
        startSession();
    });
}

// Also the way a fresh session gets started: openStream calls it after publishing the session.
// While closed, the format is still set on the camera, but there is no output to configure and no
// session to start.
void CaptureDeviceAVFInput::updateFormat()
{
    const unsigned long index = format->getValue();
    enqueue([this] { stopBlock(); });
    enqueue([this, index] {
        if (!camera)
            return;
        const std::vector<avl::CaptureFormat>& formats = camera->formats();
        if (index < formats.size() && camera->lockForConfiguration())
        {
            camera->setActiveFormat(index);
            avl::VideoSettings settings;
            settings.width = formats[index].width;
            settings.height = formats[index].height;
            settings.pixelFormat = avl::PixelFormat::BGRA32;
            if (auto out = getOutput())
                out->setVideoSettings(settings);
            // Started before the unlock: AVFoundation on macOS lets a starting session replace the
            // active format by its preset's choice unless the device is still locked for
            // configuration.
            startSession();
            camera->unlockForConfiguration();
            return;
        }
        startSession();
    });
}

void CaptureDeviceAVFInput::valueChanged(ParamBase& param, ChangeInfo)
{
    if (&param == connection.get())
        updateConnection();
    else if (&param == format.get())
        updateFormat();
}

bool CaptureDeviceAVFInput::openStream()
{
    // A teardown block left by closeStream would otherwise run after the new session is published
    // and take that one apart.
    if (pending.load() > 0)
        queue->drain();

    avl::Error error;
    auto input = avl::CaptureDeviceInput::create(camera, &error);
    if (!input)
    {
        logPrint(ERROR, "Error opening AVFoundation input: %s", error.toString().c_str());
        return false;
    }
    auto out = avl::VideoDataOutput::create();
    out->setAlwaysDiscardsLateVideoFrames(true);
    out->setSampleBufferDelegate(bridge->getDelegate(), queue);
    auto made = avl::CaptureSession::create();
    made->addInput(input);
    made->addOutput(out);
    {
        std::lock_guard<std::mutex> g(sessionLock);
        deviceInput = std::move(input);
        output = std::move(out);
        session = std::move(made);
    }
    // Queues the first start; the return value therefore does not tell whether the camera already
    // runs.
    updateFormat();
    return CaptureDeviceInput::openStream();
}

bool CaptureDeviceAVFInput::closeStream()
{
    // Both steps are only queued, so the session may still exist when this returns; openStream and
    // the destructor wait for them.
    enqueue([this] { stopBlock(); });
    enqueue([this] {
        std::shared_ptr<avl::CaptureSession> closing;
        std::shared_ptr<avl::VideoDataOutput> out;
        {
            std::lock_guard<std::mutex> g(sessionLock);
            // Taken out under the lock and dismantled outside it, so callers of getSession wait
            // only for the exchange.
            closing = std::exchange(session, nullptr);
            out = std::exchange(output, nullptr);
            deviceInput.reset();
        }
        if (closing)
        {
            for (const auto& in : closing->inputs())
                closing->removeInput(in);
            for (const auto& o : closing->outputs())
                closing->removeOutput(o);
        }
        if (out)
            out->setSampleBufferDelegate(nullptr, queue);
    });
    return CaptureDeviceInput::closeStream();
}

// Distance is the sum of both differences: for 1280 x 720, a 1920 x 1080 format is 640 + 360 =
// 1000 away and a 640 x 480 one 640 + 240 = 880, so the smaller format wins. The strict comparison
// keeps the first of equals. The chosen index reaches updateFormat through valueChanged.
void CaptureDeviceAVFInput::matchSize(int width, int height, double)
{
    if (!camera)
        return;
    const std::vector<avl::CaptureFormat>& formats = camera->formats();
    int64_t best = -1;
    int64_t bestDistance = 0;
    for (size_t i = 0; i < formats.size(); ++i)
    {
        const int64_t distance = std::llabs(int64_t(formats[i].width) - width) + std::llabs(int64_t(formats[i].height) - height);
        if (best < 0 || distance < bestDistance)
        {
            best = int64_t(i);
            bestDistance = distance;
        }
    }
    if (best >= 0)
        format->setValue((unsigned long)best, ValueChangeInfo());
}

void CaptureDeviceAVFInput::captureOutputDidOutputSampleBufferFromConnection(avl::VideoDataOutput&,
                                                                             const avl::SampleBuffer& sample)
{
    const std::shared_ptr<avl::PixelBuffer>& image = sample.imageBuffer();
    if (!image)
        return;
    // The base address is valid only between lock and unlock, so each return past this point
    // unlocks first.
    image->lockBaseAddress(avl::PixelBuffer::ReadOnly);
    const size_t rowBytes = image->bytesPerRow();
    const int width = image->width();
    const int height = image->height();
    // The frame buffer keeps width, height and row length in 16 bits: a frame beyond that is
    // dropped whole rather than cut to a wrong size.
    if (width <= 0 || height <= 0 || width > UINT16_MAX || height > UINT16_MAX || rowBytes > UINT16_MAX)
    {
        // An unpadded BGRA row of 16383 pixels takes 65532 bytes and fits; 16384 pixels take
        // 65536, one more than 16 bits hold.
        ++dropped;
        image->unlockBaseAddress(avl::PixelBuffer::ReadOnly);
        return;
    }
    if (getWidth() == 0 || getHeight() == 0)
        setSize(uint32_t(width), uint32_t(height));

    CaptureFrameBuffer::PixelFormat pixelFormat = CaptureFrameBuffer::PF_RGB8;
    const void* data = nullptr;
    switch (image->pixelFormat())
    {
    case avl::PixelFormat::BGRA32:
        pixelFormat = CaptureFrameBuffer::PF_BGRA8;
        data = image->baseAddress();
        break;
    case avl::PixelFormat::RGBA32:
        pixelFormat = CaptureFrameBuffer::PF_RGBA8;
        data = image->baseAddress();
        break;
    // Any other layout leaves data null and takes the path without an upload below.
    default:
        break;
    }
    if (data && width <= GfxInfo::ZK_MAX_TEXTURE_SIZE && height <= GfxInfo::ZK_MAX_TEXTURE_SIZE)
        getFrameBuffer().updateAndFill(uint32_t(width), uint32_t(height), uint32_t(rowBytes), false, pixelFormat, data);
    else
    {
        // Format 0 and no bytes: nothing to upload.
        CopyVisitor nothing(nullptr, 0, 0, 0);
        getFrameBuffer().visitData(uint32_t(width), uint32_t(height), uint32_t(rowBytes), 0, false, pixelFormat, nothing);
    }
    image->unlockBaseAddress(avl::PixelBuffer::ReadOnly);
}

bool CaptureDeviceAVFInput::updateRenderChain(RenderPassChain& chain, Renderer&, const TimeInfo&, Texture& texture)
{
    // The pass is reused if the chain has one, so it goes back to its defaults before being set;
    // for other texture formats a pass left from an earlier run is taken out.
    if (texture.getFormat() == Texture::BGRA8 || texture.getFormat() == Texture::RGBA8)
    {
        if (auto conversion = RenderPassChainUtils::getRenderPassByNameOrCreate<FormatConversion>(chain))
        {
            conversion->toDefaults();
            conversion->setSize(getWidth(), getHeight());
            conversion->forceOpaque = true;
        }
    }
    else if (auto pass = chain.getRenderPassByName(FormatConversion::classType()))
        chain.removeRenderPass(pass);
    return true;
}

} // namespace zk
