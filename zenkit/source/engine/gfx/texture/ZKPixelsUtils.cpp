/*
 * Moves images between Pixels objects, textures, the frame buffer, memory and files. Decoding ends
 * in decodeMemory, which picks a decoder by the leading bytes; only files named png, tif or tiff
 * in lower case go straight to their own readers. Read-back runs from textureToPixels through
 * textureToPixelsBuffer, which may set up a render target, to drawTextureAndGetFrameBufferPixels,
 * which draws the texture and reads it with glReadPixels. The converters at the end share one walk
 * over the rows. Drawing, read-back and texture updates need a current GL context, while the
 * stb_image path depends on a per-thread allocation cap.
 */
#include "gfx/texture/ZKPixelsUtils.h"

#include "core/files/ZKFile.h"
#include "core/ZKLogger.h"
#include "gfx/ZKOpenGL.h"
#include "gfx/renderer/ZKRenderer.h"
#include "gfx/rendertarget/ZKGfxFunctions.h"
#include "gfx/rendertarget/ZKRenderTarget.h"
#include "gfx/texture/ZKTexture.h"
#include "video/formats/images/ZKImageUtils.h"
#include "video/formats/images/ZKJPEGDecoding.h"
#include "video/formats/images/png/ZKPNGImageFormat.h"
#include "video/formats/images/tiff/ZKTIFFImageFormat.h"
#include "video/formats/pixels/ZKPixels.h"

// stb_image compiled here, from the package's header, rather than taken from its shared library:
// it decodes untrusted bytes, so it is built with this library's sanitizers and fuzz coverage.
// Its JPEG decoder reads out of bounds on hostile Huffman tables: JPEG goes to libjpeg-turbo.
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_NO_JPEG
// Its PNG decoder sizes buffers by the chunk lengths a file claims, before reading them: every
// allocation is held to what the image being decoded can need. Some of its readers (TGA rows) do
// not check that the data was all there: new blocks are zeroed, so what is missing reads as 0,
// never as earlier contents of the heap.
#define STBI_MALLOC(size) zkStbMalloc(size)
#define STBI_REALLOC(block, size) zkStbRealloc(block, size)
#define STBI_FREE(block) std::free(block)
#include <cstdlib>
namespace {
// The largest single block stb_image may get on this thread; it does not limit the sum of the
// blocks. At 0, its value outside a decode, every non-empty request fails. Being per thread,
// decodes running side by side do not change each other's cap.
thread_local size_t stbAllocationCap = 0;
void* zkStbMalloc(size_t size)
{
    return size <= stbAllocationCap ? std::calloc(1, size) : nullptr;
}
// A refusal returns null and leaves the old block allocated, as realloc does when it fails, so the
// caller still has to free it.
void* zkStbRealloc(void* block, size_t size)
{
    return size <= stbAllocationCap ? std::realloc(block, size) : nullptr;
}
} // namespace
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#include <stb/stb_image.h>
#pragma GCC diagnostic pop
#include <turbojpeg.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

