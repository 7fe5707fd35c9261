#include "qn/conversion/QNFileConverter.h"

#include "animation/behaviour/ZKPositions.h"
#include "animation/time/ZKTimeInfo.h"
#include "gfx/renderer/ZKRenderer.h"
#include "video/formats/ZKVideoFormatReader.h"
#include "video/formats/ZKVideoFormatWriter.h"
#include "video/sources/formatreader/ZKVideoFormatReaderSource.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qn {

namespace {

// The source is read into memory in pieces of this many samples.
constexpr int readChunk = 512;

// trunc(value) held inside [low, high]; NaN gives low.
int64_t truncatedWithin(double value, int64_t low, int64_t high)
{
    if (!(value > double(low)))
        return low;
    if (value >= double(high))
        return high;
    return int64_t(value);
}

} // namespace

FileConverter::FileConverter(std::shared_ptr<ConversionTracker> jobTracker,
                             std::unique_ptr<juce::AudioFormatReader> jobAudioReader,
                             std::shared_ptr<zk::VideoFormatReaderSource> jobSource,
                             std::unique_ptr<zk::VideoFormatWriter> jobWriter)
    : Converter(std::move(jobTracker), std::move(jobWriter)), source(std::move(jobSource)),
      audioReader(std::move(jobAudioReader))
{
    reader = source ? source->getVideoFormatReader() : nullptr;
    setFrameRange();
    bool usable = hasFrames;
    if (usable && audioReader)
        usable = setUpAudio();
    if (source)
        source->retainOutput(true);
    // Nothing to convert: the job ends through the base's failure path, before it is queued.
    if (!usable && getTracker())
        getTracker()->setFailure(!hasFrames ? "the source has no frames to convert" : "the source's sound cannot be read");
    if (!usable)
        abort(false);
}

FileConverter::~FileConverter()
{
    stopTasks(true);
    cancelPendingWrites();
}

void FileConverter::setFrameRange()
{
    totalFrames = reader ? reader->getTotalFrames() : 0;
    hasFrames = totalFrames > 0;
    if (!hasFrames)
        return;
    const int64_t frameLimit = int64_t(std::numeric_limits<uint32_t>::max());
    // One or two frames give two: a single still converts as two identical frames.
    const uint32_t untrimmedLast = uint32_t(std::clamp<int64_t>(totalFrames - 1, 1, frameLimit));
    firstFrame = 0;
    lastFrame = untrimmedLast;
    msecPerFrame = reader->getMsecPerFrame();
    const auto settings = getTracker() ? getTracker()->getSettings() : nullptr;
    if (settings && settings->trimmed && settings->trimRange && msecPerFrame > 0.0)
    {
        trimApplied = true;
        const int64_t start = truncatedWithin(settings->trimRange->min / msecPerFrame, 0, frameLimit);
        const int64_t stop = truncatedWithin(settings->trimRange->max / msecPerFrame, 0, frameLimit);
        // A start past the end keeps the last two frames.
        firstFrame = uint32_t(std::min<int64_t>(start, untrimmedLast - 1));
        lastFrame = uint32_t(std::min<int64_t>(stop, untrimmedLast));
        if (firstFrame >= lastFrame)
        {
            if (stop < int64_t(untrimmedLast))
                lastFrame = firstFrame + 1;
            else
                firstFrame = lastFrame - 1;
        }
    }
    nextFrame = firstFrame;
}

bool FileConverter::setUpAudio()
{
    const int channels = int(audioReader->numChannels);
    const double sourceRate = audioReader->sampleRate;
    if (channels <= 0 || !(sourceRate > 0.0))
        return false;
    const auto settings = getTracker() ? getTracker()->getSettings() : nullptr;
    if (settings && settings->sampleRate && *settings->sampleRate > 0.0)
        resampleRatio = sourceRate / *settings->sampleRate;
    for (int c = 0; c < channels; ++c)
        interpolators.push_back(std::make_unique<juce::LagrangeInterpolator>());

    const int64_t length = std::max<juce::int64>(audioReader->lengthInSamples, 0);
    audioStart = 0;
    audioEnd = length;
    if (trimApplied)
    {
        audioStart = truncatedWithin(sourceRate * double(firstFrame) * msecPerFrame / 1000.0, 0, length);
        audioEnd = truncatedWithin(sourceRate * double(lastFrame) * msecPerFrame / 1000.0, audioStart, length);
    }
    readPosition = audioStart;
    samplesToRead = audioEnd - audioStart;
    // The buffer holds the range alone, and JUCE counts its samples in an int.
    if (samplesToRead > int64_t(std::numeric_limits<int>::max()))
        return false;

    sourceAudio.setSize(channels, int(samplesToRead));
    for (int64_t done = 0; done < samplesToRead;)
    {
        const int n = int(std::min<int64_t>(readChunk, samplesToRead - done));
        if (!audioReader->read(&sourceAudio, int(done), n, audioStart + done, true, true))
            return false;
        done += n;
    }

    // The interpolator's output lags its input by its latency: its history is filled with the
    // first samples first, so that output sample n stands at input position n × ratio.
    if (resampleRatio != 1.0)
    {
        primed = std::min<int64_t>(int64_t(std::lround(juce::LagrangeInterpolator::getBaseLatency())), samplesToRead);
        std::vector<float> discard(size_t(std::max<int64_t>(primed, 1)));
        for (int c = 0; c < channels; ++c)
            interpolators[size_t(c)]->process(1.0, sourceAudio.getReadPointer(c), discard.data(), int(primed),
                                              int(samplesToRead), 0);
        readPosition = audioStart + primed;
    }

    const unsigned writerBlock = getWriter() ? getWriter()->getAudioBlockSize() : 0;
    const uint64_t frames = std::max<uint64_t>(getNumFrames(), 1);
    // Fewer samples than frames would give blocks of nothing, which never advance.
    const int64_t perFrame = std::max<int64_t>(1, samplesToRead / int64_t(frames));
    samplesPerBlock = writerBlock != 0 ? int32_t(std::min<unsigned>(writerBlock, unsigned(std::numeric_limits<int32_t>::max())))
                                       : int32_t(std::min<int64_t>(perFrame, std::numeric_limits<int32_t>::max()));
    blockAudio.setSize(channels, int(std::max(1.0, std::ceil(double(samplesPerBlock) / resampleRatio)) + 2));
    return true;
}

