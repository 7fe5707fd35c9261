/*
 * Describes how pixels of each texture format are laid out in client memory and in GL, and defines
 * the predefined formats. Client size is channels times bytes per channel, fixed at construction;
 * the GPU-side estimate is worked out on demand from the pixel type and the internal format. The
 * switch helpers turn GL enums into sizes and channel counts, with 0 mostly meaning that the enum
 * is not listed. The formats are namespace-scope objects, so they are built during static
 * initialisation.
 */
#include "gfx/texture/ZKTextureFormat.h"

#include "gfx/ZKOpenGL.h"
#include "gfx/texture/ZKTexture.h"

#include <utility>

namespace zk {

namespace {

// Returns 0 for orders such as GL_BGRA, which tells the constructor to leave its value alone.
uint64_t channelsOfPixelFormat(int64_t pixelFormat)
{
    switch (pixelFormat)
    {
    case GL_RED: return 1;
    case GL_RG: return 2;
    case GL_RGB: return 3;
    case GL_RGBA: return 4;
    default: return 0;
    }
}

// Unlike sizeOfPixelType, it falls back to 1, so a known channel count never gets multiplied down
// to 0.
uint64_t sizeOfPixelTypeForDerivation(int64_t pixelType)
{
    switch (pixelType)
    {
    case GL_UNSIGNED_SHORT: return 2;
    case GL_FLOAT: return 4;
    default: return 1;
    }
}

uint64_t sizeOfPixelType(int64_t pixelType)
{
    switch (pixelType)
    {
    case GL_UNSIGNED_BYTE:
    // This type packs two 8-bit components into one short, so the size is counted per component.
    case GL_UNSIGNED_SHORT_8_8_APPLE: return 1;
    case GL_UNSIGNED_SHORT:
    case GL_HALF_FLOAT: return 2;
    case GL_UNSIGNED_INT:
    case GL_FLOAT: return 4;
    default: return 0;
    }
}

// Compressed formats count the channels they decode to; the saving is expressed separately by the
// block ratio. Integer formats are not listed, so they yield 0 and so does any size estimate built
// on them.
uint64_t channelsOfInternalFormat(int64_t internalFormat)
{
    switch (internalFormat)
    {
    case GL_DEPTH_COMPONENT16:
    case GL_DEPTH_COMPONENT24:
    case GL_DEPTH_COMPONENT32:
    case GL_DEPTH24_STENCIL8:
    case GL_R8:
    case GL_R16:
    case GL_R16F:
    case GL_R32F:
    case GL_COMPRESSED_RED_RGTC1:
    case GL_INTENSITY32F_ARB:
    case GL_INTENSITY16F_ARB: return 1;
    case GL_RG8:
    case GL_RG16:
    case GL_RG16F:
    case GL_RG32F:
    case GL_COMPRESSED_RG_RGTC2:
    case GL_YCBCR_422_APPLE:
    case GL_LUMINANCE16F_ARB: return 2;
    case GL_RGB:
    case GL_RGB8:
    case GL_RGB16:
    case GL_RGB16F:
    case GL_RGB32F:
    case GL_COMPRESSED_RGB_S3TC_DXT1_EXT: return 3;
    case GL_RGBA:
    case GL_RGBA8:
    case GL_RGBA16:
    case GL_RGBA16F:
    case GL_RGBA32F:
    case GL_COMPRESSED_RGBA_S3TC_DXT1_EXT:
    case GL_COMPRESSED_RGBA_S3TC_DXT5_EXT: return 4;
    default: return 0;
    }
}

// Picks out the formats whose texels stay integers in the shader. GL accepts pixel data for them
// only with the *_INTEGER transfer formats, so transferFormat depends on this list.
bool isIntegerInternalFormat(int64_t internalFormat)
{
    switch (internalFormat)
    {
    case GL_R8I: case GL_R8UI: case GL_R16I: case GL_R16UI: case GL_R32I: case GL_R32UI:
    case GL_RG8I: case GL_RG8UI: case GL_RG16I: case GL_RG16UI: case GL_RG32I: case GL_RG32UI:
    case GL_RGB8I: case GL_RGB8UI: case GL_RGB16I: case GL_RGB16UI: case GL_RGB32I: case GL_RGB32UI:
    case GL_RGBA8I: case GL_RGBA8UI: case GL_RGBA16I: case GL_RGBA16UI: case GL_RGBA32I: case GL_RGBA32UI:
    case GL_RGB10_A2UI: return true;
    default: return false;
    }
}

} // namespace

// Channels times bytes per channel is unsigned 64-bit arithmetic, so one channel with an all-ones
// size gives the all-ones product tested below. With GL_RGBA and GL_FLOAT it is then replaced by 4
// * 4 = 16, while the bytes per channel keep the value passed in.
TextureFormat::TextureFormat(int64_t internal, int64_t pixel, int64_t type, uint64_t channels, uint64_t perChannel,
                             std::string formatName, bool isCompressed, int32_t ratio)
    : internalFormat(internal),
      pixelFormat(pixel),
      pixelType(type),
      bytesPerChannel(perChannel),
      bytesPerPixel(channels * perChannel),
      name(std::move(formatName)),
      compressed(isCompressed),
      blockRatio(ratio)
{
    // A product that came out as all ones is derived from the GL enums instead, where they say.
    if (bytesPerPixel == ~uint64_t(0) && pixelType != -1)
    {
        const uint64_t n = channelsOfPixelFormat(pixelFormat);
        // An unlisted pixel format leaves the all-ones value in place, so it stays recognisable as
        // unset.
        if (n != 0)
            bytesPerPixel = n * sizeOfPixelTypeForDerivation(pixelType);
    }
}

bool TextureFormat::operator==(const TextureFormat& other) const
{
    // The name takes part, so R8 and A8 are different formats although their GL enums and sizes
    // agree, and the allocator will not reuse one for the other. Bytes per channel are left out;
    // only their product with the channel count is compared.
    return internalFormat == other.internalFormat && pixelFormat == other.pixelFormat &&
           pixelType == other.pixelType && bytesPerPixel == other.bytesPerPixel && compressed == other.compressed &&
           blockRatio == other.blockRatio && name == other.name;
}

uint64_t TextureFormat::getInternalBytesPerPixel() const
{
    // An estimate that follows the pixel type, not the true storage width: RGBA8 gives 1 * 4 = 4,
    // RGBA16F gives 4 * 4 = 16 because it is declared with GL_FLOAT, and RGBA32I gives 0.
    return sizeOfPixelType(pixelType) * channelsOfInternalFormat(internalFormat);
}

// Plain formats pass through unchanged. For RGBA32I, GL_RGBA becomes GL_RGBA_INTEGER, without
// which GL rejects the transfer with an invalid-operation error.
GLenum gl::transferFormat(GLint64 internalFormat, GLint64 pixelFormat)
{
    if (!isIntegerInternalFormat(internalFormat))
        return static_cast<GLenum>(pixelFormat);
    switch (pixelFormat)
    {
    case GL_RED: return GL_RED_INTEGER;
    case GL_RG: return GL_RG_INTEGER;
    case GL_RGB: return GL_RGB_INTEGER;
    case GL_RGBA: return GL_RGBA_INTEGER;
    case GL_BGR: return GL_BGR_INTEGER;
    case GL_BGRA: return GL_BGRA_INTEGER;
    default: return static_cast<GLenum>(pixelFormat);
    }
}

// The predefined formats, in the order they are built.
const TextureFormat Texture::R8(GL_R8, GL_RED, GL_UNSIGNED_BYTE, 1, 1, "R8", false, 1);
const TextureFormat Texture::R16(GL_R16, GL_RED, GL_UNSIGNED_SHORT, 1, 2, "R16", false, 1);
const TextureFormat Texture::RGB8(GL_RGB8, GL_RGB, GL_UNSIGNED_BYTE, 3, 1, "RGB8", false, 1);
// Same storage as RGB8; only the byte order of the client data differs, and GL swaps the channels
// during the transfer.
const TextureFormat Texture::BGR8(GL_RGB8, GL_BGR, GL_UNSIGNED_BYTE, 3, 1, "BGR8", false, 1);
// Stored as normalised 16-bit values despite the name, so transferFormat leaves GL_RGB as it is;
// RGB32I below is a true integer format.
const TextureFormat Texture::RGB16I(GL_RGB16, GL_RGB, GL_UNSIGNED_SHORT, 3, 2, "RGB16I", false, 1);
const TextureFormat Texture::RGB32I(GL_RGB32UI, GL_RGB, GL_UNSIGNED_INT, 3, 4, "RGB32I", false, 1);
const TextureFormat Texture::RGBA8(GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 4, 1, "RGBA8", false, 1);
const TextureFormat Texture::BGRA8(GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, 4, 1, "BGRA8", false, 1);
const TextureFormat Texture::RGBA16I(GL_RGBA16, GL_RGBA, GL_UNSIGNED_SHORT, 4, 2, "RGBA16I", false, 1);
const TextureFormat Texture::RGBA32I(GL_RGBA32UI, GL_RGBA, GL_UNSIGNED_INT, 4, 4, "RGBA32I", false, 1);
// Single-channel data kept in the red channel, like A8 below. A shader sampling either gets the
// value in red unless a swizzle is set.
const TextureFormat Texture::I8(GL_R8, GL_RED, GL_UNSIGNED_BYTE, 1, 1, "L8", false, 1);
const TextureFormat Texture::A8(GL_R8, GL_RED, GL_UNSIGNED_BYTE, 1, 1, "A8", false, 1);
const TextureFormat Texture::I16I(GL_R16, GL_RED, GL_UNSIGNED_SHORT, 1, 2, "I16I", false, 1);
const TextureFormat Texture::I16F(GL_INTENSITY16F_ARB, GL_RED, GL_UNSIGNED_SHORT, 1, 2, "I16F", false, 1);
const TextureFormat Texture::LA8(GL_RG8, GL_RG, GL_UNSIGNED_BYTE, 2, 1, "LA8", false, 1);
const TextureFormat Texture::LA16(GL_RG16, GL_RG, GL_UNSIGNED_SHORT, 2, 2, "LA16", false, 1);
// The half-float formats exchange full floats with the client, hence 4 bytes per channel; GL
// converts to 16 bits when storing.
const TextureFormat Texture::R16F(GL_R16F, GL_RED, GL_FLOAT, 1, 4, "R16F", false, 1);
const TextureFormat Texture::R32F(GL_R32F, GL_RED, GL_FLOAT, 1, 4, "R32F", false, 1);
const TextureFormat Texture::RG16F(GL_RG16F, GL_RG, GL_FLOAT, 2, 4, "RG16F", false, 1);
const TextureFormat Texture::RGB16F(GL_RGB16F, GL_RGB, GL_FLOAT, 3, 4, "RGB16F", false, 1);
const TextureFormat Texture::RGB32F(GL_RGB32F, GL_RGB, GL_FLOAT, 3, 4, "RGB32F", false, 1);
const TextureFormat Texture::RGBA16F(GL_RGBA16F, GL_RGBA, GL_FLOAT, 4, 4, "RGBA16F", false, 1);
const TextureFormat Texture::RGBA32F(GL_RGBA32F, GL_RGBA, GL_FLOAT, 4, 4, "RGBA32F", false, 1);
// The last argument divides the uncompressed size to give the compressed one: 3 bytes / 6 is half
// a byte per pixel here, 4 / 8 is the same for DXT1_RGBA, and 4 / 4 is one byte for DXT5_RGBA.
const TextureFormat Texture::DXT1_RGB(GL_COMPRESSED_RGB_S3TC_DXT1_EXT, GL_RGB, GL_UNSIGNED_BYTE, 3, 1, "DXT1_RGB",
                                      true, 6);
const TextureFormat Texture::DXT1_RGBA(GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, GL_RGBA, GL_UNSIGNED_BYTE, 4, 1,
                                       "DXT1_RGBA", true, 8);
const TextureFormat Texture::DXT5_RGBA(GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, GL_RGBA, GL_UNSIGNED_BYTE, 4, 1,
                                       "DXT5_RGBA", true, 4);
// One channel at ratio 2 is half a byte per pixel; the two-channel format below also uses 2 and
// comes to one byte.
const TextureFormat Texture::RED_RGTC1(GL_COMPRESSED_RED_RGTC1, GL_RED, GL_UNSIGNED_BYTE, 1, 1, "RED_RGTC1", true,
                                       2);
const TextureFormat Texture::RG_RGTC2(GL_COMPRESSED_RG_RGTC2, GL_RG, GL_UNSIGNED_BYTE, 2, 1, "RG_RGTC2", true, 2);
const TextureFormat Texture::D16(GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, 1, 2, "D16", false, 1);
// Transferred as 32-bit unsigned integers, so client buffers need 4 bytes per pixel although 24
// bits are stored.
const TextureFormat Texture::D24(GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, 1, 4, "D24", false, 1);
// GL_DEPTH_COMPONENT moves only the depth part, so uploads and reads with this format do not carry
// the stencil values.
const TextureFormat Texture::D24_S8(GL_DEPTH24_STENCIL8, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, 1, 4, "D24_S8", false,
                                    1);
const TextureFormat Texture::D32(GL_DEPTH_COMPONENT32, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, 1, 4, "D32", false, 1);
// Two bytes per pixel, because neighbouring pixels share their colour samples; GL presents the
// result as RGB8 storage.
const TextureFormat Texture::YCBCR_422(GL_RGB8, GL_RGB_422_APPLE, GL_UNSIGNED_SHORT_8_8_APPLE, 2, 1, "YCBCR", false,
                                       1);
const TextureFormat Texture::UNKNOWN_FORMAT;

// The pointer itself is not const and can be redirected. It holds a valid address from the start,
// but static initialisers in other source files must not read the format through it, since it may
// not have been constructed yet.
const TextureFormat* DEFAULT_COLOR_FMT = &Texture::RGBA8;

} // namespace zk
