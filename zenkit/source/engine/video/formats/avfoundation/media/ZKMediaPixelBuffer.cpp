/*
 * Creates pixel buffers over memory of their own or the caller's, and recycles that memory through
 * a pool. Creation works out row and plane offsets first, makes one allocation for all of them,
 * and points the planes into it. An atomic lock count decides whether the addresses can be read. A
 * pooled buffer is a thin outer object whose release callback puts the inner, owning buffer back
 * on the free list.
 */
#include "ZKMediaPixelBuffer.h"

#include <cstdlib>
#include <new>

namespace zk::avl {

size_t bytesPerPixel(PixelFormat format)
{
    // The 0 for planar and unknown formats is also a signal: wrap() refuses such formats, and
    // layoutFor() leaves the total at 0.
    switch (format)
    {
    case PixelFormat::RGB24:
    case PixelFormat::BGR24:
        return 3;
    case PixelFormat::ARGB32:
    case PixelFormat::BGRA32:
    case PixelFormat::RGBA32:
        return 4;
    case PixelFormat::ARGB64BE:
        return 8;
    default:
        return 0;
    }
}

bool isPlanar(PixelFormat format)
{
    return format == PixelFormat::YUV420BiPlanar || format == PixelFormat::YUV420Planar;
}

bool hasAlphaChannel(PixelFormat format)
{
    return format == PixelFormat::ARGB32 || format == PixelFormat::BGRA32 || format == PixelFormat::RGBA32 ||
           format == PixelFormat::ARGB64BE;
}

namespace {

bool validSize(int width, int height)
{
    // At the limit an 8-byte format takes 16384 x 16384 x 8 = 2^31 bytes, more than a 32-bit int
    // holds, which is why the layout is computed in size_t.
    return width > 0 && height > 0 && width <= kMaxDimension && height <= kMaxDimension;
}

size_t alignUp(size_t n, size_t alignment)
{
    // The mask works only for powers of two. A row of 400 bytes aligned to 64 gives 463 with the
    // low six bits cleared, which is 448.
    return (n + alignment - 1) & ~(alignment - 1);
}

std::shared_ptr<uint8_t> allocate(size_t bytes)
{
    void* p = nullptr;
    // Memory from posix_memalign is returned with free, hence the deleter below. The bytes are not
    // initialised.
    if (posix_memalign(&p, 64, bytes == 0 ? 64 : bytes) != 0)
        return nullptr;
    return std::shared_ptr<uint8_t>(static_cast<uint8_t*>(p), [](uint8_t* q) { std::free(q); });
}

// Packed formats fill rowBytes and leave planes empty, while planar ones do the reverse.
// PixelBuffer::isPlanar() relies on that, as it only looks for planes.
struct Layout
{
    size_t rowBytes = 0;
    size_t total = 0;
    struct P
    {
        int width, height;
        size_t rowBytes, offset;
    };
    std::vector<P> planes;
};

// Row and plane layout of a buffer; total 0 when the format is unknown.
Layout layoutFor(int width, int height, PixelFormat format, size_t alignment)
{
    Layout l;
    // A zero or an alignment that is not a power of two would break the mask in alignUp, so 64 is
    // used.
    if (alignment == 0 || (alignment & (alignment - 1)) != 0)
        alignment = 64;
    // Chroma sides round up so that an odd last column or row still has a sample: width 5 gives 3.
    const int cw = (width + 1) / 2, ch = (height + 1) / 2;
    if (format == PixelFormat::YUV420BiPlanar)
    {
        // A chroma pair takes two bytes. A 6x4 picture aligned to 64 has 64-byte rows in both
        // planes, plane 1 at 256 and a total of 256 + 2 x 64 = 384.
        const size_t y = alignUp(size_t(width), alignment), c = alignUp(size_t(cw) * 2, alignment);
        l.planes = { { width, height, y, 0 }, { cw, ch, c, y * size_t(height) } };
        l.total = y * size_t(height) + c * size_t(ch);
        return l;
    }
    if (format == PixelFormat::YUV420Planar)
    {
        const size_t y = alignUp(size_t(width), alignment), c = alignUp(size_t(cw), alignment);
        // For the same 6x4 picture Cb starts at 256, Cr at 384, and the total is 512.
        const size_t cbAt = y * size_t(height), crAt = cbAt + c * size_t(ch);
        l.planes = { { width, height, y, 0 }, { cw, ch, c, cbAt }, { cw, ch, c, crAt } };
        l.total = crAt + c * size_t(ch);
        return l;
    }
    const size_t bpp = bytesPerPixel(format);
    if (bpp == 0)
        return l;
    l.rowBytes = alignUp(size_t(width) * bpp, alignment);
    l.total = l.rowBytes * size_t(height);
    return l;
}

} // namespace

std::shared_ptr<PixelBuffer> PixelBuffer::create(int width, int height, PixelFormat format, size_t rowAlignment)
{
    if (!validSize(width, height))
        return nullptr;
    const Layout l = layoutFor(width, height, format, rowAlignment);
    if (l.total == 0)
        return nullptr;
    auto storage = allocate(l.total);
    if (!storage)
        return nullptr;
    std::shared_ptr<PixelBuffer> b(new (std::nothrow) PixelBuffer());
    if (!b)
        return nullptr;
    b->width_ = width;
    b->height_ = height;
    b->format_ = format;
    b->rowBytes_ = l.rowBytes;
    b->storage_ = std::move(storage);
    // The raw pointers here and in the planes stay valid because storage_ lives as long as the
    // buffer.
    b->data_ = b->storage_.get();
    for (const auto& p : l.planes)
        b->planes_.push_back({ p.width, p.height, p.rowBytes, b->data_ + p.offset });
    return b;
}

std::shared_ptr<PixelBuffer> PixelBuffer::wrap(int width, int height, PixelFormat format, void* data, size_t bytesPerRow,
                                               ReleaseCallback onRelease)
{
    const size_t bpp = bytesPerPixel(format);
    if (data == nullptr || bpp == 0 || !validSize(width, height) || bytesPerRow < size_t(width) * bpp)
        return nullptr;
    std::shared_ptr<PixelBuffer> b(new (std::nothrow) PixelBuffer());
    if (!b)
        return nullptr;
    b->width_ = width;
    b->height_ = height;
    b->format_ = format;
    b->rowBytes_ = bytesPerRow;
    b->data_ = static_cast<uint8_t*>(data);
    b->onRelease_ = std::move(onRelease);
    return b;
}

PixelBuffer::~PixelBuffer()
{
    // Empty for buffers from create(), whose memory goes with storage_ instead.
    if (onRelease_)
        onRelease_(data_);
}

int PixelBuffer::lockBaseAddress(uint32_t) const
{
    // The flags are not looked at. The count only opens access to the addresses and keeps no other
    // thread out.
    locks_.fetch_add(1, std::memory_order_acq_rel);
    return 0;
}

int PixelBuffer::unlockBaseAddress(uint32_t) const
{
    // A plain subtraction could take the count to -1, and the next lock would then leave the
    // buffer unlocked. A failed exchange reloads n, so the test against zero is made again.
    int n = locks_.load(std::memory_order_acquire);
    while (n > 0)
        if (locks_.compare_exchange_weak(n, n - 1, std::memory_order_acq_rel))
            return 0;
    return -1;
}

uint8_t* PixelBuffer::baseAddress() const
{
    return isLocked() && !isPlanar() ? data_ : nullptr;
}

int PixelBuffer::widthOfPlane(size_t plane) const
{
    return plane < planes_.size() ? planes_[plane].width : 0;
}

int PixelBuffer::heightOfPlane(size_t plane) const
{
    return plane < planes_.size() ? planes_[plane].height : 0;
}

size_t PixelBuffer::bytesPerRowOfPlane(size_t plane) const
{
    return plane < planes_.size() ? planes_[plane].rowBytes : 0;
}

uint8_t* PixelBuffer::baseAddressOfPlane(size_t plane) const
{
    return isLocked() && plane < planes_.size() ? planes_[plane].data : nullptr;
}

// ---- pool ----

struct PixelBufferPool::Shared
{
    // Kept apart from the pool so that release callbacks can refer to it weakly and find out
    // whether the pool is gone.
    std::mutex lock;
    std::vector<std::shared_ptr<PixelBuffer>> free;
    size_t maxFree = 4;
};

std::shared_ptr<PixelBufferPool> PixelBufferPool::create(const Attributes& attributes, size_t maxFree)
{
    // A trial buffer is made and dropped at once to prove the attributes usable.
    if (!PixelBuffer::create(attributes.width, attributes.height, attributes.format, attributes.rowAlignment))
        return nullptr;
    std::shared_ptr<PixelBufferPool> pool(new PixelBufferPool());
    pool->attributes_ = attributes;
    pool->shared_ = std::make_shared<Shared>();
    pool->shared_->maxFree = maxFree;
    return pool;
}

std::shared_ptr<PixelBuffer> PixelBufferPool::createPixelBuffer()
{
    std::shared_ptr<PixelBuffer> inner;
    {
        std::lock_guard<std::mutex> g(shared_->lock);
        if (!shared_->free.empty())
        {
            // The most recently returned buffer goes out first. The lock covers only the list, so
            // a new allocation below does not hold up other threads.
            inner = std::move(shared_->free.back());
            shared_->free.pop_back();
        }
    }
    if (!inner)
        inner = PixelBuffer::create(attributes_.width, attributes_.height, attributes_.format, attributes_.rowAlignment);
    if (!inner)
        return nullptr;
    // The caller gets a buffer over the pooled memory; releasing it hands the memory back.
    std::shared_ptr<PixelBuffer> outer(new (std::nothrow) PixelBuffer());
    if (!outer)
        return nullptr;
    // The outer buffer has no storage_ of its own. The inner one, captured by the callback, keeps
    // the memory alive.
    outer->width_ = inner->width_;
    outer->height_ = inner->height_;
    outer->format_ = inner->format_;
    outer->rowBytes_ = inner->rowBytes_;
    outer->data_ = inner->data_;
    outer->planes_ = inner->planes_;
    std::weak_ptr<Shared> weak = shared_;
    outer->onRelease_ = [weak, inner](void*) mutable {
        if (auto s = weak.lock())
        {
            // This guard is declared after s, so the mutex is released before s can destroy it. If
            // the list is full or the pool is gone, inner is freed along with the callback.
            std::lock_guard<std::mutex> g(s->lock);
            if (s->free.size() < s->maxFree)
                s->free.push_back(std::move(inner));
        }
    };
    return outer;
}

size_t PixelBufferPool::freeCount() const
{
    std::lock_guard<std::mutex> g(shared_->lock);
    return shared_->free.size();
}

} // namespace zk::avl