zk::TextureRef FileConverter::renderVideoFrame(zk::Renderer& renderer)
{
    if (!source || !hasFrames)
        return {};
    // The middle of each frame: the reader turns a phase into a frame as trunc(phase × total)
    // after rounding to thousandths, which a phase of frame / (total - 1) pushes into the next
    // frame near the end of a long clip.
    const double total = double(totalFrames);
    const uint32_t following = uint32_t(std::min<int64_t>(int64_t(nextFrame) + 1, totalFrames - 1));
    double current = (double(nextFrame) + 0.5) / total;
    double ahead = (double(following) + 0.5) / total;
    // A variable-rate source's frames lie at times of their own: output frame n, at n periods of
    // the output's constant grid, shows the source frame whose span holds that time, so that the
    // picture keeps the time of its sound. The reader takes such a phase as a time.
    const double length = reader != nullptr ? reader->getDuration() : 0.0;
    if (reader != nullptr && reader->hasOwnFrameTimes() && length > 0.0 && msecPerFrame > 0.0)
    {
        current = double(nextFrame) * msecPerFrame / length;
        ahead = double(following) * msecPerFrame / length;
    }
    phase = current;

    // A source initialises on its first render and then reads its first frame: once before the
    // first frame is asked for, not after it.
    if (!source->isInitialized() && source->begin(renderer))
        source->end(renderer);

    zk::TimeInfo info(0.0);
    info.updateCounter = nextFrame;
    zk::Positions positions({ current, ahead }, msecPerFrame);
    positions.setFirstPredictedIndex(1);
    source->update(info, positions);
    ++nextFrame;

    renderer.pushMatrix();
    zk::TextureRef texture = source->render(renderer);
    renderer.popMatrix();
    return texture;
}

double FileConverter::getReadProgress()
{
    const uint64_t frames = getNumFrames();
    return frames == 0 ? 1.0 : double(nextFrame - firstFrame) / double(frames);
}

bool FileConverter::isVideoDone() { return !hasFrames || nextFrame > lastFrame; }

bool FileConverter::isAudioDone() { return readPosition >= audioEnd; }

uint64_t FileConverter::getNumFrames() { return hasFrames ? uint64_t(lastFrame - firstFrame) + 1 : 0; }

bool FileConverter::hasAudio() { return audioReader != nullptr; }

Converter::AudioBlock FileConverter::readAudioBlock()
{
    AudioBlock block;
    const int64_t position = readPosition;
    if (position >= audioEnd || interpolators.empty())
        return block;
    const int64_t offset = position - audioStart;
    const int64_t n = std::min<int64_t>(audioEnd - position, samplesPerBlock);
    const int channels = int(interpolators.size());
    // At the source's rate the samples go as they are.
    if (resampleRatio == 1.0)
    {
        block.samples = std::make_unique<std::vector<float>>(size_t(n) * size_t(channels));
        std::vector<float>& out = *block.samples;
        for (int c = 0; c < channels; ++c)
        {
            const float* in = sourceAudio.getReadPointer(c, int(offset));
            for (int64_t i = 0; i < n; ++i)
                out[size_t(i) * size_t(channels) + size_t(c)] = in[i];
        }
        block.startSample = uint32_t(writtenSamples);
        block.numSamples = uint32_t(n);
        readPosition = position + n;
        writtenSamples += n;
        return block;
    }
    // Output frames so that the output keeps pace with the input consumed: the interpolator may
    // take one sample more or less than asked, and that is made up in the next block. At least
    // one, so that every block moves the interpolator on.
    // The last block makes up the whole length: its last samples lean on silence past the end.
    const bool last = position + n >= audioEnd;
    const int64_t target = last ? int64_t(double(samplesToRead) / resampleRatio)
                                : int64_t(double(offset + n - primed) / resampleRatio);
    const int k = int(std::clamp<int64_t>(target - writtenSamples, 1, std::numeric_limits<int>::max() / 4));
    if (blockAudio.getNumSamples() < k)
        blockAudio.setSize(blockAudio.getNumChannels(), k, false, false, true);

    // Beyond the range the interpolators read zeros, never past the buffer.
    const int available = int(audioEnd - position);
    int consumed = 0;
    for (int c = 0; c < channels; ++c)
        consumed = interpolators[size_t(c)]->process(resampleRatio, sourceAudio.getReadPointer(c, int(offset)),
                                                     blockAudio.getWritePointer(c), k, available, 0);

    block.samples = std::make_unique<std::vector<float>>(size_t(k) * size_t(channels));
    std::vector<float>& out = *block.samples;
    for (int c = 0; c < channels; ++c)
    {
        const float* in = blockAudio.getReadPointer(c);
        for (int i = 0; i < k; ++i)
            out[size_t(i) * size_t(channels) + size_t(c)] = in[i];
    }
    block.startSample = uint32_t(writtenSamples);
    block.numSamples = uint32_t(k);
    readPosition = last ? audioEnd : std::min(position + consumed, audioEnd);
    writtenSamples += k;
    return block;
}

int32_t FileConverter::getNumAudioChannels() { return audioReader ? int32_t(audioReader->numChannels) : 0; }

} // namespace qn
