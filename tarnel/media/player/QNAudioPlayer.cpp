#include "tarnel/media/player/QNAudioPlayer.h"

#include "animation/behaviour/ZKPositions.h"
#include "animation/time/ZKTimeUnit.h"
#include "core/ZKZenkit.h"
#include "tarnel/media/QNAudioSource.h"
#include "tarnel/media/QNAudioUtils.h"
#include "tarnel/media/ZKTransport.h"
#include "tarnel/media/player/QNAudioDestination.h"
#include "tarnel/media/player/QNAudioFFT.h"
#include "params/parameters/ZKParamCollection.h"
#include "params/parameters/ZKParamContainer.h"
#include "params/parameters/ZKParamVector.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace qn {

namespace {

constexpr int numBands = 64;
constexpr float fadeStep = 0.003f;

// Whoever posts or collects records on the message side; the callback never takes it.
std::mutex& messageSideLock()
{
    static std::mutex lock;
    return lock;
}

const zk::Positions& noPositions()
{
    static const zk::Positions none;
    return none;
}

} // namespace

AudioPlayer::AudioPlayer(uint32_t id) : consumerId(id)
{
    params = std::make_shared<zk::ParamContainer>("Params", false);
    params->setPath("/audioplayer", true);
    juce::Logger::writeToLog("Settings up FFT params.");
    analyser = std::make_shared<AudioFFT>(2048, true);
    analyser->setBandAveraging(true);
    // The transform runs beside the callback, which then only collects and windows the samples.
    analyser->startTransformThread();
    spectrum = std::make_shared<zk::ParamVector<float>>("fft");
    spectrum->values.assign(numBands, 0.0f);
    spectrum->setRefresher(analyser.get());
    params->addParam(spectrum, false);
    if (auto* collection = zk::Zenkit::getInstance()->getParamCollection())
        collection->addParam(spectrum, false);
    setCurrentAudioObjectInitializer(this);
}

AudioPlayer::~AudioPlayer()
{
    deviceManager.removeAudioCallback(this);
    sourceChanged.store(false);
    crossFading.store(false);
    if (auto* root = zk::Zenkit::getInstanceWithoutCreating())
        if (auto* collection = root->getParamCollection())
            collection->removeParam(spectrum);
    shutdown();
    spectrum->setRefresher(nullptr);
    sinks.clear();
    analyser.reset();
    spectrum.reset();
    params.reset();
    deviceManager.closeAudioDevice();
    collectRetired();
    delete inbox.exchange(nullptr);
    delete pending;
    delete current;
    pending = current = nullptr;
    // The application's player lives until it quits; a player that goes earlier (in tests) must not
    // stay the registry that new audio objects join.
    if (getCurrentAudioObjectInitializer() == this)
        clearCurrentAudioObjectInitializer();
}

void AudioPlayer::open(int bufferSize, double sampleRate)
{
    rampLength = int32_t(std::floor(0.004 * sampleRate));
    rampGain = activeTarget;
    rampSamplesLeft = 0;
    analyser->prepareToPlay(bufferSize, sampleRate);
    sinks.push_back(analyser);
    // No device is no error here: the player is silent then.
    deviceManager.initialiseWithDefaultDevices(0, 2);
    deviceManager.addAudioCallback(this);
    const auto [blockSize, rate] = getDeviceSettings();
    if (blockSize > 0)
        prepareToPlay(uint32_t(blockSize), rate);
    if ((bufferSize != 0 || sampleRate != 0.0) && deviceManager.getCurrentAudioDevice())
    {
        auto setup = deviceManager.getAudioDeviceSetup();
        if (bufferSize != 0)
            setup.bufferSize = bufferSize;
        if (sampleRate != 0.0)
            setup.sampleRate = sampleRate;
        deviceManager.setAudioDeviceSetup(setup, true);
    }
}

void AudioPlayer::setSource(std::shared_ptr<AudioSource> source, std::shared_ptr<zk::Transport> transport)
{
    if (!source)
    {
        clearSource();
        return;
    }
    // Prepared here, the source finds nothing to do when the callback prepares it again.
    const auto [blockSize, rate] = getDeviceSettings();
    if (blockSize > 0 && rate > 0.0)
        source->prepareToPlay(blockSize, rate);
    post(new Record{ std::move(source), std::move(transport) });
}

void AudioPlayer::clearSource()
{
    post(new Record{});
}

void AudioPlayer::post(Record* record)
{
    std::lock_guard<std::mutex> lock(messageSideLock());
    collectRetiredLocked();
    // A record replaced here was never taken: the callback cannot hold it.
    delete inbox.exchange(record, std::memory_order_acq_rel);
    sourceChanged.store(true, std::memory_order_release);
}

void AudioPlayer::collectRetired()
{
    std::lock_guard<std::mutex> lock(messageSideLock());
    collectRetiredLocked();
}

