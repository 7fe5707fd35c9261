/*
 * Shows a still texture, the frames of a video or an audio visualizer in the viewport. The play
 * calls queue their change as a render task, which clears the old picture through reset before it
 * sets the new one. update then moves the clock, the transport and the source, and render takes
 * the picture through the optional UV, scaling and checkerboard steps to the final fit.
 * controlLock is held by the play calls, by release and by the tasks they queue.
 */
#include "tarnel/media/player/QNVideoPlayer.h"

#include "animation/ZKTime.h"
#include "tarnel/coreext/passes/ZKCheckerBoard.h"
#include "tarnel/coreext/passes/ZKUVMap.h"
#include "tarnel/coreext/passes/ZKWaves.h"
#include "effectlibrary/effects/ZKTransformEffect.h"
#include "qn/output/QNTestCard.h"
#include "animation/time/ZKTimeUnit.h"
#include "core/ZKZenkit.h"
#include "gfx/ZKOpenGL.h"
#include "gfx/renderer/ZKRenderState.h"
#include "gfx/texture/ZKTextureFormat.h"
#include "gfx/renderer/ZKRenderer.h"
#include "gfx/rendertarget/ZKGfxFunctions.h"
#include "qn/media/QNVideoPlayerPreferences.h"
#include "tarnel/media/ZKTransport.h"
#include "params/parameters/ZKParamCollection.h"
#include "params/parameters/ZKParamRange.h"
#include "params/parameters/ZKParamVector.h"
#include "video/formats/ZKVideoFormatReader.h"
#include "video/sources/formatreader/ZKVideoFormatReaderSource.h"

#include <cmath>
#include <cstdlib>
#include <utility>

