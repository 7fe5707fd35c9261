#pragma once

// Writes one video track into a QuickTime movie: an asset writer, its video input and a
// pixel-buffer adaptor that appends frames at presentation times.
//
// Threads. startWriting starts one worker thread that converts (swscale), encodes and muxes the
// appended frames in order. The input's queue between the caller and the worker is bounded: the
// input is ready for more media data while the queue has room, and an append without room is
// refused (false), never blocked and never dropped silently. Appended buffers are released by
// the worker once converted, so their release callbacks run there; finishing runs its completion
// handler there too.
//
// Codecs: ProRes 422 'apcn' (prores_ks, profile Standard, 10-bit 4:2:2), ProRes 4444 'ap4h'
// (prores_ks, 4:4:4 with a 16-bit alpha plane), H.264 'avc1' (libx264, 4:2:0, no B-frames),
// JPEG 'jpeg' (mjpeg, full-range 4:2:2, BT.601 as JPEG defines it). Other colours are BT.709.

#include "ZKMediaAsset.h"
#include "ZKMediaError.h"
#include "ZKMediaPixelBuffer.h"
#include "ZKMediaTime.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace zk::avl {

enum class VideoCodec : uint32_t
{
    ProRes422 = fourCC("apcn"),
    ProRes4444 = fourCC("ap4h"),
    H264 = fourCC("avc1"),
    JPEG = fourCC("jpeg"),
};

enum class FileType
{
    QuickTimeMovie,
};

struct VideoOutputSettings
{
    VideoCodec codec = VideoCodec::ProRes422;
    int width = 0;
    int height = 0;
};

class WriterCore;
class AssetWriter;

class AssetWriterInput
{
public:
    // Null unless the type is video and the size is within 2..kMaxDimension (even for 4:2:x codecs).
    static std::shared_ptr<AssetWriterInput> create(MediaType type, const VideoOutputSettings& settings);

    MediaType mediaType() const { return MediaType::Video; }
    const VideoOutputSettings& outputSettings() const { return settings_; }

    // The writer is writing, its session started, the input not finished, and the queue has room.
    bool isReadyForMoreMediaData() const;
    void setExpectsMediaDataInRealTime(bool realTime) { realTime_ = realTime; }
    bool expectsMediaDataInRealTime() const { return realTime_; }
    // No more frames will come; the writer may still be finished afterwards.
    void markAsFinished();

private:
    friend class AssetWriter;
    friend class PixelBufferAdaptor;
    friend class WriterCore;
    explicit AssetWriterInput(const VideoOutputSettings& settings) : settings_(settings) {}

    VideoOutputSettings settings_;
    bool realTime_ = false;
    std::weak_ptr<WriterCore> core_;
    std::optional<PixelBufferPool::Attributes> adaptorAttributes_;
};

class PixelBufferAdaptor
{
public:
    // sourceAttributes say what buffers the pool makes (size 0 takes the input's size).
    static std::shared_ptr<PixelBufferAdaptor> create(std::shared_ptr<AssetWriterInput> input,
                                                      const PixelBufferPool::Attributes& sourceAttributes);

    const std::shared_ptr<AssetWriterInput>& assetWriterInput() const { return input_; }
    const PixelBufferPool::Attributes& sourcePixelBufferAttributes() const { return attributes_; }
    // Made when the writer starts writing; null before, or when the attributes make no buffer.
    std::shared_ptr<PixelBufferPool> pixelBufferPool() const;

    // Queues the frame. False (the buffer untouched) when the input is not ready, the writer is
    // not writing, the buffer is null, planar, of another size than the input or of a format the
    // encoder cannot take, or the time is not after the previous frame's and the session start.
    // Accepted formats: ARGB32, BGRA32, RGBA32, RGB24, BGR24, ARGB64BE.
    bool appendPixelBuffer(std::shared_ptr<PixelBuffer> buffer, const Time& presentationTime);

private:
    PixelBufferAdaptor() = default;

    std::shared_ptr<AssetWriterInput> input_;
    PixelBufferPool::Attributes attributes_;
};

class AssetWriter
{
public:
    enum class Status : int
    {
        Unknown = 0,
        Writing = 1,
        Completed = 2,
        Failed = 3,
        Cancelled = 4,
    };

    struct Options
    {
        // Frames waiting between the caller and the worker (at least 1).
        size_t queueCapacity = 3;
        // Encoder threads; 0 picks a count for the machine.
        int encoderThreads = 0;
        // Called on the worker before each frame is encoded (frame index from 0); tests hold the
        // worker here to fill the queue.
        std::function<void(int64_t frameIndex)> beforeEncode;
    };

    // Null when something exists at the path (FileExists: the caller removes it first), the type
    // is not a QuickTime movie, or the path is empty. Nothing is written until startWriting.
    static std::unique_ptr<AssetWriter> create(const std::string& path, FileType type, Error* error = nullptr);
    static std::unique_ptr<AssetWriter> create(const std::string& path, FileType type, Error* error, Options options);
    // A writer still writing is cancelled (its partial file removed); finish first to keep it.
    ~AssetWriter();
    AssetWriter(const AssetWriter&) = delete;
    AssetWriter& operator=(const AssetWriter&) = delete;

    const std::string& outputPath() const { return path_; }

    // One video input, added before writing starts.
    bool canAddInput(const std::shared_ptr<AssetWriterInput>& input) const;
    void addInput(const std::shared_ptr<AssetWriterInput>& input);

    // Creates the file and starts the worker; false (status Failed, error set) when the file
    // cannot be created or no input was added.
    bool startWriting();
    // Frame times are taken relative to the session start.
    void startSessionAtSourceTime(const Time& time);
    // Gives the last frame its length; without it the last frame lasts as long as the one before.
    void endSessionAtSourceTime(const Time& time);

    // Encodes what is queued, closes the file and runs the completion (may be empty) on the
    // worker thread (at once on this thread when nothing was started). Status is then Completed
    // or Failed.
    void finishWriting(std::function<void()> completion);
    // The same, waiting; true when Completed. Not from a completion handler.
    bool finishWriting();
    // Drops queued frames, stops the worker and removes the partial file.
    void cancelWriting();

    Status status() const;
    Error error() const;

private:
    AssetWriter() = default;

    std::string path_;
    std::shared_ptr<WriterCore> core_;
};

} // namespace zk::avl
