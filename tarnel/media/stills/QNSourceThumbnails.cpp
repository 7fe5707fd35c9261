#include "tarnel/media/stills/QNSourceThumbnails.h"

#include "tarnel/coreext/ZKTimeHMS.h"
#include "tarnel/coreext/thumbnails/ZKVideoSourceThumbnails.h"
#include "gfx/effectlibrary/ZKExtension.h"
#include "qn/media/QNPixelsUtils.h"
#include "video/formats/pixels/ZKPixels.h"
#include "video/sources/ZKVideoSource.h"
#include "video/sources/formatreader/ZKVideoFormatReaderSource.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace qn {

namespace {

// Raw thumbnails come from extensions' code, never from files; still, no JUCE image larger.
constexpr uint32_t maxRawSide = 16384;

bool hasThumbnail(const zk::Extension& extension)
{
    return extension.isRawRGBAThumbnail() ||
           (extension.getThumbnailData() != nullptr && extension.getThumbnailSize() > 0);
}

// Sources up to this size are read back whole for a filtered reduction.
constexpr int maxFullFrameSide = 8192;

// The premultiplied RGBA frame reduced into the rectangle (dx, dy, dw, dh) of the target, each
// target pixel a weighted average of the source pixels around it; outside the rectangle stays
// clear. The GL path samples the frame at a few points per pixel, which aliases fine detail once the frame
// is several times the thumbnail's size.
void reduceInto(const zk::Pixels& frame, juce::Image& target, double dx, double dy, double dw, double dh)
{
    const int sw = int(frame.getWidth()), sh = int(frame.getHeight());
    const int tw = target.getWidth(), th = target.getHeight();
    struct Span
    {
        int first = 0;
        std::vector<float> weights;
    };
    // The source pixels under each target pixel along one axis, with the share of each: a tent
    // as wide as two target pixels, so edges blend as a scaler's do, normalised over the taps
    // inside the frame. A target pixel whose centre lies outside the rectangle stays clear.
    auto spans = [](int targetSize, int sourceSize, double offset, double size) {
        std::vector<Span> out { size_t(targetSize) };
        const double scale = double(sourceSize) / size;
        const double radius = std::max(1.0, scale);
        for (int t = 0; t < targetSize; ++t)
        {
            const double centre = (double(t) + 0.5 - offset) * scale;
            if (centre < 0.0 || centre >= double(sourceSize))
                continue;
            Span& span = out[size_t(t)];
            span.first = std::max(0, int(std::floor(centre - radius)));
            const int last = std::min(sourceSize - 1, int(std::ceil(centre + radius)));
            double total = 0.0;
            for (int k = span.first; k <= last; ++k)
            {
                const double w = std::max(0.0, 1.0 - std::abs(double(k) + 0.5 - centre) / radius);
                span.weights.push_back(float(w));
                total += w;
            }
            for (float& w : span.weights)
                w = total > 0.0 ? float(w / total) : 0.0f;
        }
        return out;
    };
    const std::vector<Span> columns = spans(tw, sw, dx, dw);
    const std::vector<Span> rows = spans(th, sh, dy, dh);

    // Down the rows first, into one source-wide line per target row: only the rows under the
    // target are read (a filled frame's top and bottom are cut away), and the line stays in cache
    // where a whole-frame intermediate costs megabytes of fresh pages per thumbnail.
    std::vector<float> line(size_t(sw) * 4);
    const juce::Image::BitmapData bitmap(target, juce::Image::BitmapData::readWrite);
    for (int y = 0; y < th; ++y)
    {
        const Span& span = rows[size_t(y)];
        uint8_t* out = bitmap.getLinePointer(y);
        if (span.weights.empty())
        {
            std::fill(out, out + size_t(tw) * 4, uint8_t(0));
            continue;
        }
        std::fill(line.begin(), line.end(), 0.0f);
        for (size_t i = 0; i < span.weights.size(); ++i)
        {
            const float w = span.weights[i];
            const uint8_t* in = frame.getData() + (size_t(span.first) + i) * frame.getStride();
            float* acc = line.data();
            for (size_t k = 0; k < size_t(sw) * 4; ++k)
                acc[k] += w * float(in[k]);
        }
        for (int x = 0; x < tw; ++x)
        {
            const Span& cs = columns[size_t(x)];
            float sum[4] = { 0, 0, 0, 0 };
            for (size_t i = 0; i < cs.weights.size(); ++i)
                for (int c = 0; c < 4; ++c)
                    sum[c] += cs.weights[i] * line[(size_t(cs.first) + i) * 4 + size_t(c)];
            uint8_t rgba[4];
            for (int c = 0; c < 4; ++c)
                rgba[c] = uint8_t(std::clamp(sum[c] + 0.5f, 0.0f, 255.0f));
            // JUCE's order: blue, green, red, alpha.
            out[x * 4 + 0] = rgba[2];
            out[x * 4 + 1] = rgba[1];
            out[x * 4 + 2] = rgba[0];
            out[x * 4 + 3] = rgba[3];
        }
    }
}

// The picture, already at the scale the fit shows it (one side the target's), into the target
// with its middle over the target's middle on whole pixels, as the ffmpeg tool places it: a cut
// rounded to the nearest pixel (half to even, as its crop does), a margin rounded down (as its
// pad does).
void placeInto(const zk::Pixels& picture, juce::Image& target)
{
    const int pw = int(picture.getWidth()), ph = int(picture.getHeight());
    const int tw = target.getWidth(), th = target.getHeight();
    // Picture pixel (x + ox, y + oy) lands on target pixel (x, y).
    const auto offset = [](int picture, int target) {
        return picture >= target ? int(std::nearbyint(double(picture - target) / 2.0)) : -((target - picture) / 2);
    };
    const int ox = offset(pw, tw);
    const int oy = offset(ph, th);
    const int x0 = std::max(0, -ox), x1 = std::min(tw, pw - ox);
    const int y0 = std::max(0, -oy), y1 = std::min(th, ph - oy);
    const juce::Image::BitmapData bitmap(target, juce::Image::BitmapData::readWrite);
    for (int y = y0; y < y1; ++y)
    {
        const uint8_t* in = picture.getData() + size_t(y + oy) * picture.getStride() + size_t(x0 + ox) * 4;
        uint8_t* out = bitmap.getLinePointer(y) + size_t(x0) * 4;
        // JUCE's order: blue, green, red, alpha.
        for (int x = x0; x < x1; ++x, in += 4, out += 4)
        {
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
            out[3] = in[3];
        }
    }
}

// The size a sw x sh picture is asked for so that the fit reduces it to the target at most once:
// covering the target with one side exact for fill and stretch (the other rounded up, so a
// reader fitting the picture within it keeps the exact side), within the target for fit.
void pictureSizeFor(int sw, int sh, int tw, int th, zk::AutoSize fit, int& width, int& height)
{
    const bool widthBound = int64_t(tw) * sh >= int64_t(th) * sw;
    if (fit == zk::AutoSize_Fit)
    {
        width = tw;
        height = th;
    }
    else if (widthBound)
    {
        width = tw;
        height = int((int64_t(sh) * tw + sw - 1) / sw);
    }
    else
    {
        width = int((int64_t(sw) * th + sh - 1) / sh);
        height = th;
    }
}

// Whether a pw x ph picture is shown by the fit at its own scale in a tw x th target: one side
// the target's, the other covering it (fill) or within it (fit).
bool showsAtOwnScale(int pw, int ph, int tw, int th, zk::AutoSize fit)
{
    if (fit == zk::AutoSize_Fill)
        return (pw == tw && ph >= th) || (ph == th && pw >= tw);
    if (fit == zk::AutoSize_Fit)
        return (pw == tw && ph <= th) || (ph == th && pw <= tw);
    return pw == tw && ph == th;
}

// A source larger than the target, reduced as the fit places it; false when the source is not
// larger or its frame could not be read, for the GL path to try. A reader that makes its own
// thumbnail is asked for it at about the target's size, which it scales while converting from
// its decoder's format; other sources give their whole frame, reduced here.
bool reduceFullFrame(zk::VideoSource& source, juce::Image& target, zk::AutoSize fit, double position)
{
    const int sw = source.getWidth(), sh = source.getHeight();
    const int tw = target.getWidth(), th = target.getHeight();
    if (sw > maxFullFrameSide || sh > maxFullFrameSide || sw <= tw || sh <= th || target.getFormat() != juce::Image::ARGB)
        return false;
    if (fit != zk::AutoSize_Fit && fit != zk::AutoSize_Fill && fit != zk::AutoSize_Stretch)
        return false;
    std::shared_ptr<zk::Pixels> frame;
    if (source.hasCustomThumbnail())
    {
        int width = 0, height = 0;
        pictureSizeFor(sw, sh, tw, th, fit, width, height);
        frame = source.getCustomThumbnailWithin(uint16_t(width), uint16_t(height));
    }
    else
    {
        frame = zk::createThumbnailForVideoSource(source, uint16_t(sw), uint16_t(sh), zk::AutoSize_Stretch, position);
    }
    if (!frame || frame->getBPP() != 4 || frame->getWidth() == 0 || frame->getHeight() == 0 ||
        frame->getWidth() > uint32_t(maxFullFrameSide) || frame->getHeight() > uint32_t(maxFullFrameSide) ||
        frame->getStride() < size_t(frame->getWidth()) * 4 ||
        frame->getDataSize() < frame->getStride() * size_t(frame->getHeight()))
        return false;
    const int pw = int(frame->getWidth()), ph = int(frame->getHeight());
    if (showsAtOwnScale(pw, ph, tw, th, fit))
    {
        placeInto(*frame, target);
        return true;
    }
    // The rectangle the fit gives the picture, whatever size it came at.
    const double rx = double(tw) / double(pw), ry = double(th) / double(ph);
    double dw = tw, dh = th;
    if (fit != zk::AutoSize_Stretch)
    {
        const double r = fit == zk::AutoSize_Fit ? std::min(rx, ry) : std::max(rx, ry);
        dw = double(pw) * r;
        dh = double(ph) * r;
    }
    reduceInto(*frame, target, (double(tw) - dw) / 2.0, (double(th) - dh) / 2.0, dw, dh);
    return true;
}

} // namespace

