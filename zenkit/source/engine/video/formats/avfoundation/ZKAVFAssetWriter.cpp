/*
 * Turns raw frames into timed samples of a QuickTime movie. The constructor sets up writer, input
 * and adaptor through initialize; each writeBuffer call then makes a tightly packed copy, lists it
 * in the shared Waiting, wraps it without copying again and appends it at a time derived from the
 * frame count. The copy stays listed until the buffer's release callback, possibly on another
 * thread, removes it by address. A null videoWriter is the mark of a failed setup, and the
 * destructor finishes the movie before the remaining copies are dropped.
 */
#include "video/formats/avfoundation/ZKAVFAssetWriter.h"

#include "core/ZKLogger.h"
#include "gfx/texture/ZKPixelsCached.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <list>
#include <mutex>

namespace zk {

// Frame copies the encoder still holds; shared with the release callbacks, which run on the
// writer's worker and may outlive this object's members.
struct AVFAssetWriter::Waiting
{
    mutable std::recursive_mutex lock;
    std::list<std::shared_ptr<PixelsCached>> pixels;

    // Finds the copy by its pixel address, the one thing the callback is given. An address that is
    // no longer listed is ignored, so a second call for the same frame does nothing.
    void release(void* data)
    {
        std::lock_guard<std::recursive_mutex> guard(lock);
        for (auto it = pixels.rbegin(); it != pixels.rend(); ++it)
            if ((*it)->getData() == data)
            {
                // erase needs a forward iterator, and base() of a reverse iterator points one
                // element further on; stepping once before base() lands on the match itself.
                pixels.erase(std::next(it).base());
                return;
            }
    }
};

AVFAssetWriter::AVFAssetWriter(const File& file, int64_t w, int64_t h, uint32_t depth, CodecFourCC codec,
                               avl::AssetWriter::Options writerOptions)
    : outputPath(file.getFullPath()), bitdepth(depth), requestedCodec(codec), width(w), height(h),
      waiting(std::make_shared<Waiting>()), options(std::move(writerOptions))
{
    // The old file is gone even when initialize then fails. The constructor reports nothing
    // itself; a failed setup shows as isWriting answering false.
    if (file.exists())
        file.deleteFile();
    initialize();
}

AVFAssetWriter::~AVFAssetWriter()
{
    if (videoWriter)
    {
        if (videoWriter->status() == avl::AssetWriter::Status::Writing && videoWriter->finishWriting())
            logPrint(INFO, "Finished writing");
        else
            logPrint(ERROR, "finishWriting returned NO");
    }
    {
        // Cleared only after finishWriting, since the encoder may read the listed pixels until
        // then. The lock is needed because release callbacks change the same list.
        std::lock_guard<std::recursive_mutex> guard(waiting->lock);
        waiting->pixels.clear();
    }
    adaptor.reset();
    videoWriter.reset();
    videoWriterInput.reset();
}

avl::VideoCodec AVFAssetWriter::codecFor(CodecFourCC fourCC)
{
    if (fourCC == CodecFourCC('a', 'p', 'c', 'h'))
        return avl::VideoCodec::ProRes4444;
    if (fourCC == CodecFourCC('h', '2', '6', '4'))
        return avl::VideoCodec::H264;
    if (fourCC == CodecFourCC('j', 'p', 'e', 'g'))
        return avl::VideoCodec::JPEG;
    return avl::VideoCodec::ProRes422;
}

void AVFAssetWriter::toARGB64BigEndian(uint8_t* pixels, size_t count)
{
    for (size_t i = 0; i < count; ++i, pixels += 8)
    {
        // The pixel is read whole before any byte is stored, because alpha is written over the
        // place where red was. memcpy also spares the buffer any 16-bit alignment.
        uint16_t rgba[4];
        std::memcpy(rgba, pixels, 8);
        const uint16_t argb[4] = { rgba[3], rgba[0], rgba[1], rgba[2] };
        for (int c = 0; c < 4; ++c)
        {
            // Shifts put the high byte first whatever the host's byte order. R 0x1122, G 0x3344, B
            // 0x5566, A 0x7788 becomes the bytes 77 88 11 22 33 44 55 66.
            pixels[2 * c] = uint8_t(argb[c] >> 8);
            pixels[2 * c + 1] = uint8_t(argb[c] & 0xFF);
        }
    }
}

bool AVFAssetWriter::initialize()
{
    avl::Error error;
    videoWriter = avl::AssetWriter::create(outputPath, avl::FileType::QuickTimeMovie, &error, options);
    if (!videoWriter)
    {
        logPrint(ERROR, "AVFAssetWriter: cannot create the writer for %s: %s", outputPath.c_str(),
                 error.toString().c_str());
        return false;
    }
    // Packed 24-bit rows are encoded as they are, never read as 32-bit pixels.
    pixelFormat = bitdepth == 8 ? avl::PixelFormat::ARGB64BE
                  : bitdepth == 3 ? avl::PixelFormat::BGR24
                                  : avl::PixelFormat::BGRA32;
    // The choice above falls back to BGRA32 for any unknown depth, so depths other than 3, 4 and 8
    // have to be refused here. The size is checked before the casts to int below.
    if ((bitdepth != 3 && bitdepth != 4 && bitdepth != 8) || width <= 0 || height <= 0 ||
        width > avl::kMaxDimension || height > avl::kMaxDimension)
    {
        logPrint(ERROR, "AVFAssetWriter: cannot write %lldx%lld frames of %u bytes per pixel",
                 static_cast<long long>(width), static_cast<long long>(height), bitdepth);
        // Dropping the writer is what records the failure: writeBuffer, isWriting and the
        // destructor all test this pointer.
        videoWriter.reset();
        return false;
    }
    videoWriterInput = avl::AssetWriterInput::create(
        avl::MediaType::Video, avl::VideoOutputSettings{ codecFor(requestedCodec), int(width), int(height) });
    if (!videoWriterInput)
    {
        logPrint(ERROR, "AVFAssetWriter: the encoder takes no %lldx%lld frames", static_cast<long long>(width),
                 static_cast<long long>(height));
        videoWriter.reset();
        return false;
    }
    adaptor = avl::PixelBufferAdaptor::create(videoWriterInput,
                                              avl::PixelBufferPool::Attributes{ int(width), int(height), pixelFormat });
    // The input has to be attached before writing starts, and the session opens at zero because
    // the first frame is stamped with time zero.
    videoWriter->addInput(videoWriterInput);
    const bool started = videoWriter->startWriting();
    if (started)
        videoWriter->startSessionAtSourceTime(avl::Time::zero());
    if (!adaptor || !adaptor->pixelBufferPool())
        logPrint(ERROR, "No pixel buffer: %s", outputPath.c_str());
    if (!started)
    {
        logPrint(ERROR, "AVFAssetWriter: %s", videoWriter->error().toString().c_str());
        videoWriter.reset();
    }
    return started;
}

bool AVFAssetWriter::isReady() const
{
    return videoWriterInput && videoWriterInput->isReadyForMoreMediaData();
}

bool AVFAssetWriter::isWriting() const
{
    return videoWriter && videoWriter->status() == avl::AssetWriter::Status::Writing;
}

size_t AVFAssetWriter::getFramesWaiting() const
{
    // Copies are removed by callbacks on the encoder's worker, so even reading the size takes the
    // lock.
    std::lock_guard<std::recursive_mutex> guard(waiting->lock);
    return waiting->pixels.size();
}

bool AVFAssetWriter::writeBuffer(const void* data, size_t stride)
{
    if (!videoWriter || !adaptor || data == nullptr)
        return false;
    const auto status = videoWriter->status();
    // Relies on the order of the enum: Completed and every state declared after it refuse frames,
    // Failed with its error logged as well.
    if (status >= avl::AssetWriter::Status::Completed)
    {
        logPrint(ERROR, "Warning: writer status is %ld", static_cast<long>(status));
        if (status == avl::AssetWriter::Status::Failed)
            logPrint(ERROR, "Error: %s", videoWriter->error().toString().c_str());
        return false;
    }
    // The numerator becomes the signed 32-bit time scale below, so a larger one is refused before
    // anything is copied.
    if (!rate.hasFrames() || rate.numerator > uint32_t(INT32_MAX))
        return false;
    const size_t rowBytes = size_t(width) * bitdepth;
    if (stride < rowBytes)
        return false;

    auto copy = std::make_shared<PixelsCached>(uint32_t(width), uint32_t(height), uint16_t(bitdepth));
    uint8_t* target = copy->getData();
    if (target == nullptr)
        return false;
    const auto* source = static_cast<const uint8_t*>(data);
    // Drops the row padding. With 100 pixels of 4 bytes and a stride of 512, row 2 is read at byte
    // 1024 and stored at byte 800, which is why the buffer below is given rowBytes and not stride.
    for (int64_t y = 0; y < height; ++y)
        std::memcpy(target + size_t(y) * rowBytes, source + size_t(y) * stride, rowBytes);
    // Swizzles the copy, so the caller's pixels stay untouched.
    if (pixelFormat == avl::PixelFormat::ARGB64BE)
        toARGB64BigEndian(target, size_t(width) * size_t(height));
    {
        // Listed before the buffer exists, because its callback can run as soon as it does; a copy
        // added after its own release would stay in the list until the destructor.
        std::lock_guard<std::recursive_mutex> guard(waiting->lock);
        waiting->pixels.push_back(copy);
    }
    // A weak reference lets a callback that fires after the writer is gone find nothing and
    // return, instead of keeping the list alive.
    std::weak_ptr<Waiting> list = waiting;
    auto buffer = avl::PixelBuffer::wrap(int(width), int(height), pixelFormat, target, rowBytes, [list](void* base) {
        if (auto held = list.lock())
            held->release(base);
    });
    if (!buffer)
    {
        // There is no buffer to bring the copy back, so it is taken off the list by hand.
        waiting->release(target);
        return false;
    }
    // Frame n at n x den / num seconds of the rational rate (30000/1001 stays exact).
    const avl::Time at = avl::Time::make(frames * int64_t(rate.denominator), int32_t(rate.numerator));
    if (!adaptor->appendPixelBuffer(std::move(buffer), at))
        return false; // the buffer went with the call; its callback freed the copy
    // Counts appended frames only, so a refused frame leaves no gap and the next one takes its
    // time. At 30000/1001 the frames fall at 0, 1001/30000, 2002/30000 seconds.
    ++frames;
    return true;
}

} // namespace zk
