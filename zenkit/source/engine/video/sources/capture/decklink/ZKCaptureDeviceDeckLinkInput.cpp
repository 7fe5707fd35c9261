/*
 * Captures video from one DeckLink input and prepares its frames for rendering. The constructor
 * offers the modes and connections the card reports; openStream applies the chosen ones and starts
 * the card, which then calls back with frames and format changes. Frames go to the frame buffer
 * after a check of their geometry, while a new mode, detected or picked by the user, ends in
 * changeVideoMode, which restarts a running stream. Whether the signal is RGB decides both the
 * pixel format asked of the card and the conversion set up in updateRenderChain.
 */
#include "video/sources/capture/decklink/ZKCaptureDeviceDeckLinkInput.h"

#include "ZKRenderPassChain.h"
#include "ZKRenderPassChainUtils.h"
#include "core/ZKLogger.h"
#include "effectlibrary/effects/ZKDeinterlace.h"
#include "gfx/ZKGfxInfo.h"
#include "gfx/buffer/ZKCaptureFrameBuffer.h"
#include "gfx/effectlibrary/ZKFormatConversion.h"
#include "gfx/texture/ZKYUVUtils.h"
#include "params/parameters/ZKParamContainer.h"
#include "params/parameters/ZKParamView.h"
#include "video/sources/capture/decklink/ZKCaptureDeviceDeckLink.h"

