#pragma once

// The process's TurboJPEG handles: one compressor and one decompressor handle per thread, made on
// the thread's first call and kept until the cache goes. The library root owns the cache from
// setup to shutdown; a handle is only ever used by the thread whose id keys it.

#include "core/ZKApplicationObject.h"
#include "core/threads/ZKThreadID.h"

#include <map>
#include <mutex>

namespace zk {

class TJPEGHandleCache : public ApplicationObject
{
public:
    using Handle = void*;

    TJPEGHandleCache() = default;
    ~TJPEGHandleCache() override;

    TJPEGHandleCache(const TJPEGHandleCache&) = delete;
    TJPEGHandleCache& operator=(const TJPEGHandleCache&) = delete;

    // The thread's handle, made on first use; null when TurboJPEG cannot make one (the next call
    // tries again).
    Handle getCompressHandle(ThreadID thread);
    Handle getDecompressHandle(ThreadID thread);
    void destroyHandles();

    // The calling thread's handles from the root's cache; null without a cache.
    static Handle currentCompressHandle();
    static Handle currentDecompressHandle();

private:
    Handle lookUp(std::map<ThreadID, Handle>& handles, bool compress, ThreadID thread);

    // Held while a map is searched or extended, never while a handle is used.
    std::mutex lock;
    std::map<ThreadID, Handle> compressHandles;
    std::map<ThreadID, Handle> decompressHandles;
};

} // namespace zk
