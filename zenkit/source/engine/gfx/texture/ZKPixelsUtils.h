#pragma once

// Moving images between the GPU and the CPU image zk::Pixels: reading framebuffers and textures
// back (a texture is drawn into a framebuffer, optionally with its channels reordered, and read
// with glReadPixels), uploading pixels into textures, decoding image files and memory, and
// converting CPU pixel layouts to and from 32-bit pixels.
//
// The GPU functions run on the render thread with its context current; the CPU functions keep no
// shared state. Decoding failures return null (the cause in the optional status).

#include "video/formats/images/ZKImageDecoding.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zk {

class File;
class Pixels;
class Renderer;
class Texture;

namespace PixelsUtils {

// The channel order of CPU pixels (read back, or handed to writers); any other value keeps the
// texture's (r, g, b, a).
enum PixelsOrder : int32_t
{
    PIXELS_ORDER_RGBA = 0, // channels as they are
    PIXELS_ORDER_BGR = 1,  // (b, g, r, a)
    PIXELS_ORDER_ARGB = 2, // (a, r, g, b)
};

// GPU to CPU. Without a GL type or format (0), both follow the bytes per pixel: 1 red bytes,
// 2 red shorts, 3 RGB bytes, 4 RGBA bytes, 8 RGBA shorts; other sizes read nothing (false). Rows
// land tightly packed in data (width x bytes per pixel apart); the pack alignment is 4 again
// afterwards.
bool readFromFrameBufferToBuffer(int x, int y, int width, int height, int bytesPerPixel, void* data,
                                 uint32_t glType = 0, uint32_t glFormat = 0);
// The rectangle from (x0, y0) to (x1, y1) of the read framebuffer; null for an empty, inverted or
// oversized rectangle.
std::unique_ptr<Pixels> readPixelsFromFrameBuffer(int x0, int y0, int x1, int y1, int bytesPerPixel,
                                                  uint32_t glType = 0, uint32_t glFormat = 0);
// Clears the current framebuffer, draws the texture at (0, 0) at its logical size (through the
// channel-order program for orders 1 and 2) and reads width x height from (0, 0); a width or
// height of 0 stands for the texture's. False when nothing could be read.
bool drawTextureAndGetFrameBufferPixels(Renderer& renderer, const Texture& texture, int bytesPerPixel, int order,
                                        int width, int height, void* data);
// The same at the texture's logical size; offscreen draws into a render target of that size
// (RGBA16I for 2 and 8 bytes per pixel, else RGBA8) instead of the current framebuffer. False,
// with data untouched, when the target cannot be made or nothing can be read.
bool textureToPixelsBuffer(Renderer& renderer, const Texture& texture, int bytesPerPixel, int order, bool offscreen,
                           void* data);
// A new image of the texture's logical size; null when nothing could be read.
std::unique_ptr<Pixels> textureToPixels(Renderer& renderer, const Texture& texture, int bytesPerPixel, int order,
                                        bool offscreen);
// Into pixels of the texture's logical size (their own bytes per pixel and stride); false for
// another size or when nothing could be read.
bool textureToPixels(Renderer& renderer, const Texture& texture, Pixels& pixels, int order, bool offscreen);

// CPU to GPU: (re)creates the texture in the pixels' format when it has no GL name or another
// format, else resizes it; then uploads the pixels. False when the texture cannot take them.
bool updateTextureFromPixels(Texture& texture, const Pixels& pixels);

// The pixels' rows packed one after another: their own bytes when the stride has no padding, else
// a copy in scratch. Null when the bytes do not hold the rows.
const uint8_t* packedData(const Pixels& pixels, std::vector<uint8_t>& scratch);

// Files and memory. Memory is decoded with stb_image (TIFF data, which stb_image cannot read, with
// the TIFF reader); a file by its extension as written: "png" with the PNG reader, "tiff" and "tif"
// with the TIFF reader (keepAsStored passed on), anything else as memory. Two-channel images
// (grey and alpha) come out as RGBA.
std::unique_ptr<Pixels> pixelsFromMemory(const void* bytes, size_t length, ImageStatus* status = nullptr,
                                         const ImageLimits& limits = ImageLimits());
std::unique_ptr<Pixels> pixelsFromFile(const File& file, bool keepAsStored, ImageStatus* status = nullptr,
                                       const ImageLimits& limits = ImageLimits());
bool writeToPngAsCFiles(const File& header, const File& source, const Pixels& pixels, bool inLibraryNamespace,
                        const std::string& namespaceName, const std::string& variableName);

// Layout conversions of every pixel of the source, row by row along its stride, into a packed
// destination of width x height pixels. False, writing nothing, for another source bytes per
// pixel or a source whose bytes do not hold its rows. The two integers are not used.
// 3 or 4 bytes: red and blue swapped, in the same layout.
bool copyPixelsToBufferAndSwapRB(const Pixels& pixels, uint8_t* destination, int, int);
// 1 byte: (s, s, s, 255).
bool copyPixels8BitTo32BitBuffer(const Pixels& pixels, uint8_t* destination, int, int);
// 3 bytes: (s0, s1, s2, 255); swapped (s2, s1, s0, 255).
bool copyPixels24BitTo32BitBuffer(const Pixels& pixels, uint8_t* destination, int, int, bool swap);
// 4 bytes: (s0, s1, s2); swapped (s2, s1, s0).
bool copyPixels32BitTo24BitBuffer(const Pixels& pixels, uint8_t* destination, int, int, bool swap);
// 8 bytes (four 16-bit channels, little-endian): the high byte of each; swapped (h2, h1, h0, h3).
bool copyPixels64BitTo32BitBuffer(const Pixels& pixels, uint8_t* destination, int, int, bool swap);
// 16 bytes (four floats): each x 255, truncated and clamped to 0-255 (NaN 0); swapped (f2, f1, f0, f3).
bool copyPixels128FloatBitTo32BitBuffer(const Pixels& pixels, uint8_t* destination, int, int, bool swap);

} // namespace PixelsUtils
} // namespace zk
