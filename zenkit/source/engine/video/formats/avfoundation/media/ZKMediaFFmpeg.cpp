/*
 * Turns a file or a block of memory into timed pictures and then into pixel buffers. Input opens
 * the demuxer; VideoDecoder owns an Input, feeds the packets of one stream to the codec and stamps
 * each frame with item time through timeFromStream; decodeAt drives seekBefore and next to find
 * the frame shown at a time; FrameConverter scales or converts a frame with swscale. A decoder
 * carries its drain, end and bad-packet state from call to call, and seekBefore is what rewinds
 * that state. Failures before decoding starts go to the caller's Error, later ones stay in the
 * decoder.
 */
#include "ZKMediaFFmpeg.h"

#include "video/formats/ffmpeg/ZKFFMPEGFields.h"

extern "C" {
#include <libavutil/imgutils.h>
}

#include <algorithm>
#include <cstring>
#include <limits>
#include <thread>

namespace zk::avl::ff {

namespace {
const char* kDomain = "media";
constexpr int kIOBufferSize = 32768;
// Packets in a row that fail to decode before the stream is given up.
constexpr int kMaxBadPackets = 64;
} // namespace

std::string errorText(int averror)
{
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    // For a code it does not know, av_strerror still writes a generic text, so its result needs no
    // check.
    av_strerror(averror, buf, sizeof buf);
    return "av error " + std::to_string(averror) + ": " + buf;
}

// ---- input ----

struct Input::MemoryReader
{
    std::shared_ptr<const std::vector<uint8_t>> bytes;
    int64_t position = 0;

    static int read(void* opaque, uint8_t* buf, int size)
    {
        auto* r = static_cast<MemoryReader*>(opaque);
        const int64_t total = int64_t(r->bytes->size());
        if (size <= 0)
            return 0;
        // A position equal to the size is legal after a seek and reads as end of file. With 100
        // bytes, a seek to 92 makes the next read return 8 whatever larger size was asked, and the
        // one after it AVERROR_EOF.
        if (r->position < 0 || r->position >= total)
            return AVERROR_EOF;
        const int64_t n = std::min<int64_t>(size, total - r->position);
        std::memcpy(buf, r->bytes->data() + r->position, size_t(n));
        r->position += n;
        return int(n);
    }

    static int64_t seek(void* opaque, int64_t offset, int whence)
    {
        auto* r = static_cast<MemoryReader*>(opaque);
        const int64_t total = int64_t(r->bytes->size());
        // AVSEEK_FORCE is a hint that may be combined with whence; left in, it would defeat the
        // comparisons below.
        whence &= ~AVSEEK_FORCE;
        // A size query reports the length and must leave the position alone.
        if (whence == AVSEEK_SIZE)
            return total;
        int64_t base = 0;
        if (whence == SEEK_CUR)
            base = r->position;
        else if (whence == SEEK_END)
            base = total;
        else if (whence != SEEK_SET)
            return AVERROR(EINVAL);
        // Tested before adding, because signed overflow in base + offset would be undefined.
        if ((offset > 0 && base > std::numeric_limits<int64_t>::max() - offset) ||
            (offset < 0 && base < std::numeric_limits<int64_t>::min() - offset))
            return AVERROR(EINVAL);
        const int64_t to = base + offset;
        if (to < 0 || to > total)
            return AVERROR(EINVAL);
        r->position = to;
        return to;
    }
};

namespace {

// Bytes from memory never make the demuxer open anything else (a playlist's segments, say).
int refuseNestedOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**)
{
    return AVERROR(EPERM);
}

} // namespace

