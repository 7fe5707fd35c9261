/*
 * Plays a list of equally sized image files as video, decoding on worker tasks and uploading on
 * the render thread. readFrame picks the current and next frame and starts their decodes; render
 * waits for the current one and makes its texture. Each cached frame owns its task, its texture
 * and a buffer borrowed from a shared pool. Because tasks write into those frames and call the
 * derived class's hooks, frames must be stopped before either goes away.
 */
#include "video/formats/images/ZKImageSequenceReader.h"

#include "animation/behaviour/ZKPositions.h"
#include "core/ZKLogger.h"
#include "core/tasks/ZKTask.h"
#include "gfx/renderer/ZKRenderer.h"
#include "gfx/texture/ZKTextureManager.h"
#include "video/formats/pixels/ZKPixels.h"

#include <algorithm>
#include <cctype>

namespace zk {

struct ImageSequenceReader::CachedFrame
{
    CachedFrame(ImageSequenceReader& owner, int64_t index) : owner(owner), index(index), bytes(owner.takeBuffer()) {}
    // Stops a queued decode without running it (a running one is waited for).
    ~CachedFrame()
    {
        task.stop(false);
        // The buffer may go back only after the task has stopped, since the decode writes into it.
        owner.returnBuffer(std::move(bytes));
    }

