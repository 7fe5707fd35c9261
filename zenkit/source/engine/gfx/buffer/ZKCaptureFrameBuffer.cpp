/*
 * Passes captured frames from a filling thread to a rendering one through two planes. A frame is
 * written into the upload buffer of the back plane, its upload is begun, and only then does the
 * front index move to that plane. The rendering side takes the texture out of the front plane's
 * upload and destroys the upload, so a frame is delivered once. Each plane's lock covers its
 * fields and upload, while the index is atomic and changes outside the locks.
 */
#include "gfx/buffer/ZKCaptureFrameBuffer.h"

#include "core/ZKLogger.h"
#include "core/ZKZenkit.h"
#include "gfx/renderer/ZKRenderer.h"
#include "gfx/texture/ZKTextureUploader.h"

#include <algorithm>
#include <cstring>

namespace zk {

CopyVisitor::CopyVisitor(const void* src, uint32_t srcRowBytes, uint32_t dstRowBytes, uint32_t rowCount)
    : source(static_cast<const uint8_t*>(src)), sourceRowBytes(srcRowBytes), destinationRowBytes(dstRowBytes),
      rows(rowCount)
{
}

// Equal row sizes allow one block copy; otherwise rows are repacked one by one. With source rows
// of 304 bytes, destination rows of 300, 10 rows and a size of 3040, it writes 3000 packed bytes
// and zeroes the last 40.
void CopyVisitor::visitFrameBuffer(void* destination, uint32_t size)
{
    auto* out = static_cast<uint8_t*>(destination);
    uint64_t written = 0;
    if (source && sourceRowBytes == destinationRowBytes)
    {
        written = std::min<uint64_t>(size, uint64_t(sourceRowBytes) * rows);
        std::memcpy(out, source, size_t(written));
    }
    else if (source)
    {
        const uint32_t copied = std::min(sourceRowBytes, destinationRowBytes);
        const uint8_t* in = source;
        // Only whole destination rows are written, so a size that is too small for all rows ends
        // the copy early instead of running past the buffer.
        for (uint32_t row = 0; row < rows && written + destinationRowBytes <= size; ++row)
        {
            std::memcpy(out + written, in, copied);
            std::memset(out + written + copied, 0, destinationRowBytes - copied);
            in += sourceRowBytes;
            written += destinationRowBytes;
        }
    }
    std::memset(out + written, 0, size_t(size - written));
}

uint32_t CaptureFrameBuffer::getPixelSize(PixelFormat format)
{
    switch (format)
    {
    case PF_RGB8:
    case PF_BGR8: return 3;
    case PF_RGBA8:
    case PF_BGRA8: return 4;
    case PF_YUV422_BGRA:
    case PF_YUV422_RGBA: return 2;
    default: return 0;
    }
}

const TextureFormat& CaptureFrameBuffer::Plane::getTextureFormat(PixelFormat format)
{
    switch (format)
    {
    case PF_RGB8: return Texture::RGB8;
    case PF_BGR8: return Texture::BGR8;
    case PF_BGRA8:
    case PF_YUV422_BGRA: return Texture::BGRA8;
    default: return Texture::RGBA8;
    }
}

// A 4:2:2 frame 1920 pixels wide becomes 960 texels of 4 bytes, which is the same 3840 bytes as
// 1920 pixels of 2 bytes.
uint32_t CaptureFrameBuffer::Plane::getTextureWidth(PixelFormat format, uint32_t width)
{
    return format == PF_YUV422_BGRA || format == PF_YUV422_RGBA ? width / 2 : width;
}

bool CaptureFrameBuffer::Plane::updateBuffer(uint32_t w, uint32_t h, uint32_t rb, uint32_t size, bool isFlipped,
                                             PixelFormat pixelFormat, bool forceInline)
{
    width = uint16_t(w);
    height = uint16_t(h);
    rowBytes = uint16_t(rb);
    // The buffer also covers everything the texture reads, which the fill may not reach.
    uint64_t textureBytes = 0;
    TextureUpload::getUploadSize(getTextureWidth(pixelFormat, w), h, getTextureFormat(pixelFormat), textureBytes);
    bufferSize = uint32_t(std::max<uint64_t>(size, textureBytes));
    flipped = isFlipped;
    format = pixelFormat;
    // A frame that was never turned into a texture is dropped here, and on a failure below the
    // plane is left without an upload, which toTexture reports as no frame.
    upload.reset();
    Zenkit* root = Zenkit::getInstanceWithoutCreating();
    TextureUploader* uploader = root ? root->getTextureUploader() : nullptr;
    if (!uploader)
    {
        ZK_LOG_ESCAPE("updateBuffer", "No texture uploader");
        return false;
    }
    upload = uploader->allocateUpload(bufferSize, false, forceInline);
    if (!upload || !upload->getBuffer())
    {
        ZK_LOG_ESCAPE("updateBuffer", "No upload buffer for the capture frame");
        upload.reset();
        return false;
    }
    return true;
}

void CaptureFrameBuffer::Plane::finishUpdate()
{
    if (!upload)
    {
        ZK_LOG_ESCAPE("finishUpdate", "Finishing capture framebuffer update without starting first");
        return;
    }
    // The texture is described from the fields updateBuffer stored, so that call has to come first
    // for every frame. The upload stays in the plane after it has begun, because toTexture still
    // needs it.
    upload->addOutputConfig(0, getTextureWidth(format, width), height, getTextureFormat(format));
    Zenkit* root = Zenkit::getInstanceWithoutCreating();
    TextureUploader* uploader = root ? root->getTextureUploader() : nullptr;
    if (width != 0 && height != 0 && uploader)
        uploader->beginUpload(*upload);
    else
        upload.reset();
}

bool CaptureFrameBuffer::updateAndFill(uint32_t width, uint32_t height, uint32_t rowBytes, bool flipped,
                                       PixelFormat format, const void* data)
{
    const uint64_t destinationRowBytes = uint64_t(width) * getPixelSize(format);
    // Sized for what the copy writes, also when the source rows are shorter than that.
    const uint64_t size = std::max<uint64_t>(rowBytes, destinationRowBytes) * height;
    // The row size is tested first because the product above fits 64 bits only when both factors
    // fit 32. Past this test the narrowing casts below lose nothing.
    if (destinationRowBytes > UINT32_MAX || size > UINT32_MAX)
    {
        ZK_LOG_ESCAPE("updateAndFill", "Capture frame too large");
        return false;
    }
    CopyVisitor visitor(data, rowBytes, uint32_t(destinationRowBytes), height);
    return visitData(width, height, rowBytes, uint32_t(size), flipped, format, visitor);
}

bool CaptureFrameBuffer::visitData(uint32_t width, uint32_t height, uint32_t rowBytes, uint32_t size, bool flipped,
                                   PixelFormat format, CaptureFrameBufferVisitor& visitor)
{
    if (size == 0)
        return true;
    // Plane stores these three in 16 bits, where 65536 would turn into 0.
    if (width > UINT16_MAX || height > UINT16_MAX || rowBytes > UINT16_MAX)
    {
        ZK_LOG_ESCAPE("visitData", "Capture frame size beyond 65535");
        return false;
    }
    // The back plane is chosen once, before its lock is taken, so only one thread at a time may
    // fill frames.
    const int32_t back = 1 - front.load();
    Plane& plane = planes[back];
    {
        ScopedLock lock(plane.lock);
        if (!plane.updateBuffer(width, height, rowBytes, size, flipped, format, !asyncUploads))
            return false;
        auto* buffer = static_cast<uint8_t*>(plane.upload->getBuffer());
        // Bytes the texture reads beyond what the visitor fills.
        std::memset(buffer + size, 0, plane.bufferSize - size);
        visitor.visitFrameBuffer(buffer, size);
        plane.finishUpdate();
    }
    // The index moves only after the plane is complete. A failed updateBuffer returns earlier, so
    // the front plane keeps its frame.
    front = back;
    taken = false;
    return true;
}

TextureRef CaptureFrameBuffer::toTexture(Renderer& renderer, uint32_t& width, uint32_t& height)
{
    Plane& plane = getFront();
    ScopedLock lock(plane.lock);
    if (!plane.upload)
        return {};
    TextureRef texture = plane.upload->getTexture(renderer.getTextureManager(), 0);
    if (texture && texture->isValid() && plane.flipped)
        texture = Texture::flipY(renderer, *texture);
    width = plane.width;
    height = plane.height;
    // Without its upload the plane counts as empty, so the next call returns no texture and leaves
    // width and height untouched until another frame arrives.
    plane.upload.reset();
    return texture;
}

int32_t CaptureFrameBuffer::present()
{
    const int32_t next = 1 - front.load();
    front = next;
    return next;
}

void CaptureFrameBuffer::reset()
{
    // The only place that holds both plane locks; any other code that needs both must take them in
    // this order to avoid a deadlock.
    ScopedLock lock0(planes[0].lock);
    ScopedLock lock1(planes[1].lock);
    for (Plane& plane : planes)
    {
        plane.width = plane.height = plane.rowBytes = 0;
        plane.bufferSize = 0;
        plane.upload.reset();
    }
    taken = false;
}

} // namespace zk