void AudioPlayer::collectRetiredLocked()
{
    const size_t end = retiredWrite.load(std::memory_order_acquire);
    for (size_t at = retiredRead.load(std::memory_order_relaxed); at != end; ++at)
    {
        delete retired[at % retiredCapacity].exchange(nullptr, std::memory_order_acquire);
        retiredRead.store(at + 1, std::memory_order_release);
    }
}

void AudioPlayer::retire(Record* record)
{
    if (!record)
        return;
    const size_t at = retiredWrite.load(std::memory_order_relaxed);
    if (at - retiredRead.load(std::memory_order_acquire) >= retiredCapacity)
    {
        // Cannot happen (see the ring's bound); the sources in it are deleted later all the same,
        // through their deferred-deletion deleters.
        delete record;
        return;
    }
    retired[at % retiredCapacity].store(record, std::memory_order_relaxed);
    retiredWrite.store(at + 1, std::memory_order_release);
}

void AudioPlayer::setVolume(double volume)
{
    const double gain = volume < 0.01 ? 0.0 : std::pow(10.0, (std::pow(volume, 0.25) * 60.0 - 60.0) / 20.0);
    targetGain.store(gain, std::memory_order_release);
}

std::pair<int, double> AudioPlayer::getDeviceSettings() const
{
    zk::ScopedSpinLock lock(deviceLock);
    return { deviceBufferSize, deviceSampleRate };
}

bool AudioPlayer::updateParams(const zk::TimeInfo& info)
{
    if (!hasRecords.load(std::memory_order_acquire) || !params)
        return false;
    return params->update(info);
}

void AudioPlayer::audioDeviceAboutToStart(juce::AudioIODevice* device)
{
    if (!device)
        return;
    const int bufferSize = device->getCurrentBufferSizeSamples();
    const double sampleRate = device->getCurrentSampleRate();
    {
        zk::ScopedSpinLock lock(deviceLock);
        juce::Logger::writeToLog("Openining " + device->getName() + " with buffersize " + juce::String(bufferSize) +
                                 " @ " + juce::String(sampleRate) + "Hz");
        deviceBufferSize = bufferSize;
        deviceSampleRate = sampleRate;
    }
    prepareToPlay(uint32_t(std::max(bufferSize, 0)), sampleRate);
    for (Record* record : { current, pending })
        if (record && record->source)
            record->source->prepareToPlay(bufferSize, sampleRate);
    for (const auto& sink : sinks)
        sink->prepareToPlay(bufferSize, sampleRate);
    mixBuffer.setSize(2, std::max(bufferSize, 1), false, true, false);
    mixBuffer.clear();
    sampleRateForClock = sampleRate;
}

void AudioPlayer::audioDeviceStopped()
{
    releaseResources();
    for (Record* record : { current, pending })
        if (record && record->source)
            record->source->releaseResources();
}

void AudioPlayer::audioDeviceIOCallbackWithContext(const float* const*, int, float* const* outputs, int numOutputs,
                                                   int numSamples, const juce::AudioIODeviceCallbackContext& context)
{
    if (!outputs || numSamples <= 0)
        return;
    // A device that tells the block's host time clocks the block by it; the others by the tick
    // count at the callback.
    const double hostMs = context.hostTimeNs ? double(*context.hostTimeNs) * 1e-6 : -1.0;
    // The device may pass blocks of another length than it announced: they are mixed in pieces
    // of at most the mix buffer's length, and no piece reaches past what the device gave.
    const int pieceLength = std::max(mixBuffer.getNumSamples(), 1);
    for (int offset = 0; offset < numSamples; offset += pieceLength)
    {
        const double pieceMs =
            hostMs < 0.0 || sampleRateForClock <= 0.0 ? -1.0 : hostMs + offset / sampleRateForClock * 1000.0;
        processPiece(outputs, numOutputs, offset, std::min(pieceLength, numSamples - offset), pieceMs);
    }
}

void AudioPlayer::takeFromInbox()
{
    // Most blocks find nothing posted: a load, not a read-modify-write, tells them.
    if (!sourceChanged.load(std::memory_order_acquire) || !sourceChanged.exchange(false, std::memory_order_acq_rel))
        return;
    Record* record = inbox.exchange(nullptr, std::memory_order_acq_rel);
    if (!record)
        return;
    if (pending)
    {
        // Replaced before its cross-fade ended: it never became current.
        if (pending->transport)
            pending->transport->stopConsumer(consumerId, clock, zk::TimeUnit::now());
        if (pending->source)
            pending->source->releaseResources();
        retire(pending);
        pending = nullptr;
    }
    if (record->source)
        pending = record;
    else
        retire(record);
    fade.store(0.0f, std::memory_order_release);
    crossFading.store(true, std::memory_order_release);
    if (!pending)
        return;
    pending->source->start(1.0, zk::TimeUnit::now(), zk::TimeUnit::empty());
    const auto [blockSize, rate] = getDeviceSettings();
    pending->source->prepareToPlay(blockSize, rate);
    if (pending->transport)
        pending->transport->startConsumer(consumerId, clock, zk::TimeUnit::now(), zk::TimeUnit::empty());
}