std::unique_ptr<Input> Input::open(const Source& source, Error* error)
{
    std::unique_ptr<Input> in(new Input());
    AVFormatContext* fmt = avformat_alloc_context();
    if (!fmt)
    {
        setError(error, Error::make(Error::CannotOpen, kDomain, "out of memory"));
        return nullptr;
    }
    const char* url = nullptr;
    if (source.bytes)
    {
        // The I/O context keeps a raw pointer to this reader, so it lives on the heap and belongs
        // to the Input for as long as io_ does.
        in->reader_ = std::make_unique<MemoryReader>();
        in->reader_->bytes = source.bytes;
        auto* buffer = static_cast<uint8_t*>(av_malloc(kIOBufferSize));
        in->io_ = buffer ? avio_alloc_context(buffer, kIOBufferSize, 0, in->reader_.get(), &MemoryReader::read, nullptr,
                                              &MemoryReader::seek)
                         : nullptr;
        if (!in->io_)
        {
            // No context was made, so the buffer still belongs to this function; av_free accepts
            // null when the buffer itself was what failed.
            av_free(buffer);
            avformat_free_context(fmt);
            setError(error, Error::make(Error::CannotOpen, kDomain, "out of memory"));
            return nullptr;
        }
        fmt->pb = in->io_;
        // With this flag avformat_close_input leaves pb alone, and the destructor frees it
        // instead.
        fmt->flags |= AVFMT_FLAG_CUSTOM_IO;
        fmt->io_open = refuseNestedOpen;
    }
    else
    {
        url = source.path.c_str();
    }
    // Local files only: a playlist or reference movie cannot reach the network.
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    // On failure avformat_open_input frees the context (but not custom I/O).
    const int rc = avformat_open_input(&fmt, url, nullptr, &options);
    // avformat_open_input leaves the options it did not use in the dictionary, so it is freed on
    // success and failure alike.
    av_dict_free(&options);
    if (rc < 0)
    {
        setError(error, Error::make(rc == AVERROR(ENOENT) ? Error::FileNotFound : Error::CannotOpen, kDomain,
                                    "cannot open: " + errorText(rc)));
        return nullptr;
    }
    // Stored only after a successful open: a failed one has already freed the context, and the
    // destructor would free it again. From here on, an early return cleans up through the
    // destructor.
    in->format_ = fmt;
    // Reads ahead in the stream to fill in what the container header may leave out, such as the
    // picture size and frame rate that VideoDecoder::open relies on.
    const int info = avformat_find_stream_info(fmt, nullptr);
    if (info < 0)
    {
        setError(error, Error::make(Error::CannotOpen, kDomain, "cannot read stream info: " + errorText(info)));
        return nullptr;
    }
    return in;
}

Input::~Input()
{
    // The demuxer goes first, since it may still use the I/O context while closing. The reader is
    // a member and is destroyed after this body, so it outlives both.
    if (format_)
        avformat_close_input(&format_);
    if (io_)
    {
        // Freed through the context because libavformat may have replaced the buffer allocated in
        // open.
        av_freep(&io_->buffer);
        avio_context_free(&io_);
    }
}

int Input::firstVideoStream() const
{
    for (unsigned i = 0; i < format_->nb_streams; ++i)
    {
        const AVStream* s = format_->streams[i];
        if (ffield::mediaType(s->codecpar->codec_type) == AVMEDIA_TYPE_VIDEO && !(s->disposition & AV_DISPOSITION_ATTACHED_PIC))
            return int(i);
    }
    return -1;
}

// ---- times ----

namespace {

// The offset that timeFromStream subtracts and streamFromTime adds back, so both agree on where
// item time 0 lies.
int64_t streamStart(const AVStream& s)
{
    return s.start_time == AV_NOPTS_VALUE ? 0 : s.start_time;
}

} // namespace

Time timeFromStream(int64_t pts, const AVStream& stream)
{
    const AVRational tb = stream.time_base;
    if (pts == AV_NOPTS_VALUE || tb.num <= 0 || tb.den <= 0)
        return Time::invalid();
    // 128 bits hold the difference and the product without overflow; the result is narrowed only
    // after the range check. With a start of 90000 and a time base of 1/90000, pts 93003 becomes
    // 3003/90000 s.
    const __int128 rel = __int128(pts) - streamStart(stream);
    const __int128 value = rel * tb.num;
    if (value > std::numeric_limits<int64_t>::max() || value < std::numeric_limits<int64_t>::min())
        return Time::invalid();
    return Time::make(int64_t(value), tb.den);
}

