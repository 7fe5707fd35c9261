#pragma once

// FFmpeg brought up once per process, the owning deleters of FFmpeg packets and frames, and the
// pooled buffers behind the packets the system builds itself.
//
// A distribution's FFmpeg has no hook through which all of its allocations could be routed, so
// FFmpeg's own encoders and decoders keep their buffer pools. The packets the system fills itself
// (compressed TLX frames) are backed by bufferAlloc: blocks of up to 64 KB from a fixed pool,
// larger ones from the root's memory manager, reused by size while a writer runs.

#include <cstddef>
#include <cstdint>
#include <memory>

struct AVBufferRef;
struct AVFrame;
struct AVPacket;

namespace zk {

struct AVPacketDeleter
{
    void operator()(AVPacket* packet) const;
};

struct AVFrameDeleter
{
    void operator()(AVFrame* frame) const;
};

using AVPacketPtr = std::unique_ptr<AVPacket, AVPacketDeleter>;
using AVFramePtr = std::unique_ptr<AVFrame, AVFrameDeleter>;

class FFMPEGLibrary
{
public:
    // The first call builds the buffer store; later calls do nothing. Thread-safe.
    static void load();
    // Nothing is ever unloaded.
    static void unload() {}
    static bool isLoaded();

    // While at least one user (a writer) has begun and not ended, large blocks given back wait for
    // the next request of their size instead of going back to the memory manager; the last end
    // gives them all back. Thread-safe.
    static void beginBufferReuse();
    static void endBufferReuse();
    // Large blocks waiting to be reused.
    static size_t getNumSpareBlocks();

    // The pool's block size: requests up to it come from the pool.
    static constexpr size_t kPoolBlockSize = 65536;

    // The library's message type for an FFmpeg log level: errors and worse ERROR, warnings
    // WARNING, its notes and debugging lines DEBUG; 0 (dropped) for trace lines.
    static uint32_t messageTypeFor(int level);
};

// FFmpeg's log goes to the library's logger (installed by FFMPEGLibrary::load): each thread's
// pieces are put together into whole lines. While a ProbeScope lives on a thread, FFmpeg's
// warnings there go out as DEBUG: probing warns about every stream whose codec FFmpeg does not
// decode (TLX), which is no news to a reader that decodes it itself.
class FFMPEGProbeScope
{
public:
    FFMPEGProbeScope();
    ~FFMPEGProbeScope();
    FFMPEGProbeScope(const FFMPEGProbeScope&) = delete;
    FFMPEGProbeScope& operator=(const FFMPEGProbeScope&) = delete;
};

// A block of at least size bytes, 64-byte aligned; null for a negative size or when no memory is
// left. Any thread.
void* bufferAlloc(int size);
// Gives a block of bufferAlloc back; other addresses are ignored. Any thread.
void bufferDealloc(void* address);
// An FFmpeg buffer reference over a bufferAlloc block of size bytes plus FFmpeg's input padding,
// freed through bufferDealloc when FFmpeg drops the last reference; null on failure. Nothing is
// zeroed: the caller zeroes the padding after the bytes it fills.
AVBufferRef* createPooledBuffer(size_t size);

} // namespace zk