namespace zk::PixelsUtils {

namespace {

// The read-back layout for a bytes-per-pixel count; false for counts without one.
bool defaultLayout(int bytesPerPixel, uint32_t& glType, uint32_t& glFormat)
{
    // Two bytes mean one 16-bit red channel, not two 8-bit ones, and eight mean 16-bit RGBA. On
    // false both outputs keep their values.
    switch (bytesPerPixel)
    {
    case 1: glFormat = GL_RED, glType = GL_UNSIGNED_BYTE; return true;
    case 2: glFormat = GL_RED, glType = GL_UNSIGNED_SHORT; return true;
    case 3: glFormat = GL_RGB, glType = GL_UNSIGNED_BYTE; return true;
    case 4: glFormat = GL_RGBA, glType = GL_UNSIGNED_BYTE; return true;
    case 8: glFormat = GL_RGBA, glType = GL_UNSIGNED_SHORT; return true;
    default: return false;
    }
}

bool hasDefaultLayout(int bytesPerPixel)
{
    uint32_t type = 0, format = 0;
    return defaultLayout(bytesPerPixel, type, format);
}

// Read-backs are refused beyond the largest texture side the library makes.
bool plausibleSize(int64_t width, int64_t height)
{
    // The parameters are 64-bit so that callers can pass differences and sizes unclipped. Both
    // must be positive before the casts to unsigned mean anything.
    return width > 0 && height > 0 && uint64_t(width) <= TextureManager::MAX_SIZE &&
           uint64_t(height) <= TextureManager::MAX_SIZE;
}

// The bytes a strided image must hold: every row's pixels, the last row without its padding.
bool holdsRows(const Pixels& pixels, size_t rowBytes)
{
    const size_t height = pixels.getHeight();
    // No rows need no bytes; this also keeps height - 1 below from wrapping.
    if (height == 0)
        return true;
    if (pixels.getStride() < rowBytes)
        return false;
    // Three rows of 12 bytes at stride 16 need 16 * 2 + 12 = 44 bytes, not 48.
    const size_t needed = pixels.getStride() * (height - 1) + rowBytes;
    return pixels.getDataSize() >= needed;
}

void flipRows(uint8_t* data, size_t rowBytes, size_t rows)
{
    // One spare row serves all the swaps. There must be at least one row, as rows - 1 would wrap
    // at 0; the middle row of an odd count stays where it is.
    std::vector<uint8_t> row(rowBytes);
    for (size_t top = 0, bottom = rows - 1; top < bottom; ++top, --bottom)
    {
        std::memcpy(row.data(), data + top * rowBytes, rowBytes);
        std::memcpy(data + top * rowBytes, data + bottom * rowBytes, rowBytes);
        std::memcpy(data + bottom * rowBytes, row.data(), rowBytes);
    }
}

bool isTIFFSignature(const uint8_t* b, size_t length)
{
    if (length < 4)
        return false;
    // Classic and BigTIFF, in both byte orders.
    return (b[0] == 'I' && b[1] == 'I' && (b[2] == 42 || b[2] == 43) && b[3] == 0) ||
           (b[0] == 'M' && b[1] == 'M' && b[2] == 0 && (b[3] == 42 || b[3] == 43));
}

// stb_image reads a binary PNM header's numbers into an int without a bound (more than nine
// digits overflow it) and does not check that the samples are all there (the missing ones are left
// as they were in the new image). Its header is parsed here as stb_image parses it, and such data
// refused first. True when the data is no binary PNM or holds its samples.
bool checkPNM(const uint8_t* b, size_t length, ImageResult& result, std::string& reason)
{
    // Only the binary grey (P5) and colour (P6) kinds are checked here; all other data passes on
    // to the decoder.
    if (length < 2 || b[0] != 'P' || (b[1] != '5' && b[1] != '6'))
        return true;
    size_t pos = 2;
    auto atEnd = [&] { return pos >= length; };
    // At the end it gives a zero character without advancing, so pos never passes length and
    // length - pos cannot wrap.
    auto next = [&]() -> char { return atEnd() ? '\0' : static_cast<char>(b[pos++]); };
    auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; };
    // c is the character under examination and pos is already one past it. After the third number
    // c holds the separator and pos the first sample: in "P5 2 2 255" with a newline, pos ends at
    // 11.
    char c = next();
    auto skipWhiteSpace = [&] {
        // Loops because white space and comments may alternate: a comment runs from # to the end
        // of its line, and another may follow.
        for (;;)
        {
            while (!atEnd() && isSpace(c))
                c = next();
            if (atEnd() || c != '#')
                break;
            while (!atEnd() && c != '\n' && c != '\r')
                c = next();
        }
    };
    uint64_t values[3] = { 0, 0, 0 };
    for (uint64_t& value : values)
    {
        skipWhiteSpace();
        for (int digits = 0; !atEnd() && c >= '0' && c <= '9'; ++digits)
        {
            // Reached on the tenth digit: 999999999 is accepted, 1000000000 is refused before it
            // is added.
            if (digits == 9)
            {
                result = ImageResult::Corrupt;
                reason = "a PNM header number of more than nine digits";
                return false;
            }
            value = value * 10 + uint64_t(c - '0');
            c = next();
        }
    }
    // A maximum sample value above 255 means two bytes a sample. A 2 x 2 P6 image with maximum
    // 65535 thus needs 2 * 2 * 3 * 2 = 24 bytes.
    const uint64_t channels = b[1] == '6' ? 3 : 1, sampleBytes = values[2] > 255 ? 2 : 1;
    // Nine digits each: the product stays far inside 64 bits.
    const uint64_t needed = values[0] * values[1] * channels * sampleBytes;
    // A zero side or a maximum above 65535 is no truncation: such headers pass here and are left
    // for stb_image to judge.
    if (values[0] > 0 && values[1] > 0 && values[2] <= 65535 && length - pos < needed)
    {
        result = ImageResult::Truncated;
        reason = "the PNM data ends before its samples do";
        return false;
    }
    return true;
}

bool isJPEGSignature(const uint8_t* b, size_t length)
{
    return length >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF;
}

void setStatus(ImageStatus* status, ImageResult result, std::string message);

// JPEG data as stb_image would give it: grey as one byte a pixel, everything else as RGB.
std::unique_ptr<Pixels> decodeJPEG(const uint8_t* data, size_t length, ImageStatus* status,
                                   const ImageLimits& limits)
{
    // The deleter destroys the decompressor on each return path.
    std::unique_ptr<void, int (*)(tjhandle)> handle(tjInitDecompress(), tjDestroy);
    JPEGHeader header;
    std::vector<uint8_t> pixels;
    // Qualified, to reach the decoder in zk rather than this function of the same name.
    if (!zk::decodeJPEG(handle.get(), data, length, JPEGPixels::AsStored, limits, header, pixels, status))
        return nullptr;
    const uint16_t channels = header.colourSpace == TJCS_GRAY ? 1 : 3;
    return std::unique_ptr<Pixels>(
        Pixels::fromStraightData(uint32_t(header.width), uint32_t(header.height), channels, std::move(pixels)));
}

void setStatus(ImageStatus* status, ImageResult result, std::string message)
{
    if (status)
        status->set(result, std::move(message));
}

// Tries the signatures in turn, TIFF, then JPEG, and gives the rest to stb_image. keepAsStored
// matters to the TIFF reader alone. A null result comes with the reason in status, if the caller
// passed one.
std::unique_ptr<Pixels> decodeMemory(const void* bytes, size_t length, bool keepAsStored, ImageStatus* status,
                                     const ImageLimits& limits)
{
    if (!bytes || length == 0)
    {
        setStatus(status, ImageResult::Truncated, "no data");
        return nullptr;
    }
    const auto* data = static_cast<const uint8_t*>(bytes);
    // stb_image has no TIFF decoder: TIFF data (an upper-case .TIF name, TIFF bytes in memory)
    // goes to the TIFF reader.
    if (isTIFFSignature(data, length))
        return std::unique_ptr<Pixels>(
            TIFFImageFormat::pixelsFromMemory(data, length, keepAsStored, nullptr, status, limits));
    if (isJPEGSignature(data, length))
        return decodeJPEG(data, length, status, limits);
    // stb_image takes the length as an int. The check comes after the TIFF and JPEG branches,
    // which take a size_t and are not bound by it.
    if (length > size_t(INT_MAX))
    {
        setStatus(status, ImageResult::TooLarge, "more than 2 GB of image data");
        return nullptr;
    }
    ImageResult refusal = ImageResult::Ok;
    std::string reason;
    if (!checkPNM(data, length, refusal, reason))
    {
        debugPrint("STB error: %s\n", reason.c_str());
        setStatus(status, refusal, reason);
        return nullptr;
    }
    const int size = static_cast<int>(length);
    int width = 0, height = 0, channels = 0;
    // The header first: nothing is decoded for an image beyond the limits.
    struct Cap
    {
        explicit Cap(size_t bytes) { stbAllocationCap = bytes; }
        // Puts the cap back to 0 on every way out of the function, early returns included.
        ~Cap() { stbAllocationCap = 0; }
    } cap(length + (size_t(1) << 20));
    // Reads the sizes under a small cap, the data's length plus 1 MiB, as no pixels are needed
    // yet.
    if (!stbi_info_from_memory(data, size, &width, &height, &channels))
    {
        const char* reason = stbi_failure_reason();
        debugPrint("STB error: %s\n", reason);
        // Just this one message means that no decoder recognised the data; any other failure
        // counts as a damaged image.
        const bool unknown = reason && std::strcmp(reason, "unknown image type") == 0;
        setStatus(status, unknown ? ImageResult::NotThisFormat : ImageResult::Corrupt, reason ? reason : "");
        return nullptr;
    }
    size_t decodedBytes = 0;
    // Negative sides are clamped to 0 before the cast, which would turn them into huge values.
    // Four channels are assumed whatever the image has, so decodedBytes is an upper bound for
    // 8-bit output.
    if (!limits.fits(uint64_t(std::max(width, 0)), uint64_t(std::max(height, 0)), 4, decodedBytes))
    {
        setStatus(status, ImageResult::TooLarge,
                  std::to_string(width) + " x " + std::to_string(height) + " is beyond the limits");
        return nullptr;
    }
    // Four times the 8-bit RGBA image (16-bit PNG samples and HDR's float RGB fit) and twice the
    // data (the PNG decoder gathers the compressed data in a buffer it doubles).
    stbAllocationCap = decodedBytes * 4 + length * 2 + (size_t(1) << 20);
    // The last argument, 0, keeps the channel count of the image, so channels tells how many bytes
    // each decoded pixel takes.
    std::unique_ptr<stbi_uc, void (*)(void*)> decoded(stbi_load_from_memory(data, size, &width, &height, &channels, 0),
                                                     stbi_image_free);
    if (!decoded)
    {
        const char* reason = stbi_failure_reason();
        debugPrint("STB error: %s\n", reason);
        setStatus(status, ImageResult::Corrupt, reason ? reason : "");
        return nullptr;
    }
    const size_t pixelCount = size_t(width) * size_t(height);
    std::vector<uint8_t> straight;
    uint16_t bytesPerPixel = static_cast<uint16_t>(channels);
    if (channels == 2)
    {
        // Grey and alpha would read as one 16-bit grey sample: RGBA instead.
        straight.resize(pixelCount * 4);
        for (size_t i = 0; i < pixelCount; ++i)
        {
            const uint8_t grey = decoded.get()[i * 2], alpha = decoded.get()[i * 2 + 1];
            // Grey 200 with alpha 128 becomes 200, 200, 200, 128.
            straight[i * 4] = straight[i * 4 + 1] = straight[i * 4 + 2] = grey;
            straight[i * 4 + 3] = alpha;
        }
        bytesPerPixel = 4;
    }
    else
    {
        straight.assign(decoded.get(), decoded.get() + pixelCount * size_t(channels));
    }
    // The pixels now live in straight; freeing the decoder's copy here keeps both from staying in
    // memory while the result is built.
    decoded.reset();
    setStatus(status, ImageResult::Ok, "");
    return std::unique_ptr<Pixels>(
        Pixels::fromStraightData(uint32_t(width), uint32_t(height), bytesPerPixel, std::move(straight)));
}

// The text after the last dot of the file name, as written.
std::string extensionAsWritten(const File& file)
{
    // "a.b.png" gives "png"; a name without a dot, or one ending in a dot, gives an empty text.
    const std::string name = file.getFileName();
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

// Copies packed rows of rowBytes into the pixels along their stride.
void scatterRows(Pixels& pixels, const uint8_t* packed, size_t rowBytes)
{
    // The padding between rows is left as it was. packed must hold height * rowBytes bytes, and
    // the caller has checked with holdsRows that the pixels have room.
    for (size_t y = 0; y < pixels.getHeight(); ++y)
        std::memcpy(pixels.getData() + y * pixels.getStride(), packed + y * rowBytes, rowBytes);
}

// Walks the source along its stride and writes the destination without gaps, calling convert once
// a pixel. The destination must hold width * height * destinationBytes bytes, which cannot be
// checked here. False, with nothing written, for another pixel size, a null destination or a
// source too small for its rows.
template <typename Convert>
bool convertPixels(const Pixels& pixels, uint16_t sourceBytes, uint8_t* destination, size_t destinationBytes,
                   Convert convert)
{
    if (pixels.getBPP() != sourceBytes || !destination)
        return false;
    const size_t rowBytes = size_t(pixels.getWidth()) * sourceBytes;
    if (!holdsRows(pixels, rowBytes))
        return false;
    for (size_t y = 0; y < pixels.getHeight(); ++y)
    {
        const uint8_t* source = pixels.getData() + y * pixels.getStride();
        for (size_t x = 0; x < pixels.getWidth(); ++x, source += sourceBytes, destination += destinationBytes)
            convert(source, destination);
    }
    return true;
}

uint8_t floatToByte(float value)
{
    const float scaled = value * 255.0f;
    // Written as a negated comparison so that NaN, for which every comparison is false, gives 0
    // along with zero and negative values.
    if (!(scaled > 0.0f))
        return 0;
    if (scaled >= 255.0f)
        return 255;
    // Truncates rather than rounds: 0.5 scales to 127.5 and gives 127.
    return static_cast<uint8_t>(scaled);
}

} // namespace

bool readFromFrameBufferToBuffer(int x, int y, int width, int height, int bytesPerPixel, void* data, uint32_t glType,
                                 uint32_t glFormat)
{
    // If either value is 0 both are replaced by the default pair. A caller that gives both must
    // pass the bytesPerPixel they imply, since the row alignment below is worked out from it.
    if (glType == 0 || glFormat == 0)
    {
        if (!defaultLayout(bytesPerPixel, glType, glFormat))
            return false;
    }
    if (!data || width <= 0 || height <= 0)
        return false;
    const int64_t rowBytes = int64_t(width) * bytesPerPixel;
    // Rows are to land without gaps. Five pixels of 3 bytes make 15, which GL would pad to 16 at
    // alignment 4, so alignment 1 is used there.
    glPixelStorei(GL_PACK_ALIGNMENT, rowBytes % 4 == 0 ? 4 : 1);
    glReadPixels(x, y, width, height, glFormat, glType, data);
    // Goes back to 4, GL's initial value, rather than to whatever was set before the call.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    return true;
}

std::unique_ptr<Pixels> readPixelsFromFrameBuffer(int x0, int y0, int x1, int y1, int bytesPerPixel, uint32_t glType,
                                                  uint32_t glFormat)
{
    // Widened before subtracting, because the difference of two ints may not fit an int. x1 and y1
    // are exclusive: 10 to 30 reads 20 columns.
    const int64_t width = int64_t(x1) - x0, height = int64_t(y1) - y0;
    if (!plausibleSize(width, height) || bytesPerPixel <= 0 || bytesPerPixel > 16)
        return nullptr;
    // Asked before the image is allocated, as the read would fail without a layout.
    if ((glType == 0 || glFormat == 0) && !hasDefaultLayout(bytesPerPixel))
        return nullptr;
    auto pixels = std::make_unique<Pixels>(uint32_t(width), uint32_t(height), uint16_t(bytesPerPixel));
    bool read = false;
    pixels->visitModifyableData([&](uint8_t* data) {
        read = readFromFrameBufferToBuffer(x0, y0, int(width), int(height), bytesPerPixel, data, glType, glFormat);
    });
    return read ? std::move(pixels) : nullptr;
}

bool drawTextureAndGetFrameBufferPixels(Renderer& renderer, const Texture& texture, int bytesPerPixel, int order,
                                        int width, int height, void* data)
{
    // The drawing uses the texture's own size; width and height only choose how much is read back,
    // and 0 stands for the texture's side.
    const float textureWidth = static_cast<float>(texture.getWidth());
    const float textureHeight = static_cast<float>(texture.getHeight());
    if (width == 0)
        width = static_cast<int>(texture.getWidth());
    if (height == 0)
        height = static_cast<int>(texture.getHeight());
    // Comes before anything is pushed, so this return leaves the renderer's stacks as they were.
    if (!data || !plausibleSize(width, height) || !hasDefaultLayout(bytesPerPixel))
        return false;

    renderer.pushMatrix();
    renderer.setupGuiMatrices(Renderer::GUI_DEPTH);
    renderer.pushRenderState(RenderState::getPremultiplied2D());
    // Wipes the current target, so what was on it is lost. Pixels read outside the drawn texture
    // come back as zero.
    gfx::clear(0.0f, 0.0f, 0.0f, 0.0f, false);
    // Only these two orders need the swizzle shader; any other value is drawn with the channels as
    // they are.
    if (order == PIXELS_ORDER_BGR || order == PIXELS_ORDER_ARGB)
    {
        Matrix4x4 size;
        // The shader path draws the shared quad, so the texture's size goes in through the world
        // matrix instead of drawing arguments.
        size.buildS(textureWidth, textureHeight, 1.0f);
        renderer.setWorldMatrix(size);
        ShaderProgram& program = renderer.getShaders().swizzleRGB;
        RenderContext& state = renderer.getRenderContext();
        if (renderer.beginShader(program))
        {
            state.bind2DTexture(0, texture, SamplerState::getZKDefault());
            program.setSampler("Texture1", 0);
            const TVec4<float> scroll = texture.buildScrollVector(0.0f, 0.0f);
            program.setVec4(ShaderUniforms::TexScroll, scroll.x, scroll.y, scroll.z, scroll.w);
            program.setInt("order", order);
            renderer.drawQuadVBO();
            state.unbind2DTextures();
            state.unbindShader();
        }
    }
    else
    {
        renderer.drawTexture(texture, 0.0f, 0.0f, textureWidth, textureHeight, SamplerState::getZKDefault());
    }
    // Undone in the reverse order of the pushes, and before the read, so that a failed read cannot
    // leave them in place.
    renderer.popRenderState();
    renderer.popMatrix();

    // On the back buffer the pixel space runs downwards from the top row: the drawing lies in the
    // top rows, bottom row first in GL's order. Read there and turn the rows, so that the result
    // starts with the texture's first row as it does from a render target.
    const bool backBuffer = renderer.getNumPushedRenderTargets() == 0;
    // With a back buffer 1080 rows high and a height of 200, reading starts at GL row 880. A
    // height beyond the back buffer's starts at row 0.
    const int readY = backBuffer ? std::max(0, int(renderer.getBackbufferSize().y) - height) : 0;
    if (!readFromFrameBufferToBuffer(0, readY, width, height, bytesPerPixel, data, 0, 0))
        return false;
    if (backBuffer)
        flipRows(static_cast<uint8_t*>(data), size_t(width) * size_t(bytesPerPixel), size_t(height));
    return true;
}

// Reads the whole texture into data, which must hold width * height * bytesPerPixel bytes. Without
// offscreen it draws over the target that is current, or over the back buffer.
bool textureToPixelsBuffer(Renderer& renderer, const Texture& texture, int bytesPerPixel, int order, bool offscreen,
                           void* data)
{
    if (!data || !hasDefaultLayout(bytesPerPixel) || !plausibleSize(int64_t(texture.getWidth()), int64_t(texture.getHeight())))
        return false;
    RenderTarget target;
    if (offscreen)
    {
        // The 16-bit layouts get a 16-bit target: through an 8-bit one the low byte of each
        // channel would be lost.
        const TextureFormat& format = bytesPerPixel == 2 || bytesPerPixel == 8 ? Texture::RGBA16I : Texture::RGBA8;
        // The order of the tests matters: the target is pushed only once it exists, so a failure
        // here leaves nothing to pop.
        if (!target.create2D(renderer.getTextureManager(), uint32_t(texture.getWidth()), uint32_t(texture.getHeight()),
                             format) ||
            !target.isValid() || !renderer.pushRenderTarget(target))
        {
            target.release();
            return false;
        }
    }
    // Must run before the pop, since it reads from whichever target is current.
    const bool read = drawTextureAndGetFrameBufferPixels(renderer, texture, bytesPerPixel, order, 0, 0, data);
    if (offscreen)
    {
        // Popped first, so the renderer no longer uses the target when its storage goes.
        renderer.popRenderTarget();
        target.release();
    }
    return read;
}

std::unique_ptr<Pixels> textureToPixels(Renderer& renderer, const Texture& texture, int bytesPerPixel, int order,
                                        bool offscreen)
{
    // Repeats the checks made further down so that no image is allocated for a call bound to fail.
    if (!hasDefaultLayout(bytesPerPixel) || !plausibleSize(int64_t(texture.getWidth()), int64_t(texture.getHeight())))
        return nullptr;
    auto pixels = std::make_unique<Pixels>(uint32_t(texture.getWidth()), uint32_t(texture.getHeight()),
                                           uint16_t(bytesPerPixel));
    bool read = false;
    pixels->visitModifyableData([&](uint8_t* data) {
        read = textureToPixelsBuffer(renderer, texture, bytesPerPixel, order, offscreen, data);
    });
    return read ? std::move(pixels) : nullptr;
}

// Fills an image the caller already has. It is not resized: other sides than the texture's are
// refused.
bool textureToPixels(Renderer& renderer, const Texture& texture, Pixels& pixels, int order, bool offscreen)
{
    if (pixels.getWidth() != texture.getWidth() || pixels.getHeight() != texture.getHeight())
        return false;
    const size_t rowBytes = size_t(pixels.getWidth()) * pixels.getBPP();
    if (!holdsRows(pixels, rowBytes))
        return false;
    // Rows without padding match the read-back layout, so GL can write straight into the image.
    if (pixels.getStride() == rowBytes)
    {
        bool read = false;
        pixels.visitModifyableData([&](uint8_t* data) {
            read = textureToPixelsBuffer(renderer, texture, pixels.getBPP(), order, offscreen, data);
        });
        return read;
    }
    // Read-backs are packed: rows of another stride are placed one by one.
    std::vector<uint8_t> packed(rowBytes * pixels.getHeight());
    if (!textureToPixelsBuffer(renderer, texture, pixels.getBPP(), order, offscreen, packed.data()))
        return false;
    // Reached only after a successful read, so on this path a failure leaves the caller's image
    // untouched.
    scatterRows(pixels, packed.data(), rowBytes);
    return true;
}

bool updateTextureFromPixels(Texture& texture, const Pixels& pixels)
{
    const TextureFormat& format = pixels.getTextureFormat();
    const uint64_t width = pixels.getWidth(), height = pixels.getHeight();
    // data may point into this vector, so it has to live until the upload at the end.
    std::vector<uint8_t> scratch;
    const uint8_t* data = nullptr;
    if (format.isCompressed())
    {
        // Compressed blocks have no rows of pixels to pack: the bytes go up as they are, once
        // there are enough for a full frame.
        if (pixels.getDataSize() < Texture::getFrameSize(width, height, format))
            return false;
        data = pixels.getData();
    }
    else
    {
        data = packedData(pixels, scratch);
        if (!data || width == 0 || pixels.getBPP() == 0)
            return false;
    }
    bool ready = false;
    // The pixels have been checked by now, so unusable ones leave the texture alone. A change of
    // format takes a new texture, while the same format only needs a resize.
    if (!texture.isValid() || !(texture.getFormat() == format))
    {
        if (texture.isValid())
            texture.release();
        ready = texture.create(width, height, format);
    }
    else
    {
        ready = texture.resize(width, height);
    }
    return ready && texture.update(data, 0, 0, width, height);
}

// Gives the rows without padding, copying only if there is some. The result points into the pixels
// or into scratch, so both must outlive its use and scratch must not change meanwhile. With a
// width of 3, 4 bytes a pixel and stride 16, the first 12 bytes of every 16 are copied. Null when
// the image does not hold its rows.
const uint8_t* packedData(const Pixels& pixels, std::vector<uint8_t>& scratch)
{
    const size_t rowBytes = size_t(pixels.getWidth()) * pixels.getBPP();
    if (!holdsRows(pixels, rowBytes))
        return nullptr;
    if (pixels.getStride() == rowBytes)
        return pixels.getData();
    scratch.resize(rowBytes * pixels.getHeight());
    for (size_t y = 0; y < pixels.getHeight(); ++y)
        std::memcpy(scratch.data() + y * rowBytes, pixels.getData() + y * pixels.getStride(), rowBytes);
    return scratch.data();
}

std::unique_ptr<Pixels> pixelsFromMemory(const void* bytes, size_t length, ImageStatus* status,
                                         const ImageLimits& limits)
{
    // The false is keepAsStored, which callers of this function cannot choose.
    return decodeMemory(bytes, length, false, status, limits);
}

std::unique_ptr<Pixels> pixelsFromFile(const File& file, bool keepAsStored, ImageStatus* status,
                                       const ImageLimits& limits)
{
    // The extension as written: an upper-case "PNG" is no "png" here and goes through stb_image.
    const std::string extension = extensionAsWritten(file);
    if (extension == "png")
        return std::unique_ptr<Pixels>(PNGImageFormat::pixelsFromFile(file, status, limits));
    if (extension == "tiff" || extension == "tif")
        return std::unique_ptr<Pixels>(TIFFImageFormat::pixelsFromFile(file, keepAsStored, nullptr, status, limits));

    const std::string& path = file.getFullPath();
    std::error_code error;
    std::ifstream in;
    if (std::filesystem::is_regular_file(path, error))
        in.open(path, std::ios::binary);
    if (!in)
    {
        debugPrint("ImageUtils::imageFromFile: Could not open file %s\n", path.c_str());
        setStatus(status, ImageResult::CannotOpen, "cannot open " + path);
        return nullptr;
    }
    // The overload with an error code reports failure in error instead of throwing. A size that
    // cannot be read and a size of 0 both end as CannotOpen.
    const uintmax_t size = std::filesystem::file_size(path, error);
    if (error || size == 0)
    {
        debugPrint("ImageUtils::imageFromFile: FileSize is zero %s\n", path.c_str());
        setStatus(status, ImageResult::CannotOpen, "empty file " + path);
        return nullptr;
    }
    // Tested before the buffer is allocated. Files read this way are held to the limit whatever
    // their format, unlike data passed in from memory.
    if (size > uintmax_t(INT_MAX))
    {
        setStatus(status, ImageResult::TooLarge, "more than 2 GB of image data");
        return nullptr;
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    // A read that ends early, as when the file shrank after its size was taken, counts as
    // truncated; no partial data is decoded.
    if (!in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size())))
    {
        setStatus(status, ImageResult::Truncated, "could not read " + path);
        return nullptr;
    }
    return decodeMemory(bytes.data(), bytes.size(), keepAsStored, status, limits);
}

