/*
 * Lends out textures as counted handles and recycles them through a free list. A request is
 * checked against the size limit, then served from the list or, failing that, from the allocator;
 * when the last handle drops, its deleter puts the texture back on the list. The list, the flags
 * and the lock live in a shared record that each handle's deleter also holds, so a late release
 * finds valid state after the manager is destroyed. The lock must be re-entrant, since init and
 * release trigger calls that take it again.
 */
#include "gfx/texture/ZKTextureManager.h"

#include "core/files/ZKFile.h"
#include "core/ZKLogger.h"
#include "gfx/ZKGfxInfo.h"
#include "gfx/ZKOpenGL.h"
#include "gfx/renderer/ZKContext.h"
#include "gfx/texture/ZKPixelsUtils.h"
#include "gfx/texture/ZKTextureAllocator.h"
#include "video/formats/pixels/ZKPixels.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace zk {

namespace {

// The largest side a texture may have: 16 bits, and what the driver allows.
uint64_t sizeLimit()
{
    // A driver value of zero or less is ignored and 65535 stands alone; the test also keeps a
    // negative value from becoming a huge unsigned one. A driver maximum of 16384 gives 16384.
    const int32_t driver = GfxInfo::ZK_MAX_TEXTURE_SIZE;
    return driver > 0 ? std::min<uint64_t>(TextureManager::MAX_SIZE, static_cast<uint64_t>(driver))
                      : TextureManager::MAX_SIZE;
}

} // namespace

TextureManager::TextureManager(TextureAllocator& a) : allocator(a), record(std::make_shared<Record>())
{
    // Fetched now because a handle may drop when the allocator can no longer be asked.
    record->returnToAllocator = allocator.makeReturnFunction();
}

TextureManager::~TextureManager()
{
    // Dropped while the record is still open, so that textures with no other handle land in the
    // free list and leave with it in the loop below.
    blank.reset();
    black.reset();
    white.reset();
    ScopedLock guard(record->lock);
    record->open = false;
    for (Texture* texture : record->freeList)
        allocator.deallocateTexture(texture);
    record->freeList.clear();
}

bool TextureManager::init()
{
    ScopedLock guard(record->lock);
    record->initialised = true;
    // Each fills its whole allocation, so that sampling anywhere inside it reads the colour.
    struct Standard
    {
        TextureRef* handle;
        uint8_t rgb;
        uint8_t alpha;
    };
    const Standard standards[] = { { &blank, 0, 0 }, { &black, 0, 255 }, { &white, 255, 255 } };
    bool made = true;
    for (const Standard& s : standards)
    {
        // The 16 x 16 request is only a minimum: the texture is then resized to its full
        // allocation. At 64 x 64 the buffer below takes 64 * 64 * 4 = 16384 bytes.
        TextureRef texture = acquireTexture(16, 16, Texture::RGBA8);
        if (!texture || !texture->resize(texture->getHardwareWidth(), texture->getHardwareHeight()))
        {
            made = false;
            continue;
        }
        std::vector<uint8_t> pixels(texture->getWidth() * texture->getHeight() * 4, s.rgb);
        for (size_t i = 3; i < pixels.size(); i += 4)
            pixels[i] = s.alpha;
        texture->update(pixels.data(), 0, 0, texture->getWidth(), texture->getHeight());
        *s.handle = std::move(texture);
    }
    return made;
}

TextureRef TextureManager::acquireTexture(uint64_t width, uint64_t height, const TextureFormat& format)
{
    ScopedLock guard(record->lock);
    if (width == 0)
    {
        logPrint(ERROR, "Escaped from error in %s(%i): %s.", "acquireTexture", 165, "Cannot create texture of 0 wide");
        return {};
    }
    if (height == 0)
    {
        logPrint(ERROR, "Escaped from error in %s(%i): %s.", "acquireTexture", 166, "Cannot create texture of 0 high");
        return {};
    }
    // Sizes travel as 16 bits in places (render targets, the back buffer): a larger request
    // would wrap into a small texture, so it is refused here.
    const uint64_t limit = sizeLimit();
    if (width > limit || height > limit)
    {
        logPrint(ERROR, "Escaped from error in %s(%i): Cannot create texture of %llu x %llu, the limit is %llu.",
                 "acquireTexture", __LINE__, static_cast<unsigned long long>(width),
                 static_cast<unsigned long long>(height), static_cast<unsigned long long>(limit));
        return {};
    }

    const TextureSizingStrategy strategy = allocator.getTextureSizingStrategy();
    Texture* texture = nullptr;
    std::vector<Texture*>& freeList = record->freeList;
    // Walked from the back, so the latest return is tried first. Formats compare by name too, so
    // an R8 texture is not lent for an I8 request.
    for (auto it = freeList.rbegin(); it != freeList.rend(); ++it)
    {
        if ((*it)->getFormat() == format && strategy.isAcceptableSize(**it, width, height))
        {
            texture = *it;
            // A reverse iterator's base is one past its element, so the next one's base is the
            // element itself: with three entries, rbegin names index 2 and its successor's base is
            // index 2. The erase invalidates the iterators, so both paths leave the loop.
            freeList.erase(std::next(it).base());
            if (!texture->resize(width, height))
            {
                logPrint(ERROR, "Escaped from error in %s(%i): %s.", "acquireTexture", 187,
                         "Free texture could not be resized");
                // It is not put back; the allocator takes it, so that it is not lost.
                allocator.deallocateTexture(texture);
                return {};
            }
            break;
        }
    }
    if (!texture)
    {
        texture = allocator.allocateTexture(width, height, format);
        if (!texture)
        {
            logPrint(ERROR, "Escaped from error in %s(%i): %s.", "acquireTexture", 192,
                     "No new texture could be allocated");
            return {};
        }
        if (!texture->resize(width, height))
        {
            logPrint(ERROR, "Escaped from error in %s(%i): %s.", "acquireTexture", 193,
                     "New texture could not be given initial size");
            allocator.deallocateTexture(texture);
            return {};
        }
    }
    return TextureRef(texture, [r = record](Texture* t) { releaseInto(r, t); });
}

