/*
 * Uploads rows of four-byte pixels into rectangle textures and recycles the GL names through one
 * mutex-guarded list. init makes that list and must succeed before createTextureFromImage returns
 * anything but null. An upload takes a name of the same context and size from the list or
 * generates one, and the texture's destructor puts the name back. flush trims the list for the
 * current context, and release empties it. GL calls stay outside the lock.
 */
#include "gfx/texture/ZKCVOpenGLTextureCache.h"

#include "core/ZKLogger.h"
#include "gfx/ZKOpenGL.h"
#include "gfx/renderer/ZKContext.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace zk {

namespace {
// Recycled textures kept per flush: the frame being replaced and the one after it.
constexpr size_t kKeptFreeTextures = 2;
} // namespace

// Shared by the cache and its textures through shared_ptr, so a texture dropped after release
// still finds a list and a mutex.
struct CVOpenGLTexture::Pool
{
    struct Free
    {
        // Compared with the current context, never dereferenced here; a GL name means nothing
        // without it.
        void* context;
        uint32_t name;
        uint32_t width, height;
    };
    mutable std::mutex lock;
    std::vector<Free> free; // oldest first
};

CVOpenGLTexture::~CVOpenGLTexture()
{
    // No GL call here, since the dropping thread may have no context current.
    std::lock_guard<std::mutex> guard(pool->lock);
    pool->free.push_back({ context, name, width, height });
}

uint32_t CVOpenGLTexture::getTarget() const
{
    return GL_TEXTURE_RECTANGLE;
}

CVOpenGLTextureCache& CVOpenGLTextureCache::getInstance()
{
    // Held by pointer, so no destructor runs at process exit.
    static CVOpenGLTextureCache* instance = new CVOpenGLTextureCache();
    return *instance;
}

bool CVOpenGLTextureCache::init()
{
    if (tried)
        return cache != nullptr;
    tried = true;
    if (!Context::isAnyContextActive() || Context::getCurrentNativeContext() == nullptr)
    {
        debugPrint(std::string("OpenGLTextureCache::init() : could not create texture cache :"));
        return false;
    }
    cache = std::make_shared<CVOpenGLTexture::Pool>();
    return true;
}

void CVOpenGLTextureCache::flush()
{
    if (!cache)
        return;
    void* current = Context::getCurrentNativeContext();
    std::vector<uint32_t> doomed;
    {
        std::lock_guard<std::mutex> guard(cache->lock);
        auto& free = cache->free;
        size_t kept = 0;
        // Keep the newest few of the current context, delete its older ones.
        for (size_t i = free.size(); i-- > 0;)
        {
            // Entries of other contexts are skipped without counting towards the kept ones.
            if (free[i].context != current || current == nullptr)
                continue;
            if (kept < kKeptFreeTextures)
            {
                ++kept;
                continue;
            }
            doomed.push_back(free[i].name);
            // Walking from the back keeps the indices still to visit valid after an erase. With
            // names 5, 6, 7, 8 of this context, oldest first, 8 and 7 stay while 6 and 5 go.
            free.erase(free.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
    if (!doomed.empty())
        glDeleteTextures(static_cast<GLsizei>(doomed.size()), doomed.data());
}

void CVOpenGLTextureCache::release()
{
    if (!cache)
        return;
    void* current = Context::getCurrentNativeContext();
    std::vector<uint32_t> doomed;
    {
        std::lock_guard<std::mutex> guard(cache->lock);
        for (const auto& f : cache->free)
            if (current != nullptr && f.context == current)
                doomed.push_back(f.name);
        cache->free.clear();
    }
    if (!doomed.empty())
        glDeleteTextures(static_cast<GLsizei>(doomed.size()), doomed.data());
    // tried stays true, so a later init answers false.
    cache.reset();
}

size_t CVOpenGLTextureCache::getFreeTextureCount() const
{
    if (!cache)
        return 0;
    std::lock_guard<std::mutex> guard(cache->lock);
    return cache->free.size();
}

CVOpenGLTextureRef CVOpenGLTextureCache::createTextureFromImage(uint32_t width, uint32_t height, size_t rowBytes,
                                                                SourceLayout layout, const void* data)
{
    void* context = Context::getCurrentNativeContext();
    if (!cache || context == nullptr || data == nullptr || width == 0 || height == 0)
        return nullptr;
    // The row length is given to GL in pixels, so the stride must divide by 4: 7744 bytes for a
    // width of 1920 become 1936 pixels.
    if (rowBytes < size_t(width) * 4 || rowBytes % 4 != 0)
        return nullptr;
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_RECTANGLE_TEXTURE_SIZE, &maxSize);
    if (maxSize <= 0 || width > uint32_t(maxSize) || height > uint32_t(maxSize))
        return nullptr;

    uint32_t name = 0;
    bool reuse = false;
    {
        std::lock_guard<std::mutex> guard(cache->lock);
        auto& free = cache->free;
        // The size must match exactly, because a reused texture keeps its storage and is only
        // overwritten.
        for (size_t i = free.size(); i-- > 0;)
            if (free[i].context == context && free[i].width == width && free[i].height == height)
            {
                name = free[i].name;
                free.erase(free.begin() + static_cast<std::ptrdiff_t>(i));
                reuse = true;
                break;
            }
    }

    GLenum format = GL_RGBA, type = GL_UNSIGNED_BYTE;
    if (layout == SourceLayout::BGRA)
        format = GL_BGRA;
    else if (layout == SourceLayout::ARGB)
        format = GL_BGRA, type = GL_UNSIGNED_INT_8_8_8_8; // bytes A, R, G, B as one big-endian word

    // An error left by earlier calls would otherwise count as a failure of this upload at the
    // check below.
    gl::clearErrors();
    GLint previousBinding = 0, previousUnpack = 0, previousRowLength = 0, previousAlignment = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_RECTANGLE, &previousBinding);
    glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &previousUnpack);
    glGetIntegerv(GL_UNPACK_ROW_LENGTH, &previousRowLength);
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &previousAlignment);
    if (!reuse)
        glGenTextures(1, &name);
    // With an unpack buffer bound, GL would read data as an offset into it, not as a client
    // pointer.
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    glBindTexture(GL_TEXTURE_RECTANGLE, name);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(rowBytes / 4));
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    if (reuse)
    {
        glTexSubImage2D(GL_TEXTURE_RECTANGLE, 0, 0, 0, GLsizei(width), GLsizei(height), format, type, data);
    }
    else
    {
        // Set only for new names: the parameters belong to the texture object and survive
        // recycling.
        glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTexImage2D(GL_TEXTURE_RECTANGLE, 0, GL_RGBA8, GLsizei(width), GLsizei(height), 0, format, type, data);
    }
    glPixelStorei(GL_UNPACK_ROW_LENGTH, previousRowLength);
    glPixelStorei(GL_UNPACK_ALIGNMENT, previousAlignment);
    glBindTexture(GL_TEXTURE_RECTANGLE, GLuint(previousBinding));
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, GLuint(previousUnpack));
    // On failure a recycled name is deleted too, not put back on the list.
    if (name == 0 || glGetError() != GL_NO_ERROR)
    {
        if (name != 0)
            glDeleteTextures(1, &name);
        return nullptr;
    }
    return CVOpenGLTextureRef(new CVOpenGLTexture(cache, context, name, width, height));
}

} // namespace zk
