#include "tarnel/media/player/QNAudioFFT.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

namespace qn {

AudioFFT::AudioFFT(uint32_t size, bool shouldBeEnabled)
    : transform(long(size)),
      // The spectrum, its log resampling, and the bands made beside them.
      swap(1, int(size + bandsHeader + size / 2)),
      samples(new float[size]()),
      window(new float[size]()),
      logBin(new uint32_t[size / 2 + 1]()),
      logNext(new uint32_t[size / 2 + 1]()),
      logShare(new float[size / 2 + 1]()),
      windowedSamples(new float[size]()),
      // The window's samples and, after them, the input gain taken when it was full.
      windows(1, int(size) + 1),
      fftSize(size)
{
    setEnabled(shouldBeEnabled);
    prepare();
    // The log axis depends on the size alone: the powers are taken once here, not per spectrum.
    const uint32_t m = fftSize / 2;
    const float last = float(m > 1 ? m - 1 : 1);
    for (uint32_t i = 0; i < m; ++i)
    {
        const float c = std::pow(float(m), float(i) / last) - 1.0f;
        const uint32_t k = std::min(uint32_t(std::max(c, 0.0f)), m - 1);
        logBin[i] = k;
        // The top bin has no right neighbour: it is its own.
        logNext[i] = std::min(k + 1, m - 1);
        logShare[i] = c - float(k);
    }
}

AudioFFT::~AudioFFT()
{
    if (transformer.joinable())
    {
        quitTransform.store(true, std::memory_order_release);
        windowReady.release();
        transformer.join();
    }
}

void AudioFFT::startTransformThread()
{
    if (transformer.joinable() || fftSize == 0)
        return;
    quitTransform.store(false, std::memory_order_release);
    // What was collected so far goes on in the window handed over.
    std::copy_n(samples.get(), writePosition, windows.getWriter()->getWritePointer(0));
    transformer = std::thread([this] { runTransformThread(); });
}

void AudioFFT::runTransformThread()
{
    // While windows come the thread looks for them every few milliseconds, a fraction of a
    // window at audio rates, and process never makes a system call to wake it; only after a
    // while without any does it sleep until process wakes it.
    constexpr auto lookEvery = std::chrono::milliseconds(2);
    constexpr auto sleepAfter = std::chrono::milliseconds(250);
    auto lastWindow = std::chrono::steady_clock::now();
    for (;;)
    {
        if (quitTransform.load(std::memory_order_acquire))
            return;
        if (takeWindow())
        {
            lastWindow = std::chrono::steady_clock::now();
            continue;
        }
        if (std::chrono::steady_clock::now() - lastWindow < sleepAfter)
        {
            std::this_thread::sleep_for(lookEvery);
            continue;
        }
        // Both sides change `asleep` by read-modify-write, which orders them: either process's
        // exchange comes later and sees the thread asleep, or this one reads process's and with it
        // the window published before.
        asleep.exchange(true, std::memory_order_acq_rel);
        {
            std::lock_guard<std::mutex> hold(sleepLock);
        }
        wentToSleep.notify_all();
        if (!takeWindow())
            windowReady.acquire();
        asleep.store(false, std::memory_order_relaxed);
        lastWindow = std::chrono::steady_clock::now();
    }
}

bool AudioFFT::waitUntilTransformThreadAsleep(std::chrono::milliseconds limit)
{
    std::unique_lock<std::mutex> hold(sleepLock);
    return wentToSleep.wait_for(hold, limit, [this] { return isTransformThreadAsleep(); });
}

bool AudioFFT::takeWindow()
{
    if (!windows.acquire())
        return false;
    const float* collected = windows.getReader()->getReadPointer(0);
    const float gain = collected[fftSize];
    for (uint32_t i = 0; i < fftSize; ++i)
        windowedSamples[i] = collected[i] * (gain * window[i]);
    transformInto(windowedSamples.get(), true);
    return true;
}

void AudioFFT::prepare()
{
    std::fill_n(samples.get(), fftSize, 0.0f);
    std::fill_n(window.get(), fftSize, 0.0f);
    const float denominator = float(fftSize > 1 ? fftSize - 1 : 1);
    for (uint32_t i = 0; i < fftSize; ++i)
        window[i] = (1.0f - std::cos(float(i) * 6.283185f / denominator)) * 0.5f;
    writePosition = 0;
}

void AudioFFT::setInputGain(bool asDecibels, double value)
{
    if (asDecibels)
        value = value <= -48.0 ? 0.0 : std::pow(10.0, value / 20.0);
    inputGain.store(value, std::memory_order_release);
}

void AudioFFT::setLinear(bool shouldBeLinear)
{
    linear.store(shouldBeLinear, std::memory_order_relaxed);
}

void AudioFFT::process(const float* left, const float* right, int numSamples, const zk::TimeInfo&)
{
    if (!isEnabled())
    {
        writePosition = 0;
        return;
    }
    if (numSamples <= 0 || (!left && !right) || fftSize == 0)
        return;
    int done = 0;
    while (done < numSamples)
    {
        const int chunk = std::min(numSamples - done, int(fftSize - writePosition));
        // With a transform thread the samples go straight into the window handed to it.
        float* into = (transformer.joinable() ? windows.getWriter()->getWritePointer(0) : samples.get()) + writePosition;
        if (left && right)
            for (int i = 0; i < chunk; ++i)
                into[i] = (left[done + i] + right[done + i]) * 0.5f;
        else
            std::memcpy(into, (left ? left : right) + done, size_t(chunk) * sizeof(float));
        writePosition += uint32_t(chunk);
        done += chunk;
        if (writePosition == fftSize)
            transformWindow();
    }
}

void AudioFFT::transformWindow()
{
    const float gain = float(inputGain.load(std::memory_order_acquire) * 2.0);
    writePosition = 0;
    if (transformer.joinable())
    {
        // The thread windows the samples itself, with the gain of now.
        windows.getWriter()->getWritePointer(0)[fftSize] = gain;
        windows.publish();
        if (asleep.exchange(false, std::memory_order_acq_rel))
            windowReady.release();
        return;
    }
    for (uint32_t i = 0; i < fftSize; ++i)
        samples[i] *= gain * window[i];
    transformInto(samples.get(), false);
}

void AudioFFT::transformInto(const float* windowed, bool withBands)
{
    float* out = swap.getWriter()->getWritePointer(0);
    if (!transform.forward(out, windowed))
        return;
    const uint32_t bins = fftSize / 2;
    const float scale = 1.0f / float(bins);
    // The transform packs the real parts into the first half and the imaginary parts into the
    // second; the bin k's magnitude is the two halves' entries k taken together.
    for (uint32_t i = 0; i < fftSize; ++i)
    {
        const float v = out[i] * scale;
        out[i] = v * v;
    }
    for (uint32_t k = 0; k < bins; ++k)
        out[k] = 2.0f * std::sqrt(out[k] + out[bins + k]);
    out[0] = 0.0f;
    // The spectrum on the log frequency axis goes into the second half, made free by now: the
    // reader, on the audio thread in the player, then only sums bands.
    if (bins >= 2)
        for (uint32_t i = 0; i < bins; ++i)
        {
            const uint32_t k = logBin[i];
            out[bins + i] = out[k] + (out[logNext[i]] - out[k]) * logShare[i];
        }
    // The bands for the reader's count and settings of now, which getValues takes as they are when
    // its count and settings are still these; the count 0 marks a spectrum without them.
    float* header = out + fftSize;
    header[0] = 0.0f;
    const uint32_t n = bandCount.load(std::memory_order_relaxed);
    if (withBands && n > 0 && n <= bins && (bins / n) > 0)
    {
        const bool lin = linear.load(std::memory_order_relaxed);
        const bool averaging = bandAveraging.load(std::memory_order_relaxed);
        float* bands = header + bandsHeader;
        forEachBand(lin || bins < 2 ? out : out + bins, n, averaging, [bands](size_t i, float v) { bands[i] = v; });
        header[0] = float(n);
        header[1] = settingsCode(lin, averaging);
    }
    lastTransformThread.store(std::this_thread::get_id(), std::memory_order_release);
    swap.publish();
}

bool AudioFFT::getValues(std::vector<float>& values)
{
    if (!swap.acquire())
        return false;
    lastSpectrum = swap.getReader().get();
    const float* r = lastSpectrum->getReadPointer(0);
    const uint32_t m = fftSize / 2;
    const size_t n = values.size();
    const bool lin = linear.load(std::memory_order_relaxed);
    const bool averaging = bandAveraging.load(std::memory_order_relaxed);
    // The transform thread makes the next spectra's bands for this count.
    bandCount.store(uint32_t(std::min<size_t>(n, m)), std::memory_order_relaxed);
    const float* header = r + fftSize;
    if (n > 0 && header[0] == float(n) && header[1] == settingsCode(lin, averaging))
    {
        // Made by the same code from the same spectrum: the reader compares the bands instead of
        // summing the spectrum's bins, which are in the other thread's cache.
        const float* bands = header + bandsHeader;
        bool changed = false;
        for (size_t i = 0; i < n; ++i)
            if (values[i] != bands[i])
            {
                values[i] = bands[i];
                changed = true;
            }
        return changed;
    }
    return computeBands(lin || m < 2 ? r : r + m, values);
}

bool AudioFFT::getValuesFromLastSpectrum(std::vector<float>& values)
{
    if (!lastSpectrum)
        return false;
    return computeBands(lastSpectrum->getReadPointer(0), values);
}

template <typename Emit>
void AudioFFT::forEachBand(const float* s, size_t n, bool averaging, Emit&& emit) const
{
    const uint32_t perBand = uint32_t((fftSize / 2) / n);
    // Bands are summed side by side, each adding its bins in order as one band alone would: one
    // band's chain of dependent additions was most of the pass.
    constexpr size_t lanes = 16;
    float sums[lanes];
    for (size_t i = 0; i < n; ++i)
    {
        const size_t lane = i % lanes;
        if (lane == 0)
        {
            const size_t count = std::min(lanes, n - i);
            const float* first = s + i * perBand;
            std::fill_n(sums, count, 0.0f);
            for (uint32_t b = 0; b < perBand; ++b)
                for (size_t j = 0; j < count; ++j)
                    sums[j] += first[j * perBand + b];
        }
        double value = double(sums[lane] / float(perBand));
        if (!averaging)
        {
            const double tilt = n > 1 ? std::pow(20.0, double(i) / double(n - 1)) : 1.0;
            const double v = std::clamp(value * tilt, std::ldexp(1.0, -32), 1.0);
            const double db = std::max(20.0 * std::log10(2.0 * v), -96.0);
            const double span = levelRange.max - levelRange.min;
            value = span == 0.0 ? 1.0 : std::clamp((db - 24.0 - levelRange.min) / span, 0.0, 1.0);
        }
        emit(i, float(value));
    }
}

bool AudioFFT::computeBands(const float* s, std::vector<float>& values) const
{
    const size_t n = values.size();
    if (n == 0 || (fftSize / 2) / n == 0)
        return false;
    bool changed = false;
    forEachBand(s, n, bandAveraging.load(std::memory_order_relaxed), [&](size_t i, float v) {
        if (values[i] != v)
        {
            values[i] = v;
            changed = true;
        }
    });
    return changed;
}

} // namespace qn
