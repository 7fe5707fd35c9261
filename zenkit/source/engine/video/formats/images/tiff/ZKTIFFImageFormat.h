#pragma once

// TIFF stills read (never written) through libtiff, turned into RGBA rows, top row first:
//   8-bit colour (and every depth that is not a whole number of bytes) through libtiff's RGBA
//   reader: 4 bytes per pixel, alpha premultiplied by libtiff where the file stores it straight;
//   8-, 16-bit and float grey and colour read as samples: 4, 8 or 16 bytes per pixel as stored;
//   palettes of 1, 2, 4, 8 or 16-bit indices: 8 bytes per pixel (the colour map's uint16 values).
// Strips and tiles, contiguous and separate planes are read; a file that cannot be read whole is
// refused, never handed out partly zero. libtiff prints nothing: its messages go to the status.
//
// Each image owns its libtiff handle; different images may be used on different threads.

#include "video/formats/images/ZKImageDecoding.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zk {

class File;
class Pixels;
struct TIFFHandle;

// What the header of a TIFF says about the image this reader would make of it.
struct TIFFDescription
{
    uint32_t width = 0;
    uint32_t height = 0;
    uint16_t bitsPerSample = 0;
    uint16_t samplesPerPixel = 0;
    uint16_t photometric = 0;     // 0 when the file has none
    bool hasPhotometric = false;
    uint16_t sampleFormat = 1;
    bool separatePlanes = false;
    bool tiled = false;
    uint16_t orientation = 1;     // where the first stored row and column lie (1: top left)
    bool hasExtraSamples = false;
    uint16_t extraSampleCount = 0;
    uint16_t firstExtraSample = 0;
    bool rgbaReader = false;      // decoded by libtiff's RGBA reader
    uint32_t bytesPerPixel = 0;   // of the decoded rows
};

class TIFFImageBase
{
public:
    // What the decoded alpha means: none (opaque), straight, premultiplied.
    enum AlphaType : uint32_t
    {
        ALPHA_NONE = 0,
        ALPHA_STRAIGHT = 1,
        ALPHA_PREMULTIPLIED = 2,
    };

    virtual ~TIFFImageBase();

    TIFFImageBase(const TIFFImageBase&) = delete;
    TIFFImageBase& operator=(const TIFFImageBase&) = delete;

    virtual bool isValid() const;
    // Decodes on the first call (later calls reuse the result) and copies getTotalBytes() bytes to
    // destination; false when capacity is smaller or the file cannot be decoded whole.
    virtual bool decompressIntoBuffer(uint8_t* destination, size_t capacity) = 0;
    virtual uint32_t getAlphaType() const;
    // pixelCount pixels of interleaved samples (samples per pixel apart) to RGBA.
    virtual void convertDecompressedToRGBA(const uint8_t* samples, size_t pixelCount, uint8_t* rgba) const = 0;

    uint32_t getWidth() const { return description.width; }
    uint32_t getHeight() const { return description.height; }
    uint32_t getBytesPerPixel() const { return description.bytesPerPixel; }
    size_t getRowBytes() const { return rowBytes; }
    size_t getTotalBytes() const { return totalBytes; }
    const TIFFDescription& getDescription() const { return description; }
    // Why the last decode failed.
    const ImageStatus& getStatus() const { return status; }

    // A copy of the decoded bytes; empty on failure.
    std::vector<uint8_t> decompressToBytes();
    // The decoded bytes handed over; the image keeps none. Empty on failure.
    std::vector<uint8_t> releaseDecompressed();

protected:
    TIFFImageBase(std::unique_ptr<TIFFHandle> handle, const TIFFDescription& description, const ImageLimits& limits);

