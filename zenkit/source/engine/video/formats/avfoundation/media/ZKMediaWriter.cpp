/*
 * Encodes packed RGB pixel buffers into a QuickTime movie through FFmpeg. Callers check and queue
 * frames under one mutex, while a single worker thread takes them out, converts, encodes and muxes
 * them, and writes the trailer once finishing is asked for and the queue is empty. The expected
 * order is: add the input, start writing, start a session, append frames with rising times, then
 * finish or cancel. WriterCore holds the shared state; the writer, input and adaptor classes at
 * the end are thin fronts that forward to it. After the worker starts, the FFmpeg objects belong
 * to that thread alone.
 */
#include "ZKMediaWriter.h"

#include "ZKMediaFFmpeg.h"

extern "C" {
#include <libavutil/opt.h>
}

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <future>
#include <mutex>
#include <optional>
#include <pthread.h>
#include <sys/stat.h>
#include <thread>

namespace zk::avl {

namespace {
const char* kDomain = "media writer";

// Codec rows: one table, read by one set-up path.
struct CodecRow
{
    // The enum's numeric value doubles as the movie's four-character codec tag, see openEncoder.
    VideoCodec codec;
    const char* encoder;
    const char* profile; // the encoder's own profile option, or null
    AVPixelFormat pixelFormat;
    bool fullRange;
    // Set where chroma is subsampled, since half of an odd width has no whole sample. The 4444 row
    // keeps full-size chroma and so takes odd sizes.
    bool evenSize;
    AVColorSpace matrix; // JPEG files are BT.601 by definition
};

const CodecRow kCodecs[] = {
    { VideoCodec::ProRes422, "prores_ks", "standard", AV_PIX_FMT_YUV422P10LE, false, true, AVCOL_SPC_BT709 },
    { VideoCodec::ProRes4444, "prores_ks", "4444", AV_PIX_FMT_YUVA444P10LE, false, false, AVCOL_SPC_BT709 },
    { VideoCodec::H264, "libx264", nullptr, AV_PIX_FMT_YUV420P, false, true, AVCOL_SPC_BT709 },
    { VideoCodec::JPEG, "mjpeg", nullptr, AV_PIX_FMT_YUVJ422P, true, true, AVCOL_SPC_BT470BG },
};

// Null for a codec without a row; input creation and openEncoder both refuse in that case.
const CodecRow* rowFor(VideoCodec codec)
{
    for (const auto& r : kCodecs)
        if (r.codec == codec)
            return &r;
    return nullptr;
}

// Lists packed RGB layouts only. A format added here must also be understood by convert, either
// through toAVPixelFormat or by a reorder of its own.
bool acceptedSource(PixelFormat f)
{
    return f == PixelFormat::ARGB32 || f == PixelFormat::BGRA32 || f == PixelFormat::RGBA32 || f == PixelFormat::RGB24 ||
           f == PixelFormat::BGR24 || f == PixelFormat::ARGB64BE;
}

} // namespace

class WriterCore
{
public:
    using Status = AssetWriter::Status;

    WriterCore(std::string path, AssetWriter::Options options) : path_(std::move(path)), options_(std::move(options))
    {
        // A capacity of 0 would keep readyLocked false forever, so at least one frame may wait.
        options_.queueCapacity = std::max<size_t>(1, options_.queueCapacity);
    }
    ~WriterCore() { stopWorker(); }

