#pragma once

#include "core/threads/ZKCriticalSection.h"
#include "gfx/texture/ZKTexture.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace zk {

class File;
class Pixels;
class TextureAllocator;

// One renderer's lender of textures over the root context's allocator: hands out handles of a
// requested size and format, takes textures back into a free list when their last handle drops
// (on any thread), and gives the free list back to the allocator on every flush and present.
// Keeps three standard 64 x 64 textures: blank (transparent black), black and white.
//
// The manager's lock may be held while the allocator's are taken, never the reverse. The
// allocator must outlive the manager; handles may outlive both (their textures then go to the
// GPU-object manager).
class TextureManager
{
public:
    // Requests above this size (or above the driver's maximum) are refused.
    static constexpr uint64_t MAX_SIZE = 65535;

    explicit TextureManager(TextureAllocator& allocator);
    // Gives the free list back to the allocator; handles still out take their texture to the
    // GPU-object manager when they drop.
    ~TextureManager();

    TextureManager(const TextureManager&) = delete;
    TextureManager& operator=(const TextureManager&) = delete;

    // Makes the three standard textures (needs a context current); false when one could not be
    // made.
    bool init();
    // A texture of that logical size and format, from the free list (the texture returned last
    // first) or the allocator; an empty handle, with an error line, for a zero size, a size above
    // 65535 or the driver's maximum, or when none can be had.
    TextureRef acquireTexture(uint64_t width, uint64_t height, const TextureFormat& format);
    // The release function of handed-out handles: into the free list.
    void releaseTexture(Texture* texture);
    // Gives every free texture back to the allocator.
    void releaseFreeTextures();
    // Drops the standard textures and gives every free texture back.
    void release();

    TextureRef getBlankTexture() const { return blank; }
    TextureRef getBlackTexture() const { return black; }
    TextureRef getWhiteTexture() const { return white; }
    void setCallFinishOnRelease(bool flag);

    // A texture holding the data (rows tightly packed), its format chosen by the bytes per pixel:
    // 1 I8, 2 I16I, 3 RGB8, 4 RGBA8, 8 RGBA16I, 16 RGBA32F; empty for anything else.
    TextureRef textureFromData(const void* data, uint64_t width, uint64_t height, uint32_t bytesPerPixel);
    // A texture of the image in the file (PNG, TIFF as stored, else what stb_image reads); empty
    // when the file does not exist or does not load (the cause logged). The integer is not used.
    TextureRef textureFromFile(const File& file, int flag = 0);
    // The same for an image file's bytes in memory.
    TextureRef textureFromMemory(const void* bytes, size_t length);

    bool isInitialized() const;
    size_t getNumFreeTextures() const;
    TextureAllocator& getAllocator() const { return allocator; }

private:
    struct Record
    {
        CriticalSection lock{ false, "TextureManager lock" };
        bool open = true; // false once the manager is gone
        bool initialised = false;
        bool callFinishOnRelease = false;
        std::vector<Texture*> freeList; // in order of return
        TextureRef::ReleaseFunction returnToAllocator;
    };

    static void releaseInto(const std::shared_ptr<Record>& record, Texture* texture);
    TextureRef textureFromPixels(const Pixels& pixels);

    TextureAllocator& allocator;
    std::shared_ptr<Record> record;
    TextureRef blank;
    TextureRef black;
    TextureRef white;
};

} // namespace zk
