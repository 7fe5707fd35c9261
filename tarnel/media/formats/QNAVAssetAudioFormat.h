#pragma once

// Any media the system's media layer opens, read as audio: the first audio track decoded to
// interleaved float at its own rate and channel count. Read-only; a reader is used by one thread
// at a time.

#include "video/formats/avfoundation/media/ZKMediaAssetReader.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <string>

namespace qn {

class AVAssetAudioFormat : public juce::AudioFormat
{
public:
    AVAssetAudioFormat();
    ~AVAssetAudioFormat() override;

    // The audio containers whose FFmpeg demuxer is present here, then ".avi", ".mpg", ".mpeg".
    static juce::StringArray supportedExtensions();

    juce::Array<int> getPossibleSampleRates() override { return {}; }
    juce::Array<int> getPossibleBitDepths() override { return {}; }
    bool canDoStereo() override { return true; }
    bool canDoMono() override { return true; }

    // Any file but a still image: asked last, after the formats that claim its extension refused it.
    bool canHandleFile(const juce::File& file) override;

    // File input streams only; null when the asset did not open (one log line names the file).
    juce::AudioFormatReader* createReaderFor(juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails) override;
    juce::AudioFormatWriter* createWriterFor(juce::OutputStream*, double, unsigned int, int, const juce::StringPairArray&,
                                             int) override
    {
        return nullptr;
    }
    using juce::AudioFormat::createWriterFor;
};

class AVAssetAudioReader : public juce::AudioFormatReader
{
public:
    explicit AVAssetAudioReader(const juce::URL& url);
    ~AVAssetAudioReader() override;

    bool isOpened() const { return opened; }
    const std::string& getOpenError() const { return openError; }

    bool readSamples(int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                     juce::int64 startSampleInFile, int numSamples) override;

    // Restarts the asset reader at a file sample; false when it does not start.
    bool startReadingAt(juce::int64 position);

    // Times reading was restarted, for tests.
    int64_t getRestartCount() const { return restarts; }

private:
    bool fail(std::string reason);
    // The file sample after the last one decoded, found by decoding the last seconds before the
    // stated end (further back when nothing decodes there); -1 when nothing decodes at all.
    juce::int64 decodedEnd(juce::int64 stated);

    bool opened = false;
    std::shared_ptr<zk::avl::Asset> asset;
    zk::avl::AssetTrack audioTrack;
    std::unique_ptr<zk::avl::AssetReader> assetReader;
    std::shared_ptr<zk::avl::AssetReaderTrackOutput> trackOutput;
    zk::avl::AudioOutputSettings outputSettings;
    zk::avl::Time startTime = zk::avl::Time::zero();
    zk::avl::TimeRange timeRange;
    juce::int64 readPosition = 0;

    juce::AbstractFifo fifo{ 32784 };
    juce::HeapBlock<float> fifoStorage;
    // The part of the last decoded block that did not fit into the FIFO, after the silence of a
    // gap before it; the file sample after the last one taken from the asset reader.
    zk::avl::AudioSampleBuffer pending;
    size_t pendingOffset = 0;
    uint64_t pendingSilence = 0;
    juce::int64 fifoEnd = 0;

    int32_t scratchCapacity = 256;
    juce::HeapBlock<float> interleaved;
    juce::HeapBlock<float> deinterleaved;

    int64_t restarts = 0;
    std::string openError;
};

} // namespace qn
