#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace zk {

// A texture made by the cache from one frame's rows: a rectangle texture (RGBA8) in the GL
// context that was current when it was made. The cache keeps the GL name: when the last
// reference goes (on any thread) the name returns to the cache, which reuses or deletes it at
// its next flush on a thread where that context is current.
class CVOpenGLTexture
{
public:
    ~CVOpenGLTexture();
    CVOpenGLTexture(const CVOpenGLTexture&) = delete;
    CVOpenGLTexture& operator=(const CVOpenGLTexture&) = delete;

    uint32_t getTarget() const;
    uint32_t getName() const { return name; }
    uint32_t getWidth() const { return width; }
    uint32_t getHeight() const { return height; }

private:
    friend class CVOpenGLTextureCache;
    struct Pool;
    CVOpenGLTexture(std::shared_ptr<Pool> pool, void* context, uint32_t name, uint32_t width, uint32_t height)
        : pool(std::move(pool)), context(context), name(name), width(width), height(height)
    {
    }

    std::shared_ptr<Pool> pool;
    void* context;
    uint32_t name;
    uint32_t width, height;
};

using CVOpenGLTextureRef = std::shared_ptr<CVOpenGLTexture>;

// The process-wide holder of the texture cache through which decoded frames become textures.
// Here the cache is our own: it uploads a frame's rows into a rectangle texture of the current
// context (one copy, no conversion pass) and recycles the textures of frames no longer used.
// init, flush, release and createTextureFromImage are meant for the render thread; textures may
// be dropped on any thread.
class CVOpenGLTextureCache
{
public:
    using CacheHandle = void*;

    // Byte order of the rows handed to createTextureFromImage, four bytes per pixel.
    enum class SourceLayout
    {
        RGBA,
        BGRA,
        ARGB,
    };

    // Created on first use, never destroyed.
    static CVOpenGLTextureCache& getInstance();

    // The first call tries once: it makes the cache when a GL context is current, else it
    // answers false for good. Every later call answers whether a cache exists without trying again.
    bool init();
    CacheHandle getCache() const { return cache.get(); }
    // Deletes the recycled textures beyond a few that the next frames reuse; only names of the
    // current context are deleted (others wait for their context). Nothing without a cache.
    void flush();
    // Drops the cache: recycled names of the current context are deleted, textures still held
    // keep working until dropped. It is not created again in this process.
    void release();

    bool hasBeenTried() const { return tried; }

    // A texture holding width x height pixels of rows rowBytes apart (at least width x 4, a
    // multiple of 4). Null without a cache or a current context, for a size of 0 or above the
    // context's rectangle-texture limit, for null data or when GL refuses.
    CVOpenGLTextureRef createTextureFromImage(uint32_t width, uint32_t height, size_t rowBytes, SourceLayout layout,
                                              const void* data);
    // Recycled names waiting in the cache (all contexts).
    size_t getFreeTextureCount() const;

private:
    CVOpenGLTextureCache() = default;

    bool tried = false;
    std::shared_ptr<CVOpenGLTexture::Pool> cache;
};

} // namespace zk