bool writeToPngAsCFiles(const File& header, const File& source, const Pixels& pixels, bool inLibraryNamespace,
                        const std::string& namespaceName, const std::string& variableName)
{
    return ImageUtils::writeToPngAsCFiles(header, source, inLibraryNamespace, namespaceName, variableName, pixels);
}

// The two unnamed ints are ignored: the size comes from the pixels. 10, 20, 30, 40 becomes 30, 20,
// 10, 40.
bool copyPixelsToBufferAndSwapRB(const Pixels& pixels, uint8_t* destination, int, int)
{
    const uint16_t bytes = pixels.getBPP();
    if (bytes != 3 && bytes != 4)
        return false;
    return convertPixels(pixels, bytes, destination, bytes, [bytes](const uint8_t* s, uint8_t* d) {
        // The destination must not be the source: d[0] is written before s[0] is read for d[2].
        d[0] = s[2], d[1] = s[1], d[2] = s[0];
        if (bytes == 4)
            d[3] = s[3];
    });
}

// Spreads the one channel over red, green and blue with full alpha: 90 becomes 90, 90, 90, 255.
bool copyPixels8BitTo32BitBuffer(const Pixels& pixels, uint8_t* destination, int, int)
{
    return convertPixels(pixels, 1, destination, 4, [](const uint8_t* s, uint8_t* d) {
        d[0] = d[1] = d[2] = s[0];
        d[3] = 255;
    });
}