namespace zk {

namespace {

// The control type of a combo box.
constexpr uint32_t kComboBox = 2;

} // namespace

std::shared_ptr<CaptureDeviceDeckLinkInput> CaptureDeviceDeckLinkInput::create(CaptureDeviceDeckLink& device,
                                                                               IDeckLinkInput* input)
{
    return std::shared_ptr<CaptureDeviceDeckLinkInput>(new CaptureDeviceDeckLinkInput(device, input),
                                                       [](CaptureDeviceDeckLinkInput* stream) {
                                                           // The stream is closed while the object is still
                                                           // whole, so the card is stopped and lets go of the
                                                           // callback before this reference is given up.
                                                           stream->close(true);
                                                           stream->Release();
                                                       });
}

CaptureDeviceDeckLinkInput::CaptureDeviceDeckLinkInput(CaptureDeviceDeckLink& device, IDeckLinkInput* deckLinkInput)
    : CaptureDeviceInput(device), videoFormat(std::make_shared<ParamChoice<int>>("Video Format", 0, 0)),
      connection(std::make_shared<ParamChoice<int>>("Connection", 0, 0)),
      colorSpace(YUVUtils::createColorSpaceChoice()), colorRange(YUVUtils::createColorRangeChoice()),
      input(deckLinkInput)
{
    // The input must not be null, as it is used here without a check; the device creates this
    // stream only after its query for the interface succeeded. The caller's reference is
    // temporary, so the stream takes its own and returns it in the destructor.
    input->AddRef();
    setUniqueId(device.getBrand() + "_" + device.getUniqueId());
    setDisplayName(CaptureDeviceDeckLink::streamDisplayName(device));

    bool first = true;
    for (size_t row = 0; row < CaptureDeviceDeckLink::DisplayModes.size(); ++row)
    {
        const auto& [name, mode] = CaptureDeviceDeckLink::DisplayModes[row];
        // Starting from "not supported" means that a call which leaves the value untouched counts
        // as a refusal. Support is tested with the YUV pixel format, not with BGRA.
        uint32_t support = decklink::modeNotSupported;
        if (input->DoesSupportVideoMode(mode, decklink::pixelFormat2vuy, decklink::inputDefault, &support, nullptr) !=
                S_OK ||
            support == decklink::modeNotSupported)
            continue;
        // The choice's value is the table row and not the position in the menu: a card with just
        // 1080p25 and 1080p50 offers the values 5 and 8.
        videoFormat->addChoice(name, int(row));
        // The first supported row becomes the initial format; later rows only add their choice.
        if (!first)
            continue;
        first = false;
        if (auto cardMode = findDeckLinkDisplayMode(input, mode))
        {
            setSize(uint32_t(std::max(0, cardMode->GetWidth())), uint32_t(std::max(0, cardMode->GetHeight())));
            changeVideoMode(cardMode.get());
        }
        videoFormat->setValue(int(row), ValueChangeInfo());
    }
    getParams()->addParam(videoFormat, false);
    getParams()->setViewForParam(videoFormat, ParamView(style::ControlType(kComboBox)), false);

    if (auto attributes = queryDeckLink<IDeckLinkAttributes>(device.getDeckLink(), IID_IDeckLinkAttributes))
    {
        if (auto status = queryDeckLink<IDeckLinkStatus>(device.getDeckLink(), IID_IDeckLinkStatus))
        {
            // These starting values stand in when the card does not answer, since the results of
            // the calls are not checked. An SDI number of 0 means that the name gets no suffix.
            int64_t index = -1, count = -1, duplex = 0;
            attributes->GetInt(decklink::attributeSubDeviceIndex, &index);
            attributes->GetInt(decklink::attributeSubDeviceCount, &count);
            status->GetInt(decklink::statusDuplex, &duplex);
            if (const int sdi = deckLinkInputSDINumber(duplex, index, count))
                setDisplayName(getDisplayName() + " - SDI " + std::to_string(sdi));
        }

        if (auto config = queryDeckLink<IDeckLinkConfiguration>(device.getDeckLink(), IID_IDeckLinkConfiguration))
        {
            // The reference moves into the member, and the destructor gives it back.
            configuration = config.release();
            int64_t current = 0, available = 0;
            configuration->GetInt(decklink::configInputConnection, &current);
            attributes->GetInt(decklink::attributeInputConnections, &available);
            for (size_t row = 0; row < CaptureDeviceDeckLink::VideoConnectionTypes.size(); ++row)
            {
                const auto& [name, bit] = CaptureDeviceDeckLink::VideoConnectionTypes[row];
                // The card reports its connections as a mask of bits, while the current one is a
                // single bit that is compared whole. A card with SDI and HDMI gets the values 0
                // and 1.
                if (!(available & bit))
                    continue;
                connection->addChoice(name, int(row));
                if (bit == current)
                    connection->setValue(int(row), ValueChangeInfo());
            }
            // With fewer than two connections there is nothing to choose, so the parameter is not
            // shown. The object exists all the same, and openStream reads its value.
            if (connection->getNumChoices() >= 2)
            {
                getParams()->addParam(connection, false);
                getParams()->setViewForParam(connection, ParamView(style::ControlType(kComboBox)), false);
            }
        }

        bool detection = false;
        // Detection counts as present only if the query succeeds and the flag is set; inputFlags()
        // then requests it whenever the input is enabled.
        formatDetection = attributes->GetFlag(decklink::attributeFormatDetection, &detection) == S_OK && detection;
    }

    // Listening starts after the initial values are set, so filling the choices above does not
    // reach valueChanged.
    videoFormat->addListener(*this, false);
    connection->addListener(*this, false);

    getParams()->addParam(colorSpace, false);
    getParams()->setViewForParam(colorSpace, ParamView(style::ControlType(kComboBox)), false);
    getParams()->addParam(colorRange, false);
    getParams()->setViewForParam(colorRange, ParamView(style::ControlType(kComboBox)), false);
}

CaptureDeviceDeckLinkInput::~CaptureDeviceDeckLinkInput()
{
    // The parameters are shared and may outlive this object, so it has to stop listening before it
    // goes.
    videoFormat->removeListener(*this);
    connection->removeListener(*this);
    if (configuration)
        configuration->Release();
    input->Release();
}

DeckLinkPixelFormat CaptureDeviceDeckLinkInput::capturePixelFormat() const
{
    // The answer is used when the input is enabled, so a switch between RGB and YUV reaches the
    // card with the next EnableVideoInput call.
    return isRGB() ? decklink::pixelFormatBGRA : decklink::pixelFormat2vuy;
}

uint32_t CaptureDeviceDeckLinkInput::inputFlags() const
{
    return formatDetection ? decklink::inputEnableFormatDetection : decklink::inputDefault;
}

void CaptureDeviceDeckLinkInput::changeVideoMode(IDeckLinkDisplayMode* mode)
{
    if (!mode)
        return;
    // A negative size is raised to 0 before the cast, which would otherwise turn -1 into
    // 4294967295.
    setSize(uint32_t(std::max(0, mode->GetWidth())), uint32_t(std::max(0, mode->GetHeight())));
    // The rate stays a fraction, so 29.97 frames a second can be given exactly as 1001 over 30000.
    // If the card does not answer, the previous timing is kept.
    DeckLinkTimeValue duration = 0;
    DeckLinkTimeScale scale = 0;
    if (mode->GetFrameRate(&duration, &scale) == S_OK)
        setTiming(duration, scale);

    switch (mode->GetFieldDominance())
    {
    case decklink::fieldUnknown:
    case decklink::fieldProgressive:
    // Segmented frames carry their picture in two halves taken at the same moment, so they need no
    // deinterlacing and are handled like progressive ones.
    case decklink::fieldProgressiveSegmented:
        setInterlaceMode(Progressive);
        getDeinterlaceParam()->setEnabled(false);
        break;
    case decklink::fieldLowerFirst:
        setInterlaceMode(LowerFieldFirst);
        getDeinterlaceParam()->setEnabled(true);
        break;
    case decklink::fieldUpperFirst:
        setInterlaceMode(UpperFieldFirst);
        getDeinterlaceParam()->setEnabled(true);
        break;
    default:
        break;
    }

    // A running input has to be enabled again to take on the new mode. It is paused for that, and
    // the flush drops what was queued under the old mode before the streams start again. While the
    // stream is closed, recording the size, timing and field order is enough, as openStream
    // enables the chosen mode itself.
    if (getStreamOpenCount() > 0)
    {
        input->PauseStreams();
        if (input->EnableVideoInput(mode->GetDisplayMode(), capturePixelFormat(), inputFlags()) != S_OK)
            logPrint(ERROR, "Failed to enable video input!");
        input->FlushStreams();
        if (input->StartStreams() != S_OK)
            logPrint(ERROR, "Failed to start stream");
    }
    notifyListeners();
}

bool CaptureDeviceDeckLinkInput::openStream()
{
    // The callback is registered before anything starts, so the first frames and format changes
    // have a receiver. Later failures take it back before returning.
    if (input->SetCallback(this) != S_OK)
    {
        logPrint(ERROR, "Failed to register DeckLinkInput callback");
        return false;
    }
    if (!formatDetection)
        logPrint(INFO, "DeckLink does not support format detection so not enabling it.");

    const int row = videoFormat->getValue();
    const int connectionRow = connection->getValue();
    // The connection is set before the input is enabled. If the card refuses it, the error is
    // logged and opening goes on with the connection the card already has.
    if (configuration && connectionRow >= 0 && size_t(connectionRow) < CaptureDeviceDeckLink::VideoConnectionTypes.size())
    {
        if (configuration->SetInt(decklink::configInputConnection,
                                  CaptureDeviceDeckLink::VideoConnectionTypes[size_t(connectionRow)].second) != S_OK)
            logPrint(ERROR, "Failed to change video input connection!");
    }

    const bool validRow = row >= 0 && size_t(row) < CaptureDeviceDeckLink::DisplayModes.size();
    // An invalid row binds to row 0 merely so that the references have an entry to refer to. The
    // test below stops at validRow, so that mode is not enabled, and the log shows an empty name.
    const auto& [rowName, rowMode] = CaptureDeviceDeckLink::DisplayModes[validRow ? size_t(row) : 0];
    if (!validRow || input->EnableVideoInput(rowMode, capturePixelFormat(), inputFlags()) != S_OK)
    {
        logPrint(ERROR, "Failed to enable DeckLink Video Input for mode (%s)", validRow ? rowName.c_str() : "");
        input->SetCallback(nullptr);
        return false;
    }

    if (input->StartStreams() != S_OK)
    {
        // A stream that never started is not open: the framework then gives the device back.
        logPrint(ERROR, "Failed to start decklink input stream");
        input->SetCallback(nullptr);
        // Video input was enabled above, so this path has to undo that as well as the callback.
        input->DisableVideoInput();
        return false;
    }
    return true;
}

bool CaptureDeviceDeckLinkInput::closeStream()
{
    // A failed step is logged and the next one is still tried, so a card that refuses to stop is
    // nevertheless disabled and loses its callback. The result is that of the base class.
    if (input->StopStreams() != S_OK)
        logPrint(ERROR, "Failed to stop DeckLinkInput stream!");
    if (input->DisableVideoInput() != S_OK)
        logPrint(ERROR, "Failed to disable DeckLinkInput");
    if (input->SetCallback(nullptr) != S_OK)
        logPrint(ERROR, "Failed to remove callback on DeckLinkInput");
    logPrint(INFO, "Closed DeckLink '%s' as input", getUniqueId().c_str());
    return CaptureDeviceInput::closeStream();
}

HRESULT CaptureDeviceDeckLinkInput::VideoInputFormatChanged(uint32_t events, IDeckLinkDisplayMode* mode, uint32_t flags)
{
    ScopedLockT<CriticalSection> lock(getUsageLock());
    const bool isRGBSignal = flags == decklink::detectedRGB444;
    // The flag is stored before the mode is handled below, because that can enable the input
    // again, and the pixel format requested then has to fit the new signal.
    rgb.store(isRGBSignal, std::memory_order_release);
    // The two choices feed the YUV conversion alone, so they are disabled for an RGB signal.
    colorSpace->setEnabled(!isRGBSignal);
    colorRange->setEnabled(!isRGBSignal);
    if (!mode)
        return S_OK;

    if (events & decklink::formatChangedDisplayMode)
    {
        logPrint(INFO, "Changed video mode : (%dx%d) - %d", int(mode->GetWidth()), int(mode->GetHeight()),
                 int(mode->GetDisplayMode()));
        // Setting the choice is what switches the mode: valueChanged finds the card's mode for the
        // row and passes it to changeVideoMode. A mode that is not in the table leaves the choice
        // as it was.
        const int row = CaptureDeviceDeckLink::findDisplayModeRow(mode->GetDisplayMode());
        if (row >= 0)
            videoFormat->setValue(row, ValueChangeInfo());
    }
    if (events & decklink::formatChangedColorspace)
    {
        logPrint(INFO, "Changed color space for video mode : (%dx%d) - %d", int(mode->GetWidth()),
                 int(mode->GetHeight()), int(mode->GetDisplayMode()));
        // A change between RGB and YUV can leave the display mode, and with it the choice's value,
        // the same. The mode is therefore applied directly, so that the input is enabled with the
        // other pixel format.
        changeVideoMode(mode);
    }
    return S_OK;
}

HRESULT CaptureDeviceDeckLinkInput::VideoInputFrameArrived(IDeckLinkVideoInputFrame* frame, IDeckLinkAudioInputPacket*)
{
    if (!frame)
        return S_OK;
    void* bytes = nullptr;
    // A frame without a picture is skipped and not reported as an error.
    if (frame->GetBytes(&bytes) != S_OK || !bytes)
        return S_OK;

    CaptureFrameBuffer::PixelFormat format;
    // These are the two formats capturePixelFormat() can request; a frame in another one is
    // refused.
    switch (frame->GetPixelFormat())
    {
    case decklink::pixelFormat2vuy:
        format = CaptureFrameBuffer::PF_YUV422_BGRA;
        break;
    case decklink::pixelFormatBGRA:
        format = CaptureFrameBuffer::PF_BGRA8;
        break;
    default:
        return E_FAIL;
    }

    // The geometry comes from the card, and the frame buffer sizes its planes from the claimed
    // width and height, not from the bytes the frame holds: rows shorter than their pixels or a
    // picture larger than a texture can hold mark a broken frame, refused before anything is
    // allocated for it.
    const int32_t width = frame->GetWidth();
    const int32_t height = frame->GetHeight();
    const int32_t rowBytes = frame->GetRowBytes();
    // The product is computed in 64 bits so that a huge width cannot wrap around and pass. A BGRA
    // row of 1920 pixels at 4 bytes each needs at least 7680 bytes; longer, padded rows are
    // accepted, and a negative row length fails as well.
    if (width <= 0 || height <= 0 || int64_t(rowBytes) < int64_t(width) * CaptureFrameBuffer::getPixelSize(format))
        return E_FAIL;
    // The limit applies to the texture's width, which depends on the format and can differ from
    // the picture's, as packed YUV shares its bytes between neighbouring pixels.
    const int64_t textureWidth = CaptureFrameBuffer::Plane::getTextureWidth(format, uint32_t(width));
    if (textureWidth > GfxInfo::ZK_MAX_TEXTURE_SIZE || height > GfxInfo::ZK_MAX_TEXTURE_SIZE)
        return E_FAIL;

    // The size is the frame's own and not the stream's, so a frame that arrives around a mode
    // change is described correctly. The bytes belong to the frame, and no reference to it is kept
    // beyond this call.
    getFrameBuffer().updateAndFill(uint32_t(width), uint32_t(height), uint32_t(rowBytes), false, format, bytes);
    return S_OK;
}

HRESULT CaptureDeviceDeckLinkInput::QueryInterface(REFIID iid, void** out)
{
    return answerDeckLinkQuery(iid, out, IID_IDeckLinkInputCallback, static_cast<IDeckLinkInputCallback*>(this));
}

ULONG CaptureDeviceDeckLinkInput::AddRef()
{
    return refs.add();
}

ULONG CaptureDeviceDeckLinkInput::Release()
{
    // As in the enumerator, the count is saved because the object may be gone before the return.
    const ULONG left = refs.remove();
    if (left == 0)
        delete this;
    return left;
}

void CaptureDeviceDeckLinkInput::valueChanged(ParamBase& param, ChangeInfo)
{
    // Nothing needs doing while the stream is closed, since openStream reads both choices.
    if (getStreamOpenCount() <= 0)
        return;
    if (&param == connection.get())
    {
        const int row = connection->getValue();
        if (row < 0 || size_t(row) >= CaptureDeviceDeckLink::VideoConnectionTypes.size() || !configuration)
            return;
        // A new connection takes a full close and reopen, with the switch made while the input is
        // stopped. An invalid row or a card without configuration returns above, before the
        // running stream is disturbed.
        closeStream();
        if (configuration->SetInt(decklink::configInputConnection,
                                  CaptureDeviceDeckLink::VideoConnectionTypes[size_t(row)].second) != S_OK)
            logPrint(ERROR, "Failed to change video input connection!");
        openStream();
    }
    else if (&param == videoFormat.get())
    {
        const int row = videoFormat->getValue();
        if (row < 0 || size_t(row) >= CaptureDeviceDeckLink::DisplayModes.size())
            return;
        // If the card does not offer the mode, the result is empty and the stream keeps running as
        // it is.
        if (auto mode = findDeckLinkDisplayMode(input, CaptureDeviceDeckLink::DisplayModes[size_t(row)].second))
            changeVideoMode(mode.get());
    }
}

bool CaptureDeviceDeckLinkInput::updateRenderChain(RenderPassChain& chain, Renderer&, const TimeInfo& time, Texture&)
{
    auto conversion = RenderPassChainUtils::getRenderPassByNameOrCreate<FormatConversion>(chain);
    if (!conversion)
        return false;
    // The pass is looked up by name and reused between calls, so it is reset first. Otherwise
    // forceOpaque would stay set after a change from RGB to YUV, and the YUV conversion after a
    // change the other way.
    conversion->toDefaults();
    conversion->setSize(getWidth(), getHeight());
    // RGB frames need no colour conversion, just an opaque alpha. For YUV, the user's colour space
    // and range are read on each call, so a change takes effect without reopening the stream.
    if (isRGB())
        conversion->forceOpaque = true;
    else
    {
        conversion->yuvToRGBA = 2;
        conversion->yuvColorSpace = colorSpace->getValue();
        conversion->yuvColorRange = colorRange->getValue();
    }

    // Deinterlacing is set up after the conversion, and its result is the result of the whole
    // update. changeVideoMode enables or disables its parameter according to the field order.
    return updateDeinterlacePass(chain, time);
}

} // namespace zk