    // ---- caller side ----
    bool ready() const
    {
        std::lock_guard<std::mutex> g(m_);
        return readyLocked();
    }
    bool append(std::shared_ptr<PixelBuffer> buffer, const Time& time);
    bool start();
    void startSession(const Time& t)
    {
        std::lock_guard<std::mutex> g(m_);
        // The first numeric start wins. Queued jobs already carry times relative to it, so moving
        // it later would shift frames against each other.
        if (!sessionStarted_ && t.isNumeric())
        {
            sessionStart_ = t;
            sessionStarted_ = true;
        }
    }
    void endSession(const Time& t)
    {
        std::lock_guard<std::mutex> g(m_);
        if (t.isNumeric())
            sessionEnd_ = t;
    }
    void markInputFinished()
    {
        // Blocks further appends but leaves the worker running; the movie is only closed by
        // finish.
        std::lock_guard<std::mutex> g(m_);
        inputFinished_ = true;
    }
    void finish(std::function<void()> completion);
    void cancel();
    Status status() const
    {
        std::lock_guard<std::mutex> g(m_);
        return status_;
    }
    Error error() const
    {
        std::lock_guard<std::mutex> g(m_);
        return error_;
    }

    std::shared_ptr<AssetWriterInput> input;
    std::shared_ptr<PixelBufferPool> pool; // set by startWriting for the adaptor

private:
    struct Job
    {
        std::shared_ptr<PixelBuffer> buffer;
        Time time; // relative to the session start
    };

    // Needs m_ held. Both ready and append use this test, so they agree on the state. The frame
    // being encoded has already left the queue: with capacity 1, one frame can be in the encoder
    // and one waiting.
    bool readyLocked() const
    {
        return status_ == Status::Writing && sessionStarted_ && !inputFinished_ && !finishing_ &&
               queue_.size() < options_.queueCapacity;
    }
    // Needs m_ held. Only a writer in Writing can fail here, so the first error is kept and a
    // cancelled writer stays cancelled.
    void failLocked(int code, const std::string& text)
    {
        if (status_ == Status::Writing)
        {
            status_ = Status::Failed;
            error_ = Error::make(code, kDomain, text);
        }
    }
    void stopWorker();
    void run();

    // Worker-only: FFmpeg objects.
    bool openEncoder(int32_t timescale);
    bool encode(const Job& job);
    bool drain(bool flush);
    bool writePacket(AVPacket* pkt);
    bool convert(const PixelBuffer& src, AVFrame& dst);
    void closeOutput();

    const std::string path_;
    AssetWriter::Options options_;

    // Guards the state shared by callers and worker, from status_ down to workerDone_. It is not
    // recursive, so handlers and callbacks that may call back into the writer must run without it.
    mutable std::mutex m_;
    std::condition_variable cv_;
    Status status_ = Status::Unknown;
    Error error_;
    bool sessionStarted_ = false;
    Time sessionStart_ = Time::zero();
    Time sessionEnd_ = Time::invalid();
    Time lastTime_ = Time::invalid(); // last accepted, absolute
    bool inputFinished_ = false;
    bool finishing_ = false;
    bool cancelled_ = false;
    std::deque<Job> queue_;
    // Each finish call made while the worker is alive adds its handler here; the worker runs them
    // all as its last act.
    std::vector<std::function<void()>> completions_;
    bool workerStarted_ = false;
    bool workerDone_ = false;
    std::thread worker_;