void AudioPlayer::renderRecord(Record& record, juce::AudioBuffer<float>& into, int numSamples)
{
    zk::Transport* transport = record.transport.get();
    if (transport && transport->getMasterConsumer() == int32_t(consumerId))
        transport->process(consumerId, clock);
    record.source->update(clock, transport ? transport->getPositions(consumerId) : noPositions());
    const juce::AudioSourceChannelInfo info(&into, 0, numSamples);
    record.source->getNextAudioBlock(info);
    for (const auto& sink : sinks)
        sink->process(info, clock);
}

void AudioPlayer::processPiece(float* const* outputs, int numOutputs, int offset, int numSamples, double hostMs)
{
    const double interval = sampleRateForClock > 0.0 ? numSamples / sampleRateForClock * 1000.0 : 0.0;
    if (hostMs >= 0.0)
        clock.incrementFromDesiredInterval(interval, hostMs);
    else
        clock.incrementFromDesiredInterval(interval);
    clock.valueCount = numSamples;

    takeFromInbox();

    if (fade.load(std::memory_order_acquire) >= 1.0f && crossFading.exchange(false, std::memory_order_acq_rel))
    {
        if (current)
        {
            if (current->transport)
                current->transport->stopConsumer(consumerId, clock, zk::TimeUnit::now());
            current->source->releaseResources();
            retire(current);
        }
        current = pending;
        pending = nullptr;
    }
    hasRecords.store(current || pending, std::memory_order_release);

    if (muted.load(std::memory_order_acquire) != 0 || numOutputs < 2 || !outputs[0] || !outputs[1] ||
        (!current && !pending))
    {
        for (int c = 0; c < numOutputs; ++c)
            if (outputs[c])
                juce::FloatVectorOperations::clear(outputs[c] + offset, numSamples);
        return;
    }

    // The container holds the spectrum alone unless someone added to it, and the spectrum changes
    // only with a new one from the analyser (every fourth block or so): without one the pass
    // takes two locks to change nothing, and with one the container's lock guards nothing.
    if (params->getNumParams() != 1)
        params->update(clock);
    else if (analyser->hasFreshSpectrum())
        spectrum->update(clock);

    float* out[2] = { outputs[0] + offset, outputs[1] + offset };
    // The current record's source fills the first two channels: only the others need clearing then.
    for (int c = current ? 2 : 0; c < numOutputs; ++c)
        if (outputs[c])
            juce::FloatVectorOperations::clear(outputs[c] + offset, numSamples);

    const double target = targetGain.load(std::memory_order_acquire);
    if (target != activeTarget)
    {
        activeTarget = target;
        rampSamplesLeft = rampLength;
        if (rampLength < 1)
            rampGain = target;
        else
            rampStep = (target - rampGain) / rampLength;
    }

    if (current)
    {
        // Straight into the device's channels, which its block was copied to from the mix buffer:
        // the sinks see the same samples, before the gain.
        juce::AudioBuffer<float> device(out, 2, numSamples);
        renderRecord(*current, device, numSamples);
    }

    if (crossFading.load(std::memory_order_acquire))
    {
        if (pending)
            renderRecord(*pending, mixBuffer, numSamples);
        else
        {
            mixBuffer.clear(0, numSamples);
            const juce::AudioSourceChannelInfo info(&mixBuffer, 0, numSamples);
            for (const auto& sink : sinks)
                sink->process(info, clock);
        }
        const float* mix[2] = { mixBuffer.getReadPointer(0), mixBuffer.getReadPointer(1) };
        float f = fade.load(std::memory_order_acquire);
        for (int i = 0; i < numSamples; ++i)
        {
            for (int c = 0; c < 2; ++c)
                out[c][i] = f * mix[c][i] + (1.0f - f) * out[c][i];
            if (f < 1.0f)
                f = std::min(f + fadeStep, 1.0f);
        }
        fade.store(f, std::memory_order_release);
    }

    if (rampSamplesLeft <= 0)
    {
        // No ramp runs: one gain for the whole piece, and at 1 nothing to do.
        rampGain = activeTarget;
        if (activeTarget != 1.0)
            for (int c = 0; c < 2; ++c)
                juce::FloatVectorOperations::multiply(out[c], float(activeTarget), numSamples);
    }
    else
        for (int i = 0; i < numSamples; ++i)
        {
            double gain = activeTarget;
            if (rampSamplesLeft > 0)
            {
                --rampSamplesLeft;
                rampGain += rampStep;
                gain = rampGain;
            }
            else
                rampGain = activeTarget;
            out[0][i] *= float(gain);
            out[1][i] *= float(gain);
        }
    // A damaged file or an effect can give NaN or infinite samples; the device gets silence for them.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < numSamples; ++i)
            if (!std::isfinite(out[c][i]))
                out[c][i] = 0.0f;
}

} // namespace qn
