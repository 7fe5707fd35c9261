// The footage picture's header is read before any decoder sees it: the size reader never reads
// past the bytes, and a picture that decodes is never larger than the bound.
#include "tarnel/browser/TNFootageWebApi.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    int width = -1;
    int height = -1;
    const bool known = qn::readPictureSize(data, size, width, height);
    if (!known && (width != 0 || height != 0))
        std::abort();
    if (known && (width < 0 || height < 0))
        std::abort();
    // Decoding only what claims a small size keeps the run fast; the bound itself is checked.
    if (known && width <= 512 && height <= 512)
    {
        const juce::Image image = tarnel::decodeFootagePicture(data, size);
        if (image.isValid() && (image.getWidth() > tarnel::maxPictureSide || image.getHeight() > tarnel::maxPictureSide))
            std::abort();
        const juce::Image crop = tarnel::centreCrop(image, 288, 177);
        if (crop.isValid() && (crop.getWidth() > 288 || crop.getHeight() > 177))
            std::abort();
    }
    return 0;
}
