#pragma once

// A CPU image shared between the media layer and its callers: size, pixel format, rows and, for
// planar formats, planes. Its pixels are reachable only while the buffer is locked (the base
// address is null otherwise), which keeps callers honest about when they read.
//
// Buffers are held by shared pointers; a buffer that wraps caller memory runs its release
// callback exactly once, on whichever thread drops the last reference. Buffers handed to an asset
// writer are dropped by the writer's worker thread, so their callbacks run there.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace zk::avl {

constexpr uint32_t fourCC(const char (&s)[5])
{
    return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) | (uint32_t(uint8_t(s[2])) << 8) |
           uint32_t(uint8_t(s[3]));
}

// Pixel formats by their usual codes (the first character in the most significant byte).
enum class PixelFormat : uint32_t
{
    Unknown = 0,
    RGB24 = 24,                   // bytes R, G, B
    ARGB32 = 32,                  // bytes A, R, G, B
    BGR24 = fourCC("24BG"),       // bytes B, G, R
    BGRA32 = fourCC("BGRA"),      // bytes B, G, R, A
    RGBA32 = fourCC("RGBA"),      // bytes R, G, B, A
    ARGB64BE = fourCC("b64a"),    // 16-bit A, R, G, B, each big-endian
    YUV420BiPlanar = fourCC("420v"), // plane 0: Y; plane 1: interleaved Cb Cr at half size (video range)
    YUV420Planar = fourCC("y420"),   // planes Y, Cb, Cr; chroma at half size
};

// Bytes per pixel of a packed format; 0 for planar or unknown formats.
size_t bytesPerPixel(PixelFormat format);
bool isPlanar(PixelFormat format);
bool hasAlphaChannel(PixelFormat format);
// The largest width or height the layer makes or accepts.
constexpr int kMaxDimension = 16384;

class PixelBuffer
{
public:
    using ReleaseCallback = std::function<void(void* baseAddress)>;

    enum LockFlags : uint32_t
    {
        ReadWrite = 0,
        ReadOnly = 1,
    };

    // A buffer owning its memory, rows aligned to rowAlignment bytes (a power of two); planar
    // formats get their planes. Null for sizes outside 1..kMaxDimension or an unknown format.
    static std::shared_ptr<PixelBuffer> create(int width, int height, PixelFormat format, size_t rowAlignment = 64);

    // A packed buffer over caller memory, without copying. onRelease (may be empty) runs once
    // when the last reference goes. Null, with onRelease not called, when data is null, the format
    // is planar or unknown, the size is out of range or bytesPerRow is below width x bytes per pixel.
    static std::shared_ptr<PixelBuffer> wrap(int width, int height, PixelFormat format, void* data, size_t bytesPerRow,
                                             ReleaseCallback onRelease);

    ~PixelBuffer();
    PixelBuffer(const PixelBuffer&) = delete;
    PixelBuffer& operator=(const PixelBuffer&) = delete;

    int width() const { return width_; }
    int height() const { return height_; }
    PixelFormat pixelFormat() const { return format_; }
    bool isPlanar() const { return !planes_.empty(); }

    // Packed formats: the row length in bytes. Planar formats: 0 (use the plane calls).
    size_t bytesPerRow() const { return isPlanar() ? 0 : rowBytes_; }
    // Bytes from the first row's start to the end of the last row (packed formats).
    size_t dataSize() const { return isPlanar() ? 0 : rowBytes_ * size_t(height_); }

    // Locks nest; each lock needs its unlock. Both return 0 on success, -1 on an unbalanced unlock.
    int lockBaseAddress(uint32_t flags = ReadWrite) const;
    int unlockBaseAddress(uint32_t flags = ReadWrite) const;
    bool isLocked() const { return locks_.load(std::memory_order_acquire) > 0; }

    // Packed formats while locked: the first row. Null while unlocked and for planar formats.
    uint8_t* baseAddress() const;

    size_t planeCount() const { return planes_.size(); }
    int widthOfPlane(size_t plane) const;
    int heightOfPlane(size_t plane) const;
    size_t bytesPerRowOfPlane(size_t plane) const;
    // Null while unlocked or for a plane past the count.
    uint8_t* baseAddressOfPlane(size_t plane) const;

private:
    struct Plane
    {
        int width = 0, height = 0;
        size_t rowBytes = 0;
        uint8_t* data = nullptr;
    };

    PixelBuffer() = default;
    friend class PixelBufferPool;

    int width_ = 0, height_ = 0;
    PixelFormat format_ = PixelFormat::Unknown;
    size_t rowBytes_ = 0;
    uint8_t* data_ = nullptr;
    std::vector<Plane> planes_;
    std::shared_ptr<uint8_t> storage_;
    ReleaseCallback onRelease_;
    mutable std::atomic<int> locks_{ 0 };
};

// Hands out buffers of one size and format and takes their memory back when they are released,
// so a stream of frames reuses a few allocations. Safe from any thread; buffers may outlive the
// pool.
class PixelBufferPool
{
public:
    struct Attributes
    {
        int width = 0;
        int height = 0;
        PixelFormat format = PixelFormat::BGRA32;
        size_t rowAlignment = 64;
    };

    // Null when the attributes cannot make a buffer.
    static std::shared_ptr<PixelBufferPool> create(const Attributes& attributes, size_t maxFree = 4);

    const Attributes& attributes() const { return attributes_; }
    // A buffer from the free list or a new one; null only when memory runs out.
    std::shared_ptr<PixelBuffer> createPixelBuffer();
    size_t freeCount() const;

private:
    struct Shared;
    PixelBufferPool() = default;

    Attributes attributes_;
    std::shared_ptr<Shared> shared_;
};

} // namespace zk::avl
