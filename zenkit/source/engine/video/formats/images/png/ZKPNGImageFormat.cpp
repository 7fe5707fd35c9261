#include "video/formats/images/png/ZKPNGImageFormat.h"

#include "core/ZKFile.h"
#include "video/formats/pixels/ZKPixels.h"

#include <png.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace zk {

namespace {

struct ImageGuard
{
    png_image& image;
    ~ImageGuard() { png_image_free(&image); }
};

Pixels* refuse(ImageStatus* status, ImageResult result, std::string message)
{
    if (status)
        status->set(result, std::move(message));
    return nullptr;
}

} // namespace

Pixels* PNGImageFormat::pixelsFromFile(const File& file, ImageStatus* status, const ImageLimits& limits)
{
    // Only regular files: a named pipe would block the reader.
    if (!file.existsAsFile() || file.getFileSize() == 0)
        return refuse(status, ImageResult::CannotOpen, "cannot open " + file.getFullPath());
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ImageGuard guard{ image };
    if (!png_image_begin_read_from_file(&image, file.getFullPath().c_str()))
        return refuse(status, ImageResult::Corrupt, image.message);
    const bool grey = (image.format & (PNG_FORMAT_FLAG_COLOR | PNG_FORMAT_FLAG_ALPHA)) == 0;
    const uint16_t bpp = grey ? 1 : 4;
    size_t bytes = 0;
    if (!limits.fits(image.width, image.height, bpp, bytes))
        return refuse(status, ImageResult::TooLarge, "PNG of " + std::to_string(image.width) + " x " +
                                                         std::to_string(image.height) + " beyond the limits");
    image.format = grey ? PNG_FORMAT_GRAY : PNG_FORMAT_RGBA;
    auto pixels = std::make_unique<Pixels>(image.width, image.height, bpp);
    if (!png_image_finish_read(&image, nullptr, pixels->getData(), static_cast<png_int_32>(pixels->getStride()),
                               nullptr))
        return refuse(status, ImageResult::Corrupt, image.message);
    if (!grey)
    {
        uint8_t* p = pixels->getData();
        for (size_t i = 0; i < bytes; i += 4)
            for (int c = 0; c < 3; ++c)
                p[i + c] = static_cast<uint8_t>((p[i + c] * p[i + 3] + 127) / 255);
    }
    if (status)
        status->set(ImageResult::Ok, {});
    return pixels.release();
}

bool PNGImageFormat::writePixelsToPng(const File& file, const Pixels& pixels)
{
    const uint16_t bpp = pixels.getBPP();
    if ((bpp != 1 && bpp != 3 && bpp != 4) || pixels.getWidth() == 0 || pixels.getHeight() == 0 ||
        pixels.getDataSize() < pixels.getStride() * pixels.getHeight())
        return false;
    std::vector<uint8_t> straight;
    const uint8_t* rows = pixels.getData();
    if (bpp == 4)
    {
        straight.assign(rows, rows + pixels.getStride() * pixels.getHeight());
        for (size_t i = 0; i + 3 < straight.size(); i += 4)
        {
            const unsigned a = straight[i + 3];
            for (int c = 0; c < 3; ++c)
                straight[i + c] = a == 0 ? 0 : static_cast<uint8_t>(std::min(255u, (straight[i + c] * 255u + a / 2) / a));
        }
        rows = straight.data();
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = pixels.getWidth();
    image.height = pixels.getHeight();
    image.format = bpp == 1 ? PNG_FORMAT_GRAY : bpp == 3 ? PNG_FORMAT_RGB : PNG_FORMAT_RGBA;
    ImageGuard guard{ image };
    return png_image_write_to_file(&image, file.getFullPath().c_str(), 0, rows,
                                   static_cast<png_int_32>(pixels.getStride()), nullptr) != 0;
}

} // namespace zk
