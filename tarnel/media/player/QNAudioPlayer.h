#pragma once

#include "animation/time/ZKTimeInfo.h"
#include "core/threads/ZKSpinLock.h"
#include "tarnel/media/ZKAudioObjectInitializer.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace zk {
class ParamContainer;
class Transport;
template <typename T>
class ParamVector;
} // namespace zk

namespace qn {

class AudioDestination;
class AudioFFT;
class AudioSource;

// The sound half of the media player: it opens the default output, plays the current source in
// step with its transport, cross-fades over 334 samples when the source changes, ramps the volume
// over 4 ms, mutes, and feeds each mixed block to its sinks, the analyser among them, whose 64
// bands it publishes as "/audioplayer/fft". It is the registry of audio objects, and makes
// itself the current one.
//
// Threads: setSource, clearSource, setVolume, setMuted, construction and destruction on the
// message thread; the callback and the device notifications on the device thread. A new source
// is posted in an inbox that the callback empties with an atomic exchange; the records the
// callback is done with go back through a fixed ring and are freed on the message thread, by the
// next setSource or clearSource, or by collectRetired. The callback locks nothing but the spin
// lock around the two device values and, once the first source is prepared, allocates nothing.
// The analyser's transform runs on a thread of its own: the callback only collects the samples.
class AudioPlayer : public juce::AudioIODeviceCallback, public zk::AudioObjectInitializer
{
public:
    explicit AudioPlayer(uint32_t consumerId);
    ~AudioPlayer() override;

    // Opens the default output device with the given buffer size and sample rate (0 keeps the
    // device's own). Without a device the player stays silent.
    void open(int bufferSize, double sampleRate);

    void setSource(std::shared_ptr<AudioSource> source, std::shared_ptr<zk::Transport> transport);
    void clearSource();
    // 0..1; below 0.01 is silence.
    void setVolume(double volume);
    void setMuted(bool shouldBeMuted) { muted.store(shouldBeMuted ? 1 : 0, std::memory_order_release); }
    // Frees the records the callback has let go of.
    void collectRetired();

    std::pair<int, double> getDeviceSettings() const;
    bool updateParams(const zk::TimeInfo& info);
    double getTargetGain() const { return targetGain.load(std::memory_order_acquire); }

    // Device types must be added here before open: tests add a fake one.
    juce::AudioDeviceManager& getDeviceManager() { return deviceManager; }
    const std::shared_ptr<AudioFFT>& getAnalyser() const { return analyser; }
    const std::shared_ptr<zk::ParamVector<float>>& getSpectrumParam() const { return spectrum; }
    const std::shared_ptr<zk::ParamContainer>& getParams() const { return params; }

    void audioDeviceIOCallbackWithContext(const float* const* inputs, int numInputs, float* const* outputs,
                                          int numOutputs, int numSamples,
                                          const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceAboutToStart(juce::AudioIODevice* device) override;
    void audioDeviceStopped() override;

private:
    struct Record
    {
        std::shared_ptr<AudioSource> source;
        std::shared_ptr<zk::Transport> transport;
    };

    // One piece of a device block, at most the mix buffer's length; the piece's host time in
    // milliseconds, or -1 for the tick count.
    void processPiece(float* const* outputs, int numOutputs, int offset, int numSamples, double hostMs);
    // Renders the record's block into the first numSamples of the buffer's two channels and hands
    // it to the sinks.
    void renderRecord(Record& record, juce::AudioBuffer<float>& into, int numSamples);
    void takeFromInbox();
    // Device thread: hands a record back to the message thread.
    void retire(Record* record);
    void post(Record* record);
    void collectRetiredLocked();

    // What the callback reads every block comes first, together: on a busy machine each line it
    // touches is a miss more. The message thread writes the flags and the gain only when told to.
    Record* pending = nullptr;
    Record* current = nullptr;
    std::atomic<bool> sourceChanged{ false };
    std::atomic<bool> crossFading{ true };
    // Whether the callback holds a current or a pending record.
    std::atomic<bool> hasRecords{ false };
    std::atomic<float> fade{ 0.0f };
    std::atomic<int> muted{ 0 };
    int32_t rampSamplesLeft = 0;
    int32_t rampLength = 0;
    uint32_t consumerId;
    std::atomic<double> targetGain{ 1.0 };
    double rampGain = 1.0;
    double activeTarget = 1.0;
    double rampStep = 0.0;
    double sampleRateForClock = 0.0;
    juce::AudioBuffer<float> mixBuffer;
    std::vector<std::shared_ptr<AudioDestination>> sinks;
    std::shared_ptr<zk::ParamContainer> params;
    std::shared_ptr<AudioFFT> analyser;
    zk::TimeInfo clock;

    // Message thread to callback: the newest record, or the empty record of a clear. Replaced
    // before the callback took it, it is freed at once: the callback never saw it.
    std::atomic<Record*> inbox{ nullptr };
    // Callback to message thread: one writer, one reader. Every record is retired once, and
    // each post empties the ring first, so at most three are ever in it.
    static constexpr size_t retiredCapacity = 16;
    std::array<std::atomic<Record*>, retiredCapacity> retired{};
    std::atomic<size_t> retiredWrite{ 0 };
    std::atomic<size_t> retiredRead{ 0 };

    juce::AudioDeviceManager deviceManager;
    std::shared_ptr<zk::ParamVector<float>> spectrum;
    mutable zk::SpinLock deviceLock{ false, "AudioPlayer device lock" };
    int32_t deviceBufferSize = 0;
    double deviceSampleRate = 0.0;
};

} // namespace qn