namespace qn {

namespace {

// Holds a spin lock for the length of a scope, so that each way out lets it go. A copy would exit
// the lock a second time, hence the deleted copies.
class ScopedSpin
{
public:
    explicit ScopedSpin(zk::SpinLock& l) : lock(l) { lock.enter(); }
    ~ScopedSpin() { lock.exit(); }
    ScopedSpin(const ScopedSpin&) = delete;
    ScopedSpin& operator=(const ScopedSpin&) = delete;

private:
    zk::SpinLock& lock;
};

// The absolute value allows for swapped edges: left 100 and right 20 give 80.
int widthOf(const zk::RectT<int>& r)
{
    return std::abs(r.right - r.left);
}

int heightOf(const zk::RectT<int>& r)
{
    return std::abs(r.bottom - r.top);
}

// The readers' bit depth counts bytes per pixel; UV maps come in 8 or 16 bits per channel, which
// the frames' texture format tells. Floating-point frames count as neither.
int bitsPerChannel(const zk::VideoFormatReader& reader)
{
    // 0 also stands for a reader without a texture format, and makes render skip the UV test card.
    const zk::TextureFormat* format = reader.getTextureFormat();
    if (!format)
        return 0;
    switch (format->getPixelType())
    {
    case GL_UNSIGNED_BYTE: return 8;
    case GL_UNSIGNED_SHORT: return 16;
    default: return 0;
    }
}

// A parameter that is not there counts as off.
bool isOn(const std::shared_ptr<zk::Param<bool>>& param)
{
    return param && param->getValue();
}

} // namespace

VideoPlayer::VideoPlayer(int32_t id, VideoPlayerPreferences* prefs)
    : consumerId(id),
      fpsParam(std::make_shared<zk::ParamRange>("Fps", 0.0, zk::ValueRange<double>(0.0, 2000.0))),
      preferences(prefs)
{
    scalingPass = std::make_unique<zk::TransformEffect>();
    fitPass = std::make_unique<zk::TransformEffect>();
    checkerBoard = std::make_unique<zk::CheckerBoard>();
    uvMap = std::make_unique<zk::UVMap>();
    testCard = std::make_unique<TestCard>();
    visualizer = std::make_unique<zk::Waves>();
    scalingPass->setAlbedo(zk::Color(1.0f, 1.0f));
    fitPass->setAlbedo(zk::Color(1.0f, 1.0f));
    for (zk::RenderPass* pass : passes())
        pass->retainOutput(true);
}

// The constructor turns on output retention through this list and the destructor releases through
// it, so a new pass belongs here as well. The pointers are borrowed; the unique_ptr members keep
// ownership.
std::vector<zk::RenderPass*> VideoPlayer::passes() const
{
    return { scalingPass.get(), fitPass.get(), checkerBoard.get(), uvMap.get(), testCard.get(), visualizer.get() };
}

VideoPlayer::~VideoPlayer()
{
    // The queued tasks capture this, so they are stopped before anything they use is taken down.
    videoTask.stop(false);
    textureTask.stop(false);
    releaseTask.stop(false);
    {
        ScopedSpin hold(controlLock);
        reset();
    }
    for (zk::RenderPass* pass : passes())
        pass->release();
    currentVideo.reset();
}

void VideoPlayer::storeOptions(const zk::optional<ScalingOptions>& scaling, const zk::optional<bool>& transparency)
{
    // No value means transparency is shown; render still asks for the preference as well.
    showTransparency = transparency ? *transparency : true;
    scalingOptions = scaling;
}

bool VideoPlayer::playVideo(std::shared_ptr<zk::VideoFormatReaderSource> source,
                            std::shared_ptr<zk::Transport> transport, zk::optional<ScalingOptions> scaling,
                            zk::optional<bool> transparency)
{
    // An empty source has no reader to take the rate from.
    zk::VideoFormatReader* reader = source ? source->getVideoFormatReader() : nullptr;
    // Returns before anything is stopped, so a refused video leaves the current picture as it is.
    if (!reader || !transport)
        return false;
    videoTask.stop(false);
    ScopedSpin hold(controlLock);
    // Set right away, not in the task, so the new rate is there before the video has started.
    frameRate.store(reader->getFrameRate(), std::memory_order_release);
    // The source and the transport are captured as shared pointers, which keeps them alive until
    // the task has run.
    videoTask.start(zk::TTM_RENDER, 0, [this, source, transport, scaling, transparency] {
        ScopedSpin running(controlLock);
        textureTask.stop(false);
        reset();
        currentVideo = std::make_unique<CurrentVideo>(CurrentVideo{ transport, source });
        scalingPass->setSize(scaling ? scaling->width : 0, scaling ? scaling->height : 0);
        visualizerOn = false;
        // Has to follow reset, which sets showTransparency to false.
        storeOptions(scaling, transparency);
        // The clock is set to the present before startConsumer receives it, so the consumer does
        // not start from the previous video's time.
        clock.reset();
        clock.setTime(zk::getTickCount());
        source->retainOutput(true);
        source->start(0.0, zk::TimeUnit::now(), zk::TimeUnit::empty());
        transport->startConsumer(uint32_t(consumerId), clock, zk::TimeUnit::now(), zk::TimeUnit::empty());
    }, true);
    return true;
}

void VideoPlayer::playTexture(zk::TextureRef texture, zk::optional<ScalingOptions> scaling,
                              zk::optional<bool> transparency)
{
    textureTask.stop(false);
    ScopedSpin hold(controlLock);
    textureTask.start(zk::TTM_RENDER, 0, [this, texture, scaling, transparency] {
        ScopedSpin running(controlLock);
        videoTask.stop(false);
        reset();
        storeOptions(scaling, transparency);
        scalingPass->setSize(scaling ? scaling->width : 0, scaling ? scaling->height : 0);
        stillTexture = texture;
        visualizerOn = false;
    }, true);
}

void VideoPlayer::playAudioVisualizer()
{
    textureTask.stop(false);
    ScopedSpin hold(controlLock);
    textureTask.start(zk::TTM_RENDER, 0, [this] {
        ScopedSpin running(controlLock);
        videoTask.stop(false);
        reset();
        // Set after reset, which turns the visualizer off.
        visualizerOn = true;
    }, true);
}

// Stops the queued play tasks first, so that a start still waiting does not bring a picture back
// after the release. The asynchronous form resets in a render task that waitForRelease can wait
// for; the other resets on the calling thread before it returns.
void VideoPlayer::release(bool asynchronously)
{
    videoTask.stop(false);
    textureTask.stop(false);
    releaseTask.stop(false);
    ScopedSpin hold(controlLock);
    if (asynchronously)
        releaseTask.start(zk::TTM_RENDER, 0, [this] {
            ScopedSpin running(controlLock);
            reset();
        }, true);
    else
        reset();
}

void VideoPlayer::waitForRelease()
{
    // Nothing to wait for when no release is pending.
    if (!releaseTask.isTaskDone())
        releaseTask.getCompletionEvent().waitForTrigger();
}

// Goes back to showing nothing; callers hold controlLock. The consumer is stopped while the clock
// still has the time it ran on, and only at the end is the clock restarted. Without a video just
// the remaining state is cleared, so a second call stops nothing twice.
void VideoPlayer::reset()
{
    visualizerOn = false;
    if (currentVideo)
    {
        if (currentVideo->transport)
            currentVideo->transport->stopConsumer(uint32_t(consumerId), clock, zk::TimeUnit::now());
        if (currentVideo->source)
            currentVideo->source->release();
        currentVideo.reset();
    }
    stillTexture = {};
    showTransparency = false;
    visualizer->release();
    clock.reset();
    clock.setTime(zk::getTickCount());
}

void VideoPlayer::setViewport(const zk::RectT<int>& rectangle)
{
    // An unchanged rectangle leaves the sizes of the passes alone. scalingPass and testCard are
    // not sized here: they follow the scaling options and the reader.
    if (rectangle == viewport)
        return;
    viewport = rectangle;
    const int w = widthOf(viewport), h = heightOf(viewport);
    visualizer->setSize(w, h);
    checkerBoard->setSize(w, h);
    fitPass->setSize(w, h);
    uvMap->setSize(w, h);
}

void VideoPlayer::update(const zk::TimeInfo&)
{
    // One tick value feeds both the global time and this player's clock, so the two agree within a
    // frame.
    const double now = zk::getTickCount();
    zk::updateTime(now);
    clock.setTime(now);
    if (currentVideo)
    {
        // The transport moves first, because the source is updated with the positions read back
        // from it.
        currentVideo->transport->update(uint32_t(consumerId), clock, 4, clock.getDeltaTime());
        currentVideo->source->update(clock, currentVideo->transport->getPositions(uint32_t(consumerId)));
        fpsParam->setValue(zk::getFPS(), zk::ValueChangeInfo());
    }
    // Looks the root up without creating one; when there is none, or it has no such parameter, the
    // spectrum keeps its last values.
    if (zk::Zenkit* root = zk::Zenkit::getInstanceWithoutCreating())
        if (zk::ParamCollection* collection = root->getParamCollection())
            if (auto fft = std::dynamic_pointer_cast<zk::ParamVector<float>>(
                    collection->findParamWithPath("/audioplayer/fft")))
            {
                // Only copied here, since the upload needs the renderer's texture manager. The
                // flag stays up until render draws the visualizer, so data that arrives while
                // another picture is shown waits for it.
                fft->copyValues(spectrum);
                spectrumChanged = true;
            }
    visualizer->update(clock);
}

void VideoPlayer::render(zk::Renderer& renderer)
{
    zk::gfx::clear(zk::Color::black, true);
    renderer.setupGuiMatrices(100.0f);
    renderer.pushRenderState(zk::RenderState::getZKDefault());

    const float x1 = float(viewport.left), y1 = float(viewport.top);
    const int viewWidth = widthOf(viewport), viewHeight = heightOf(viewport);

    zk::TextureRef picture;
    // A still texture wins over a video, and a video over the visualizer. With none of them
    // picture stays empty and the viewport is left cleared to black.
    if (stillTexture)
        picture = stillTexture;
    else if (currentVideo)
        picture = currentVideo->source->produceFrame(renderer);
    else if (visualizerOn)
    {
        if (spectrumChanged)
        {
            visualizer->setFftData(renderer.getTextureManager(), spectrum);
            spectrumChanged = false;
        }
        picture = visualizer->produceFrame(renderer, std::vector<zk::TextureRef>{});
        if (picture)
        {
            renderer.pushRenderState(zk::RenderState::getStraight2D());
            renderer.drawTexture(*picture, x1, y1, float(viewWidth), float(viewHeight),
                                 zk::SamplerState::getZKDefault());
            renderer.popRenderState();
        }
    }

    if (picture)
    {
        // The video frame itself serves as the UV map, and a test card of the reader's size is
        // looked up through it. If the card or the mapping yields nothing, the plain frame goes
        // on.
        if (preferences && isOn(preferences->showUVTestcard) && currentVideo)
            if (zk::VideoFormatReader* reader = currentVideo->source->getVideoFormatReader())
                if (bitsPerChannel(*reader) == 16 || bitsPerChannel(*reader) == 8)
                {
                    testCard->setSize(int(currentVideo->source->getReaderWidth()), int(currentVideo->source->getReaderHeight()));
                    const zk::TextureRef card = testCard->produceFrame(renderer, std::vector<zk::TextureRef>{});
                    if (card)
                        if (zk::TextureRef mapped = zk::applyAffectorWithUVTexture(*uvMap, renderer, card, picture))
                            picture = mapped;
                }
        // Scales to the size the caller asked for, as a step before the fit to the viewport. When
        // the pass yields nothing, the unscaled picture is used.
        if (scalingOptions)
        {
            scalingPass->setupAutoSize(double(picture->getWidth()), double(picture->getHeight()),
                                      double(scalingOptions->width), double(scalingOptions->height),
                                      zk::AutoSize(scalingOptions->mode));
            if (zk::TextureRef scaled = scalingPass->produceFrame(renderer, picture))
                picture = scaled;
        }
        // Measured only now, because the steps above may have replaced the picture with one of
        // another size.
        const double pictureWidth = double(picture->getWidth()), pictureHeight = double(picture->getHeight());
        fitPass->setupAutoSize(pictureWidth, pictureHeight, double(viewWidth), double(viewHeight), zk::AutoSize_Fit);
        if (preferences && isOn(preferences->showTransparency) && showTransparency)
        {
            // The pre-scale is a percentage, read after setupAutoSize has set up the fit. A 1920
            // by 1080 picture in a 960 by 600 view fits at 50, which gives a board of 960 by 540,
            // drawn 0 across and 30 down from the viewport's corner.
            const int w = int(double(fitPass->getPreScaleW()->getValue()) * pictureWidth / 100.0);
            const int h = int(double(fitPass->getPreScaleH()->getValue()) * pictureHeight / 100.0);
            checkerBoard->setSize(w, h);
            if (const zk::TextureRef board = checkerBoard->produceFrame(renderer, std::vector<zk::TextureRef>{}))
            {
                // Drawn before the picture, so that the board shows through where the picture is
                // transparent; the black covers the bars around it.
                renderer.fillRectWithin(x1, y1, float(viewWidth), float(viewHeight), zk::Color::black);
                renderer.drawTexture(*board, float((viewWidth - w) / 2) + x1, float((viewHeight - h) / 2) + y1,
                                     float(w), float(h), zk::SamplerState::getZKDefault());
            }
        }
        // Premultiplied blending applies to the fit pass alone and is popped before its result is
        // drawn to the viewport.
        renderer.pushRenderState(zk::RenderState::getPremultiplied2D());
        const zk::TextureRef fitted = fitPass->produceFrame(renderer, picture);
        renderer.popRenderState();
        if (fitted)
            renderer.drawTexture(*fitted, x1, y1, float(viewWidth), float(viewHeight), zk::SamplerState::getZKDefault());
    }
    // Matches the push at the top of render. An early return added in between would leave that
    // state on the renderer's stack.
    renderer.popRenderState();
}

} // namespace qn
