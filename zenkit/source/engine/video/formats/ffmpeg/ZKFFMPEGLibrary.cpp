#include "video/formats/ffmpeg/ZKFFMPEGLibrary.h"

#include "core/threads/ZKCriticalSection.h"
#include "core/memory/ZKMemoryManager.h"
#include "core/memory/ZKPoolAllocator.h"
#include "core/ZKLogger.h"
#include "core/ZKZenkit.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/buffer.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
}

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>

namespace zk {

namespace {

constexpr size_t kAlignment = 64;

// A large block handed out: the handle that owns it and the size it was asked for.
struct LargeBlock
{
    std::shared_ptr<MemoryHandle> handle;
    size_t size = 0;
};

// The blocks handed out: small ones in a chained pool, large ones by aligned address. While a
// writer runs, large blocks given back wait here for the next request of the same size (a stream's
// packets all ask for one size). Built once and never destroyed, so that a buffer FFmpeg frees
// late in the process never meets a destroyed store.
struct AliveBuffers
{
    CriticalSection lock{ false, "FFMPEG Alive Buffers" };
    std::unordered_map<void*, LargeBlock> handles;
    std::unordered_map<size_t, std::vector<std::pair<void*, LargeBlock>>> spare;
    int reusers = 0;
    SizablePoolAllocator<32, FFMPEGLibrary::kPoolBlockSize, kAlignment> pool;
};

std::once_flag loadOnce;
std::atomic<AliveBuffers*> aliveBuffers{ nullptr };

AliveBuffers& store()
{
    FFMPEGLibrary::load();
    return *aliveBuffers.load(std::memory_order_acquire);
}

// A block of exactly this size: fresh memory of the root's memory manager, given back to it (which
// recycles it) when the last holder drops it. Not one of its recycled blocks: those are any block
// at least as large, so a packet would hold a compressor's much larger work block.
std::shared_ptr<MemoryHandle> allocateBlock(size_t size)
{
    if (Zenkit* root = Zenkit::getInstanceWithoutCreating())
    {
        MemoryManager& memory = root->getMemoryManager();
        return std::shared_ptr<MemoryHandle>(new MemoryHandle(memory.internalAllocateRam(size, false)),
                                             [&memory](MemoryHandle* handle) {
                                                 memory.deallocateRam(*handle);
                                                 delete handle;
                                             });
    }
    void* address = std::malloc(size);
    return std::shared_ptr<MemoryHandle>(new MemoryHandle(size, address, false), [](MemoryHandle* handle) {
        std::free(handle->getAddress());
        delete handle;
    });
}

void freePooledBuffer(void*, uint8_t* data)
{
    bufferDealloc(data);
}

// A thread's line in the making: FFmpeg often logs one line in several calls.
struct PartialLine
{
    std::string text;
    uint32_t type = 0;
    int printPrefix = 1;
    int probing = 0;
};

PartialLine& partialLine()
{
    thread_local PartialLine line;
    return line;
}

void logFromFFmpeg(void* object, int level, const char* format, va_list arguments)
{
    // FFmpeg's own threshold still applies, as with its default callback.
    if (level > av_log_get_level())
        return;
    PartialLine& line = partialLine();
    uint32_t type = FFMPEGLibrary::messageTypeFor(level);
    if (type == WARNING && line.probing > 0)
        type = DEBUG;
    if (type == 0)
        return;
    if (line.text.empty())
        line.type = type;
    if (!Logger::Instance().passes(line.type))
    {
        // Not formatted; the next piece starts a line (with FFmpeg's "[h264 @ 0x...] ") as after a
        // formatted one.
        const size_t n = format != nullptr ? std::strlen(format) : 0;
        line.printPrefix = n > 0 && format[n - 1] == '\n';
        return;
    }
    char piece[1024];
    const int length = av_log_format_line2(object, level, format, arguments, piece, int(sizeof piece), &line.printPrefix);
    if (length < 0)
        return;
    line.text.append(piece, std::min<size_t>(size_t(length), sizeof piece - 1));
    if (line.text.empty() || line.text.back() != '\n')
        return;
    while (!line.text.empty() && (line.text.back() == '\n' || line.text.back() == '\r'))
        line.text.pop_back();
    if (!line.text.empty())
        Logger::Instance().Print(line.type, line.text);
    line.text.clear();
}

} // namespace

void AVPacketDeleter::operator()(AVPacket* packet) const
{
    if (packet == nullptr)
        return;
    av_packet_unref(packet);
    av_packet_free(&packet);
}

void AVFrameDeleter::operator()(AVFrame* frame) const
{
    if (frame == nullptr)
        return;
    av_frame_unref(frame);
    av_frame_free(&frame);
}

void FFMPEGLibrary::load()
{
    // FFmpeg 5 registers its formats and codecs itself.
    std::call_once(loadOnce, [] {
        aliveBuffers.store(new AliveBuffers(), std::memory_order_release);
        av_log_set_callback(&logFromFFmpeg);
    });
}

uint32_t FFMPEGLibrary::messageTypeFor(int level)
{
    if (level <= AV_LOG_ERROR)
        return ERROR;
    if (level <= AV_LOG_WARNING)
        return WARNING;
    if (level <= AV_LOG_DEBUG)
        return DEBUG;
    return 0;
}

FFMPEGProbeScope::FFMPEGProbeScope()
{
    FFMPEGLibrary::load();
    ++partialLine().probing;
}

FFMPEGProbeScope::~FFMPEGProbeScope()
{
    --partialLine().probing;
}

void FFMPEGLibrary::beginBufferReuse()
{
    AliveBuffers& buffers = store();
    ScopedLock lock(buffers.lock);
    ++buffers.reusers;
}

void FFMPEGLibrary::endBufferReuse()
{
    AliveBuffers& buffers = store();
    std::unordered_map<size_t, std::vector<std::pair<void*, LargeBlock>>> released;
    {
        ScopedLock lock(buffers.lock);
        if (buffers.reusers > 0 && --buffers.reusers == 0)
            released.swap(buffers.spare);
    }
    // The blocks go back to the memory manager here, outside the lock.
}

size_t FFMPEGLibrary::getNumSpareBlocks()
{
    AliveBuffers& buffers = store();
    ScopedLock lock(buffers.lock);
    size_t count = 0;
    for (const auto& entry : buffers.spare)
        count += entry.second.size();
    return count;
}

bool FFMPEGLibrary::isLoaded()
{
    return aliveBuffers.load(std::memory_order_acquire) != nullptr;
}

void* bufferAlloc(int size)
{
    if (size < 0)
        return nullptr;
    AliveBuffers& buffers = store();
    if (static_cast<size_t>(size) <= FFMPEGLibrary::kPoolBlockSize)
        return buffers.pool.aquireObject();
    {
        ScopedLock lock(buffers.lock);
        auto it = buffers.spare.find(static_cast<size_t>(size));
        if (it != buffers.spare.end() && !it->second.empty())
        {
            auto reused = std::move(it->second.back());
            it->second.pop_back();
            buffers.handles[reused.first] = std::move(reused.second);
            return reused.first;
        }
    }
    // The memory manager and the pool lock themselves; the store's lock guards only its maps.
    std::shared_ptr<MemoryHandle> block = allocateBlock(static_cast<size_t>(size) + kAlignment);
    void* raw = block->getAddress();
    if (raw == nullptr)
        return nullptr;
    size_t space = static_cast<size_t>(block->getSize());
    void* aligned = std::align(kAlignment, static_cast<size_t>(size), raw, space);
    if (aligned == nullptr)
        return nullptr;
    ScopedLock lock(buffers.lock);
    buffers.handles[aligned] = LargeBlock{ std::move(block), static_cast<size_t>(size) };
    return aligned;
}

void bufferDealloc(void* address)
{
    if (address == nullptr)
        return;
    AliveBuffers& buffers = store();
    if (buffers.pool.containsObject(address))
    {
        buffers.pool.unaquireObject(address);
        return;
    }
    LargeBlock block;
    {
        ScopedLock lock(buffers.lock);
        const auto it = buffers.handles.find(address);
        if (it == buffers.handles.end())
            return;
        block = std::move(it->second);
        buffers.handles.erase(it);
        if (buffers.reusers > 0)
        {
            buffers.spare[block.size].emplace_back(address, std::move(block));
            return;
        }
    }
    // The block goes back to the memory manager here, outside the lock.
}

AVBufferRef* createPooledBuffer(size_t size)
{
    const size_t total = size + AV_INPUT_BUFFER_PADDING_SIZE;
    if (total > static_cast<size_t>(INT32_MAX))
        return nullptr;
    auto* data = static_cast<uint8_t*>(bufferAlloc(static_cast<int>(total)));
    if (data == nullptr)
        return nullptr;
    AVBufferRef* buffer = av_buffer_create(data, total, &freePooledBuffer, nullptr, 0);
    if (buffer == nullptr)
        bufferDealloc(data);
    return buffer;
}

} // namespace zk
