#pragma once

// An output device type for the audio player's device manager with no card behind it: its
// device runs blocks on a thread of its own, offline and as fast as the callback goes, when a test
// asks for them. The manager's own start-up path opens and starts it as it would a real one.

#include "tarnel/media/tests/AllocationCounter.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace mediatest {

class FakeAudioDevice : public juce::AudioIODevice
{
public:
    // Called on the device thread after each block with the outputs the callback filled.
    using BlockHook = std::function<void(int block, const std::vector<std::vector<float>>& outputs)>;

    explicit FakeAudioDevice(const juce::String& name) : juce::AudioIODevice(name, "Fake") {}
    ~FakeAudioDevice() override { close(); }

    juce::StringArray getOutputChannelNames() override { return { "Left", "Right" }; }
    juce::StringArray getInputChannelNames() override { return {}; }
    juce::Array<double> getAvailableSampleRates() override { return { 44100.0, 48000.0 }; }
    juce::Array<int> getAvailableBufferSizes() override { return { 256, 512, 1024 }; }
    int getDefaultBufferSize() override { return 1024; }

    juce::String open(const juce::BigInteger&, const juce::BigInteger& outputs, double rate, int bufferSize) override
    {
        close();
        activeOutputs = outputs;
        activeOutputs.setRange(2, activeOutputs.getHighestBit() + 1, false);
        sampleRate = rate > 0.0 ? rate : 44100.0;
        blockSize = bufferSize > 0 ? bufferSize : getDefaultBufferSize();
        opened = true;
        return {};
    }
    void close() override
    {
        stop();
        opened = false;
    }
    bool isOpen() override { return opened; }

    void start(juce::AudioIODeviceCallback* newCallback) override
    {
        if (!opened || !newCallback || thread.joinable())
            return;
        // As the real devices do: the callback hears of the start on the starting thread.
        newCallback->audioDeviceAboutToStart(this);
        {
            std::lock_guard<std::mutex> lock(mutex);
            callback = newCallback;
            quit = false;
        }
        thread = std::thread([this] { runThread(); });
    }
    void stop() override
    {
        juce::AudioIODeviceCallback* stopped = nullptr;
        {
            std::lock_guard<std::mutex> lock(mutex);
            quit = true;
            stopped = callback;
            callback = nullptr;
        }
        wake.notify_all();
        if (thread.joinable())
            thread.join();
        if (stopped)
            stopped->audioDeviceStopped();
    }
    bool isPlaying() override { return thread.joinable(); }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return blockSize; }
    double getCurrentSampleRate() override { return sampleRate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return activeOutputs; }
    juce::BigInteger getActiveInputChannels() const override { return {}; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

    // Runs count blocks of the given length (the announced one for 0) and waits for them; false
    // when they did not come within a generous deadline. The outputs are heap blocks of exactly
    // the block's length, so a write past them trips AddressSanitizer. With countAllocations, the
    // device thread's allocations inside the callbacks (malloc's too where they are seen) are
    // added to allocations.
    // With callbackSeconds (room reserved by the caller), each callback's time is appended to it.
    bool run(int count, int length = 0, BlockHook hook = {}, bool countAllocations = false,
             std::vector<double>* callbackSeconds = nullptr)
    {
        std::unique_lock<std::mutex> lock(mutex);
        if (!callback)
            return false;
        request = Request{ count, length > 0 ? length : blockSize, std::move(hook), countAllocations, callbackSeconds };
        blocksLeft = count;
        wake.notify_all();
        return done.wait_for(lock, std::chrono::minutes(2), [this] { return blocksLeft == 0 || !callback; }) &&
               blocksLeft == 0;
    }

    // With a clock of its own, each block carries a host time that starts at the tick count of
    // the first block and advances by exactly one block per block, as a card's does in real time;
    // without one the blocks carry none and the callback's time is the tick count, which an
    // offline run outpaces.
    void setOwnClock(bool own) { ownClock = own; }

    uint64_t allocations = 0;
    int blocksRun = 0;

private:
    struct Request
    {
        int count = 0;
        int length = 0;
        BlockHook hook;
        bool countAllocations = false;
        std::vector<double>* callbackSeconds = nullptr;
    };

    void runThread()
    {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;)
        {
            wake.wait(lock, [this] { return quit || blocksLeft > 0; });
            if (quit)
                return;
            Request current = request;
            juce::AudioIODeviceCallback* target = callback;
            lock.unlock();
            std::vector<std::vector<float>> outputs;
            for (int b = 0; b < current.count; ++b)
            {
                if (hostTimeNs == 0)
                    hostTimeNs = uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                              std::chrono::steady_clock::now().time_since_epoch())
                                              .count());
                juce::AudioIODeviceCallbackContext context;
                if (ownClock)
                    context.hostTimeNs = &hostTimeNs;
                outputs.assign(2, std::vector<float>(size_t(current.length), 0.5f));
                float* pointers[2] = { outputs[0].data(), outputs[1].data() };
                const auto before = std::chrono::steady_clock::now();
                if (current.countAllocations)
                    AllocationCounter::arm(true);
                target->audioDeviceIOCallbackWithContext(nullptr, 0, pointers, 2, current.length, context);
                hostTimeNs += uint64_t(double(current.length) * 1e9 / sampleRate);
                if (current.countAllocations)
                    allocations += AllocationCounter::disarm();
                if (current.callbackSeconds)
                    current.callbackSeconds->push_back(
                        std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count());
                ++blocksRun;
                if (current.hook)
                    current.hook(b, outputs);
            }
            lock.lock();
            blocksLeft = 0;
            done.notify_all();
        }
    }

    juce::BigInteger activeOutputs;
    bool ownClock = false;
    uint64_t hostTimeNs = 0;
    double sampleRate = 44100.0;
    int blockSize = 1024;
    bool opened = false;
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable done;
    juce::AudioIODeviceCallback* callback = nullptr;
    bool quit = false;
    Request request;
    int blocksLeft = 0;
    std::thread thread;
};

class FakeAudioDeviceType : public juce::AudioIODeviceType
{
public:
    FakeAudioDeviceType() : juce::AudioIODeviceType("Fake") {}

    void scanForDevices() override {}
    juce::StringArray getDeviceNames(bool wantInputNames) const override
    {
        return wantInputNames ? juce::StringArray() : juce::StringArray("Fake Output");
    }
    int getDefaultDeviceIndex(bool forInput) const override { return forInput ? -1 : 0; }
    int getIndexOfDevice(juce::AudioIODevice* device, bool asInput) const override
    {
        return device && !asInput ? 0 : -1;
    }
    bool hasSeparateInputsAndOutputs() const override { return true; }
    juce::AudioIODevice* createDevice(const juce::String& outputName, const juce::String&) override
    {
        return outputName.isEmpty() || outputName == "Fake Output" ? new FakeAudioDevice("Fake Output") : nullptr;
    }
};

} // namespace mediatest