int64_t streamFromTime(const Time& time, const AVStream& stream, Time::Rounding rounding)
{
    const AVRational tb = stream.time_base;
    if (!time.isNumeric() || tb.num <= 0 || tb.den <= 0)
        return AV_NOPTS_VALUE;
    // time.value / time.timescale seconds = ticks * num / den
    const __int128 n = __int128(time.value()) * tb.den;
    const __int128 d = __int128(time.timescale()) * tb.num;
    // Division truncates toward zero, and the remainder takes the sign of n; the branches below
    // correct that for each rounding. For 1/30 s in a 1/1000 time base, 1000 / 30 gives 33 with
    // remainder 10: rounding up gives 34, and half away from zero stays at 33 because 20 < 30. For
    // -1/30 s, rounding down turns -33 into -34.
    __int128 q = n / d;
    const __int128 r = n % d;
    if (r != 0)
    {
        const bool neg = n < 0;
        if (rounding == Time::Rounding::TowardNegativeInfinity && neg)
            q -= 1;
        else if (rounding == Time::Rounding::TowardPositiveInfinity && !neg)
            q += 1;
        else if (rounding == Time::Rounding::HalfAwayFromZero && (r < 0 ? -r : r) * 2 >= d)
            q += neg ? -1 : 1;
        else if (rounding == Time::Rounding::AwayFromZero)
            q += neg ? -1 : 1;
    }
    q += streamStart(stream);
    // The limit lies far from AV_NOPTS_VALUE, the lowest int64, so a converted time can never be
    // mistaken for the missing-value marker.
    if (q > std::numeric_limits<int64_t>::max() / 2 || q < std::numeric_limits<int64_t>::min() / 2)
        return AV_NOPTS_VALUE;
    return int64_t(q);
}

// ---- decoder ----

