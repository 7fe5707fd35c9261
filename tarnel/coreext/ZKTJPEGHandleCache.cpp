#include "tarnel/coreext/ZKTJPEGHandleCache.h"

#include "core/ZKLogger.h"
#include "core/ZKZenkit.h"
#include "core/threads/ZKThread.h"

#include <turbojpeg.h>

namespace zk {

TJPEGHandleCache::~TJPEGHandleCache()
{
    destroyHandles();
}

TJPEGHandleCache::Handle TJPEGHandleCache::getCompressHandle(ThreadID thread)
{
    return lookUp(compressHandles, true, thread);
}

TJPEGHandleCache::Handle TJPEGHandleCache::getDecompressHandle(ThreadID thread)
{
    return lookUp(decompressHandles, false, thread);
}

TJPEGHandleCache::Handle TJPEGHandleCache::lookUp(std::map<ThreadID, Handle>& handles, bool compress,
                                                  ThreadID thread)
{
    std::lock_guard<std::mutex> guard(lock);
    if (auto found = handles.find(thread); found != handles.end())
        return found->second;
    tjhandle handle = compress ? tjInitCompress() : tjInitDecompress();
    if (handle == nullptr)
    {
        // Nothing stored: the next call tries again.
        debugPrint("%s", tjGetErrorStr2(nullptr));
        return nullptr;
    }
    handles.emplace(thread, handle);
    return handle;
}

void TJPEGHandleCache::destroyHandles()
{
    std::lock_guard<std::mutex> guard(lock);
    for (auto* handles : { &compressHandles, &decompressHandles })
    {
        for (auto& entry : *handles)
            tjDestroy(entry.second);
        handles->clear();
    }
}

namespace {

// Without a root there is no cache: a decode on a worker must not make a root of its own (one
// made here would not be set up, so it would hold no cache either).
TJPEGHandleCache* rootCache()
{
    Zenkit* root = Zenkit::getInstanceWithoutCreating();
    return root != nullptr ? root->getTJPEGHandleCache() : nullptr;
}

} // namespace

TJPEGHandleCache::Handle TJPEGHandleCache::currentCompressHandle()
{
    TJPEGHandleCache* cache = rootCache();
    return cache != nullptr ? cache->getCompressHandle(Thread::getCurrentThreadID()) : nullptr;
}

TJPEGHandleCache::Handle TJPEGHandleCache::currentDecompressHandle()
{
    TJPEGHandleCache* cache = rootCache();
    return cache != nullptr ? cache->getDecompressHandle(Thread::getCurrentThreadID()) : nullptr;
}

} // namespace zk