    // Decodes into the cache once; false (with the status set) when the file cannot be read whole.
    bool decodeOnce();
    bool readThroughRGBAReader(std::vector<uint8_t>& out);
    bool readSamples(std::vector<uint8_t>& samples);
    // Mirrors decoded rows or columns stored from the bottom or the right, as libtiff's RGBA
    // reader does, so that every path delivers the top row first.
    void orientTopLeft(std::vector<uint8_t>& rgba) const;
    // The first ExtraSamples value as an alpha type: unspecified is taken as straight, associated
    // as premultiplied, unassociated as straight unless libtiff premultiplied it on the way.
    uint32_t alphaTypeOfExtraSample(uint16_t value, bool& known) const;

    std::unique_ptr<TIFFHandle> handle;
    TIFFDescription description;
    ImageLimits limits;
    size_t scanlineSize = 0;
    size_t rowBytes = 0;
    size_t totalBytes = 0;
    std::vector<uint8_t> decoded;
    bool decodeTried = false;
    bool decodeSucceeded = false;
    ImageStatus status;
};

template <typename T>
class TIFFImage : public TIFFImageBase
{
public:
    bool decompressIntoBuffer(uint8_t* destination, size_t capacity) override;

protected:
    using TIFFImageBase::TIFFImageBase;
};

template <typename T>
class TIFFRGBImage : public TIFFImage<T>
{
public:
    TIFFRGBImage(std::unique_ptr<TIFFHandle> handle, const TIFFDescription& description, const ImageLimits& limits);
    void convertDecompressedToRGBA(const uint8_t* samples, size_t pixelCount, uint8_t* rgba) const override;
};

template <typename T>
class TIFFGreyScaleImage : public TIFFImage<T>
{
public:
    TIFFGreyScaleImage(std::unique_ptr<TIFFHandle> handle, const TIFFDescription& description,
                       const ImageLimits& limits);
    uint32_t getAlphaType() const override;
    void convertDecompressedToRGBA(const uint8_t* samples, size_t pixelCount, uint8_t* rgba) const override;
};

template <typename T>
class TIFFPaletteImage : public TIFFImage<T>
{
public:
    TIFFPaletteImage(std::unique_ptr<TIFFHandle> handle, const TIFFDescription& description,
                     const ImageLimits& limits);
    void convertDecompressedToRGBA(const uint8_t* samples, size_t pixelCount, uint8_t* rgba) const override;

private:
    // The colour map's three arrays (2^bits entries each), owned by libtiff's handle.
    const uint16_t* red = nullptr;
    const uint16_t* green = nullptr;
    const uint16_t* blue = nullptr;
};

class TIFFImageFormat
{
public:
    // Size and decoded bytes per pixel (4, 8 or 16); false when the file does not open or holds an
    // image this reader refuses.
    static bool getInfo(const File& file, uint32_t& width, uint32_t& height, uint32_t& bytesPerPixel,
                        ImageStatus* status = nullptr, const ImageLimits& limits = ImageLimits());
    static bool getInfo(const void* data, size_t size, uint32_t& width, uint32_t& height, uint32_t& bytesPerPixel,
                        ImageStatus* status = nullptr, const ImageLimits& limits = ImageLimits());

    // A new image owned by the caller, or null when the file does not open or is refused. The
    // memory form reads the bytes in place: they must outlive the image.
    static TIFFImageBase* load(const File& file, ImageStatus* status = nullptr,
                               const ImageLimits& limits = ImageLimits());
    static TIFFImageBase* load(const void* data, size_t size, ImageStatus* status = nullptr,
                               const ImageLimits& limits = ImageLimits());

    // A new image, or null. Straight alpha is premultiplied unless keepAsStored is set; alphaType
    // receives the alpha type of the returned bytes.
    static Pixels* pixelsFromFile(const File& file, bool keepAsStored, uint32_t* alphaType = nullptr,
                                  ImageStatus* status = nullptr, const ImageLimits& limits = ImageLimits());
    static Pixels* pixelsFromMemory(const void* data, size_t size, bool keepAsStored, uint32_t* alphaType = nullptr,
                                    ImageStatus* status = nullptr, const ImageLimits& limits = ImageLimits());
};

} // namespace zk
