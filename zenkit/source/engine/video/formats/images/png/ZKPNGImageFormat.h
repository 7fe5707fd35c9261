#pragma once

// PNG stills over libpng 1.6: signature check, header and image decoding into straight-alpha rows
// or premultiplied zk::Pixels, and writing rows or images as PNG to streams, memory and files.
// Every call owns its libpng structures and streams, so all of them are re-entrant.
//
// Decoded layouts (bytes per pixel): grey 1 (1, 2, 4 and 8 bits), grey16 2; grey with alpha, grey
// with a transparent colour, RGB, RGBA and palettes 4 (R, G, B, A), at 16 bits 8 (uint16 in host
// order); alpha is opaque where the file has none. Written layouts: 1 grey, 3 RGB, 4 RGBA, 8 RGBA16.

#include "video/formats/images/ZKImageDecoding.h"

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

struct png_struct_def;

namespace zk {

class File;
class Pixels;
class Renderer;
class Texture;
class TextureFormat;

// Connects libpng to standard streams. The read structure's I/O pointer is the decoder's own read
// context; errors leave libpng by a thrown PNGErrorStruct (libpng keeps no C++ object alive and
// its structures are destroyed by the catching call).
namespace PNGHelpers {

struct PNGErrorStruct
{
    std::string message;
};

void readCallback(png_struct_def* png, unsigned char* data, size_t length);
void writeDataCallback(png_struct_def* png, unsigned char* data, size_t length);
void flushCallback(png_struct_def* png);
[[noreturn]] void errorCallback(png_struct_def* png, const char* message);
void warningCallback(png_struct_def* png, const char* message);

} // namespace PNGHelpers

// Writes width x height rows of bytesPerPixel (1, 3, 4 or 8) bytes as PNG; rows are stride bytes
// apart (0: packed). False, with nothing written, for another layout, no data, a zero or oversized
// side or a stride below the row; false on a stream or library error.
bool writePixelsToStream(const void* rows, size_t width, size_t height, int bytesPerPixel, std::ostream& out,
                         size_t stride = 0);

class PNGImageFormat
{
public:
    // True when the stream starts with the PNG signature; the stream is sought back to its start.
    static bool validate(std::istream& in);

    // The layout the image would decode to: rowBytes = width x bytes per pixel, channels = pixel
    // bits / sample bits, hasAlpha for colour images and files with a transparent colour.
    static bool decodeHeader(std::istream& in, uint32_t& width, uint32_t& height, size_t& rowBytes,
                             uint32_t& channels, bool& hasAlpha, ImageStatus* status = nullptr,
                             const ImageLimits& limits = ImageLimits());

    // The whole image with straight alpha, as stored, top row first, rows packed, into out
    // (rowBytes x height bytes). On failure out is empty and status names the cause.
    static bool decodeImage(std::istream& in, uint32_t& width, uint32_t& height, size_t& rowBytes,
                            uint32_t& bytesPerPixel, bool& hasAlpha, std::vector<uint8_t>& out,
                            ImageStatus* status = nullptr, const ImageLimits& limits = ImageLimits());
    static bool decodeImageStraight(std::istream& in, uint32_t& width, uint32_t& height, size_t& rowBytes,
                                    uint32_t& bytesPerPixel, bool& hasAlpha, std::vector<uint8_t>& out,
                                    ImageStatus* status = nullptr, const ImageLimits& limits = ImageLimits());

    // Decodes a PNG held in memory; empty on any failure.
    static std::vector<uint8_t> imageFromMemory(const void* data, int size, uint32_t& width, uint32_t& height,
                                                uint32_t& bytesPerPixel, ImageStatus* status = nullptr,
                                                const ImageLimits& limits = ImageLimits());
    // New premultiplied images owned by the caller, or null.
    static Pixels* pixelsFromMemory(const void* data, int size, ImageStatus* status = nullptr,
                                    const ImageLimits& limits = ImageLimits());
    static Pixels* pixelsFromFile(const File& file, ImageStatus* status = nullptr,
                                  const ImageLimits& limits = ImageLimits());

    // The image unpremultiplied and written as PNG.
    static bool writePixelsToStream(const Pixels& pixels, std::ostream& out);
    static std::vector<uint8_t> writePixelsToPng(const Pixels& pixels);
    static bool writePixelsToPng(const File& file, const Pixels& pixels);
    // Rows as given (no alpha conversion). A refused layout creates no file; a failed write may
    // leave a partial one.
    static bool writeToPng(const File& file, int width, int height, int bytesPerPixel, const void* data,
                           size_t stride = 0);

    // The texture unpremultiplied on the GPU, read back and written (RGB8, RGBA8, RGBA16I or R8):
    // its logical rectangle, or with wholeHardwareTexture its whole allocation.
    static bool writeTextureToPng(Renderer& renderer, const File& file, const Texture& texture,
                                  bool wholeHardwareTexture = false);

    // RGB8, RGBA8 (and BGRA8), RGBA16I and R8 (and I8, A8), by their internal format.
    static bool isFormatSupportedForPngWriting(const TextureFormat& format);
};

} // namespace zk
