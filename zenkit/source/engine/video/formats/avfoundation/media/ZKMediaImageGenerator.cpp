/*
 * Turns a request for a time into one finished picture. The asset, its first video track and the
 * time are checked first, then a decoder is opened on the first request and kept for later ones.
 * The decoded frame is scaled and converted in one pass, and an optional turn copies it pixel by
 * pixel into a new buffer. A request whose decoding fails drops the decoder, so the next one opens
 * a new one.
 */
#include "ZKMediaImageGenerator.h"

#include "ZKMediaFFmpeg.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zk::avl {

ImageGenerator::ImageGenerator(std::shared_ptr<Asset> asset) : asset_(std::move(asset)) {}

ImageGenerator::~ImageGenerator() = default;

void ImageGenerator::setPixelFormat(PixelFormat format)
{
    // Formats of any other size, planar ones included, are ignored and the earlier choice stays.
    if (bytesPerPixel(format) == 4)
        format_ = format;
}

std::shared_ptr<PixelBuffer> ImageGenerator::copyImageAtTime(const Time& requested, Time* actualTime, Error* error)
{
    if (!asset_ || !asset_->isReadable())
    {
        setError(error, Error::make(Error::CannotOpen, "media", "asset not readable"));
        return nullptr;
    }
    const auto tracks = asset_->tracksWithMediaType(MediaType::Video);
    if (tracks.empty())
    {
        setError(error, Error::make(Error::NoVideoTrack, "media", "no video track"));
        return nullptr;
    }
    if (!requested.isNumeric())
    {
        setError(error, Error::make(Error::InvalidArgument, "media", "time is not a number"));
        return nullptr;
    }
    // A failed open leaves decoder_ null, so the next request tries again.
    if (!decoder_)
    {
        // One picture per request: no frame threads.
        decoder_ = ff::VideoDecoder::open(ff::Source{ asset_->path(), asset_->memory() }, 0, error, false);
        if (!decoder_)
            return nullptr;
        converter_ = std::make_unique<ff::FrameConverter>();
    }
    // With a 10 s track, a request for -1 s becomes 0 and one for 12 s becomes 10 s. A duration of
    // zero or less sets no upper limit.
    Time target = maxTime(requested, Time::zero());
    const Time duration = tracks.front().duration();
    if (duration > Time::zero() && target > duration)
        target = duration;
    ff::SeekResult r = ff::decodeAt(*decoder_, target, before_, after_);
    if (!r.ok || r.frames.empty())
    {
        // The error is copied out before the reset below destroys the decoder that holds it.
        const Error e = decoder_->error() ? decoder_->error()
                                          : Error::make(Error::DecodeFailed, "media", "no frame at " + target.toString());
        setError(error, e);
        decoder_.reset(); // start afresh next time
        return nullptr;
    }
    const ff::DecodedFrame& f = r.frames.front();
    const AffineTransform t = applyTransform_ ? tracks.front().preferredTransform() : AffineTransform{};
    // The bound is on the picture as shown: a quarter turn swaps the sides it is scaled to.
    const bool turnsSides = t.b != 0 && t.c != 0 && t.a == 0 && t.d == 0;
    // For a 1920x1080 frame with a quarter turn and a maximum of 540x0, the shown size is
    // 1080x1920, the fit is 540x960, and the converter is asked for 960x540 so that the turn gives
    // 540x960.
    const int shownWidth = turnsSides ? f.frame->height : f.frame->width;
    const int shownHeight = turnsSides ? f.frame->width : f.frame->height;
    const Size within = sizeWithin(shownWidth, shownHeight, maximumSize_);
    const int width = int(turnsSides ? within.height : within.width);
    const int height = int(turnsSides ? within.width : within.height);
    auto picture = width == f.frame->width && height == f.frame->height
                       ? converter_->convert(*f.frame, format_)
                       : converter_->convertScaled(*f.frame, format_, width, height);
    if (!picture)
    {
        setError(error, Error::make(Error::DecodeFailed, "media", "cannot convert the frame"));
        return nullptr;
    }
    // Written only once a picture exists, so a failed request leaves the caller's value alone.
    if (actualTime)
        *actualTime = f.pts;
    if (applyTransform_)
    {
        // An identity needs no copy. When the turn gives null, the unturned picture is returned
        // instead.
        if (!(t.a == 1 && t.b == 0 && t.c == 0 && t.d == 1))
            if (auto turned = applyTransform(*picture, t))
                return turned;
    }
    return picture;
}