int thumbnailPlacement(zk::AutoSize fit)
{
    switch (int(fit))
    {
    case 0:
    case zk::AutoSize_Fit:
        return juce::RectanglePlacement::onlyReduceInSize;
    case zk::AutoSize_Fill:
        return juce::RectanglePlacement::fillDestination;
    case zk::AutoSize_Stretch:
        return juce::RectanglePlacement::stretchToFit;
    default:
        return 0;
    }
}

bool renderVideoSourceThumbnail(zk::VideoSource& source, juce::Image& target, zk::AutoSize fit, double position)
{
    if (!target.isValid())
        return false;
    target.clear(target.getBounds());
    if (const zk::Extension* extension = source.getExtension(); extension && hasThumbnail(*extension))
        return drawExtensionThumbnail(*extension, target);

    if (reduceFullFrame(source, target, fit, position))
        return true;
    const std::shared_ptr<zk::Pixels> pixels = zk::createThumbnailForVideoSource(
        source, uint16_t(target.getWidth()), uint16_t(target.getHeight()), fit, position);
    if (!pixels)
        return false;
    // The core's thumbnails are red first.
    if (int(pixels->getWidth()) == target.getWidth() && int(pixels->getHeight()) == target.getHeight())
        return PixelsUtils::pixelsToImage(*pixels, target, true);

    juce::Image converted(juce::Image::ARGB, int(pixels->getWidth()), int(pixels->getHeight()), true);
    if (!PixelsUtils::pixelsToImage(*pixels, converted, true))
        return false;
    if (const int placement = thumbnailPlacement(fit); placement != 0)
    {
        juce::Graphics g(target);
        g.drawImageWithin(converted, 0, 0, target.getWidth(), target.getHeight(), juce::RectanglePlacement(placement));
    }
    return true;
}

