/*
 * Adapts the version 3 and 4 encoders to the compressor interface. Construction sizes the encoder
 * from the settings and writes the type's source layout into both the caller's record and the
 * compressor's own copy. Each frame then goes straight to the encoder, with sizes narrowed to the
 * interface's integers.
 */
#include "codec/tlx/ZKTLXCompressor.h"

#include "gfx/texture/ZKTexture.h"

#include <algorithm>
#include <climits>

namespace zk {

namespace {

// A negative size cast to unsigned would turn huge; it becomes 0 instead, a size for which the
// version 3 encoder's canCompress() is false.
uint32_t dimension(int32_t value)
{
    return value > 0 ? static_cast<uint32_t>(value) : 0;
}

} // namespace

void setTLXSourceLayout(VideoCodecSettings& settings, int type)
{
    switch (type)
    {
    case 6:
        settings.bytesPerPixel = 8;
        settings.textureFormat = &Texture::RGBA16I;
        break;
    case 7:
        settings.bytesPerPixel = 2;
        settings.textureFormat = &Texture::I16I;
        break;
    default:
        settings.bytesPerPixel = 4;
        settings.textureFormat = &Texture::RGBA8;
        break;
    }
}

// The encoders report sizes as size_t; the interface has 32 bits for the capacity and a signed
// result, which every TLX frame fits (the largest is below 2 GB).
template <typename Encoder>
unsigned TLXFrontEnd<Encoder>::getSafeBufferSize()
{
    return static_cast<unsigned>(std::min<size_t>(encoder.getSafeBufferSizeForCompression(), UINT_MAX));
}

template <typename Encoder>
int TLXFrontEnd<Encoder>::compressFrame(unsigned char* destination, const unsigned char* source, unsigned capacity,
                                        unsigned sourceLength, unsigned sourceStride)
{
    const size_t size =
        encoder.compressFrame(destination, source, capacity, static_cast<int>(sourceLength), sourceStride);
    // A size above INT_MAX has no int value, so it reports 0, as a failed frame does.
    return size <= static_cast<size_t>(INT_MAX) ? static_cast<int>(size) : 0;
}

// The header declares these extern, so the member bodies above are instantiated here.
template class TLXFrontEnd<tlx3::Compressor>;
template class TLXFrontEnd<tlx4::Compressor>;

TLX3Compressor::TLX3Compressor(VideoCodecSettings& settings, int type, bool dxtOnlyFlag)
    : TLXFrontEnd(settings, type, static_cast<tlx3::TLXType>(type), static_cast<int>(dimension(settings.width)),
                  static_cast<int>(dimension(settings.height))),
      dxtOnly(dxtOnlyFlag)
{
}

TLX4Compressor::TLX4Compressor(VideoCodecSettings& settings, int type, bool sliced)
    : TLXFrontEnd(settings, type, static_cast<tlx4::TLXType>(type), dimension(settings.width),
                  dimension(settings.height), sliced)
{
}

} // namespace zk
