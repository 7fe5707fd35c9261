// Hostile bytes as a still image: written to a temporary file and opened through the JUCE image
// format, its frame taken as CPU pixels, and the bytes the reader took decoded by JUCE and
// converted both ways between JUCE images and CPU images. A reader's pixels always hold their
// whole size.
#include "qn/media/QNPixelsUtils.h"
#include "tarnel/media/stills/QNJuceImageVideoFormat.h"

#include "video/formats/pixels/ZKPixels.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

struct Setup
{
    Setup() : path("/tmp/zk_fuzz_still_" + std::to_string(::getpid()) + ".png") {}
    ~Setup() { std::remove(path.c_str()); }

    qn::JuceImageVideoFormat format;
    std::string path;
};

Setup& setup()
{
    static Setup s;
    return s;
}

void convertBack(const zk::Pixels& pixels)
{
    juce::Image image;
    qn::PixelsUtils::pixelsToImage(pixels, image, true);
    // A valid RGB image of the right size must be replaced, never overrun.
    juce::Image rgb(juce::Image::RGB, int(pixels.getWidth()), int(pixels.getHeight()), true);
    qn::PixelsUtils::pixelsToImage(pixels, rgb, false);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Setup& s = setup();
    {
        FILE* f = std::fopen(s.path.c_str(), "wb");
        if (!f)
            abort();
        if (size > 0)
            std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    std::unique_ptr<zk::VideoFormatReader> reader(s.format.createReaderFor(zk::File(s.path)));
    if (reader)
    {
        std::shared_ptr<zk::Pixels> pixels;
        reader->init(0, 0);
        if (!reader->updatePixels(pixels) || !pixels)
            abort();
        const size_t expected = size_t(pixels->getWidth()) * pixels->getHeight() * pixels->getBPP();
        if (pixels->getDataSize() < expected || pixels->getWidth() != reader->getOriginalWidth())
            abort();
        if (pixels->getWidth() <= 4096 && pixels->getHeight() <= 4096)
        {
            convertBack(*pixels);
            // The same bytes as JUCE's image (the reader checked the size they declare).
            const juce::Image image = juce::ImageFileFormat::loadFrom(data, size);
            std::unique_ptr<zk::Pixels> fromImage(qn::PixelsUtils::imageToPixels(image));
            if (fromImage)
                convertBack(*fromImage);
        }
    }
    return 0;
}
