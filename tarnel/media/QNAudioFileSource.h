#pragma once

// Plays an audio file: the reader, a scrubbing source over it (position, direction, scrubbing,
// read-ahead) and a two-channel resampler from the file's rate to the device's, with a 4 ms
// raised-cosine fade-in whenever playback starts. The transport's per-sample position flags
// start, stop, move and silence it inside a block.
//
// A start at a rate ratio (file rate over device rate, times speed) of exactly 1 into two
// channels plays without the resampler: the scrubber writes the block itself. The resampler would
// copy each sample there, at the cost of the rest of the callback, but it reads three samples
// ahead, so a jump, a turn or a scrub change took effect three samples late, after samples of
// the old stream; played directly they take effect on their own entry, and a float file's -0 and
// non-finite samples come out as they are (the resampler's interpolation makes NaN of the sample
// before an infinite one). When the ratio leaves 1 the resampler takes over in the state it would
// have had after playing those samples itself, so what follows is what it always gave.
//
// Threads: getNextAudioBlock runs on the audio device thread. The owner calls update for a block
// before that block's getNextAudioBlock, on the same thread or with its own ordering, and keeps
// the positions list it gave alive and unchanged until then: the source reads it there, where a
// copy of 512 entries a block cost more than all the rest of its bookkeeping. The list is not
// locked. The analysis record has a lock of its own.

#include "core/signals/ZKBroadcaster.h"
#include "tarnel/media/QNAudioSource.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <vector>

namespace qn {

class AudioFileSource;
class AudioScrubbingSource;

class AudioFileSourceListener
{
public:
    virtual ~AudioFileSourceListener() = default;
    // A play-once-and-clear source reached its end (on the audio thread for synchronous
    // listeners).
    virtual void audioFileSourceFinished(AudioFileSource* source) = 0;
};

// What an analysis found out about a file; nothing in the application attaches one yet.
struct AudioFileAnalysis
{
    // Beats per minute, -1 when unknown.
    double tempo = -1.0;
};

class AudioFileSource : public AudioSource, public zk::Broadcaster<AudioFileSourceListener, 64, 64>
{
public:
    // Bits of a positions entry that the source reads.
    static constexpr uint32_t startedFlag = 1;
    static constexpr uint32_t stoppedFlag = 2;
    static constexpr uint32_t changedPositionFlag = 4;
    static constexpr uint32_t forwardsFlag = 8;
    static constexpr uint32_t backwardsFlag = 16;
    static constexpr uint32_t holdFlag = 32;
    static constexpr uint32_t finishedFlags = 128 | 256;
    static constexpr uint32_t notPlayingFlag = 512;
    static constexpr uint32_t durationIsZeroFlag = 1024;
    static constexpr uint32_t scrubbingFlag = 8192;
    static constexpr uint32_t eventFlags = startedFlag | stoppedFlag | changedPositionFlag;
    // Speeds up to this one play without the resampler growing its buffer in a callback.
    static constexpr double maxPreparedSpeed = 4.0;

    class CreationInfo;

    // The reader is deleted with the source when it owns it.
    AudioFileSource(juce::AudioFormatReader* reader, const juce::File& file, bool ownsReader);
    ~AudioFileSource() override;

    // A source over the current audio context's reader for the file, registered with the
    // current registry; null without a context, without a reader, or for an empty file.
    static AudioFileSource* createForFile(const juce::File& file);

    // Unchanged values allocate nothing: the audio player calls it on its device thread.
    void prepareToPlay(int32_t samplesPerBlockExpected, double sampleRate) override;
    void releaseResources() override {}
    void getNextAudioBlock(const juce::AudioSourceChannelInfo& info) override;
    void update(const zk::TimeInfo& info, const zk::Positions& positions) override;
    void start(double phase, const zk::TimeUnit& at, const zk::TimeUnit& end) override;
    void stop(const zk::TimeUnit& at) override;
    double getDuration() override;

