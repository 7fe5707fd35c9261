#pragma once

// A compact min/max summary of an audio signal, one byte pair per thumbnail sample and channel,
// drawn as a waveform; the builder fills it from blocks of samples. The summary saves and restores
// as XML state: a state read from outside that does not fit the summary's layout leaves an empty
// imager.

#include "core/xml/ZKXmlCapable.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace zk {
class Pixels;
}

namespace qn {

class AudioWaveformImager : public zk::XmlCapable
{
public:
    // Empty: all numbers 0, no channels.
    AudioWaveformImager();
    // Zeroed blocks; none for a negative source length or 0 or fewer samples per thumbnail sample.
    AudioWaveformImager(int samplesPerThumbnailSample, int64_t sourceLength, int numChannels);

    // A sample as the summary stores it: -127 below -1, else the integer part of min(v, 1) x 127.
    static int8_t encode(float value);

    // Channel's range of source samples as vertical lines, one a column, over the clip of the
    // context. Every column touches the middle line: one that covers no whole thumbnail sample
    // leaves a 0.6-pixel mark there. Ranges and channels beyond the summary are clamped to it.
    void drawChannel(juce::Graphics& g, int x, int top, int width, int height, float verticalZoom,
                     int64_t firstSourceSample, int64_t sourceSampleCount, int channel) const;
    // Channel 0 in white on a cleared image of width x height, as RGBA pixels; count -1 for the
    // rest of the source. Null for an empty size.
    std::shared_ptr<zk::Pixels> createImage(int width, int height, int64_t firstSourceSample,
                                            int64_t sourceSampleCount, float verticalZoom) const;

    int getSamplesPerThumbnailSample() const { return samplesPerThumbnailSample; }
    int64_t getSourceLength() const { return sourceLength; }
    int64_t getThumbnailLength() const { return thumbnailLength; }
    int getNumChannels() const { return numChannels; }
    // Byte 2k is the minimum, 2k + 1 the maximum of thumbnail sample k, as signed bytes.
    const std::vector<juce::MemoryBlock>& getChannels() const { return channels; }
    // The builder's way in: thumbnail sample k of the channel; ignored outside the summary.
    void setThumbnailSample(int channel, int64_t k, int8_t minimum, int8_t maximum);

    zk::XmlNode* writeStateDerived(zk::XmlPool& pool, bool force) override;
    void readStateDerived(const zk::XmlNode* node) override;

private:
    void clear();
    // ceil(source length / samples per thumbnail sample), 0 for a negative length.
    void deriveLengths();

    int samplesPerThumbnailSample = 0;
    int64_t sourceLength = 0;
    int64_t thumbnailLength = 0;
    int numChannels = 0;
    std::vector<juce::MemoryBlock> channels;
};

class AudioWaveformBuilder
{
public:
    // The imager sized from the reader's length and channel count.
    AudioWaveformBuilder(const juce::AudioFormatReader& reader, int samplesPerThumbnailSample);
    AudioWaveformBuilder(int64_t sourceLength, int numChannels, int samplesPerThumbnailSample);

    // The first sampleCount samples of the buffer (no more than it holds, nor than the source has
    // left); a partly filled last thumbnail sample is not finished.
    void addBlock(const juce::AudioBuffer<float>& buffer, int sampleCount);

    std::shared_ptr<AudioWaveformImager> getImager() const { return imager; }

private:
    void finishThumbnailSample();

    int64_t thumbnailSamplesWritten = 0;
    int64_t sourceSamplesTaken = 0;
    juce::AudioBuffer<float> accumulation;
    int fill = 0;
    std::shared_ptr<AudioWaveformImager> imager;
};

} // namespace qn
