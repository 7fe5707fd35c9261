#pragma once

// Decoded samples of an asset's track over a time range. An asset reader holds outputs; starting
// it opens one demuxer and decoder per output, and each output then hands out decoded blocks in
// order until the range or the track ends. Only audio tracks have an output so far: linear PCM,
// interleaved 32-bit float at the track's own rate and channel count (samples are converted, never
// resampled).
//
// A reader and its outputs are used by one thread at a time.

#include "ZKMediaAsset.h"
#include "ZKMediaError.h"
#include "ZKMediaTime.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace zk::avl {

struct TimeRange
{
    Time start = Time::zero();
    // Positive infinity: to the end of the track.
    Time duration = Time::positiveInfinity();
};

struct AudioOutputSettings
{
    uint32_t formatID = fourCC("lpcm");
    bool interleaved = true;
    bool isFloat = true;
    int32_t bitDepth = 32;
    // The track's own rate and channel count; anything else is refused.
    double sampleRate = 0;
    int32_t channels = 0;
};

// One decoded block: frames of interleaved float samples.
struct AudioSampleBuffer
{
    // Position of the first frame on the track, in samples at the track's rate.
    int64_t startSample = 0;
    double sampleRate = 0;
    int32_t channels = 0;
    std::vector<float> samples;

    int64_t numSamples() const { return channels > 0 ? int64_t(samples.size()) / channels : 0; }
    bool empty() const { return samples.empty(); }
};

class AssetReader;

class AssetReaderTrackOutput
{
public:
    static std::shared_ptr<AssetReaderTrackOutput> make(const AssetTrack& track, const AudioOutputSettings& settings);
    ~AssetReaderTrackOutput();
    AssetReaderTrackOutput(const AssetReaderTrackOutput&) = delete;
    AssetReaderTrackOutput& operator=(const AssetReaderTrackOutput&) = delete;

    const AudioOutputSettings& outputSettings() const { return settings_; }
    int32_t trackID() const { return trackID_; }
    // Kept for the shape of the interface: blocks are always the output's own.
    bool alwaysCopiesSampleData = true;

    // The next block of the reader's range; empty at the end, after a failure (the reader's
    // status tells which) or when the reader is not reading.
    AudioSampleBuffer copyNextSampleBuffer();

private:
    friend class AssetReader;
    struct Decoder;
    AssetReaderTrackOutput() = default;

    int32_t trackID_ = 0;
    AudioOutputSettings settings_;
    AssetReader* reader_ = nullptr;
    std::unique_ptr<Decoder> decoder_;
};

class AssetReader
{
public:
    enum class Status
    {
        Unknown,
        Reading,
        Completed,
        Failed,
        Cancelled,
    };

    // Null (with the error) when the asset is missing or unreadable.
    static std::unique_ptr<AssetReader> make(std::shared_ptr<Asset> asset, Error* error = nullptr);
    ~AssetReader();
    AssetReader(const AssetReader&) = delete;
    AssetReader& operator=(const AssetReader&) = delete;

    const std::shared_ptr<Asset>& asset() const { return asset_; }
    // Before startReading only.
    void setTimeRange(const TimeRange& range);
    const TimeRange& timeRange() const { return range_; }

    // An output fits when the reader has not started, the output is not on a reader, its track
    // is one of the asset's audio tracks and its settings are those the output can give.
    bool canAddOutput(const AssetReaderTrackOutput& output) const;
    bool addOutput(const std::shared_ptr<AssetReaderTrackOutput>& output);
    const std::vector<std::shared_ptr<AssetReaderTrackOutput>>& outputs() const { return outputs_; }

    // Opens every output's decoder at the range's start; false (status Failed) when one does not
    // open or there is no output.
    bool startReading();
    // Reading stops; later copies give empty blocks.
    void cancelReading();

    Status status() const { return status_; }
    const Error& error() const { return error_; }

    // Times the outputs' demuxers were positioned, for tests.
    int64_t seekCount() const { return seeks_; }

private:
    friend class AssetReaderTrackOutput;
    AssetReader() = default;
    void fail(const Error& error);
    void outputEnded();

    std::shared_ptr<Asset> asset_;
    TimeRange range_;
    std::vector<std::shared_ptr<AssetReaderTrackOutput>> outputs_;
    Status status_ = Status::Unknown;
    Error error_;
    size_t ended_ = 0;
    int64_t seeks_ = 0;
};

} // namespace zk::avl
