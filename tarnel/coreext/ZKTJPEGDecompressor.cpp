/*
 * Decodes JPEG movie frames into an upload buffer and draws the planar ones. The constructor reads
 * the first frame's header and fixes the road, row alignment and buffer size; decompressFrame then
 * holds each frame to those choices before TurboJPEG writes a byte. On the planar road getPlane
 * describes the same buffer to addOutputConfigs, so its strides must agree with the alignment
 * given to TurboJPEG. renderInternal expects the textures in that plane order.
 */
#include "tarnel/coreext/ZKTJPEGDecompressor.h"

#include "codec/ZKPlaneDraw.h"
#include "tarnel/coreext/ZKTJPEGHandleCache.h"
#include "gfx/ZKShaders.h"
#include "gfx/renderer/ZKRenderState.h"
#include "gfx/renderer/ZKRenderer.h"
#include "gfx/rendertarget/ZKGfxFunctions.h"
#include "gfx/texture/ZKTexture.h"
#include "gfx/texture/ZKTextureUpload.h"

#include <turbojpeg.h>

#include <algorithm>

namespace zk {

namespace {

// The planar road's rows are as TurboJPEG writes them; from the first frame on, a frame of another
// layout would not fit the buffer.
constexpr int kDecodeFlags = TJFLAG_LIMITSCANS;

} // namespace

TJPEGDecompressor::TJPEGDecompressor(const VideoCodecSettings& s, const unsigned char* data, int size)
    : Decompressor(s)
{
    settings.uploadMode = 1;
    // If no header can be read, chromaSubsampling keeps its initial 1, which is TJSAMP_422, and
    // the planar road is taken.
    if (data != nullptr && size > 0)
        readHeaderInfo(data, unsigned(size));
    if (chromaSubsampling != TJSAMP_422)
    {
        settings.uploadMode = 2;
        return;
    }
    decodeToRGB = false;
    // A width of 1920 has chroma rows of 960 bytes, already a multiple of 4. A width of 1284 has
    // rows of 642, which alignment 4 would pad to 644, so it stays packed.
    planeRowAlignment = settings.width % 8 == 0 ? 4 : 1;
    const unsigned long bytes = settings.width > 0 && settings.height > 0
                                    ? tjBufSizeYUV2(settings.width, planeRowAlignment, settings.height, TJSAMP_422)
                                    : 0;
    // TurboJPEG reports an error as -1 cast to unsigned long. That and any size beyond 32 bits
    // become 0, and while frameSize is 0 decompressFrame refuses every frame.
    settings.frameSize = bytes == static_cast<unsigned long>(-1) || bytes > 0xFFFFFFFFul ? 0 : uint32_t(bytes);
    settings.textureWidth = settings.width;
    settings.textureHeight = settings.height;
    settings.alphaType = 1;
    // 4:2:2 averages two bytes a pixel: one of luma and half a byte each of Cb and Cr.
    settings.bytesPerPixel = 2;
}

bool TJPEGDecompressor::readHeaderInfo(const unsigned char* frame, unsigned length)
{
    tjhandle handle = TJPEGHandleCache::currentDecompressHandle();
    int width = 0, height = 0, subsampling = 0, colourSpace = 0;
    if (handle == nullptr || frame == nullptr || length == 0 ||
        tjDecompressHeader3(handle, frame, length, &width, &height, &subsampling, &colourSpace) != 0)
        return false;
    // The fields change only after a successful read. A later call replaces the subsampling that
    // decompressFrame compares with, but does not choose the road again.
    chromaSubsampling = subsampling;
    frameWidth = width;
    frameHeight = height;
    return true;
}

TJPEGDecompressor::Plane TJPEGDecompressor::getPlane(int index) const
{
    // TurboJPEG pads the luma rows to whole MCUs (an odd width has one more column) and each row
    // to the alignment; a plane's texture is its rows as they lie.
    const int w = std::max(settings.width, 1), h = std::max(settings.height, 0);
    // Width 5, height 4, alignment 1: luma rows are 6 bytes and chroma rows 3, so Y starts at 0,
    // Cb at 24 and Cr at 36, 48 bytes in all.
    auto stride = [&](int component) {
        const int planeWidth = std::max(tjPlaneWidth(component, w, TJSAMP_422), 0);
        return uint32_t((planeWidth + planeRowAlignment - 1) / planeRowAlignment * planeRowAlignment);
    };
    // 4:2:2 halves the width only, so chroma planes have the full height.
    const uint64_t luma = uint64_t(stride(0)) * uint64_t(h), chroma = uint64_t(stride(1)) * uint64_t(h);
    switch (index)
    {
    case 0: return { 0, stride(0), uint32_t(h) };
    case 1: return { luma, stride(1), uint32_t(h) };
    default: return { luma + chroma, stride(2), uint32_t(h) };
    }
}

bool TJPEGDecompressor::decompressFrame(unsigned char* destination, const unsigned char* source, unsigned size)
{
    tjhandle handle = TJPEGHandleCache::currentDecompressHandle();
    if (handle == nullptr || destination == nullptr || source == nullptr || size == 0 || settings.width <= 0 ||
        settings.height <= 0)
        return false;
    // Each frame says its own layout: TurboJPEG writes what the frame holds, not what the buffer
    // was sized for.
    int width = 0, height = 0, subsampling = 0, colourSpace = 0;
    if (tjDecompressHeader3(handle, source, size, &width, &height, &subsampling, &colourSpace) != 0 ||
        width != settings.width || height != settings.height || subsampling != chromaSubsampling)
        return false;
    if (decodeToRGB)
    {
        if (settings.bytesPerPixel != 3 && settings.bytesPerPixel != 4)
            return false;
        // Multiplied in 64 bits, because large sides times four bytes would overflow an int.
        const uint64_t needed = uint64_t(width) * uint64_t(height) * uint64_t(settings.bytesPerPixel);
        if (needed > settings.frameSize)
            return false;
        // TurboJPEG returns -1 for warnings too, so a damaged frame counts as failed even if part
        // of it was written.
        return tjDecompress2(handle, source, size, destination, width, width * settings.bytesPerPixel, height,
                             settings.bytesPerPixel == 3 ? TJPF_RGB : TJPF_RGBA, kDecodeFlags) == 0;
    }
    // The error value -1 is also above any frameSize, so this one test covers it.
    if (tjBufSizeYUV2(width, planeRowAlignment, height, subsampling) > settings.frameSize)
        return false;
    return tjDecompressToYUV2(handle, source, size, destination, width, planeRowAlignment, height, kDecodeFlags) ==
           0;
}

void TJPEGDecompressor::addOutputConfigs(TextureUpload& upload)
{
    for (int i = 0; i < 3; ++i)
    {
        const Plane plane = getPlane(i);
        upload.addOutputConfig(plane.offset, plane.width, plane.height, Texture::R8);
    }
}

bool TJPEGDecompressor::renderInternal(Renderer& renderer, std::vector<TextureRef>& planes)
{
    renderer.setupGuiMatrices(100);
    // Cleared before the planes are checked, so a false return still leaves an empty target.
    gfx::clear(0, 0, 0, 0, true);
    if (planes.size() < 3 || !planes[0] || !planes[0]->isValid() || !planes[1] || !planes[2])
        return false;
    Texture& luma = *planes[0];
    // The luma rows may hold a padding column: the picture is the part the frame covers.
    if (uint64_t(settings.width) <= luma.getHardwareWidth() && uint64_t(settings.height) <= luma.getHardwareHeight())
        luma.resize(uint64_t(settings.width), uint64_t(settings.height));
    // The program's last chroma column is Width / 2 - 1: an odd width has one more.
    const int evenWidth = settings.width + (settings.width & 1);
    return drawPlanes(renderer, renderer.getShaders().planarYUVToRGB,
                      { { "Texture1", planes[0].get() }, { "Texture2", planes[1].get() },
                        { "Texture3", planes[2].get() } },
                      luma, luma, SamplerState::getZKDefault(), float(settings.width), float(settings.height),
                      [&](ShaderProgram& program) {
                          // Width 5 is passed as 6: the last chroma column is then 6 / 2 - 1 = 2,
                          // the third of three.
                          program.setInt("Width", evenWidth);
                          program.setVec2("MaxCoords1", float(luma.getMaxU()), float(luma.getMaxV()));
                      });
}

} // namespace zk
