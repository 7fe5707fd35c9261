/*
 * Picks the upload path for each frame and owns the DMA upload thread behind a shared pointer. The
 * lock covers only that pointer: callers take a copy through getDMAUploadThread and use it
 * unlocked, so a release on another thread cannot destroy the object in the middle of a call. An
 * upload goes through allocateUpload and beginUpload, and later reports back through
 * uploadFinished, orphanUpload or cancelUpload, which do nothing when there is no thread.
 */
#include "gfx/texture/ZKTextureUploader.h"

#include "core/ZKLogger.h"
#include "core/memory/ZKMemoryManager.h"
#include "gfx/monitor_strategies/ZKGPUMonitor.h"
#include "gfx/renderer/ZKContext.h"
#include "gfx/texture/ZKDMAUploadThread.h"
#include "gfx/texture/ZKHardwareBuffer.h"

#include <istream>
#include <ostream>
#include <string>

namespace zk {

std::ostream& operator<<(std::ostream& out, TextureUploadPath path)
{
    switch (path)
    {
    case TUP_AUTODETECT: return out << "TUP_AUTODETECT";
    case TUP_DMA: return out << "TUP_DMA";
    case TUP_INLINE: return out << "TUP_INLINE";
    }
    return out;
}

std::istream& operator>>(std::istream& in, TextureUploadPath& path)
{
    std::string word;
    in >> word;
    // A failed read leaves the word empty, which also selects TUP_INLINE; the stream keeps its
    // fail bit for the caller to test.
    path = word == "TUP_AUTODETECT" ? TUP_AUTODETECT : word == "TUP_DMA" ? TUP_DMA : TUP_INLINE;
    return in;
}

namespace {

const char* text(bool value)
{
    return value ? "true" : "false";
}

// Applies the rule of getActualUploadPath to given values: TUP_AUTODETECT runs the thread only if
// detection chose TUP_DMA. Both must change together, or uploads could pick a path whose thread is
// stopped.
bool runsThread(TextureUploadPath preferred, TextureUploadPath autodetected)
{
    return preferred == TUP_DMA || (preferred == TUP_AUTODETECT && autodetected == TUP_DMA);
}

} // namespace

TextureUploader::TextureUploader(MemoryManager& m, GPUMonitor& g) : memoryManager(m), gpuMonitor(g) {}

TextureUploader::~TextureUploader()
{
    // Declared outside the locked block, so the thread object is let go of after the lock is
    // released.
    std::shared_ptr<DMAUploadThread> old;
    {
        ScopedLock guard(threadLock);
        old = std::move(thread);
    }
}

bool TextureUploader::initialize(std::shared_ptr<Context> context)
{
    ScopedLog log(INFO, "Initializing TextureUploader");
    // Failing here leaves an earlier thread and the detected path as they were.
    if (!context || !context->hasRenderer())
    {
        ZK_LOG_ESCAPE("initialize", "No upload context with a renderer");
        return false;
    }
    // Must come before the thread is created, because runsThread uses the result to decide whether
    // it starts running.
    autodetectedPath = determineAutoDetectSetting();
    auto created = std::make_shared<DMAUploadThread>(std::move(context), gpuMonitor,
                                                     runsThread(preferredPath.load(), autodetectedPath.load()));
    std::shared_ptr<DMAUploadThread> old;
    {
        // Only the swap is locked. On a repeated initialize the old thread is released after the
        // new one is in place and the lock is free.
        ScopedLock guard(threadLock);
        old = std::move(thread);
        thread = std::move(created);
    }
    if (old)
        old->release();
    log.EndScope(INFO, "Successfully initialized TextureUploader");
    return true;
}

TextureUploadPath TextureUploader::determineAutoDetectSetting()
{
    ScopedLog log(INFO, "Determining AutoDetect setting");
    const bool immutable = HardwareBuffer::AreImmutableBuffersSupported();
    const GPUMonitorStrategy::Caps caps = gpuMonitor.getCaps();
    // Either capability is enough: a monitor that reports only total memory still counts.
    const bool monitoring =
        (caps & (GPUMonitorStrategy::CAP_AVAILABLE_MEMORY | GPUMonitorStrategy::CAP_TOTAL_MEMORY)) != 0;
    Logger::Instance().Print(INFO, "Immutable Buffers supported: ", text(immutable));
    Logger::Instance().Print(INFO, "GPU Monitoring supported: ", text(monitoring));
    // DMA needs both conditions; if one is absent, detection falls back to inline.
    if (immutable && monitoring)
    {
        log.EndScope(INFO, "AutoDetect would use DMA transfers");
        return TUP_DMA;
    }
    log.EndScope(INFO, "Autodetect would use inline transfers");
    return TUP_INLINE;
}

void TextureUploader::setPreferredUploadPath(TextureUploadPath path)
{
    // Stored before looking for the thread, so a choice made before initialize is kept and applied
    // there.
    preferredPath = path;
    if (std::shared_ptr<DMAUploadThread> current = getDMAUploadThread())
    {
        if (runsThread(path, autodetectedPath.load()))
            current->start();
        else
            current->stop();
    }
}

TextureUploadPath TextureUploader::getActualUploadPath() const
{
    // Read once, so both comparisons see the same value even if another thread changes the
    // setting.
    const TextureUploadPath preferred = preferredPath.load();
    if (preferred == TUP_DMA)
        return TUP_DMA;
    if (preferred == TUP_AUTODETECT)
        return autodetectedPath.load();
    return TUP_INLINE;
}

// The result is never null, but its buffer can be: callers must check getBuffer before writing.
std::unique_ptr<TextureUpload> TextureUploader::allocateUpload(uint64_t size, bool, bool forceInline)
{
    if (getActualUploadPath() == TUP_DMA && !forceInline)
    {
        if (std::shared_ptr<DMAUploadThread> current = getDMAUploadThread())
        {
            // No staging memory is passed, so the producer writes directly into the mapped buffer.
            if (void* pointer = current->acquirePBO(size))
                return std::make_unique<TextureUpload>(*this, nullptr, pointer, size);
            // The producer would write through a null buffer: the frame goes the inline way.
            logPrint(ERROR, "Escaped from error in %s(%i): %s %llu %s.", "allocateUpload", __LINE__,
                     "No pixel buffer of", static_cast<unsigned long long>(size), "bytes, uploading inline");
        }
    }
    auto upload = std::make_unique<TextureUpload>(*this, memoryManager.allocatedRefCountedRam(size));
    // An empty buffer is expected for a request of zero bytes and is not logged.
    if (!upload->getBuffer() && size != 0)
        logPrint(ERROR, "Escaped from error in %s(%i): %s %llu %s.", "allocateUpload", __LINE__, "No memory for",
                 static_cast<unsigned long long>(size), "bytes of upload");
    return upload;
}

bool TextureUploader::beginUpload(TextureUpload& upload)
{
    // Staged bytes must be in the mapped buffer before the upload is queued.
    upload.prepareForUpload();
    if (!upload.isDMAUpload())
        return true;
    std::shared_ptr<DMAUploadThread> current = getDMAUploadThread();
    // On this failure the upload keeps any pointer it has, and its destructor cancels it.
    if (!current || !upload.getMappedPointer())
        return false;
    upload.uploadHasBegun(current->uploadDataAsync(upload));
    return true;
}

void TextureUploader::cancelUpload(void* pointer)
{
    if (std::shared_ptr<DMAUploadThread> current = getDMAUploadThread())
        current->cancelUpload(pointer);
}

void TextureUploader::orphanUpload(std::unique_ptr<Fence> fence, void* pointer)
{
    // Without a thread the fence is simply destroyed on return.
    if (std::shared_ptr<DMAUploadThread> current = getDMAUploadThread())
        current->orphanUpload(std::move(fence), pointer);
}

void TextureUploader::uploadFinished(void* pointer)
{
    if (std::shared_ptr<DMAUploadThread> current = getDMAUploadThread())
        current->uploadFinished(pointer);
}

void TextureUploader::update(float)
{
    if (std::shared_ptr<DMAUploadThread> current = getDMAUploadThread())
        current->update();
}

void TextureUploader::release()
{
    // A second call finds a null pointer and does nothing. The object itself lives on until the
    // last copy handed out by getDMAUploadThread is gone.
    std::shared_ptr<DMAUploadThread> old;
    {
        ScopedLock guard(threadLock);
        old = std::move(thread);
    }
    if (old)
        old->release();
}

std::shared_ptr<DMAUploadThread> TextureUploader::getDMAUploadThread() const
{
    ScopedLock guard(threadLock);
    return thread;
}

} // namespace zk
