#include "tarnel/media/stills/QNJuceImageVideoFormat.h"

#include "tarnel/media/stills/QNPictureSize.h"

#include "core/ZKLogger.h"
#include "core/text/ZKStringUtils.h"
#include "gfx/renderer/ZKRenderer.h"
#include "params/parameters/ZKParamChoice.h"
#include "video/formats/images/png/ZKPNGImageFormatReader.h"
#include "video/formats/pixels/ZKPixels.h"

#include <juce_graphics/juce_graphics.h>

#include <cstring>

namespace qn {

namespace {

// Smaller files hold no image worth a clip.
constexpr size_t minFileBytes = 512;
constexpr uint64_t maxFileBytes = uint64_t(1) << 31;

// JUCE's PNG loader expands grey to RGB: the header's colour type tells a grey image (type 0,
// no alpha) apart, which the reader keeps as one byte a pixel.
bool isGreyPNG(const std::vector<uint8_t>& bytes)
{
    static const uint8_t signature[8] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };
    // Signature, IHDR length and name, width, height, bit depth, colour type.
    if (bytes.size() < 26 || std::memcmp(bytes.data(), signature, 8) != 0 ||
        std::memcmp(bytes.data() + 12, "IHDR", 4) != 0)
        return false;
    return bytes[25] == 0;
}

// No still larger than this on a side: JUCE's loaders allocate the size a header declares
// before reading a row, and no texture takes more.
constexpr uint32_t maxSide = 16384;
constexpr uint64_t maxPixels = uint64_t(1) << 26;

// The size a PNG or JPEG header declares, checked before JUCE allocates it. A JPEG without a
// frame header before its scan is refused; other files are left to the loaders.
bool declaredSizeFits(const std::vector<uint8_t>& bytes)
{
    int width = 0, height = 0;
    if (!readPictureSize(bytes.data(), bytes.size(), width, height))
        return !(bytes.size() >= 2 && bytes[0] == 0xff && bytes[1] == 0xd8);
    return uint32_t(width) <= maxSide && uint32_t(height) <= maxSide && uint64_t(width) * uint64_t(height) <= maxPixels;
}

} // namespace

const char* const JuceImageVideoFormatReader::formatName = "Juce Image file";

JuceImageVideoFormat::JuceImageVideoFormat() : zk::VideoFormat("Juce Image file", "*.png;*.jpg;*.jpeg;", {}) {}

JuceImageVideoFormat::~JuceImageVideoFormat() = default;

zk::VideoFormatReader* JuceImageVideoFormat::createReaderFor(const zk::File& file)
{
    auto* reader = new JuceImageVideoFormatReader(file);
    if (reader->isInitialised())
        return reader;
    delete reader;
    return nullptr;
}

JuceImageVideoFormatReader::JuceImageVideoFormatReader(const zk::File& file)
    : zk::VideoFormatReader(file, formatName)
{
    hasSeveralFrames = false;
    valid = load(file);
    if (!valid)
        zk::logPrint(zk::WARNING, "JuceImageVideoFormatReader: could not read the image %s",
                     file.getFullPath().c_str());
}

JuceImageVideoFormatReader::~JuceImageVideoFormatReader() = default;

bool JuceImageVideoFormatReader::load(const zk::File& file)
{
    std::vector<uint8_t> bytes;
    if (!zk::readRegularFile(file, bytes, maxFileBytes) || bytes.size() < minFileBytes || !declaredSizeFits(bytes))
        return false;
    const juce::Image image = juce::ImageFileFormat::loadFrom(bytes.data(), bytes.size());
    if (!image.isValid())
        return false;
    const juce::Image::BitmapData bitmap(image, juce::Image::BitmapData::readOnly);
    if (bitmap.data == nullptr || bitmap.width <= 0 || bitmap.height <= 0)
        return false;

    const bool grey = image.getFormat() == juce::Image::RGB && isGreyPNG(bytes);
    int bytesPerPixel = 0;
    switch (image.getFormat())
    {
    case juce::Image::SingleChannel:
        bytesPerPixel = 1;
        break;
    case juce::Image::RGB:
        bytesPerPixel = grey ? 1 : 3;
        break;
    case juce::Image::ARGB:
        bytesPerPixel = 4;
        break;
    default:
        return false;
    }

    width = uint32_t(bitmap.width);
    height = uint32_t(bitmap.height);
    auto made = std::make_shared<zk::Pixels>(width, height, uint16_t(bytesPerPixel));
    // Row by row: JUCE pads RGB rows to four bytes.
    made->visitModifyableData([&](uint8_t* data) {
        const size_t row = size_t(width) * size_t(bytesPerPixel);
        for (int y = 0; y < bitmap.height; ++y)
        {
            const uint8_t* line = bitmap.getLinePointer(y);
            uint8_t* out = data + size_t(y) * row;
            if (grey)
            {
                // Blue, green, red: the red byte of each expanded pixel.
                for (int x = 0; x < bitmap.width; ++x)
                    out[x] = line[size_t(x) * size_t(bitmap.pixelStride) + 2];
            }
            else
            {
                std::memcpy(out, line, row);
            }
        }
    });

    setBitDepth(bytesPerPixel);
    setHasAlpha(image.getProperties()->getWithDefault("originalImageHadAlpha", false));
    switch (bytesPerPixel)
    {
    case 1:
        textureFormat = &zk::Texture::R8;
        break;
    case 3:
        textureFormat = &zk::Texture::RGB8;
        break;
    default:
        textureFormat = &zk::Texture::RGBA8;
        alphaType->setDefaultValue(ALPHA_PREMULTIPLIED);
        alphaType->setValue(ALPHA_PREMULTIPLIED, zk::ValueChangeInfo());
        break;
    }
    swizzleMode = 2;
    updateFrameRate(25.0);
    msecPerFrame = 1000.0 / 25.0;
    duration = 1000.0;
    codecName = zk::toUpper(file.getExtension());
    pixels = std::move(made);
    return true;
}

void JuceImageVideoFormatReader::release()
{
    texture.reset();
    zk::VideoFormatReader::release();
}

zk::TextureRef JuceImageVideoFormatReader::render(zk::Renderer& renderer)
{
    if (textureDirty && pixels && textureFormat)
    {
        zk::TextureRef made = renderer.acquireTexture(getTextureWidth(), getTextureHeight(), *textureFormat);
        if (made && made->update(pixels->getData(), pixels->getWidth(), pixels->getHeight()))
        {
            if (pixels->getBPP() == 1)
                made = zk::Texture::redToIntensity(renderer, made);
            if (made)
                made = zk::Texture::swizzleColors(renderer, *made, swizzleMode);
            if (made)
                texture = std::move(made);
        }
        textureDirty = false;
    }
    return texture;
}

bool JuceImageVideoFormatReader::init(int, int)
{
    newFrame = true;
    textureDirty = true;
    return true;
}

bool JuceImageVideoFormatReader::readFrame(const zk::Positions&)
{
    const bool reported = newFrame;
    newFrame = false;
    return reported;
}

bool JuceImageVideoFormatReader::updatePixelsInternal(std::shared_ptr<zk::Pixels>& out)
{
    if (!pixels)
        return false;
    out = std::make_shared<zk::Pixels>(*pixels);
    return true;
}

} // namespace qn
