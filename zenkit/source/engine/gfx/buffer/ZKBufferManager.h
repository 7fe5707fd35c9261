#pragma once

#include "core/threads/ZKCriticalSection.h"
#include "gfx/buffer/ZKPixelBufferObject.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace zk {

class BufferAllocator;

// One renderer's lender of pixel buffers over the root context's allocator: hands them out as
// shared handles, keeps what its users return (on any thread) in a free list sorted by size, and
// gives that list back to the allocator on every flush and present. The allocator must outlive
// the manager; handles may outlive both (their buffers then go to the GPU-object manager).
class BufferManager
{
public:
    explicit BufferManager(BufferAllocator& allocator);
    ~BufferManager();

    BufferManager(const BufferManager&) = delete;
    BufferManager& operator=(const BufferManager&) = delete;

    void init();
    // The smallest free buffer of that direction with at least size bytes, else one from the
    // allocator; empty for size 0 (error line) or when none can be had.
    std::shared_ptr<PixelBufferObject> acquirePBO(uint64_t size, bool forUpload);
    // The handles' deleter: into the free list.
    void releasePBO(PixelBufferObject* pbo);
    void releaseFreeBuffers();
    void release();

    bool isInitialized() const;
    size_t getNumFreeBuffers() const;

private:
    struct Record
    {
        CriticalSection lock{ false, "BufferManager lock" };
        bool open = true; // false once the manager is gone
        bool initialised = false;
        std::vector<PixelBufferObject*> freeList; // ascending size
        std::function<void(PixelBufferObject*)> returnToAllocator;
    };

    static void releaseInto(const std::shared_ptr<Record>& record, PixelBufferObject* pbo);

    BufferAllocator& allocator;
    std::shared_ptr<Record> record;
};

} // namespace zk
