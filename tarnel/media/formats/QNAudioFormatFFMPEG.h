#pragma once

// The audio of QuickTime and AVI movies through FFmpeg, with sample-accurate seeking. Read-only.
// A reader is used by one thread at a time.

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>
#include <string>

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct AVStream;

namespace qn {

class AudioFormatFFMPEG : public juce::AudioFormat
{
public:
    AudioFormatFFMPEG();
    ~AudioFormatFFMPEG() override;

    juce::Array<int> getPossibleSampleRates() override;
    juce::Array<int> getPossibleBitDepths() override;
    bool canDoStereo() override { return true; }
    bool canDoMono() override { return true; }
    bool isCompressed() override { return true; }
    juce::StringArray getQualityOptions() override;

    // Null when the stream did not open (one log line names the file); the stream is deleted then
    // only when the flag says so.
    juce::AudioFormatReader* createReaderFor(juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails) override;
    juce::AudioFormatWriter* createWriterFor(juce::OutputStream*, double, unsigned int, int, const juce::StringPairArray&,
                                             int) override
    {
        return nullptr;
    }
    using juce::AudioFormat::createWriterFor;
};

class AudioFormatReaderFFMPEG : public juce::AudioFormatReader
{
public:
    // Takes the stream (the base deletes it); only a file input stream can open.
    explicit AudioFormatReaderFFMPEG(juce::InputStream* sourceStream);
    // The same, for a format that reads its files through this reader under its own name.
    AudioFormatReaderFFMPEG(juce::InputStream* sourceStream, const juce::String& formatName);
    ~AudioFormatReaderFFMPEG() override;

    bool isOpened() const { return opened; }
    // Why the reader did not open; empty when it did.
    const std::string& getOpenError() const { return openError; }

    bool readSamples(int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                     juce::int64 startSampleInFile, int numSamples) override;

    // Times the demuxer was positioned, for tests.
    int64_t getSeekCount() const { return seekCount; }

    // The AAC encoder delay that reads skip when the file does not say how much to drop.
    static constexpr int kAACDelay = 2112;
    // The priming this reader drops itself: kAACDelay for AAC without an edit list or
    // skip-samples data (with them the demuxer and decoder drop it already), else 0.
    int getPrimingSkipped() const { return primingSkipped; }

private:
    void refuse(std::string reason);
    // Whether the stream's first packet carries skip-samples data (an edit list's start, or the
    // demuxer's own priming note); the demuxer is put back at the start.
    bool firstPacketSkipsSamples();
    // The end of the stream's last packet in samples (from the last seconds of the file), or -1
    // when it cannot be told; the demuxer is put back at the start.
    int64_t lastPacketEnd(int64_t length);
    // The file sample after the last one the decoder yields, from decoding the last seconds before
    // the length (further back when nothing decodes there), or -1; the reader is put back as opened.
    int64_t decodedEnd(int64_t length);
    void seekTo(int64_t target);
    // Takes the next decoded frame of the stream into `frame`; false at the end.
    bool nextFrame();
    // Delivers what the current frame holds from the decoder position on (zeros first for a gap
    // before it); out and toRead move on.
    void deliver(int* const* dest, int numDest, int& out, int64_t& toRead);

    bool opened = false;
    AVFormatContext* formatContext = nullptr;
    AVCodecContext* codecContext = nullptr;
    AVStream* stream = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    int codecId = 0;
    int sampleFormat = -1;
    int primingSkipped = 0;

    int64_t decoderPosition = 0;
    // The current frame: its first sample in the file, samples not yet delivered and the index of
    // the next one.
    int64_t framePosition = 0;
    int32_t frameSamplesLeft = 0;
    int32_t frameOffset = 0;
    // Where a frame without a timestamp goes: right after the one before it.
    int64_t nextFramePosition = 0;
    bool draining = false;
    bool ended = false;

    int64_t seekCount = 0;
    std::string openError;
};

} // namespace qn