bool drawExtensionThumbnail(const zk::Extension& extension, juce::Image& target)
{
    if (!hasThumbnail(extension) || !target.isValid())
        return false;
    juce::Image image;
    if (extension.isRawRGBAThumbnail())
    {
        const uint32_t width = extension.getRawThumbnailWidth();
        const uint32_t height = extension.getRawThumbnailHeight();
        const std::vector<uint32_t>& values = extension.getRawThumbnailPixels();
        if (width == 0 || height == 0 || width > maxRawSide || height > maxRawSide ||
            values.size() < size_t(width) * size_t(height))
            return false;
        image = juce::Image(juce::Image::ARGB, int(width), int(height), false);
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x)
            {
                const uint32_t v = values[size_t(y) * width + x];
                image.setPixelAt(int(x), int(y),
                                 juce::Colour(uint8_t(v >> 24), uint8_t((v >> 16) & 255), uint8_t((v >> 8) & 255),
                                              uint8_t(v & 255)));
            }
    }
    else
    {
        image = juce::ImageCache::getFromMemory(extension.getThumbnailData(), extension.getThumbnailSize());
        if (!image.isValid())
            return false;
    }
    juce::Graphics g(target);
    if (extension.isRawRGBAThumbnail())
        g.setImageResamplingQuality(juce::Graphics::lowResamplingQuality);
    g.drawImageWithin(image, 0, 0, target.getWidth(), target.getHeight(), juce::RectanglePlacement::fillDestination);
    return true;
}

std::string describeVideoSource(zk::VideoSource* source)
{
    if (!source)
        return {};
    auto* readerSource = dynamic_cast<zk::VideoFormatReaderSource*>(source);
    if (!readerSource)
        return source->getDescription();
    zk::VideoFormatReader* reader = readerSource->getVideoFormatReader();
    if (!reader)
        return {};
    std::string text = reader->getCodecName() + ", " + std::to_string(reader->getOriginalWidth()) + "x" +
                       std::to_string(reader->getOriginalHeight());
    if (reader->getHasSeveralFrames())
    {
        if (reader->getFrameRate() > 0.0)
        {
            char rate[64];
            std::snprintf(rate, sizeof(rate), ", %.2f Fps", reader->getFrameRate());
            text += rate;
        }
        text += "\r\n" + zk::TimeHMS(reader->getDuration()).toString(3, false, false);
    }
    return text;
}

} // namespace qn
