#include "tarnel/media/formats/QNAVAssetAudioFormat.h"

#include "core/ZKLogger.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cstring>

namespace qn {

namespace {

const char* const kFormatName = "AVAsset supported file";
constexpr int kMaxChannels = 256;
constexpr double kMaxSampleRate = 1536000;
// Requests are served in pieces of this many samples, so that the FIFO and the scratch arrays
// stay small whatever a caller asks for.
constexpr int kMaxChunk = 16384;

} // namespace

// ---- format ----

AVAssetAudioFormat::AVAssetAudioFormat() : juce::AudioFormat(kFormatName, supportedExtensions()) {}

AVAssetAudioFormat::~AVAssetAudioFormat() = default;

juce::StringArray AVAssetAudioFormat::supportedExtensions()
{
    // Audio containers with the demuxer that reads each. Several of these demuxers list no
    // extensions of their own and find their files by probing, so they are looked up by name.
    static const struct
    {
        const char* extension;
        const char* demuxer;
    } containers[] = {
        { ".aac", "aac" },  { ".ac3", "ac3" },  { ".aif", "aiff" }, { ".aifc", "aiff" }, { ".aiff", "aiff" },
        { ".au", "au" },    { ".snd", "au" },   { ".caf", "caf" },  { ".m4a", "mov" },   { ".mp4", "mov" },
        { ".mp3", "mp3" },  { ".wav", "wav" },
    };
    juce::StringArray extensions;
    for (const auto& c : containers)
        if (av_find_input_format(c.demuxer))
            extensions.add(c.extension);
    extensions.add(".avi");
    extensions.add(".mpg");
    extensions.add(".mpeg");
    return extensions;
}

bool AVAssetAudioFormat::canHandleFile(const juce::File& file)
{
    // Stills carry no sound: the importer asks for every file it imports, and probing each still
    // would decode it once more.
    static const juce::StringArray stills = { ".png", ".jpg", ".jpeg", ".tif", ".tiff", ".exr", ".psd",
                                              ".bmp", ".gif", ".tga", ".dpx", ".webp" };
    return !stills.contains(file.getFileExtension(), true) && file.existsAsFile();
}

juce::AudioFormatReader* AVAssetAudioFormat::createReaderFor(juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails)
{
    auto* file = dynamic_cast<juce::FileInputStream*>(sourceStream);
    if (file)
    {
        auto reader = std::make_unique<AVAssetAudioReader>(juce::URL(file->getFile()));
        if (reader->isOpened())
        {
            // The asset reads the file by its path; the stream is kept only to be deleted with the reader.
            reader->input = sourceStream;
            return reader.release();
        }
        zk::Logger::Instance().Print(zk::WARNING, kFormatName, " cannot read ",
                                     file->getFile().getFullPathName().toStdString(), ": ", reader->getOpenError());
    }
    if (deleteStreamIfOpeningFails)
        delete sourceStream;
    return nullptr;
}

// ---- reader ----

AVAssetAudioReader::AVAssetAudioReader(const juce::URL& url) : juce::AudioFormatReader(nullptr, kFormatName)
{
    sampleRate = 0;
    lengthInSamples = 0;
    numChannels = 0;
    usesFloatingPointData = true;
    bitsPerSample = 32;
    fifoStorage.allocate(size_t(fifo.getTotalSize()), true);
    interleaved.allocate(size_t(scratchCapacity), true);
    deinterleaved.allocate(size_t(scratchCapacity), true);

    if (!url.isLocalFile())
    {
        fail("not a file");
        return;
    }
    zk::avl::Error error;
    asset = zk::avl::Asset::open(url.getLocalFile().getFullPathName().toStdString(), &error);
    if (!asset || !asset->isReadable() || !asset->isPlayable())
    {
        fail(asset ? "unreadable or unplayable" : error.toString());
        return;
    }
    const auto tracks = asset->tracksWithMediaType(zk::avl::MediaType::Audio);
    if (tracks.empty() || tracks.front().formatDescriptions().empty())
    {
        fail("no audio track");
        return;
    }
    audioTrack = tracks.front();
    if (!zk::avl::AssetReader::make(asset, &error))
    {
        fail(error.toString());
        return;
    }
    const zk::avl::FormatDescription& d = audioTrack.formatDescriptions().front();
    if (d.channelsPerFrame <= 0 || d.channelsPerFrame > kMaxChannels || !(d.sampleRate >= 1) ||
        d.sampleRate > kMaxSampleRate || d.sampleRate != double(int32_t(d.sampleRate)))
    {
        fail("rate or channel count out of range");
        return;
    }
    numChannels = unsigned(d.channelsPerFrame);
    bitsPerSample = d.bitsPerChannel > 0 ? unsigned(d.bitsPerChannel) : 32;
    sampleRate = d.sampleRate;
    juce::int64 stated = 0;
    const zk::avl::Time duration = audioTrack.duration();
    if (duration.isNumeric() && duration.seconds() > 0)
    {
        const double samples = duration.seconds() * sampleRate;
        stated = samples < 4.0e18 ? juce::int64(samples) : 0;
    }
    outputSettings.sampleRate = d.sampleRate;
    outputSettings.channels = d.channelsPerFrame;
    // The container's duration may count what its packets do not decode to (a last ALAC packet
    // that holds fewer samples than its entry says, an AVI header rounded up to its chunks, a
    // FLAC total overstated): the length is where decoding ends when that comes sooner, so that
    // no silence reads at the end. Decoding running on past an edit list's end is the last
    // frame's padding, no part of the sound.
    const juce::int64 end = decodedEnd(stated);
    lengthInSamples = end > 0 && (stated <= 0 || end < stated) ? end : stated;
    opened = startReadingAt(0);
    if (!opened)
        fail(assetReader ? assetReader->error().toString() : "reading does not start");
}

AVAssetAudioReader::~AVAssetAudioReader()
{
    if (assetReader)
        assetReader->cancelReading();
}

bool AVAssetAudioReader::fail(std::string reason)
{
    openError = std::move(reason);
    opened = false;
    sampleRate = 0;
    lengthInSamples = 0;
    numChannels = 0;
    return false;
}

juce::int64 AVAssetAudioReader::decodedEnd(juce::int64 stated)
{
    juce::int64 end = -1;
    // From two seconds before the stated end, then from further back each time nothing decodes
    // there (the duration overstated by more), down to the start.
    for (juce::int64 back = 2 * juce::int64(sampleRate);; back = back > stated / 8 ? stated : back * 8)
    {
        const juce::int64 from = std::max<juce::int64>(0, stated - back);
        if (startReadingAt(from))
            while (assetReader->status() == zk::avl::AssetReader::Status::Reading)
            {
                const zk::avl::AudioSampleBuffer block = trackOutput->copyNextSampleBuffer();
                if (block.empty())
                    break;
                end = std::max<juce::int64>(end, block.startSample + block.numSamples());
            }
        if (end >= 0 || from == 0)
            return end;
    }
}

bool AVAssetAudioReader::startReadingAt(juce::int64 position)
{
    ++restarts;
    if (assetReader)
        assetReader->cancelReading();
    trackOutput.reset();
    assetReader.reset();
    pending = {};
    pendingOffset = 0;
    pendingSilence = 0;
    fifoEnd = std::max<juce::int64>(0, position);
    if (!asset || sampleRate < 1)
        return false;
    assetReader = zk::avl::AssetReader::make(asset);
    if (!assetReader)
        return false;
    trackOutput = zk::avl::AssetReaderTrackOutput::make(audioTrack, outputSettings);
    trackOutput->alwaysCopiesSampleData = false;
    if (!assetReader->addOutput(trackOutput))
        return false;
    startTime = zk::avl::Time::make(std::max<juce::int64>(0, position), int32_t(sampleRate));
    timeRange = zk::avl::TimeRange{ startTime, zk::avl::Time::positiveInfinity() };
    assetReader->setTimeRange(timeRange);
    return assetReader->startReading();
}

bool AVAssetAudioReader::readSamples(int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                                     juce::int64 startSampleInFile, int numSamples)
{
    if (!opened)
        return false;
    const int channels = int(numChannels);
    while (numSamples > 0)
    {
        const int n = std::min(numSamples, kMaxChunk);
        const int needed = n * channels;
        if (fifo.getTotalSize() < 2 * needed + 1)
        {
            // New storage drops what the FIFO held, so reading starts again where this request does.
            fifo.setTotalSize(2 * needed + 1);
            fifoStorage.allocate(size_t(fifo.getTotalSize()), true);
            readPosition = -1;
        }
        juce::int64 start = startSampleInFile;
        if (start != readPosition)
        {
            fifo.reset();
            startReadingAt(start);
            readPosition = start;
        }
        while (fifo.getNumReady() < needed)
        {
            if (pendingSilence == 0 && pendingOffset >= pending.samples.size())
            {
                if (!assetReader || assetReader->status() != zk::avl::AssetReader::Status::Reading)
                    break;
                pending = trackOutput->copyNextSampleBuffer();
                pendingOffset = 0;
                if (pending.empty() || pending.channels != channels)
                {
                    pending = {};
                    break;
                }
                // A block after a gap comes after its silence; one that overlaps what came before
                // loses its start.
                if (pending.startSample > fifoEnd)
                    pendingSilence = uint64_t(pending.startSample - fifoEnd) * uint64_t(channels);
                else if (pending.startSample < fifoEnd)
                    pendingOffset = size_t(std::min<juce::int64>(fifoEnd - pending.startSample, pending.numSamples())) *
                                    size_t(channels);
                fifoEnd = std::max<juce::int64>(fifoEnd, pending.startSample + pending.numSamples());
            }
            if (pendingSilence > 0)
            {
                const int count = int(std::min<uint64_t>(pendingSilence, uint64_t(fifo.getFreeSpace())));
                if (count <= 0)
                    break;
                const auto scope = fifo.write(count);
                std::fill(fifoStorage + scope.startIndex1, fifoStorage + scope.startIndex1 + scope.blockSize1, 0.0f);
                std::fill(fifoStorage + scope.startIndex2, fifoStorage + scope.startIndex2 + scope.blockSize2, 0.0f);
                pendingSilence -= uint64_t(count);
                continue;
            }
            const int count = int(std::min<size_t>(pending.samples.size() - pendingOffset, size_t(fifo.getFreeSpace())));
            if (count <= 0)
                break;
            const auto scope = fifo.write(count);
            const float* from = pending.samples.data() + pendingOffset;
            if (scope.blockSize1 > 0)
                std::memcpy(fifoStorage + scope.startIndex1, from, sizeof(float) * size_t(scope.blockSize1));
            if (scope.blockSize2 > 0)
                std::memcpy(fifoStorage + scope.startIndex2, from + scope.blockSize1, sizeof(float) * size_t(scope.blockSize2));
            pendingOffset += size_t(count);
        }
        if (scratchCapacity < needed)
        {
            scratchCapacity = needed;
            interleaved.allocate(size_t(needed), false);
            deinterleaved.allocate(size_t(needed), false);
        }
        const auto scope = fifo.read(std::min(needed, fifo.getNumReady()));
        if (scope.blockSize1 > 0)
            std::memcpy(interleaved, fifoStorage + scope.startIndex1, sizeof(float) * size_t(scope.blockSize1));
        if (scope.blockSize2 > 0)
            std::memcpy(interleaved + scope.blockSize1, fifoStorage + scope.startIndex2, sizeof(float) * size_t(scope.blockSize2));
        const int got = scope.blockSize1 + scope.blockSize2;
        // Past the end of the asset the request reads as silence.
        std::fill(interleaved + got, interleaved + needed, 0.0f);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < n; ++i)
                deinterleaved[c * n + i] = interleaved[i * channels + c];
        for (int c = 0; c < numDestChannels; ++c)
        {
            if (!destChannels[c])
                continue;
            auto* out = reinterpret_cast<float*>(destChannels[c]) + startOffsetInDestBuffer;
            if (c < channels)
                std::memcpy(out, deinterleaved + c * n, sizeof(float) * size_t(n));
            else
                std::fill(out, out + n, 0.0f);
        }
        readPosition += n;
        startSampleInFile += n;
        startOffsetInDestBuffer += n;
        numSamples -= n;
    }
    return true;
}

} // namespace qn
