#pragma once

#include "qn/audio/QNRealFFT.h"
#include "tarnel/media/player/QNAudioBufferSwap.h"
#include "tarnel/media/player/QNAudioDestination.h"
#include "params/parameters/ZKParamVector.h"
#include "params/parameters/ZKValueRange.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <semaphore>
#include <thread>
#include <vector>

namespace qn {

// The spectrum analyser: collects blocks as mono samples, turns every full window into a
// magnitude spectrum of size / 2 bins, resampled on a logarithmic frequency axis beside it, and
// hands both over through a triple buffer. The reader averages the newest one into bands.
//
// process runs on one thread, getValues on one (the same or another). All buffers are made in
// the constructor, so neither side allocates. With a transform thread, process collects straight
// into the window it hands to that thread, which windows it and turns it into the spectrum: the
// cost leaves the audio callback, and the spectrum comes a few milliseconds later than the
// window's last sample. That thread also makes the bands of each spectrum for the band count
// and settings getValues had last, so that the reader takes them instead of summing the spectrum.
class AudioFFT : public AudioDestination, public zk::ParamVectorRefresher<float>
{
public:
    AudioFFT(uint32_t fftSize, bool enabled);
    ~AudioFFT() override;

    void prepareToPlay(int32_t, double) override { prepare(); }
    void releaseResources() override {}
    void process(const float* left, const float* right, int numSamples, const zk::TimeInfo& info) override;
    using AudioDestination::process;
    void setInputGain(bool asDecibels, double value) override;

    // Fills the values (one per band) from the newest spectrum; false when no new spectrum came
    // or no band changed.
    virtual bool getValues(std::vector<float>& values);
    bool refresh(std::vector<float>& values) override { return getValues(values); }
    // The same bands from the last spectrum taken, without the log resampling.
    bool getValuesFromLastSpectrum(std::vector<float>& values);
    // Whether a spectrum came that getValues has not taken yet; on the reader's thread.
    bool hasFreshSpectrum() const { return swap.hasFresh(); }

    // Zeroes the collected samples, builds the Hann window and starts a new window.
    void prepare();
    void setLinear(bool shouldBeLinear);
    void setBandAveraging(bool shouldAverage) { bandAveraging.store(shouldAverage, std::memory_order_relaxed); }
    // Starts the thread that transforms the windows process hands over; stopped by the
    // destructor. Not while process runs.
    void startTransformThread();
    bool hasTransformThread() const { return transformer.joinable(); }
    // The transform thread sleeps until process wakes it (after a while without windows).
    bool isTransformThreadAsleep() const { return asleep.load(std::memory_order_acquire); }
    // Waits until the transform thread has gone to sleep; false when it has not within the limit.
    bool waitUntilTransformThreadAsleep(std::chrono::milliseconds limit);
    // The thread that transformed the newest spectrum.
    std::thread::id getLastTransformThread() const { return lastTransformThread.load(std::memory_order_acquire); }
    uint32_t getNumBins() const { return fftSize / 2; }
    uint32_t getFFTSize() const { return fftSize; }
    const float* getWindow() const { return window.get(); }
    double getInputGain() const { return inputGain.load(std::memory_order_acquire); }

private:
    void transformWindow();
    // Turns size windowed samples into the spectrum and publishes it, withBands with the bands
    // for the count and settings getValues had last.
    void transformInto(const float* windowed, bool withBands);
    void runTransformThread();
    // Windows the newest collected window and transforms it; false when none came.
    bool takeWindow();
    bool computeBands(const float* bins, std::vector<float>& values) const;
    // Each of n band values in order, to emit(index, value).
    template <typename Emit>
    void forEachBand(const float* bins, size_t n, bool averaging, Emit&& emit) const;
    static float settingsCode(bool lin, bool averaging) { return float((lin ? 1 : 0) + (averaging ? 2 : 0)); }

    // A published spectrum's bands follow it: their count (0 for none) and settings, then the values.
    static constexpr uint32_t bandsHeader = 2;

    RealFFT transform;
    AudioBufferSwap swap;
    std::unique_ptr<float[]> samples;
    std::unique_ptr<float[]> window;
    // The log resampling's fixed part, per log bin: the lower bin, its right neighbour and the
    // share of the neighbour.
    std::unique_ptr<uint32_t[]> logBin;
    std::unique_ptr<uint32_t[]> logNext;
    std::unique_ptr<float[]> logShare;
    // The transform thread's windowed samples.
    std::unique_ptr<float[]> windowedSamples;
    // Process to the transform thread: collected windows, and a wake-up when it sleeps.
    AudioBufferSwap windows;
    std::counting_semaphore<> windowReady{ 0 };
    std::atomic<bool> asleep{ false };
    // Told each time the thread goes to sleep, which is rare, never on the audio thread.
    std::mutex sleepLock;
    std::condition_variable wentToSleep;
    std::atomic<bool> quitTransform{ false };
    std::atomic<std::thread::id> lastTransformThread{};
    std::thread transformer;
    uint32_t fftSize;
    uint32_t writePosition = 0;
    std::atomic<double> inputGain{ 1.0 };
    zk::ValueRange<double> levelRange{ -96.0, 0.0 };
    std::atomic<bool> bandAveraging{ true };
    std::atomic<bool> linear{ false };
    // The reader's band count, for the transform thread to make the bands of.
    std::atomic<uint32_t> bandCount{ 0 };
    // One of the swap's buffers, which live as long as it: no reference count is taken per spectrum.
    const juce::AudioBuffer<float>* lastSpectrum = nullptr;
};

} // namespace qn
