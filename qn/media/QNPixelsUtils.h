#pragma once

// Conversions between JUCE images and the engine's CPU images. JUCE keeps its pixels in the
// machine's order (blue first on the machines we build for) and pads RGB rows to four bytes; the
// engine's images are packed and red first.

#include <juce_graphics/juce_graphics.h>

namespace zk {
class Pixels;
}

namespace qn {
namespace PixelsUtils {

// RGB and ARGB images as packed RGB or RGBA pixels the caller owns; null for an invalid image or
// any other format.
zk::Pixels* imageToPixels(const juce::Image& image);

// The pixels into a 4-byte image: an image that is invalid, of another size or not ARGB is
// replaced by a cleared ARGB one first. swapRedAndBlue for red-first sources, which JUCE's order
// needs. 2-byte pixels clear a valid image and give false, as do depths without a conversion.
bool pixelsToImage(const zk::Pixels& pixels, juce::Image& image, bool swapRedAndBlue);

} // namespace PixelsUtils
} // namespace qn
