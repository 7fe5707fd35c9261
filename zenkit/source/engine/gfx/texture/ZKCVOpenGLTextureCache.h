#pragma once

namespace zk {

// The process-wide holder of the platform's zero-copy texture cache for decoded pixel buffers.
// This platform has none: init answers false for good, so readers take the upload path; flush and
// release do nothing harmful. Meant for the render thread; no lock.
class CVOpenGLTextureCache
{
public:
    using CacheHandle = void*;

    // Created on first use, never destroyed.
    static CVOpenGLTextureCache& getInstance();

    // The first call tries once (it needs a current context); every later call answers whether
    // a cache exists without trying again.
    bool init();
    CacheHandle getCache() const { return cache; }
    // Recycles textures of pixel buffers no longer used; nothing without a cache.
    void flush();
    // Drops the cache; it is not created again in this process.
    void release();

    bool hasBeenTried() const { return tried; }

private:
    CVOpenGLTextureCache() = default;

    bool tried = false;
    CacheHandle cache = nullptr;
};

} // namespace zk
