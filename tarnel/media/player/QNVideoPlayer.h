#pragma once

#include "animation/time/ZKTimeInfo.h"
#include "core/ZKOptional.h"
#include "core/tasks/ZKTaskHandle.h"
#include "core/threads/ZKSpinLock.h"
#include "gfx/texture/ZKTexture.h"
#include "math/ZKRect.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace zk {
class CheckerBoard;
class RenderPass;
class ParamRange;
class Renderer;
class TransformEffect;
class Transport;
class UVMap;
class VideoFormatReaderSource;
class Waves;
} // namespace zk

namespace qn {

class TestCard;
class VideoPlayerPreferences;

// The picture half of the media player: plays a video source in step with its transport, shows
// a still texture or the audio visualiser, and draws the picture fitted into the viewport, over a
// checkerboard for transparent pictures and, for 8- and 16-bit UV-map videos, as the test card
// mapped through them.
//
// Threads: control calls on the message thread; they start tasks on the render thread, which run
// under the control lock. update and render run on the render thread too, so they read what the
// tasks change without the lock. Every control call stops the task it replaces before it takes
// the lock, so a waiting stop never holds the lock a running task needs. The passes are held
// behind pointers so that this header stays free of the GL headers, which clash with JUCE's.
class VideoPlayer
{
public:
    struct ScalingOptions
    {
        // A zk::AutoSize; fit (1) by default.
        int32_t mode = 1;
        int32_t width = 0;
        int32_t height = 0;
    };

    VideoPlayer(int32_t consumerId, VideoPlayerPreferences* preferences);
    ~VideoPlayer();

    VideoPlayer(const VideoPlayer&) = delete;
    VideoPlayer& operator=(const VideoPlayer&) = delete;

    // False (nothing started) for an empty source or transport, or a source without a reader.
    bool playVideo(std::shared_ptr<zk::VideoFormatReaderSource> source, std::shared_ptr<zk::Transport> transport,
                   zk::optional<ScalingOptions> scaling, zk::optional<bool> showTransparency);
    void playTexture(zk::TextureRef texture, zk::optional<ScalingOptions> scaling, zk::optional<bool> showTransparency);
    void playAudioVisualizer();
    void release(bool asynchronously);
    void waitForRelease();

    double getFps() const { return frameRate.load(std::memory_order_acquire); }
    // Render thread.
    bool hasVideo() const { return currentVideo != nullptr; }
    bool isVisualizerOn() const { return visualizerOn; }

    void setViewport(const zk::RectT<int>& rectangle);
    const zk::RectT<int>& getViewport() const { return viewport; }

    // Render thread, once per frame before render. The time is the renderer's; the player keeps
    // its own clock on the tick count.
    void update(const zk::TimeInfo& rendererTime);
    void render(zk::Renderer& renderer);

    const std::shared_ptr<zk::ParamRange>& getFpsParam() const { return fpsParam; }
    zk::CheckerBoard& getCheckerBoard() { return *checkerBoard; }
    zk::TransformEffect& getFitPass() { return *fitPass; }
    zk::TransformEffect& getScalingPass() { return *scalingPass; }
    TestCard& getTestCard() { return *testCard; }
    zk::UVMap& getUVMap() { return *uvMap; }
    zk::Waves& getVisualizer() { return *visualizer; }

private:
    struct CurrentVideo
    {
        std::shared_ptr<zk::Transport> transport;
        std::shared_ptr<zk::VideoFormatReaderSource> source;
    };

    std::vector<zk::RenderPass*> passes() const;
    // Under the control lock.
    void reset();
    void storeOptions(const zk::optional<ScalingOptions>& scaling, const zk::optional<bool>& showTransparency);

    zk::TextureRef stillTexture;
    zk::TaskHandle textureTask;
    zk::TaskHandle videoTask;
    zk::TaskHandle releaseTask;
    std::atomic<double> frameRate{ 0.0 };
    zk::SpinLock controlLock{ false, "VideoPlayer::controlLock" };
    zk::optional<ScalingOptions> scalingOptions;
    bool showTransparency = true;
    bool visualizerOn = false;
    int32_t consumerId;
    std::unique_ptr<CurrentVideo> currentVideo;
    std::unique_ptr<zk::TransformEffect> scalingPass;
    std::unique_ptr<zk::TransformEffect> fitPass;
    std::shared_ptr<zk::ParamRange> fpsParam;
    VideoPlayerPreferences* preferences;
    std::unique_ptr<zk::CheckerBoard> checkerBoard;
    std::unique_ptr<zk::UVMap> uvMap;
    std::unique_ptr<TestCard> testCard;
    std::unique_ptr<zk::Waves> visualizer;
    zk::TimeInfo clock;
    zk::RectT<int> viewport;
    // Render thread: the newest spectrum, uploaded by render.
    std::vector<float> spectrum;
    bool spectrumChanged = false;
};

} // namespace qn
