/*
 * Shows still images, alone or as a sequence, by keeping one decoded image in memory and turning
 * it into a texture on demand. The constructor loads the first file and takes size, depth and
 * format from it. Later readFrame loads another file when the position moves, and render uploads
 * whatever is waiting. The needsUpload flag carries that request from init and readFrame to
 * render, while the mutex guards the image and the texture.
 */
#include "video/formats/images/ZKImageFormatReader.h"

#include "gfx/renderer/ZKRenderer.h"
#include "gfx/texture/ZKPixelsUtils.h"
#include "gfx/texture/ZKTextureManager.h"
#include "params/parameters/ZKParamChoice.h"
#include "video/formats/pixels/ZKPixels.h"

#include <algorithm>
#include <cctype>

namespace zk {

ImageFormatReader::ImageFormatReader(const File& file, const ImageLimits& limits)
    : VideoFormatReader(file, "Image file"), limits(limits)
{
    codecName = file.getExtension();
    addFile(file, false);
    valid = openFile(file);
    updateFrameRate(25.0);
    msecPerFrame = 1000.0 / 25.0;
    duration = files.size() == 1 ? 1000.0 : static_cast<double>(files.size()) * msecPerFrame;
    std::transform(codecName.begin(), codecName.end(), codecName.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    // The depth is in bytes per pixel, so 8 means 64 bits. It is known only once openFile has run.
    if (getBitDepth() == 8)
        codecName += " 64 bit";
}

ImageFormatReader::~ImageFormatReader() = default;

bool ImageFormatReader::openFile(const File& file)
{
    std::lock_guard<std::mutex> guard(lock);
    // The old image is replaced even when loading fails, so a failure leaves image null. Holders
    // of the earlier shared pointer keep their pixels.
    image = std::shared_ptr<Pixels>(PixelsUtils::pixelsFromFile(file, true, nullptr, limits).release());
    if (!image)
        return false;
    width = image->getWidth();
    height = image->getHeight();
    const uint16_t bpp = image->getBPP();
    setBitDepth(bpp);
    setHasAlpha(bpp == 4 || bpp == 8 || bpp == 16);
    imageFormat = image->getTextureFormat();
    textureFormat = &imageFormat;
    // The loader premultiplied the image: it stays so described.
    return true;
}

bool ImageFormatReader::addFile(const File& file, bool refuseDuplicates)
{
    if (refuseDuplicates && std::find(files.begin(), files.end(), file) != files.end())
        return false;
    files.push_back(file);
    hasSeveralFrames = files.size() >= 2;
    duration = files.size() == 1 ? 1000.0 : static_cast<double>(files.size()) * getMsecPerFrame();
    return true;
}

uint16_t ImageFormatReader::getTextureWidth() const
{
    std::lock_guard<std::mutex> guard(lock);
    return image ? static_cast<uint16_t>(image->getWidth()) : 0;
}

uint16_t ImageFormatReader::getTextureHeight() const
{
    std::lock_guard<std::mutex> guard(lock);
    return image ? static_cast<uint16_t>(image->getHeight()) : 0;
}

bool ImageFormatReader::init(int, int)
{
    // A single image is never reloaded by readFrame, so this flag is what gets it uploaded, again
    // after a release too.
    needsUpload = true;
    return true;
}

bool ImageFormatReader::readFrame(const Positions& positions)
{
    if (files.size() > 1 && updatePosition(positions))
    {
        const int64_t index = getCurrentFrame();
        // If the load fails the flag becomes false, and render goes on returning the previous
        // texture.
        if (index >= 0 && static_cast<size_t>(index) < files.size())
            needsUpload = openFile(files[static_cast<size_t>(index)]);
    }
    return needsUpload;
}

TextureRef ImageFormatReader::render(Renderer& renderer)
{
    std::lock_guard<std::mutex> guard(lock);
    if (needsUpload && image)
    {
        TextureRef made = renderer.getTextureManager().acquireTexture(image->getWidth(), image->getHeight(),
                                                                      image->getTextureFormat());
        // The held texture is replaced only after the new one has taken the pixels.
        if (made && made->update(image->getData(), image->getWidth(), image->getHeight()))
            texture = std::move(made);
        needsUpload = false;
    }
    return texture;
}

void ImageFormatReader::release()
{
    {
        std::lock_guard<std::mutex> guard(lock);
        texture.reset();
    }
    VideoFormatReader::release();
}

std::shared_ptr<Pixels> ImageFormatReader::getCustomThumbnail()
{
    std::lock_guard<std::mutex> guard(lock);
    return image;
}

bool ImageFormatReader::updatePixelsInternal(std::shared_ptr<Pixels>& pixels)
{
    std::lock_guard<std::mutex> guard(lock);
    if (!image)
        return false;
    // A deep copy, unlike the thumbnail, which shares the reader's own image.
    pixels = std::make_shared<Pixels>(*image);
    return true;
}

} // namespace zk