// swap exchanges the first and third channels on the way; the added alpha is 255 either way.
bool copyPixels24BitTo32BitBuffer(const Pixels& pixels, uint8_t* destination, int, int, bool swap)
{
    return convertPixels(pixels, 3, destination, 4, [swap](const uint8_t* s, uint8_t* d) {
        d[0] = s[swap ? 2 : 0], d[1] = s[1], d[2] = s[swap ? 0 : 2], d[3] = 255;
    });
}

// Alpha is dropped, not blended in, so a transparent pixel keeps its stored colour.
bool copyPixels32BitTo24BitBuffer(const Pixels& pixels, uint8_t* destination, int, int, bool swap)
{
    return convertPixels(pixels, 4, destination, 3, [swap](const uint8_t* s, uint8_t* d) {
        d[0] = s[swap ? 2 : 0], d[1] = s[1], d[2] = s[swap ? 0 : 2];
    });
}

bool copyPixels64BitTo32BitBuffer(const Pixels& pixels, uint8_t* destination, int, int, bool swap)
{
    // Little-endian channels: the high byte is the second of each pair.
    return convertPixels(pixels, 8, destination, 4, [swap](const uint8_t* s, uint8_t* d) {
        // A channel of 0x1234 is stored as 0x34, 0x12 and gives 0x12. The high bytes of the four
        // channels sit at 1, 3, 5 and 7, and swap trades 1 and 5.
        d[0] = s[swap ? 5 : 1], d[1] = s[3], d[2] = s[swap ? 1 : 5], d[3] = s[7];
    });
}

bool copyPixels128FloatBitTo32BitBuffer(const Pixels& pixels, uint8_t* destination, int, int, bool swap)
{
    return convertPixels(pixels, 16, destination, 4, [swap](const uint8_t* s, uint8_t* d) {
        float f[4];
        // Copied out because the bytes need not be aligned for floats. Values outside 0 to 1 are
        // clamped by floatToByte, alpha included.
        std::memcpy(f, s, sizeof f);
        d[0] = floatToByte(f[swap ? 2 : 0]), d[1] = floatToByte(f[1]), d[2] = floatToByte(f[swap ? 0 : 2]);
        d[3] = floatToByte(f[3]);
    });
}

} // namespace zk::PixelsUtils