    ImageSequenceReader& owner;
    const int64_t index;
    std::vector<uint8_t> bytes;
    bool decoded = false;
    TaskHandle task;
    TextureRef texture;
};

ImageSequenceReader::ImageSequenceReader(const File& file, const std::string& formatName, const ImageLimits& limits)
    : VideoFormatReader(file, formatName), limits(limits)
{
}

void ImageSequenceReader::open(const File& file)
{
    std::string extension = file.getExtension();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    codecName = extension;
    loadingThread = TTM_THREADED;
    updateFrameRate(25.0);
    msecPerFrame = 1000.0 / 25.0;
    // While the list is empty addFile skips the header comparison, as there is no size to compare
    // with yet. The header read below supplies the values that later files must match.
    addFile(file, false);
    Header header;
    if (!readHeader(file, header))
        return;
    width = header.width;
    height = header.height;
    bytesPerPixel = header.bytesPerPixel;
    setBitDepth(static_cast<int>(header.bytesPerPixel));
    setHasAlpha(header.hasAlpha);
    frameFormat = Pixels::determineTextureFormatForBytesPerPixel(static_cast<uint16_t>(bytesPerPixel));
    textureFormat = &frameFormat;
    codecName += codecSuffix(bytesPerPixel);
    valid = true;
}

ImageSequenceReader::~ImageSequenceReader()
{
    // The frames hand their buffers back to the pool: before it goes.
    stopFrames();
}

void ImageSequenceReader::stopFrames()
{
    next.reset();
    current.reset();
}

bool ImageSequenceReader::addFile(const File& file, bool refuseDuplicates)
{
    if (refuseDuplicates && std::find(files.begin(), files.end(), file) != files.end())
        return false;
    if (!files.empty())
    {
        Header header;
        if (!readHeader(file, header) || header.width != width || header.height != height ||
            header.bytesPerPixel != bytesPerPixel)
            return false;
    }
    files.push_back(file);
    hasSeveralFrames = files.size() >= 2;
    duration = files.size() == 1 ? 1000.0 : static_cast<double>(files.size()) * getMsecPerFrame();
    return true;
}

bool ImageSequenceReader::init(int w, int h)
{
    return VideoFormatReader::init(w, h);
}

void ImageSequenceReader::release()
{
    stopFrames();
    VideoFormatReader::release();
}

std::vector<uint8_t> ImageSequenceReader::takeBuffer()
{
    std::lock_guard<std::mutex> lock(poolLock);
    if (pool.empty())
        return {};
    // The buffer keeps its capacity, so decoding another frame of the same size can avoid a new
    // allocation.
    std::vector<uint8_t> buffer = std::move(pool.back());
    pool.pop_back();
    return buffer;
}

void ImageSequenceReader::returnBuffer(std::vector<uint8_t>&& buffer)
{
    std::lock_guard<std::mutex> lock(poolLock);
    pool.push_back(std::move(buffer));
}

ImageSequenceReader::FramePtr ImageSequenceReader::makeFrame(int64_t index)
{
    return std::make_unique<CachedFrame>(*this, index);
}

bool ImageSequenceReader::startDecode(CachedFrame& frame, int priority)
{
    // The task holds a plain reference to the frame. That works because the frame lives on the
    // heap, keeps its address when its pointer moves from next to current, and stops the task in
    // its destructor.
    return frame.task.start(TTM_THREADED, priority, [this, &frame] { readAndDecompress(frame); }, true);
}

void ImageSequenceReader::readAndDecompress(CachedFrame& frame)
{
    if (files.empty())
        return;
    const size_t last = files.size() - 1;
    // The index is clamped to the list: with 10 files, -1 reads file 0 and 12 reads file 9.
    const File& file = files[std::min(static_cast<size_t>(std::max<int64_t>(frame.index, 0)), last)];
    Header header;
    frame.decoded = decode(file, header, frame.bytes);
    // A file changed after it joined the sequence would not fit the reader's texture.
    if (frame.decoded && (header.width != width || header.height != height || header.bytesPerPixel != bytesPerPixel ||
                          frame.bytes.size() < size_t(width) * height * bytesPerPixel))
    {
        logPrint(DEBUG, "%s: %s no longer matches the sequence (%ux%u, %u bytes per pixel)", formatName.c_str(),
                 file.getFullPath().c_str(), header.width, header.height, header.bytesPerPixel);
        frame.decoded = false;
    }
}

bool ImageSequenceReader::ensureCurrentFrame()
{
    const int64_t index = getCurrentFrame();
    if (current && current->index == index)
        return true;
    // The prefetched frame serves only when it is the one asked for.
    if (next && next->index == index)
    {
        // The move destroys the old current frame, which stops its task and returns its buffer.
        // The decode of the new one may still be running; render waits for it.
        current = std::move(next);
        return true;
    }
    // The new frame is built before the old one is destroyed, so up to three frames, and as many
    // buffers, can exist for a moment.
    current = makeFrame(index);
    startDecode(*current, 60);
    return false;
}

bool ImageSequenceReader::ensureNextFrame()
{
    const int64_t index = getNextFrame();
    if (next && next->index == index)
        return false;
    if (current && current->index == index)
        return false;
    // An outdated prefetch that is still unfinished is stopped, and no new one starts in this
    // call. A later call replaces it once its task reports done.
    if (next && !next->task.isTaskDone())
    {
        next->task.stop(true);
        return false;
    }
    next = makeFrame(index);
    return startDecode(*next, 50);
}

bool ImageSequenceReader::readFrame(const Positions& positions)
{
    if (positions.size() == 0)
        return true;
    const uint32_t flags = positions.first().flags;
    const bool predicted = positions.hasPredictedPositions();
    updatePosition(positions);
    // Without predicted positions, or with either flag bit set, the prefetched frame is dropped
    // instead of being kept for reuse.
    if (!predicted || (flags & 0x2000u) != 0 || (flags & 0x1u) != 0)
        next.reset();
    // Bit 0x1 also forces a fresh decode of the current frame, but a single image keeps what it
    // has already decoded.
    if ((flags & 0x1u) != 0 && files.size() > 1)
        current.reset();
    ensureCurrentFrame();
    if (files.size() >= 2)
        ensureNextFrame();
    return true;
}

TextureRef ImageSequenceReader::render(Renderer& renderer)
{
    if (!current)
        return {};
    // The worker writes decoded and bytes, so neither may be read before this wait ends.
    current->task.stop(true);
    // The texture stays with the frame, so rendering the same frame again uploads nothing. A frame
    // that failed to decode yields an empty reference.
    if (!current->texture && current->decoded)
    {
        current->texture = renderer.getTextureManager().acquireTexture(width, height, frameFormat);
        // Dropping a texture that did not take the pixels lets the next render try again.
        if (current->texture && !current->texture->update(current->bytes.data(), width, height))
            current->texture.reset();
    }
    return current->texture;
}

} // namespace zk
