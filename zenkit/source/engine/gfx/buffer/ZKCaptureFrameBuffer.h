#pragma once

#include "core/threads/ZKCriticalSection.h"
#include "gfx/texture/ZKTexture.h"
#include "gfx/texture/ZKTextureFormat.h"
#include "gfx/texture/ZKTextureUpload.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace zk {

class Renderer;

// Fills a buffer of size bytes with one frame.
class CaptureFrameBufferVisitor
{
public:
    virtual ~CaptureFrameBufferVisitor() = default;
    virtual void visitFrameBuffer(void* destination, uint32_t size) = 0;
};

// Copies rows of a frame: each destination row takes as much of its source row as fits. Every
// one of the size bytes is written: what no source byte reaches is zeroed, and without a source
// all of them are.
class CopyVisitor : public CaptureFrameBufferVisitor
{
public:
    CopyVisitor(const void* source, uint32_t sourceRowBytes, uint32_t destinationRowBytes, uint32_t rows);
    void visitFrameBuffer(void* destination, uint32_t size) override;

private:
    const uint8_t* source;
    uint32_t sourceRowBytes;
    uint32_t destinationRowBytes;
    uint32_t rows;
};

// Two planes between a capture thread and the render thread: the capture thread fills the back
// plane through a texture upload of the library root's uploader and makes it the front; the
// render thread turns the front plane into a texture once.
class CaptureFrameBuffer
{
public:
    // Packed pixel layouts of capture inputs; formats 4 and 6 hold two pixels (4:2:2) per texel.
    enum PixelFormat : uint32_t
    {
        PF_RGB8 = 0,
        PF_RGBA8 = 1,
        PF_BGR8 = 2,
        PF_BGRA8 = 3,
        PF_YUV422_BGRA = 4,
        PF_UNSIZED_5 = 5,
        PF_YUV422_RGBA = 6,
        PF_UNSIZED_7 = 7,
    };

    class Plane
    {
    public:
        // Takes the size and layout of the next frame and a new upload of at least size bytes
        // (and of all the texture reads), inline when forceInline. False, with no upload, when the
        // root has no uploader or the upload has no buffer.
        bool updateBuffer(uint32_t width, uint32_t height, uint32_t rowBytes, uint32_t size, bool flipped,
                          PixelFormat format, bool forceInline);
        // Describes the texture and begins the upload (destroys it when the size is 0).
        void finishUpdate();

        static const TextureFormat& getTextureFormat(PixelFormat format);
        // The texture's width: half the pixels for the 4:2:2 formats.
        static uint32_t getTextureWidth(PixelFormat format, uint32_t width);

        CriticalSection& getLock() { return lock; }
        TextureUpload* getUpload() const { return upload.get(); }
        uint16_t getWidth() const { return width; }
        uint16_t getHeight() const { return height; }
        uint16_t getRowBytes() const { return rowBytes; }
        uint32_t getBufferSize() const { return bufferSize; }
        bool isFlipped() const { return flipped; }
        PixelFormat getFormat() const { return format; }

    private:
        friend class CaptureFrameBuffer;

        CriticalSection lock{ false, "CaptureFrameBuffer::Plane" };
        PixelFormat format = PF_RGB8;
        uint16_t width = 0;
        uint16_t height = 0;
        uint16_t rowBytes = 0;
        uint32_t bufferSize = 0;
        bool flipped = false;
        std::unique_ptr<TextureUpload> upload;
    };

    // Copies a frame of height rows, rowBytes apart, dropping each row's padding beyond
    // width x the format's pixel size.
    bool updateAndFill(uint32_t width, uint32_t height, uint32_t rowBytes, bool flipped, PixelFormat format,
                       const void* data);
    // The visitor fills the back plane's buffer of size bytes, which then becomes the front.
    // Nothing for size 0; false for sizes beyond the planes' 16-bit fields.
    bool visitData(uint32_t width, uint32_t height, uint32_t rowBytes, uint32_t size, bool flipped,
                   PixelFormat format, CaptureFrameBufferVisitor& visitor);
    // The front plane's frame as a texture (flipped back when the frame was upside down), with
    // its width and height; empty when there is no new frame since the last call.
    TextureRef toTexture(Renderer& renderer, uint32_t& width, uint32_t& height);

    int32_t present();
    Plane& getFront() { return planes[front.load()]; }
    Plane& getBack() { return planes[1 - front.load()]; }
    void reset();

    void enableAsyncUploads() { asyncUploads = true; }
    void disableAsyncUploads() { asyncUploads = false; }
    bool isTaken() const { return taken; }
    void setTaken(bool isTaken) { taken = isTaken; }

    static uint32_t getPixelSize(PixelFormat format);

private:
    std::atomic<bool> taken{ false };
    std::atomic<bool> asyncUploads{ false };
    Plane planes[2];
    std::atomic<int32_t> front{ 0 };
};

} // namespace zk