Size sizeWithin(int width, int height, const Size& maximum)
{
    if (width <= 0 || height <= 0)
        return {};
    // Starting at 1 rules out enlarging, and the tighter bound wins: 1920x1080 within 1280x1280
    // takes 0.667 from the width and gives 1280x720.
    double scale = 1.0;
    if (maximum.width > 0)
        scale = std::min(scale, maximum.width / double(width));
    if (maximum.height > 0)
        scale = std::min(scale, maximum.height / double(height));
    if (!(scale < 1.0))
        return { double(width), double(height) };
    // Rounded down where rounding would pass the bound.
    const auto side = [scale](int length, double bound) {
        // With a width of 100 and a bound of 33.6, rounding gives 34, which passes the bound, so
        // the side becomes 33. A side that would round to 0 becomes 1.
        double n = std::max(1.0, std::round(double(length) * scale));
        if (bound > 0 && n > bound)
            n = std::max(1.0, std::floor(bound));
        return n;
    };
    return { side(width, maximum.width), side(height, maximum.height) };
}

std::shared_ptr<PixelBuffer> applyTransform(const PixelBuffer& source, const AffineTransform& t)
{
    // The comparison is exact: an entry that is off by a rounding error makes the whole transform
    // refused.
    const auto unit = [](double v) { return v == 0 || v == 1 || v == -1; };
    if (source.isPlanar() || !unit(t.a) || !unit(t.b) || !unit(t.c) || !unit(t.d))
        return nullptr;
    // One non-zero entry per row and column: a quarter turn or mirror.
    if (!((t.a != 0 && t.d != 0 && t.b == 0 && t.c == 0) || (t.b != 0 && t.c != 0 && t.a == 0 && t.d == 0)))
        return nullptr;
    const int w = source.width(), h = source.height();
    const bool swap = t.b != 0;
    const int ow = swap ? h : w, oh = swap ? w : h;
    auto out = PixelBuffer::create(ow, oh, source.pixelFormat());
    if (!out)
        return nullptr;
    const size_t bpp = bytesPerPixel(source.pixelFormat());
    // Pixel centres map to pixel centres once the turned picture is moved to the origin.
    const double minX = std::min({ 0.0, t.a * w, t.c * h, t.a * w + t.c * h });
    // A quarter turn with b = 1 and c = -1 on a 4x2 picture gives minX = -2 and minY = 0. Pixel
    // (0, 0) then lands at (1, 0) of the 2x4 result.
    const double minY = std::min({ 0.0, t.b * w, t.d * h, t.b * w + t.d * h });
    const PixelBuffer& src = source;
    // Both buffers must be locked before their addresses are read, since an unlocked buffer
    // returns null.
    src.lockBaseAddress(PixelBuffer::ReadOnly);
    out->lockBaseAddress();
    const uint8_t* in = src.baseAddress();
    uint8_t* dst = out->baseAddress();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            // The half keeps mirrored pixels in range: with a = -1 and width 4, column 0 goes to
            // floor(-0.5 + 4) = 3, where the bare corner would give 4.
            const double cx = x + 0.5, cy = y + 0.5;
            const int ox = int(std::floor(t.a * cx + t.c * cy - minX));
            const int oy = int(std::floor(t.b * cx + t.d * cy - minY));
            if (ox < 0 || oy < 0 || ox >= ow || oy >= oh)
                continue;
            std::memcpy(dst + size_t(oy) * out->bytesPerRow() + size_t(ox) * bpp,
                        in + size_t(y) * src.bytesPerRow() + size_t(x) * bpp, bpp);
        }
    out->unlockBaseAddress();
    src.unlockBaseAddress(PixelBuffer::ReadOnly);
    return out;
}

} // namespace zk::avl
