#pragma once

// A movie file (or a block of memory holding one) and what its tracks say: media type, codec
// sub-type, sample-description name and depth, natural size, nominal rate, duration and the
// preferred transform from the track's display matrix. Opening reads the container's headers
// once; players, image generators and readers open their own demuxers from the same source.
//
// An asset is immutable after open and may be shared between threads.

#include "ZKMediaError.h"
#include "ZKMediaPixelBuffer.h"
#include "ZKMediaTime.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zk::avl {

enum class MediaType : uint32_t
{
    Unknown = 0,
    Video = fourCC("vide"),
    Audio = fourCC("soun"),
    Text = fourCC("text"),
    Subtitle = fourCC("sbtl"),
    Timecode = fourCC("tmcd"),
    Metadata = fourCC("meta"),
    Muxed = fourCC("muxx"),
};

// Maps (x, y) to (a x + c y + tx, b x + d y + ty).
struct AffineTransform
{
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    bool isIdentity() const { return a == 1 && b == 0 && c == 0 && d == 1 && tx == 0 && ty == 0; }
    friend bool operator==(const AffineTransform&, const AffineTransform&) = default;
};

// One sample description of a track.
struct FormatDescription
{
    MediaType mediaType = MediaType::Unknown;
    // The codec tag, first character in the most significant byte ('apcn', 'avc1', ...); for
    // containers without tags, the usual tag of the codec, or 0.
    uint32_t mediaSubType = 0;
    int32_t width = 0, height = 0;           // video dimensions
    std::optional<std::string> formatName;   // the description's compressor name, else the codec's name
    std::optional<int> depth;                // bits per pixel as the description states it
    // Audio, as the stream reports them (0 when it does not say); bits per channel is the coded
    // sample size for PCM, else the decoder's sample size.
    int32_t channelsPerFrame = 0;
    double sampleRate = 0;
    int32_t bitsPerChannel = 0;
};

struct Size
{
    double width = 0, height = 0;
};

class AssetTrack
{
public:
    int32_t trackID() const { return trackID_; }
    MediaType mediaType() const { return mediaType_; }
    const std::vector<FormatDescription>& formatDescriptions() const { return descriptions_; }
    // The picture size before the preferred transform.
    Size naturalSize() const { return naturalSize_; }
    // Frames per second from the track's average sample rate; 0 when unknown.
    float nominalFrameRate() const { return nominalFrameRate_; }
    // One frame at the nominal rate, exactly (e.g. 1001/30000); zero when unknown.
    Time minFrameDuration() const { return minFrameDuration_; }
    Time duration() const { return duration_; }
    // Identity unless the file carries a display matrix. Where the matrix has no translation
    // (FFmpeg drops it), the translation that keeps the turned picture at the origin is filled in.
    AffineTransform preferredTransform() const { return transform_; }
    bool isPlayable() const { return playable_; }
    // Samples in the track as the container's index counts them (0 when it does not say).
    int64_t sampleCount() const { return sampleCount_; }

private:
    friend class Asset;
    int32_t trackID_ = 0;
    MediaType mediaType_ = MediaType::Unknown;
    std::vector<FormatDescription> descriptions_;
    Size naturalSize_;
    float nominalFrameRate_ = 0;
    Time minFrameDuration_ = Time::zero();
    Time duration_ = Time::zero();
    AffineTransform transform_;
    bool playable_ = false;
    int64_t sampleCount_ = 0;
};

class Asset
{
public:
    // Null (FileNotFound) only when nothing exists at the path; an asset whose bytes cannot be
    // parsed is returned with isReadable() false and its reason in loadError().
    static std::shared_ptr<Asset> open(const std::string& path, Error* error = nullptr);
    // The same over bytes in memory (read through custom I/O; the bytes are kept, not copied).
    static std::shared_ptr<Asset> openMemory(std::shared_ptr<const std::vector<uint8_t>> bytes, Error* error = nullptr);

    const std::string& path() const { return path_; }
    bool isReadable() const { return readable_; }
    // Some track can be decoded.
    bool isPlayable() const { return playable_; }
    const Error& loadError() const { return loadError_; }
    // The longest track's duration.
    Time duration() const { return duration_; }
    // The container's short name ("mov,mp4,m4a,3gp,3g2,mj2", "avi", ...).
    const std::string& containerName() const { return containerName_; }

    const std::vector<AssetTrack>& tracks() const { return tracks_; }
    std::vector<AssetTrack> tracksWithMediaType(MediaType type) const;
    bool hasMediaType(MediaType type) const;

    // For the layer's own demuxers.
    const std::shared_ptr<const std::vector<uint8_t>>& memory() const { return bytes_; }

private:
    Asset() = default;
    static std::shared_ptr<Asset> load(std::string path, std::shared_ptr<const std::vector<uint8_t>> bytes);

    std::string path_;
    std::shared_ptr<const std::vector<uint8_t>> bytes_;
    bool readable_ = false;
    bool playable_ = false;
    Error loadError_;
    Time duration_ = Time::zero();
    std::string containerName_;
    std::vector<AssetTrack> tracks_;
};

// Tag mapping used by tracks: a codec tag as FFmpeg stores it (first character in the least
// significant byte) to the sub-type order (first character in the most significant byte).
inline uint32_t subTypeFromCodecTag(uint32_t tag)
{
    return __builtin_bswap32(tag);
}

} // namespace zk::avl