    // Worker-only.
    AVFormatContext* format_ = nullptr;
    // Owned by format_ and freed with it.
    AVStream* stream_ = nullptr;
    ff::CodecContextPtr codec_;
    std::unique_ptr<SwsContext, ff::FreeSws> sws_;
    ff::FramePtr frame_;
    ff::PacketPtr packet_;
    ff::PacketPtr held_; // the previous packet, written once the next one gives its length
    // Holds reordered ARGB64BE pixels; kept between frames to reuse the allocation.
    std::vector<uint8_t> scratch_;
    bool headerWritten_ = false;
    // Counts jobs taken from the queue, including those skipped after a failure.
    int64_t frameIndex_ = 0;
    int64_t lastDuration_ = 0;
    int64_t lastPts_ = AV_NOPTS_VALUE;
};

// Succeeds at most once, moving Unknown to Writing. The lock is held throughout, so the new worker
// cannot read shared state before it is complete.
bool WriterCore::start()
{
    std::lock_guard<std::mutex> g(m_);
    if (status_ != Status::Unknown)
        return false;
    if (!input)
    {
        status_ = Status::Failed;
        error_ = Error::make(Error::InvalidArgument, kDomain, "no input was added");
        return false;
    }
    AVFormatContext* fmt = nullptr;
    // The container is named outright, so the extension of the path plays no part in choosing it.
    if (avformat_alloc_output_context2(&fmt, nullptr, "mov", path_.c_str()) < 0 || !fmt)
    {
        status_ = Status::Failed;
        error_ = Error::make(Error::WriteFailed, kDomain, "no QuickTime muxer");
        return false;
    }
    // Opening the file here lets startWriting report a bad path at once instead of leaving it to
    // the worker.
    const int rc = avio_open(&fmt->pb, path_.c_str(), AVIO_FLAG_WRITE);
    if (rc < 0)
    {
        avformat_free_context(fmt);
        status_ = Status::Failed;
        error_ = Error::make(Error::WriteFailed, kDomain, "cannot create " + path_ + ": " + ff::errorText(rc));
        return false;
    }
    format_ = fmt;
    // The adaptor's attributes are read only at this point, so an adaptor made after startWriting
    // gets no pool.
    if (input->adaptorAttributes_)
        pool = PixelBufferPool::create(*input->adaptorAttributes_);
    status_ = Status::Writing;
    workerStarted_ = true;
    worker_ = std::thread([this] { run(); });
    return true;
}

bool WriterCore::append(std::shared_ptr<PixelBuffer> buffer, const Time& time)
{
    {
        std::lock_guard<std::mutex> g(m_);
        // A refusal returns false and changes neither the status nor the last time, so the caller
        // may try again. readyLocked comes first because sessionStart_ means nothing until a
        // session has begun.
        if (!readyLocked() || !buffer || buffer->isPlanar() || !acceptedSource(buffer->pixelFormat()) ||
            !time.isNumeric() || time < sessionStart_)
            return false;
        const VideoOutputSettings& s = input->outputSettings();
        // Frames are never resized: the buffer must match the output settings exactly.
        if (buffer->width() != s.width || buffer->height() != s.height)
            return false;
        // Times must rise strictly. Equality is by value, so 20/600 after 1/30 is refused.
        if (lastTime_.isValid() && time <= lastTime_)
            return false;
        lastTime_ = time;
        // With a session start of 10 s, a frame at 10.5 s is queued as 0.5 s, while lastTime_
        // keeps 10.5 s for the next check.
        queue_.push_back(Job{ std::move(buffer), time - sessionStart_ });
    }
    cv_.notify_all();
    return true;
}

void WriterCore::finish(std::function<void()> completion)
{
    bool runHere = false;
    {
        std::lock_guard<std::mutex> g(m_);
        if (status_ == Status::Unknown)
        {
            status_ = Status::Failed;
            error_ = Error::make(Error::InvalidArgument, kDomain, "finished before writing started");
        }
        // workerDone_ is tested under the same lock the worker uses to take the handler list. A
        // handler is therefore either in the list in time or run below by the caller, and never
        // lost or run twice.
        if (workerStarted_ && !workerDone_)
        {
            finishing_ = true;
            if (completion)
                completions_.push_back(std::move(completion));
        }
        else
        {
            runHere = true;
        }
    }
    cv_.notify_all();
    // Called without m_, because a handler will often ask for status() or error(), which lock it.
    if (runHere && completion)
        completion();
}

void WriterCore::cancel()
{
    {
        std::lock_guard<std::mutex> g(m_);
        if (status_ != Status::Writing && status_ != Status::Unknown)
            return;
        // The flag ends the worker's wait and makes it abandon queued frames; a frame already in
        // the encoder is completed first.
        cancelled_ = true;
        status_ = Status::Cancelled;
    }
    cv_.notify_all();
    // Must come after m_ is released: the worker needs the mutex to leave its loop, so joining
    // under the lock would deadlock.
    stopWorker();
}

void WriterCore::stopWorker()
{
    // Not joinable means the thread never started or was already joined, so repeated calls do
    // nothing.
    if (!worker_.joinable())
        return;
    // A completion handler that drops the last reference to its writer: the worker touches
    // nothing of the writer after running its handlers, so it may finish on its own.
    if (worker_.get_id() == std::this_thread::get_id())
        worker_.detach();
    else
        worker_.join();
}

void WriterCore::run()
{
    pthread_setname_np(pthread_self(), "media writer");
    packet_.reset(av_packet_alloc());
    frame_.reset(av_frame_alloc());
    std::unique_lock<std::mutex> lk(m_);
    for (;;)
    {
        // Cancelling is tested before the queue and the queue before finishing. So cancel drops
        // waiting frames, while finish lets every queued frame through first.
        cv_.wait(lk, [&] { return !queue_.empty() || finishing_ || cancelled_; });
        if (cancelled_)
            break;
        if (!queue_.empty())
        {
            Job job = std::move(queue_.front());
            queue_.pop_front();
            // After a failure the remaining jobs are still popped, without encoding, so their
            // buffers are released and finishing can be reached.
            const bool writing = status_ == Status::Writing;
            // Encoding runs unlocked so that append and status do not wait for it.
            lk.unlock();
            bool ok = true;
            std::string why;
            if (writing)
            {
                // Runs on the worker without the lock, before the frame is encoded.
                if (options_.beforeEncode)
                    options_.beforeEncode(frameIndex_);
                ok = encode(job);
            }
            job.buffer.reset(); // release callbacks run here, on the worker
            lk.lock();
            if (!ok)
                failLocked(Error::EncodeFailed, "encoding frame " + std::to_string(frameIndex_) + " failed");
            ++frameIndex_;
            continue;
        }
        // finishing with an empty queue
        const bool writing = status_ == Status::Writing;
        const Time end = sessionEnd_.isValid() ? sessionEnd_ - sessionStart_ : Time::invalid();
        lk.unlock();
        bool ok = true;
        if (writing)
        {
            // Without a single frame there is no timescale to adopt, so the encoder opens at 600
            // ticks per second. This gives the empty movie a stream and a header for the trailer
            // to complete.
            if (!codec_)
                ok = openEncoder(600);
            if (ok && end.isNumeric() && held_ && stream_)
            {
                const int64_t endTicks = av_rescale_q(end.value(), AVRational{ 1, end.timescale() }, stream_->time_base);
                if (endTicks > held_->pts)
                    lastDuration_ = endTicks - held_->pts;
            }
            // The encoder may still hold frames, so it is flushed before the trailer, which writes
            // the index that players need. A trailer without a written header would be invalid.
            ok = ok && drain(true);
            if (ok && headerWritten_)
                ok = av_write_trailer(format_) >= 0;
        }
        // The file is closed before the status changes, so a caller that sees Completed can open
        // the movie straight away.
        closeOutput();
        lk.lock();
        if (writing)
        {
            if (ok)
                status_ = Status::Completed;
            else
                failLocked(Error::WriteFailed, "finishing the movie failed");
        }
        break;
    }
    // Frames left behind (cancel or failure) are released here, on the worker.
    std::deque<Job> left;
    // Swapped out under the lock but cleared after unlocking, since releasing a buffer may run
    // callbacks that ask the writer for its status.
    left.swap(queue_);
    const bool removeFile = cancelled_;
    lk.unlock();
    left.clear();
    if (removeFile)
    {
        // Cancelling leaves the loop without closing the file, so it is closed here before
        // removal. If the finishing branch already closed it, the call has nothing left to do.
        closeOutput();
        std::remove(path_.c_str());
    }
    // Handlers last: one of them may destroy the writer.
    lk.lock();
    workerDone_ = true;
    auto completions = std::move(completions_);
    completions_.clear();
    lk.unlock();
    // Cuts the lock object's tie to m_, which may be destroyed by a handler before lk goes out of
    // scope.
    lk.release();
    for (auto& c : completions)
        c();
}

bool WriterCore::openEncoder(int32_t timescale)
{
    const VideoOutputSettings s = input->outputSettings();
    const CodecRow* row = rowFor(s.codec);
    const AVCodec* codec = row ? avcodec_find_encoder_by_name(row->encoder) : nullptr;
    if (!codec)
        return false;
    codec_.reset(avcodec_alloc_context3(codec));
    if (!codec_)
        return false;
    AVCodecContext* c = codec_.get();
    c->width = s.width;
    c->height = s.height;
    c->pix_fmt = row->pixelFormat;
    // The first frame's timescale becomes the tick of the whole movie; later frames on another
    // timescale are rounded to it.
    c->time_base = AVRational{ 1, timescale };
    c->thread_count = options_.encoderThreads;
    const bool bt709 = row->matrix == AVCOL_SPC_BT709;
    c->color_primaries = bt709 ? AVCOL_PRI_BT709 : AVCOL_PRI_UNSPECIFIED;
    c->color_trc = bt709 ? AVCOL_TRC_BT709 : AVCOL_TRC_UNSPECIFIED;
    c->colorspace = row->matrix;
    c->color_range = row->fullRange ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
    // The enum keeps the first character in its highest byte, while MKTAG puts its first argument
    // in the lowest, so the bytes are handed over from the top: 0x61626364 becomes the tag 'a',
    // 'b', 'c', 'd'.
    c->codec_tag = MKTAG((uint32_t(s.codec) >> 24) & 0xff, (uint32_t(s.codec) >> 16) & 0xff,
                         (uint32_t(s.codec) >> 8) & 0xff, uint32_t(s.codec) & 0xff);
    // QuickTime keeps codec headers once in the sample description, not in each key frame. Like
    // the options below, the flag only works if set before avcodec_open2.
    if (format_->oformat->flags & AVFMT_GLOBALHEADER)
        c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (row->profile)
        av_opt_set(c->priv_data, "profile", row->profile, 0);
    if (s.codec == VideoCodec::H264)
    {
        // Without B-frames, packets leave the encoder in display order. drain depends on this when
        // it takes a length as the difference of two neighbouring pts.
        c->max_b_frames = 0;
        av_opt_set(c->priv_data, "preset", "medium", 0);
        av_opt_set(c->priv_data, "crf", "18", 0);
    }
    if (s.codec == VideoCodec::JPEG)
    {
        // Selects constant quality; FF_QP2LAMBDA turns quantizer 2 into the units of
        // global_quality.
        c->flags |= AV_CODEC_FLAG_QSCALE;
        c->global_quality = FF_QP2LAMBDA * 2;
    }
    if (avcodec_open2(c, codec, nullptr) < 0)
        return false;
    stream_ = avformat_new_stream(format_, nullptr);
    if (!stream_ || avcodec_parameters_from_context(stream_->codecpar, c) < 0)
        return false;
    stream_->codecpar->codec_tag = c->codec_tag;
    // Only a request: avformat_write_header may choose another time base, which is why writePacket
    // rescales.
    stream_->time_base = c->time_base;
    if (avformat_write_header(format_, nullptr) < 0)
        return false;
    headerWritten_ = true;
    return true;
}

bool WriterCore::convert(const PixelBuffer& src, AVFrame& dst)
{
    AVPixelFormat from = ff::toAVPixelFormat(src.pixelFormat());
    const uint8_t* data = src.baseAddress();
    int stride = int(src.bytesPerRow());
    if (src.pixelFormat() == PixelFormat::ARGB64BE)
    {
        // No scaler format has this order: move each pixel to 16-bit R, G, B, A (big-endian).
        const size_t row = size_t(src.width()) * 8;
        // Rows are packed without padding, 32 bytes for a width of 4, whatever the source stride
        // is.
        scratch_.resize(row * size_t(src.height()));
        for (int y = 0; y < src.height(); ++y)
        {
            const uint8_t* in = data + size_t(y) * src.bytesPerRow();
            uint8_t* out = scratch_.data() + size_t(y) * row;
            for (int x = 0; x < src.width(); ++x, in += 8, out += 8)
            {
                out[0] = in[2], out[1] = in[3], out[2] = in[4], out[3] = in[5];
                out[4] = in[6], out[5] = in[7], out[6] = in[0], out[7] = in[1];
            }
        }
        from = AV_PIX_FMT_RGBA64BE;
        data = scratch_.data();
        stride = int(row);
    }
    // sws_getCachedContext either returns the old context or frees it and makes a new one.
    // Ownership is released first so that the smart pointer does not free it a second time.
    sws_.reset(sws_getCachedContext(sws_.release(), src.width(), src.height(), from, dst.width, dst.height,
                                    AVPixelFormat(dst.format), SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INP,
                                    nullptr, nullptr, nullptr));
    if (!sws_)
        return false;
    const bool full = codec_->color_range == AVCOL_RANGE_JPEG;
    const int* matrix = sws_getCoefficients(codec_->colorspace);
    // The source is full-range RGB, hence the fixed 1; the target range follows the codec row, so
    // white becomes luma 235 for video range and 255 for JPEG. 1 << 16 is 1.0 in fixed point,
    // leaving contrast and saturation unchanged.
    sws_setColorspaceDetails(sws_.get(), matrix, 1, matrix, full ? 1 : 0, 0, 1 << 16, 1 << 16);
    const uint8_t* planes[4] = { data, nullptr, nullptr, nullptr };
    const int strides[4] = { stride, 0, 0, 0 };
    return sws_scale(sws_.get(), planes, strides, 0, src.height(), dst.data, dst.linesize) == src.height();
}

bool WriterCore::encode(const Job& job)
{
    if (!codec_ && !openEncoder(job.time.timescale()))
        return false;
    // Rounds to the nearest tick: 1/24 s on a 1/30 base is 1.25 ticks and becomes 1.
    const int64_t pts = av_rescale_q_rnd(job.time.value(), AVRational{ 1, job.time.timescale() }, codec_->time_base,
                                         AVRounding(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
    // The encoder may still reference the previous picture, so each frame gets a fresh buffer
    // instead of overwriting the old one.
    av_frame_unref(frame_.get());
    frame_->format = codec_->pix_fmt;
    frame_->width = codec_->width;
    frame_->height = codec_->height;
    if (av_frame_get_buffer(frame_.get(), 0) < 0)
        return false;
    job.buffer->lockBaseAddress(PixelBuffer::ReadOnly);
    const bool converted = convert(*job.buffer, *frame_);
    job.buffer->unlockBaseAddress(PixelBuffer::ReadOnly);
    if (!converted)
        return false;
    // Rescaling may fold two times into one tick; the muxer needs them increasing.
    frame_->pts = lastPts_ != AV_NOPTS_VALUE && pts <= lastPts_ ? lastPts_ + 1 : pts;
    // Stores the adjusted value, so a run of folded times keeps climbing: ticks 5, 5, 5 go out as
    // 5, 6, 7.
    lastPts_ = frame_->pts;
    frame_->color_range = codec_->color_range;
    frame_->colorspace = codec_->colorspace;
    if (avcodec_send_frame(codec_.get(), frame_.get()) < 0)
        return false;
    // Emptying the encoder after each frame keeps its output from backing up and refusing the next
    // send.
    return drain(false);
}

bool WriterCore::writePacket(AVPacket* pkt)
{
    // Converts pts, dts and duration in place, so the duration must be set beforehand and a packet
    // may pass through here only once.
    av_packet_rescale_ts(pkt, codec_->time_base, stream_->time_base);
    pkt->stream_index = stream_->index;
    return av_interleaved_write_frame(format_, pkt) >= 0;
}

bool WriterCore::drain(bool flush)
{
    if (!codec_)
        return true;
    // A null frame tells the encoder that input has ended; it then hands out what it holds until
    // AVERROR_EOF.
    if (flush && avcodec_send_frame(codec_.get(), nullptr) < 0)
        return false;
    for (;;)
    {
        const int rc = avcodec_receive_packet(codec_.get(), packet_.get());
        // EAGAIN means the encoder wants another frame, EOF that it is fully flushed; neither is
        // an error.
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
            break;
        if (rc < 0)
            return false;
        // Each packet's length is the distance to the next one; the last keeps the one before's.
        if (held_)
        {
            // For pts 0, 1001 and 2002 the first two packets get 1001, and the last one repeats it
            // at the flush. The floor of 1 keeps a length from being zero or negative.
            lastDuration_ = std::max<int64_t>(1, packet_->pts - held_->pts);
            held_->duration = lastDuration_;
            if (!writePacket(held_.get()))
                return false;
            av_packet_unref(held_.get());
        }
        else
        {
            held_.reset(av_packet_alloc());
            if (!held_)
                return false;
        }
        // Moves the reference without copying data and leaves packet_ blank for the next receive.
        av_packet_move_ref(held_.get(), packet_.get());
    }
    if (flush && held_ && held_->data)
    {
        // No length is known if only one packet was seen and none was set from the session end. It
        // then lasts 1/25 s, which is 24 ticks on a 1/600 base.
        if (lastDuration_ <= 0)
            lastDuration_ = std::max<int64_t>(1, av_rescale_q(1, AVRational{ 1, 25 }, codec_->time_base));
        held_->duration = lastDuration_;
        if (!writePacket(held_.get()))
            return false;
        held_.reset();
    }
    return true;
}

// May be called repeatedly, as each pointer is cleared once freed. The I/O handle is closed first
// because freeing the format context does not close it.
void WriterCore::closeOutput()
{
    if (format_)
    {
        if (format_->pb)
            avio_closep(&format_->pb);
        avformat_free_context(format_);
        format_ = nullptr;
        stream_ = nullptr;
    }
    codec_.reset();
    sws_.reset();
    held_.reset();
}

// ---- input, adaptor, writer ----

std::shared_ptr<AssetWriterInput> AssetWriterInput::create(MediaType type, const VideoOutputSettings& settings)
{
    const CodecRow* row = rowFor(settings.codec);
    if (type != MediaType::Video || !row || settings.width < 2 || settings.height < 2 ||
        settings.width > kMaxDimension || settings.height > kMaxDimension)
        return nullptr;
    // An odd width such as 1921 fails this check for H264 but passes it for ProRes4444.
    if (row->evenSize && (settings.width % 2 != 0 || settings.height % 2 != 0))
        return nullptr;
    return std::shared_ptr<AssetWriterInput>(new AssetWriterInput(settings));
}

bool AssetWriterInput::isReadyForMoreMediaData() const
{
    // The input does not keep the writer alive, so once the writer is gone this simply reports not
    // ready.
    auto core = core_.lock();
    return core && core->ready();
}

void AssetWriterInput::markAsFinished()
{
    if (auto core = core_.lock())
        core->markInputFinished();
}

std::shared_ptr<PixelBufferAdaptor> PixelBufferAdaptor::create(std::shared_ptr<AssetWriterInput> input,
                                                               const PixelBufferPool::Attributes& sourceAttributes)
{
    if (!input)
        return nullptr;
    std::shared_ptr<PixelBufferAdaptor> a(new PixelBufferAdaptor());
    a->attributes_ = sourceAttributes;
    // One missing dimension replaces both: a width of 1920 with height 0 takes the full size from
    // the output settings.
    if (a->attributes_.width <= 0 || a->attributes_.height <= 0)
    {
        a->attributes_.width = input->outputSettings().width;
        a->attributes_.height = input->outputSettings().height;
    }
    a->input_ = std::move(input);
    // Stored on the input because start() reads it there; a second adaptor on the same input
    // overwrites it.
    a->input_->adaptorAttributes_ = a->attributes_;
    return a;
}

std::shared_ptr<PixelBufferPool> PixelBufferAdaptor::pixelBufferPool() const
{
    auto core = input_->core_.lock();
    // start() sets the pool under the lock before the status becomes Writing, so seeing Writing
    // means the pool is in place.
    return core && core->status() == AssetWriter::Status::Writing ? core->pool : nullptr;
}

bool PixelBufferAdaptor::appendPixelBuffer(std::shared_ptr<PixelBuffer> buffer, const Time& presentationTime)
{
    auto core = input_->core_.lock();
    return core && core->append(std::move(buffer), presentationTime);
}

std::unique_ptr<AssetWriter> AssetWriter::create(const std::string& path, FileType type, Error* error)
{
    return create(path, type, error, Options{});
}

std::unique_ptr<AssetWriter> AssetWriter::create(const std::string& path, FileType type, Error* error, Options options)
{
    if (path.empty() || type != FileType::QuickTimeMovie)
    {
        setError(error, Error::make(Error::InvalidArgument, kDomain, "no path or not a QuickTime movie"));
        return nullptr;
    }
    struct stat st{};
    // lstat does not follow links, so even a dangling symbolic link counts as an existing file and
    // is refused.
    if (::lstat(path.c_str(), &st) == 0)
    {
        setError(error, Error::make(Error::FileExists, kDomain, "a file exists at " + path));
        return nullptr;
    }
    std::unique_ptr<AssetWriter> w(new AssetWriter());
    w->path_ = path;
    w->core_ = std::make_shared<WriterCore>(path, std::move(options));
    return w;
}

AssetWriter::~AssetWriter()
{
    // A finish still in progress also counts as Writing and is cancelled, which deletes the file.
    // Wait for the completion handler before dropping the writer.
    if (core_ && (core_->status() == Status::Writing || core_->status() == Status::Unknown))
        core_->cancel();
}

bool AssetWriter::canAddInput(const std::shared_ptr<AssetWriterInput>& input) const
{
    // A writer takes one input, before it starts, and an input can serve only one living writer.
    return input && !core_->input && core_->status() == Status::Unknown && input->core_.expired();
}

void AssetWriter::addInput(const std::shared_ptr<AssetWriterInput>& input)
{
    if (!canAddInput(input))
        return;
    core_->input = input;
    input->core_ = core_;
}

bool AssetWriter::startWriting()
{
    return core_->start();
}

void AssetWriter::startSessionAtSourceTime(const Time& time)
{
    core_->startSession(time);
}

void AssetWriter::endSessionAtSourceTime(const Time& time)
{
    core_->endSession(time);
}

void AssetWriter::finishWriting(std::function<void()> completion)
{
    core_->finish(std::move(completion));
}

bool AssetWriter::finishWriting()
{
    // std::function needs a copyable callable and a promise can only be moved, so it is shared.
    // The handler comes from the worker, so calling this from beforeEncode would wait on itself
    // forever.
    auto done = std::make_shared<std::promise<void>>();
    auto future = done->get_future();
    core_->finish([done] { done->set_value(); });
    future.wait();
    return core_->status() == Status::Completed;
}

void AssetWriter::cancelWriting()
{
    core_->cancel();
}

AssetWriter::Status AssetWriter::status() const
{
    return core_->status();
}

Error AssetWriter::error() const
{
    return core_->error();
}

} // namespace zk::avl
