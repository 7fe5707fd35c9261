#include "media/player/QNAudioFFT.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace qn {

AudioFFT::AudioFFT(uint32_t size, bool shouldBeEnabled)
    : transform(long(size)),
      swap(1, int(size)),
      samples(new float[size]()),
      window(new float[size]()),
      logSpectrum(new float[size / 2 + 1]()),
      logBin(new uint32_t[size / 2 + 1]()),
      logNext(new uint32_t[size / 2 + 1]()),
      logShare(new float[size / 2 + 1]()),
      windows(1, int(size)),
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
    transformer = std::thread([this] { runTransformThread(); });
}

void AudioFFT::runTransformThread()
{
    for (;;)
    {
        windowReady.acquire();
        if (quitTransform.load(std::memory_order_acquire))
            return;
        // Cleared before the take: a window published after it wakes this thread once more.
        wakePending.store(false, std::memory_order_release);
        if (windows.acquire())
            transformInto(windows.getReader()->getReadPointer(0));
    }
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
    linear = shouldBeLinear;
    if (linear)
        logSpectrum.reset();
    else if (!logSpectrum)
        logSpectrum.reset(new float[fftSize / 2 + 1]());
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
        float* into = samples.get() + writePosition;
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
        float* into = windows.getWriter()->getWritePointer(0);
        for (uint32_t i = 0; i < fftSize; ++i)
            into[i] = samples[i] * (gain * window[i]);
        windows.publish();
        // One wake-up for any number of windows the thread has not yet looked at.
        if (!wakePending.exchange(true, std::memory_order_acq_rel))
            windowReady.release();
        return;
    }
    for (uint32_t i = 0; i < fftSize; ++i)
        samples[i] *= gain * window[i];
    transformInto(samples.get());
}

void AudioFFT::transformInto(const float* windowed)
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
    lastTransformThread.store(std::this_thread::get_id(), std::memory_order_release);
    swap.publish();
}

bool AudioFFT::getValues(std::vector<float>& values)
{
    if (!swap.acquire())
        return false;
    lastSpectrum = swap.getReader();
    const float* r = lastSpectrum->getReadPointer(0);
    const uint32_t m = fftSize / 2;
    if (linear || !logSpectrum || m < 2)
        return computeBands(r, values);
    for (uint32_t i = 0; i < m; ++i)
    {
        const uint32_t k = logBin[i];
        logSpectrum[i] = r[k] + (r[logNext[i]] - r[k]) * logShare[i];
    }
    return computeBands(logSpectrum.get(), values);
}

bool AudioFFT::getValuesFromLastSpectrum(std::vector<float>& values)
{
    if (!lastSpectrum)
        return false;
    return computeBands(lastSpectrum->getReadPointer(0), values);
}

bool AudioFFT::computeBands(const float* s, std::vector<float>& values) const
{
    const size_t n = values.size();
    if (n == 0)
        return false;
    const uint32_t perBand = uint32_t((fftSize / 2) / n);
    if (perBand == 0)
        return false;
    bool changed = false;
    for (size_t i = 0; i < n; ++i)
    {
        float sum = 0.0f;
        for (uint32_t b = 0; b < perBand; ++b)
            sum += s[i * perBand + b];
        double value = double(sum / float(perBand));
        if (!bandAveraging)
        {
            const double tilt = n > 1 ? std::pow(20.0, double(i) / double(n - 1)) : 1.0;
            const double v = std::clamp(value * tilt, std::ldexp(1.0, -32), 1.0);
            const double db = std::max(20.0 * std::log10(2.0 * v), -96.0);
            const double span = levelRange.max - levelRange.min;
            value = span == 0.0 ? 1.0 : std::clamp((db - 24.0 - levelRange.min) / span, 0.0, 1.0);
        }
        if (values[i] != float(value))
        {
            values[i] = float(value);
            changed = true;
        }
    }
    return changed;
}

} // namespace qn