    zk::XmlNode* writeStateDerived(zk::XmlPool& pool, bool force) override;
    void readStateDerived(const zk::XmlNode* node) override;

    const juce::File& getFile() const { return file; }
    juce::AudioFormatReader* getReader() const { return reader; }
    double getFileSampleRate() const { return fileSampleRate; }
    long long getFileLength() const { return fileLength; }
    double getResamplingRatio() const;
    int getFadeLength() const { return fadeIn.getNumSamples(); }
    bool isRunning() const { return running; }
    bool isPlaying() const { return playing; }
    AudioScrubbingSource& getScrubber() { return *scrubber; }

    void setAnalysis(std::shared_ptr<AudioFileAnalysis> record);
    std::shared_ptr<AudioFileAnalysis> getAnalysis() const;

    // Appends one line per flagged entry ("12: Started ChangedPosition ") to the file and ends
    // with an empty line; false when the file cannot be written. Nothing in the application
    // calls it: it shows what the transport sent.
    static bool writePositionEvents(const std::vector<uint32_t>& flags, const juce::File& target);

private:
    // 0 below 0, the last sample from 1 on, else the sample under the value.
    long long sampleIndexOf(double value) const;
    void render(const juce::AudioSourceChannelInfo& info, int from, int to);
    void applyFadeIn(const juce::AudioSourceChannelInfo& info, int from);
    // Hands playing without the resampler over to it: a flushed resampler plays the last two
    // samples played directly at ratio 1 (into a scratch block), which leaves its filter as it
    // leaves it after a block of its own and has it read the three samples ahead that it holds.
    void leaveDirect();

    class ResamplerInput;

    juce::AudioFormatReader* reader;
    double fileSampleRate;
    long long fileLength;
    // What every block reads comes first, together: on a busy machine each line a block touches is
    // a miss more.
    // The block's list, as update was given it; a preparation leaves it empty until the next update.
    const zk::Positions* positions;
    double rateRatio = 1.0;
    // The speed of the last list given.
    double speed = 1.0;
    // The union of the list's flags as update found them; all bits for a list it has not seen.
    uint32_t listFlags = ~0u;
    int32_t fadeInRemaining = 0;
    bool running = false;
    bool playing = false;
    // Since the last start the ratio was exactly 1 and the blocks had two channels: the scrubber
    // writes the blocks itself.
    bool direct = false;
    std::unique_ptr<AudioScrubbingSource> scrubber;
    std::unique_ptr<ResamplerInput> resamplerInput;
    std::unique_ptr<juce::ResamplingAudioSource> resampler;
    // Per channel the last two samples played directly, older first, kept as the resampler's
    // filter keeps them from a block at ratio 1; zero after a flush.
    float directTail[2][2] = {};
    juce::AudioBuffer<float> fadeIn;
    int32_t deviceBlockSize = 4096;
    double deviceSampleRate = 0.0;
    juce::File file;
    juce::AudioBuffer<float> primeBlock{ 2, 2 };
    std::shared_ptr<AudioFileAnalysis> analysis;
    juce::CriticalSection analysisLock;
};

// Kind 3, "AudioFileSource", "Audio File": makes file sources from their saved state.
class AudioFileSource::CreationInfo : public AudioSource::CreationInfo
{
public:
    CreationInfo();

    AudioSource* createAudioSource(const std::string&) override { return nullptr; }
    // Null unless the node is an "AudioFileSource" with a "FileName" that createForFile opens.
    AudioSource* createAudioSourceFromXML(const zk::XmlNode* node) override;
    AudioSource* createAudioSource(std::weak_ptr<zk::XmlState>) override { return nullptr; }
    zk::XmlNode* saveSourceToXML(zk::XmlPool& pool, zk::XmlCapable* source) override;
};

// "WAV file, 44.100kHz, Stereo\r\n00:00:02.500" for a file source (with ", 120.00 BPM" or
// ", BPM Unknown" when an analysis is attached), another source's extension description, or
// nothing.
juce::String getAudioSourceInfoText(AudioSource* source);

} // namespace qn