void TextureManager::releaseInto(const std::shared_ptr<Record>& record, Texture* texture)
{
    if (!texture)
        return;
    bool finish = false;
    bool orphan = false;
    {
        // The lock covers only the decision and the push; the orphan's return and glFinish come
        // after it, so that other threads do not wait on them.
        ScopedLock guard(record->lock);
        if (record->open)
        {
            record->freeList.push_back(texture);
            finish = record->callFinishOnRelease;
        }
        else
        {
            orphan = true;
        }
    }
    if (orphan)
    {
        // The manager is gone: the allocator takes it back if it is still there.
        record->returnToAllocator(texture);
        return;
    }
    // glFinish blocks until the GPU has completed the commands issued so far, and it needs a
    // context; a handle may drop where none is active.
    if (finish && Context::isAnyContextActive())
        glFinish();
}

void TextureManager::releaseTexture(Texture* texture)
{
    releaseInto(record, texture);
}

void TextureManager::releaseFreeTextures()
{
    ScopedLock guard(record->lock);
    for (Texture* texture : record->freeList)
        allocator.deallocateTexture(texture);
    record->freeList.clear();
}

void TextureManager::release()
{
    ScopedLock guard(record->lock);
    // Reset before the loop, so that textures with no other handle join the free list and are
    // given back with the rest. Copies held elsewhere return to the free list later, as the record
    // stays open.
    blank.reset();
    black.reset();
    white.reset();
    for (Texture* texture : record->freeList)
        allocator.deallocateTexture(texture);
    record->freeList.clear();
    record->initialised = false;
}

void TextureManager::setCallFinishOnRelease(bool flag)
{
    ScopedLock guard(record->lock);
    record->callFinishOnRelease = flag;
}

// The data must hold width * height * bytesPerPixel bytes: 100 x 50 at 4 is 20000. An unsupported
// pixel size returns before a texture is taken.
TextureRef TextureManager::textureFromData(const void* data, uint64_t width, uint64_t height, uint32_t bytesPerPixel)
{
    const TextureFormat* format = nullptr;
    switch (bytesPerPixel)
    {
    case 1: format = &Texture::I8; break;
    case 2: format = &Texture::I16I; break;
    case 3: format = &Texture::RGB8; break;
    case 4: format = &Texture::RGBA8; break;
    case 8: format = &Texture::RGBA16I; break;
    case 16: format = &Texture::RGBA32F; break;
    default: debugPrint("textureFromData: Unknown format!\n"); return {};
    }
    TextureRef texture = acquireTexture(width, height, *format);
    if (texture)
        texture->update(data, 0, 0, width, height);
    return texture;
}

TextureRef TextureManager::textureFromPixels(const Pixels& pixels)
{
    // The upload takes packed rows.
    std::vector<uint8_t> scratch;
    // scratch must live until the upload is over, since the packed rows may lie in it. A pixel
    // size that textureFromData does not know ends as an empty handle.
    const uint8_t* data = PixelsUtils::packedData(pixels, scratch);
    return data ? textureFromData(data, pixels.getWidth(), pixels.getHeight(), pixels.getBPP()) : TextureRef();
}

TextureRef TextureManager::textureFromFile(const File& file, int)
{
    // A missing file gives an empty handle without a log line here; only a failed load is
    // reported.
    if (!file.exists())
        return {};
    ImageStatus status;
    const std::unique_ptr<Pixels> pixels = PixelsUtils::pixelsFromFile(file, true, &status);
    if (!pixels)
    {
        logPrint(WARNING, "textureFromFile: %s does not load: %s", file.getFullPath().c_str(),
                 status.toString().c_str());
        return {};
    }
    return textureFromPixels(*pixels);
}

TextureRef TextureManager::textureFromMemory(const void* bytes, size_t length)
{
    ImageStatus status;
    const std::unique_ptr<Pixels> pixels = PixelsUtils::pixelsFromMemory(bytes, length, &status);
    if (!pixels)
    {
        logPrint(WARNING, "textureFromMemory: the image does not load: %s", status.toString().c_str());
        return {};
    }
    return textureFromPixels(*pixels);
}

bool TextureManager::isInitialized() const
{
    ScopedLock guard(record->lock);
    return record->initialised;
}

size_t TextureManager::getNumFreeTextures() const
{
    // The count may be out of date as soon as the lock is dropped.
    ScopedLock guard(record->lock);
    return record->freeList.size();
}

} // namespace zk