std::unique_ptr<VideoDecoder> VideoDecoder::open(const Source& source, int threads, Error* error, bool frameThreads)
{
    std::unique_ptr<VideoDecoder> d(new VideoDecoder());
    d->input_ = Input::open(source, error);
    if (!d->input_)
        return nullptr;
    const int index = d->input_->firstVideoStream();
    if (index < 0)
    {
        setError(error, Error::make(Error::NoVideoTrack, kDomain, "no video track"));
        return nullptr;
    }
    AVFormatContext* fmt = d->input_->format();
    // Lets the demuxer drop packets of the other streams early; next() still compares the stream
    // index of the packets it reads.
    for (unsigned i = 0; i < fmt->nb_streams; ++i)
        fmt->streams[i]->discard = int(i) == index ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    // Borrowed from the demuxer, so it is valid only while input_ lives.
    d->stream_ = fmt->streams[index];
    const AVCodecParameters* par = d->stream_->codecpar;
    // Checked before a codec is opened for this size. The decoded frames are checked again in
    // next(), as a stream may change its size on the way.
    if (par->width <= 0 || par->height <= 0 || par->width > kMaxDimension || par->height > kMaxDimension)
    {
        setError(error, Error::make(Error::FrameTooLarge, kDomain,
                                    "picture size " + std::to_string(par->width) + "x" + std::to_string(par->height) +
                                        " is outside 1.." + std::to_string(kMaxDimension)));
        return nullptr;
    }
    const auto codecId = AVCodecID(ffield::codecId(par->codec_id));
    const AVCodec* codec = avcodec_find_decoder(codecId);
    if (!codec)
    {
        setError(error, Error::make(Error::UnsupportedCodec, kDomain,
                                    std::string("no decoder for ") + avcodec_get_name(codecId)));
        return nullptr;
    }
    d->codec_.reset(avcodec_alloc_context3(codec));
    d->packet_.reset(av_packet_alloc());
    if (!d->codec_ || !d->packet_ || avcodec_parameters_to_context(d->codec_.get(), par) < 0)
    {
        setError(error, Error::make(Error::CannotOpen, kDomain, "cannot set up the decoder"));
        return nullptr;
    }
    if (threads <= 0)
        threads = int(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
    // Slice threads keep a seek's latency at one frame; frame threads only where slices are absent.
    const bool slices = (codec->capabilities & AV_CODEC_CAP_SLICE_THREADS) != 0;
    // A codec with slice threads gets the full count whatever frameThreads says; one without gets
    // it only when frameThreads is set, and otherwise runs with a single thread.
    d->codec_->thread_count = slices || frameThreads ? threads : 1;
    d->codec_->thread_type = slices ? FF_THREAD_SLICE : FF_THREAD_FRAME;
    d->codec_->pkt_timebase = d->stream_->time_base;
    const int rc = avcodec_open2(d->codec_.get(), codec, nullptr);
    if (rc < 0)
    {
        setError(error, Error::make(Error::UnsupportedCodec, kDomain, "cannot open the decoder: " + errorText(rc)));
        return nullptr;
    }
    AVRational rate = d->stream_->avg_frame_rate;
    if (rate.num <= 0 || rate.den <= 0)
        rate = d->stream_->r_frame_rate;
    // The duration is the inverse of the rate: 30000/1001 frames per second gives 1001/30000 s. It
    // stays zero when neither rate is usable.
    if (rate.num > 0 && rate.den > 0)
        d->frameDuration_ = Time::make(rate.den, rate.num);
    return d;
}

VideoDecoder::Result VideoDecoder::fail(int code, const std::string& text)
{
    // A failure is final: next() keeps returning Failed while error_ is set, and seekBefore does
    // not clear ended_ in that case.
    error_ = Error::make(code, kDomain, text);
    ended_ = true;
    return Result::Failed;
}

bool VideoDecoder::intraOnly() const
{
    const AVCodecDescriptor* desc = avcodec_descriptor_get(AVCodecID(ffield::codecId(codec_->codec_id)));
    return desc && (desc->props & AV_CODEC_PROP_INTRA_ONLY);
}

// Asks the codec for a frame first and reads a packet only when it answers EAGAIN, because one
// packet may yield no frame or several. The loop ends with a frame, the end of the stream or a
// failure.
VideoDecoder::Result VideoDecoder::next(DecodedFrame& out)
{
    if (ended_)
        return error_ ? Result::Failed : Result::End;
    FramePtr frame(av_frame_alloc());
    if (!frame)
        return fail(Error::DecodeFailed, "out of memory");
    for (;;)
    {
        const int rc = avcodec_receive_frame(codec_.get(), frame.get());
        if (rc == 0)
        {
            if (frame->width <= 0 || frame->height <= 0 || frame->width > kMaxDimension ||
                frame->height > kMaxDimension)
                return fail(Error::FrameTooLarge, "decoded frame size out of range");
            int64_t ts = frame->best_effort_timestamp;
            if (ts == AV_NOPTS_VALUE)
                ts = frame->pts;
            Time pts = timeFromStream(ts, *stream_);
            // A frame without a usable timestamp is placed one nominal duration after the previous
            // frame, or at zero when there is no previous time to build on.
            if (!pts.isNumeric())
                pts = lastPts_.isNumeric() ? lastPts_ + frameDuration_ : Time::zero();
            Time dur = Time::zero();
            // The packet duration counts time base ticks, so it is scaled by num over den: 1 tick
            // of 1001/30000 becomes 1001/30000 s. An unusable result falls back to the nominal
            // duration.
            if (frame->pkt_duration > 0)
                dur = Time::make(frame->pkt_duration, stream_->time_base.den).multiplyByRatio(stream_->time_base.num, 1);
            if (!dur.isNumeric() || dur <= Time::zero())
                dur = frameDuration_;
            lastPts_ = pts;
            out.pts = pts;
            out.duration = dur;
            out.key = frame->key_frame != 0;
            // Ownership moves to the shared pointer, which frees the frame with its last copy; the
            // decoder keeps no handle to it.
            AVFrame* raw = frame.release();
            out.frame = SharedFrame(raw, [](AVFrame* f) { av_frame_free(&f); });
            // Only failures in a row count. Errors from sending and from receiving share the
            // counter: 64 are tolerated, and the 65th without a good frame between ends decoding.
            badPackets_ = 0;
            return Result::Frame;
        }
        if (rc == AVERROR_EOF)
        {
            ended_ = true;
            return Result::End;
        }
        if (rc != AVERROR(EAGAIN))
        {
            // A broken frame: skip it unless the stream keeps failing.
            if (++badPackets_ > kMaxBadPackets)
                return fail(Error::DecodeFailed, "decoding failed: " + errorText(rc));
            continue;
        }
        // A codec that still wants input after the null packet will get none, so this counts as
        // the end instead of looping for ever.
        if (draining_)
        {
            ended_ = true;
            return Result::End;
        }
        // The decoder wants input.
        int read = 0;
        for (;;)
        {
            read = av_read_frame(input_->format(), packet_.get());
            if (read < 0 || packet_->stream_index == stream_->index)
                break;
            av_packet_unref(packet_.get());
        }
        if (read < 0)
        {
            // The null packet switches the codec to draining, which hands out the frames it held
            // back for reordering before it reports the end.
            draining_ = true;
            avcodec_send_packet(codec_.get(), nullptr);
            continue;
        }
        const int sent = avcodec_send_packet(codec_.get(), packet_.get());
        av_packet_unref(packet_.get());
        if (sent < 0 && sent != AVERROR(EAGAIN))
        {
            if (++badPackets_ > kMaxBadPackets)
                return fail(Error::DecodeFailed, "decoding failed: " + errorText(sent));
        }
    }
}

bool VideoDecoder::seekBefore(const Time& time)
{
    AVFormatContext* fmt = input_->format();
    int64_t ts = streamFromTime(maxTime(time, Time::zero()), *stream_, Time::Rounding::TowardNegativeInfinity);
    bool ok = false;
    // The upper bound equals the target, so the demuxer may land only at or before it. If that
    // fails, the start of the stream is tried, then byte 0 of the input.
    if (ts != AV_NOPTS_VALUE)
        ok = avformat_seek_file(fmt, stream_->index, std::numeric_limits<int64_t>::min(), ts, ts, 0) >= 0;
    if (!ok)
        ok = av_seek_frame(fmt, stream_->index, streamStart(*stream_), AVSEEK_FLAG_BACKWARD) >= 0;
    if (!ok)
        ok = avio_seek(fmt->pb, 0, SEEK_SET) >= 0 && avformat_seek_file(fmt, -1, 0, 0, 0, AVSEEK_FLAG_BYTE) >= 0;
    // Done whether or not the seek worked: it drops frames buffered from the old position and
    // takes the codec out of draining, after which it accepts packets again.
    avcodec_flush_buffers(codec_.get());
    draining_ = false;
    if (!error_)
        ended_ = false;
    // Forgotten so that a frame without a timestamp is not timed from the position just left.
    lastPts_ = Time::invalid();
    badPackets_ = 0;
    return ok;
}

// Decodes forward from the sync sample, keeping the latest frame at or before the target until a
// later one appears. With frames at 0, 40 and 80 ms, target 50 and zero tolerances, it resolves to
// 50 with frames 40 and 80. If before is 50 ms and frame 0 is a key frame, it stops there with
// resolved 0 and that single frame.
SeekResult decodeAt(VideoDecoder& decoder, const Time& target, const Time& before, const Time& after)
{
    SeekResult r;
    decoder.seekBefore(target);
    // An invalid tolerance counts as zero on its side.
    const Time lo = before.isValid() ? target - before : target;
    const Time hi = after.isValid() ? target + after : target;
    DecodedFrame prev, f;
    bool first = true;
    for (;;)
    {
        const VideoDecoder::Result step = decoder.next(f);
        if (step == VideoDecoder::Result::Failed)
            return r;
        if (step == VideoDecoder::Result::End)
        {
            r.ended = true;
            break;
        }
        // Tried on the first decoded frame alone. A frame exactly on the target takes the normal
        // path instead, so that the frame after it is decoded too.
        if (first && f.key && f.pts >= lo && f.pts <= hi && f.pts != target)
        {
            r.ok = true;
            r.resolved = f.pts;
            r.frames.push_back(std::move(f));
            return r;
        }
        first = false;
        if (f.pts <= target)
        {
            prev = std::move(f);
            continue;
        }
        r.ok = true;
        r.resolved = target;
        // Empty when the target lies before the first frame; the later frame then stands alone as
        // the one shown.
        if (prev.frame)
            r.frames.push_back(std::move(prev));
        r.frames.push_back(std::move(f));
        return r;
    }
    // The stream ended before any frame passed the target, so its last frame is shown. When
    // nothing was decoded, ok stays false while ended is true.
    if (prev.frame)
    {
        r.ok = true;
        r.resolved = target;
        r.frames.push_back(std::move(prev));
    }
    return r;
}

// ---- converter ----

AVPixelFormat toAVPixelFormat(PixelFormat format)
{
    switch (format)
    {
    case PixelFormat::ARGB32:
        return AV_PIX_FMT_ARGB;
    case PixelFormat::BGRA32:
        return AV_PIX_FMT_BGRA;
    case PixelFormat::RGBA32:
        return AV_PIX_FMT_RGBA;
    case PixelFormat::RGB24:
        return AV_PIX_FMT_RGB24;
    case PixelFormat::BGR24:
        return AV_PIX_FMT_BGR24;
    case PixelFormat::YUV420Planar:
        return AV_PIX_FMT_YUV420P;
    case PixelFormat::YUV420BiPlanar:
        return AV_PIX_FMT_NV12;
    // scaleInto refuses this value, so convert and convertScaled return null for such a format.
    default:
        return AV_PIX_FMT_NONE;
    }
}

std::shared_ptr<PixelBuffer> FrameConverter::convert(const AVFrame& frame, PixelFormat format, PixelBufferPool* pool)
{
    std::shared_ptr<PixelBuffer> out;
    // The pool serves only when its size and format match exactly; otherwise a separate buffer is
    // created, so a mismatched pool is no error.
    if (pool && pool->attributes().width == frame.width && pool->attributes().height == frame.height &&
        pool->attributes().format == format)
        out = pool->createPixelBuffer();
    else
        out = PixelBuffer::create(frame.width, frame.height, format);
    if (!out || !convertInto(frame, *out))
        return nullptr;
    return out;
}

std::shared_ptr<PixelBuffer> FrameConverter::convertScaled(const AVFrame& frame, PixelFormat format, int width,
                                                           int height)
{
    if (frame.width <= 0 || frame.height <= 0)
        return nullptr;
    auto out = PixelBuffer::create(width, height, format);
    if (!out || !scaleInto(frame, *out))
        return nullptr;
    return out;
}

bool FrameConverter::convertInto(const AVFrame& frame, PixelBuffer& out)
{
    // scaleInto would stretch the picture to whatever size the buffer has, so the equal-size rule
    // is enforced here.
    if (out.width() != frame.width || out.height() != frame.height)
        return false;
    return scaleInto(frame, out);
}

bool FrameConverter::scaleInto(const AVFrame& frame, PixelBuffer& out)
{
    const AVPixelFormat dst = toAVPixelFormat(out.pixelFormat());
    // A damaged stream can leave any number in a frame's fields: each is checked before use.
    const int srcFormat = ffield::pixelFormat(frame.format);
    if (srcFormat == AV_PIX_FMT_NONE)
        return false;
    const auto src = AVPixelFormat(srcFormat);
    if (dst == AV_PIX_FMT_NONE || frame.width <= 0 || frame.height <= 0 || frame.width > kMaxDimension ||
        frame.height > kMaxDimension)
        return false;
    // Bicubic as the ffmpeg tool's scale filter; swscale widens its taps by the reduction, so a
    // small picture averages the frame rather than sampling it.
    sws_.reset(sws_getCachedContext(sws_.release(), frame.width, frame.height, src, out.width(), out.height(), dst,
                                    SWS_BICUBIC, nullptr, nullptr, nullptr));
    // sws_getCachedContext reuses or frees the context it is given, which is why sws_ gave up
    // ownership in that call. After a failure sws_ is empty, and the next call builds a new
    // context.
    if (!sws_)
        return false;
    // The frame's own matrix and range, as the ffmpeg tool's scaler applies them.
    int* invTable = nullptr;
    int* table = nullptr;
    int srcRange = 0, dstRange = 0, brightness = 0, contrast = 0, saturation = 0;
    if (sws_getColorspaceDetails(sws_.get(), &invTable, &srcRange, &table, &dstRange, &brightness, &contrast,
                                 &saturation) >= 0)
    {
        const int space = ffield::colorSpace(frame.colorspace);
        const int cs = space == AVCOL_SPC_UNSPECIFIED ? SWS_CS_DEFAULT : space;
        const int range = ffield::colorRange(frame.color_range);
        // When the frame names no range, the one already set in the context is kept.
        if (range != AVCOL_RANGE_UNSPECIFIED)
            srcRange = range == AVCOL_RANGE_JPEG;
        sws_setColorspaceDetails(sws_.get(), sws_getCoefficients(cs), srcRange, table, dstRange, brightness, contrast,
                                 saturation);
    }
    // The addresses are read only under the lock, and no path returns between here and the unlock.
    if (out.lockBaseAddress() != 0)
        return false;
    uint8_t* planes[4] = {};
    int strides[4] = {};
    if (out.isPlanar())
    {
        for (size_t p = 0; p < out.planeCount() && p < 4; ++p)
        {
            planes[p] = out.baseAddressOfPlane(p);
            // Strides come from the buffer, not from the width, because its rows may be padded.
            strides[p] = int(out.bytesPerRowOfPlane(p));
        }
    }
    else
    {
        planes[0] = out.baseAddress();
        strides[0] = int(out.bytesPerRow());
    }
    const int rows = sws_scale(sws_.get(), frame.data, frame.linesize, 0, frame.height, planes, strides);
    out.unlockBaseAddress();
    // sws_scale returns the number of rows written; fewer than the height means an incomplete
    // picture and counts as failure.
    return rows == out.height();
}

} // namespace zk::avl::ff
