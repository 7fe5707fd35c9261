#include "gfx/texture/ZKTextureFormat.h"

#include "gfx/texture/ZKTexture.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <utility>

namespace zk {

namespace {

uint64_t sizeOfPixelType(int64_t pixelType)
{
    switch (pixelType)
    {
    case GL_UNSIGNED_BYTE: return 1;
    case GL_UNSIGNED_SHORT:
    case GL_HALF_FLOAT: return 2;
    case GL_UNSIGNED_INT:
    case GL_FLOAT: return 4;
    default: return 0;
    }
}

uint64_t channelsOfInternalFormat(int64_t internalFormat)
{
    switch (internalFormat)
    {
    case GL_R8:
    case GL_R16:
    case GL_R32F: return 1;
    case GL_RGB8:
    case GL_RGB32F:
    case GL_COMPRESSED_RGB_S3TC_DXT1_EXT: return 3;
    case GL_RGBA8:
    case GL_RGBA16:
    case GL_RGBA32F:
    case GL_COMPRESSED_RGBA_S3TC_DXT1_EXT:
    case GL_COMPRESSED_RGBA_S3TC_DXT5_EXT: return 4;
    default: return 0;
    }
}

} // namespace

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
}

bool TextureFormat::operator==(const TextureFormat& other) const
{
    return internalFormat == other.internalFormat && pixelFormat == other.pixelFormat &&
           pixelType == other.pixelType && bytesPerPixel == other.bytesPerPixel && compressed == other.compressed &&
           blockRatio == other.blockRatio && name == other.name;
}

uint64_t TextureFormat::getInternalBytesPerPixel() const
{
    return sizeOfPixelType(pixelType) * channelsOfInternalFormat(internalFormat);
}

const TextureFormat Texture::R8(GL_R8, GL_RED, GL_UNSIGNED_BYTE, 1, 1, "R8", false, 1);
const TextureFormat Texture::RGB8(GL_RGB8, GL_RGB, GL_UNSIGNED_BYTE, 3, 1, "RGB8", false, 1);
const TextureFormat Texture::RGBA8(GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 4, 1, "RGBA8", false, 1);
const TextureFormat Texture::BGRA8(GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, 4, 1, "BGRA8", false, 1);
const TextureFormat Texture::RGBA16I(GL_RGBA16, GL_RGBA, GL_UNSIGNED_SHORT, 4, 2, "RGBA16I", false, 1);
const TextureFormat Texture::I8(GL_R8, GL_RED, GL_UNSIGNED_BYTE, 1, 1, "L8", false, 1);
const TextureFormat Texture::A8(GL_R8, GL_RED, GL_UNSIGNED_BYTE, 1, 1, "A8", false, 1);
const TextureFormat Texture::I16I(GL_R16, GL_RED, GL_UNSIGNED_SHORT, 1, 2, "I16I", false, 1);
const TextureFormat Texture::RGB32F(GL_RGB32F, GL_RGB, GL_FLOAT, 3, 4, "RGB32F", false, 1);
const TextureFormat Texture::RGBA32F(GL_RGBA32F, GL_RGBA, GL_FLOAT, 4, 4, "RGBA32F", false, 1);
const TextureFormat Texture::DXT1_RGB(GL_COMPRESSED_RGB_S3TC_DXT1_EXT, GL_RGB, GL_UNSIGNED_BYTE, 3, 1, "DXT1_RGB",
                                      true, 6);
const TextureFormat Texture::DXT1_RGBA(GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, GL_RGBA, GL_UNSIGNED_BYTE, 4, 1,
                                       "DXT1_RGBA", true, 8);
const TextureFormat Texture::DXT5_RGBA(GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, GL_RGBA, GL_UNSIGNED_BYTE, 4, 1,
                                       "DXT5_RGBA", true, 4);
const TextureFormat Texture::UNKNOWN_FORMAT;

const TextureFormat* DEFAULT_COLOR_FMT = &Texture::RGBA8;

} // namespace zk
