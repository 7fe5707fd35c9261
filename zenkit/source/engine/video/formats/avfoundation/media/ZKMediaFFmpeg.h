#pragma once

// Internal to the media layer: FFmpeg objects with their own deleters, inputs over files or
// memory, the video decoder and the frame converter. Every object here is made, used and freed on
// one thread at a time; only reference-counted frames cross threads.

#include "ZKMediaError.h"
#include "ZKMediaPixelBuffer.h"
#include "ZKMediaTime.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zk::avl::ff {

struct FreeFrame
{
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct FreePacket
{
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FreeCodecContext
{
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FreeSws
{
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};
using FramePtr = std::unique_ptr<AVFrame, FreeFrame>;
using SharedFrame = std::shared_ptr<AVFrame>;
using PacketPtr = std::unique_ptr<AVPacket, FreePacket>;
using CodecContextPtr = std::unique_ptr<AVCodecContext, FreeCodecContext>;

// Where an asset's bytes are: a file or an immutable block of memory.
struct Source
{
    std::string path;
    std::shared_ptr<const std::vector<uint8_t>> bytes;
};

// "av error -N: text"
std::string errorText(int averror);

// An opened demuxer; closes itself, with its custom I/O for memory sources.
class Input
{
public:
    static std::unique_ptr<Input> open(const Source& source, Error* error);
    ~Input();
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;

    AVFormatContext* format() const { return format_; }
    // The first video stream that is not a cover picture, or -1.
    int firstVideoStream() const;

private:
    Input() = default;
    struct MemoryReader;

    AVFormatContext* format_ = nullptr;
    AVIOContext* io_ = nullptr;
    std::unique_ptr<MemoryReader> reader_;
};

// Stream timestamps to item times: the stream's start is item time 0.
Time timeFromStream(int64_t pts, const AVStream& stream);
int64_t streamFromTime(const Time& time, const AVStream& stream, Time::Rounding rounding);

// A decoded frame with its place on the item's timeline.
struct DecodedFrame
{
    SharedFrame frame;
    Time pts;      // item time
    Time duration; // may be zero when the file does not say
    bool key = false;
};

// Demuxes and decodes the first video stream of a source.
class VideoDecoder
{
public:
    // threads: 0 picks a count for the machine (at most 8). Without frameThreads a codec that has
    // no slice threads decodes on the caller's thread: frame threads hold back each picture until
    // a pipeline of later ones is queued, which a single picture per seek pays for in full.
    static std::unique_ptr<VideoDecoder> open(const Source& source, int threads, Error* error,
                                              bool frameThreads = true);

    enum class Result
    {
        Frame,
        End,
        Failed,
    };

    // The next frame in presentation order.
    Result next(DecodedFrame& out);
    // Positions the demuxer on the sync sample at or before the time and resets the decoder;
    // false when the file cannot seek (the decoder then restarts from the beginning when it can).
    bool seekBefore(const Time& time);

    const AVStream& stream() const { return *stream_; }
    const AVCodecContext& codec() const { return *codec_; }
    const Error& error() const { return error_; }
    // Nominal length of one frame, from the stream's rate (zero when unknown).
    Time nominalFrameDuration() const { return frameDuration_; }
    // True when every frame is a sync frame (the codec is intra-only).
    bool intraOnly() const;

private:
    VideoDecoder() = default;
    Result fail(int code, const std::string& text);

    std::unique_ptr<Input> input_;
    AVStream* stream_ = nullptr;
    CodecContextPtr codec_;
    PacketPtr packet_;
    Time frameDuration_ = Time::zero();
    Time lastPts_ = Time::invalid();
    bool draining_ = false;
    bool ended_ = false;
    int badPackets_ = 0;
    Error error_;
};

// The frame shown at a target time, found by seeking the decoder.
struct SeekResult
{
    bool ok = false;
    Time resolved;                    // the time the seek landed on
    std::vector<DecodedFrame> frames; // the frame shown at resolved, then the next one when decoded
    bool ended = false;               // the stream ended after frames.back()
};

// Lands on the first sync frame within [target - before, target + after] when that is where the
// decoder's seek point falls; otherwise on target exactly, showing the last frame at or before it
// (the first frame when the target lies before the stream's first frame).
SeekResult decodeAt(VideoDecoder& decoder, const Time& target, const Time& before, const Time& after);

// Converts decoded frames into pixel buffers of their own size through swscale, with the frame's
// colour matrix and range (BT.601 when the file does not say, as the ffmpeg tool does).
class FrameConverter
{
public:
    FrameConverter() = default;
    FrameConverter(const FrameConverter&) = delete;
    FrameConverter& operator=(const FrameConverter&) = delete;

    // A new buffer in the format, or null (unsupported format, size out of range, no memory).
    std::shared_ptr<PixelBuffer> convert(const AVFrame& frame, PixelFormat format, PixelBufferPool* pool = nullptr);
    // Into an existing buffer of the frame's size.
    bool convertInto(const AVFrame& frame, PixelBuffer& out);
    // A new buffer of another size, scaled in the same swscale pass that converts: no picture of
    // the frame's own size is made. Null as convert is.
    std::shared_ptr<PixelBuffer> convertScaled(const AVFrame& frame, PixelFormat format, int width, int height);

private:
    bool scaleInto(const AVFrame& frame, PixelBuffer& out);

    std::unique_ptr<SwsContext, FreeSws> sws_;
};

// The swscale pixel format of a layer format (AV_PIX_FMT_NONE for b64a and unknown ones).
AVPixelFormat toAVPixelFormat(PixelFormat format);

} // namespace zk::avl::ff
