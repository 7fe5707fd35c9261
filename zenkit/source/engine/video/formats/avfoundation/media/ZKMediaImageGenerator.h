#pragma once

// Single pictures from an asset's first video track: the frame shown at a time, as straight-alpha
// RGBA (or another packed 32-bit format), turned by the track's preferred transform on request.
// Synchronous; one thread at a time per generator (it keeps its decoder between calls).

#include "ZKMediaAsset.h"
#include "ZKMediaError.h"
#include "ZKMediaPixelBuffer.h"
#include "ZKMediaTime.h"

#include <memory>

namespace zk::avl {

namespace ff {
class VideoDecoder;
class FrameConverter;
} // namespace ff

class ImageGenerator
{
public:
    explicit ImageGenerator(std::shared_ptr<Asset> asset);
    ~ImageGenerator();
    ImageGenerator(const ImageGenerator&) = delete;
    ImageGenerator& operator=(const ImageGenerator&) = delete;

    const std::shared_ptr<Asset>& asset() const { return asset_; }

    // Off by default: pictures come in the track's stored orientation. Axis-aligned transforms
    // (quarter turns and mirrors) are applied; any other is ignored.
    void setAppliesPreferredTrackTransform(bool apply) { applyTransform_ = apply; }
    bool appliesPreferredTrackTransform() const { return applyTransform_; }

    // Infinite by default: the nearest sync frame before the time will do. Zero for exact frames.
    void setRequestedTimeToleranceBefore(const Time& t) { before_ = t; }
    void setRequestedTimeToleranceAfter(const Time& t) { after_ = t; }
    Time requestedTimeToleranceBefore() const { return before_; }
    Time requestedTimeToleranceAfter() const { return after_; }

    // Zero by default: pictures at the track's own size. Otherwise the picture (turned, when the
    // transform applies) is scaled to fit within the size keeping its aspect, never enlarged, in
    // the pass that converts it from the decoder's format. A zero side does not bound.
    void setMaximumSize(const Size& size) { maximumSize_ = size; }
    Size maximumSize() const { return maximumSize_; }

    // RGBA32 by default; any packed 32-bit format.
    void setPixelFormat(PixelFormat format);
    PixelFormat pixelFormat() const { return format_; }

    // The picture shown at the time (clamped to the track), or null with the reason in error.
    std::shared_ptr<PixelBuffer> copyImageAtTime(const Time& requested, Time* actualTime = nullptr, Error* error = nullptr);

private:
    std::shared_ptr<Asset> asset_;
    bool applyTransform_ = false;
    Time before_ = Time::positiveInfinity();
    Time after_ = Time::positiveInfinity();
    PixelFormat format_ = PixelFormat::RGBA32;
    Size maximumSize_;
    std::unique_ptr<ff::VideoDecoder> decoder_;
    std::unique_ptr<ff::FrameConverter> converter_;
};

// The picture turned by an axis-aligned transform (a, b, c, d each -1, 0 or 1, one non-zero per
// row); null for other transforms or planar buffers. The translation is ignored: the result
// always starts at the origin.
std::shared_ptr<PixelBuffer> applyTransform(const PixelBuffer& source, const AffineTransform& transform);

// The size a width x height picture is scaled to within the maximum (a zero side does not bound):
// the aspect kept, rounded, at least one pixel, never larger than the picture.
Size sizeWithin(int width, int height, const Size& maximum);

} // namespace zk::avl
