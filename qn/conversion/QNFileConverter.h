#pragma once

// The conversion job of one media file: steps a reader source through the frames the settings
// select (their trim range, else the whole clip), and hands out the matching audio in blocks,
// resampled to the settings' rate from the range read once, whole, at construction.
//
// The video side runs on the base's video loop, the audio side on its audio loop; the two share
// nothing but the settings, which no one changes while the job runs.

#include "qn/conversion/QNConverter.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace zk {
class VideoFormatReader;
class VideoFormatReaderSource;
} // namespace zk

namespace qn {

class FileConverter : public Converter
{
public:
    // The audio reader may be empty (a job without audio). A source without frames, or audio that
    // cannot be read, ends the job at once as Aborted.
    FileConverter(std::shared_ptr<ConversionTracker> tracker, std::unique_ptr<juce::AudioFormatReader> audioReader,
                  std::shared_ptr<zk::VideoFormatReaderSource> source, std::unique_ptr<zk::VideoFormatWriter> writer);
    ~FileConverter() override;

    uint32_t getFirstFrame() const { return firstFrame; }
    uint32_t getLastFrame() const { return lastFrame; }
    int64_t getAudioStart() const { return audioStart; }
    int64_t getAudioEnd() const { return audioEnd; }
    int64_t getReadPosition() const { return readPosition.load(); }
    int32_t getSamplesPerBlock() const { return samplesPerBlock; }
    double getResampleRatio() const { return resampleRatio; }

protected:
    zk::TextureRef renderVideoFrame(zk::Renderer& renderer) override;
    double getReadProgress() override;
    bool isVideoDone() override;
    bool isAudioDone() override;
    uint64_t getNumFrames() override;
    bool hasAudio() override;
    AudioBlock readAudioBlock() override;
    int32_t getNumAudioChannels() override;

private:
    void setFrameRange();
    // False when the range cannot be held or read.
    bool setUpAudio();

    std::shared_ptr<zk::VideoFormatReaderSource> source;
    zk::VideoFormatReader* reader = nullptr;
    // Both 0 and no frame to convert when the reader has none.
    uint32_t firstFrame = 0;
    uint32_t lastFrame = 0;
    bool hasFrames = false;
    int64_t totalFrames = 0;
    uint32_t nextFrame = 0;
    bool trimApplied = false;
    double msecPerFrame = 0.0;

    std::unique_ptr<juce::AudioFormatReader> audioReader;
    // The source samples of [audioStart, audioEnd) only, from index 0.
    juce::AudioBuffer<float> sourceAudio;
    juce::AudioBuffer<float> blockAudio;
    std::vector<std::unique_ptr<juce::LagrangeInterpolator>> interpolators;
    int64_t samplesToRead = 0;
    int64_t audioStart = 0;
    int64_t audioEnd = 0;
    int32_t samplesPerBlock = 1;
    std::atomic<int64_t> readPosition{ 0 };
    int64_t writtenSamples = 0;
    double resampleRatio = 1.0;
    // Source samples that went into the interpolator's history before the first block.
    int64_t primed = 0;
    std::atomic<double> phase{ 0.0 };
};

} // namespace qn
