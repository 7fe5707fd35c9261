/*
 * Writes pictures and sound to a media file through FFmpeg's muxer. Callers convert and encode on
 * their own threads, and the resulting packets wait in two maps, ordered by index, until the one
 * before them has gone out. One thread at a time, under the flush lock, moves the unbroken runs
 * from the maps to the muxer. The first failure is kept and makes later writes refuse, while
 * packets already queued are counted as dropped. The constructor opens the file and writes the
 * header; close, or else the destructor, drains the encoders, writes the trailer and syncs the
 * file.
 */
#include "video/formats/ffmpeg/ZKVideoFormatWriterFFMPEG.h"

#include "animation/ZKTime.h"
#include "core/ZKLogger.h"
#include "video/formats/ZKCompressor.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace zk {

namespace {

// Longest time the muxer holds packets of one stream for another to catch up with: half a second.
constexpr int64_t kMaxInterleaveDeltaUs = 500000;

std::string errorText(int code)
{
    // The result of av_strerror need not be checked: it fills in a generic text for a code it does
    // not know.
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// A packet that must wait behind a missing frame keeps only its bytes: its block (sized for the
// largest frame) is swapped for one of its size rounded up to an eighth of the old block, so that
// the sizes repeat and blocks are reused. Nothing changes when that saves little or fails.
void compactPacket(AVPacket& packet)
{
    // A packet without a reference-counted buffer has no block to give back.
    if (packet.buf == nullptr || packet.size <= 0)
        return;
    const size_t size = size_t(packet.size);
    const size_t held = packet.buf->size;
    const size_t step = std::max<size_t>(FFMPEGLibrary::kPoolBlockSize, held / 8);
    // With a block of 8,000,000 bytes and a step of 1,000,000, a packet of 2,500,000 bytes rounds
    // up to 3,000,000 and is moved. One of 3,500,000 rounds up to 4,000,000, which with the
    // padding is more than half the block, so it stays where it is.
    const size_t rounded = (size + step - 1) / step * step;
    if (rounded + AV_INPUT_BUFFER_PADDING_SIZE > held / 2)
        return;
    AVBufferRef* smaller = createPooledBuffer(rounded);
    if (smaller == nullptr)
        return;
    std::memcpy(smaller->data, packet.data, size);
    // FFmpeg expects zeroed padding after a packet's data, because its readers may run past the
    // end.
    std::memset(smaller->data + size, 0, AV_INPUT_BUFFER_PADDING_SIZE);
    // The old block may be released only after the copy, since packet.data points into it. Buffer
    // and data pointer are then replaced together.
    av_buffer_unref(&packet.buf);
    packet.buf = smaller;
    packet.data = smaller->data;
}

// The depth counts bytes per pixel, not bits: 2 is 16-bit grey, 3 and 4 are 8-bit colour, 8 is
// 16-bit RGBA. A depth added here needs its own case in sourcePixelFormat, whose default takes
// whatever is left as four bytes.
bool isSupportedBitDepth(unsigned depth)
{
    return depth == 2 || depth == 3 || depth == 4 || depth == 8;
}

} // namespace

// A failed opening does not throw: the object stays usable, with initialised false, and its
// writes, flush and close return false. The limit of waiting packets is twice the hardware threads
// but at least 16, so 24 threads give 48, and an unknown count (reported as 0) gives 16.
VideoFormatWriterFFMPEG::VideoFormatWriterFFMPEG(VideoCodecSettings& settings, File& file, FrameRate rate,
                                                 unsigned depth, unsigned w, unsigned h, unsigned channels,
                                                 unsigned bytesPerSample, unsigned sampleRate)
    : VideoFormatWriter(file, "MOV", rate, depth, w, h, settings, channels, bytesPerSample, sampleRate),
      maxWaitingPackets(std::max<size_t>(16, 2 * size_t(std::thread::hardware_concurrency())))
{
    // Paired with endBufferReuse in the destructor, and so called before anything that can fail.
    FFMPEGLibrary::beginBufferReuse();
    // Settings that supply a compressor bypass FFmpeg's video encoders. customEncoder then also
    // turns on the checks by frame number, the uncopied source frames and the compacting of
    // waiting packets.
    if (std::unique_ptr<Compressor> compressor = settings.createCompressor())
    {
        encoder = std::make_unique<FFMPEGCustomEncoder>(std::move(compressor));
        customEncoder = true;
    }
    else
    {
        encoder = std::make_unique<FFMPEGInternalEncoder>(settings);
    }
    // Must be known before the first write, which decides by it whether to take the encoder lock.
    multiThreadSafe = encoder->isMultiThreadSafe();
    initialised = init();
    if (!initialised)
        closeOutput();
}

// Finishes a file that was opened but never closed; the outcome can then only be read in the log.
// The scalers go after that, when no conversion can need them.
VideoFormatWriterFFMPEG::~VideoFormatWriterFFMPEG()
{
    if (initialised && !closed)
        finish();
    while (SwsContext* scaler = scalers.peekAndPop())
        sws_freeContext(scaler);
    FFMPEGLibrary::endBufferReuse();
}

std::string VideoFormatWriterFFMPEG::describe() const
{
    return "FFMPEG writer (" + outputFile.getFullPath() + ")";
}

// Checks the parameters, then builds the output in the order the muxer needs: context, streams,
// file, header. It returns false at the first step that fails and leaves the cleaning up to the
// constructor, which calls closeOutput.
bool VideoFormatWriterFFMPEG::init()
{
    const std::string path = outputFile.getFullPath();
    // FFmpeg takes sizes and rates as int, so larger unsigned values would turn negative in the
    // casts further on.
    if (width == 0 || height == 0 || width > INT_MAX || height > INT_MAX || frameRate.numerator == 0 ||
        frameRate.denominator == 0 || frameRate.numerator > INT_MAX || frameRate.denominator > INT_MAX)
    {
        logPrint(ERROR, "%s: cannot open %ux%u at %u/%u frames per second.", describe().c_str(), width, height,
                 frameRate.numerator, frameRate.denominator);
        return false;
    }
    if (!isSupportedBitDepth(bitDepth))
    {
        logPrint(ERROR, "%s: cannot take %u bytes per pixel.", describe().c_str(), bitDepth);
        return false;
    }
    // Zero channels means a file without sound, and the other audio values are then not looked at.
    if (audioChannels != 0 && (audioChannels > 64 || audioSampleRate == 0 || audioSampleRate > INT_MAX ||
                               (audioBytesPerSample != 1 && audioBytesPerSample != 2 && audioBytesPerSample != 4)))
    {
        logPrint(ERROR, "%s: cannot take audio of %u channels, %u bytes per sample at %u Hz.", describe().c_str(),
                 audioChannels, audioBytesPerSample, audioSampleRate);
        return false;
    }
    if (avformat_alloc_output_context2(&output, nullptr, nullptr, path.c_str()) < 0 || output == nullptr)
    {
        logPrint(DEBUG, "%s: no muxer for this file name.", describe().c_str());
        return false;
    }
    // Callers that write the sound after all the video (the exporter) would otherwise have the
    // muxer hold ten seconds of video packets waiting for audio to interleave with.
    output->max_interleave_delta = kMaxInterleaveDeltaUs;
    if (!openVideoStream())
        return false;
    if (audioChannels != 0 && !openAudioStream())
        return false;
    // Some muxers do their own input and output and must not be given a file.
    if (!(output->oformat->flags & AVFMT_NOFILE))
    {
        if (avio_open(&output->pb, path.c_str(), AVIO_FLAG_WRITE) < 0)
        {
            logPrint(DEBUG, "Failed to open output file");
            return false;
        }
        // Tells closeOutput that there is a file to close, also when a later step of the opening
        // fails.
        fileOpen = true;
    }
    AVDictionary* options = encoder->createCodecOptions();
    const int written = avformat_write_header(output, &options);
    // Writing the header takes out the options it used and leaves the others in the dictionary,
    // which still has to be freed.
    av_dict_free(&options);
    // Both values mean success; they differ only in when the muxer set up its streams. Errors are
    // negative.
    if (written != AVSTREAM_INIT_IN_WRITE_HEADER && written != AVSTREAM_INIT_IN_INIT_OUTPUT)
    {
        logPrint(DEBUG, "Failed to write header");
        return false;
    }
    // Read only after the header is written, because the muxer may replace the time base a stream
    // asked for. Packets stamped in the older one would play at the wrong speed.
    videoTimeBase = videoStream->time_base;
    if (audioStream != nullptr)
        audioTimeBase = audioStream->time_base;
    return true;
}

// Creates the encoder's context, settles the codec id, opens the encoder if FFmpeg has one for it,
// and describes the stream to the muxer from the result.
bool VideoFormatWriterFFMPEG::openVideoStream()
{
    AVCodecContext* context = encoder->createVideoContext();
    if (context == nullptr)
        return false;
    // The muxer's tag table names the codec of a tag it knows; otherwise the encoder's id stays.
    const std::string extension = outputFile.getExtension();
    void* iterator = nullptr;
    while (const AVOutputFormat* muxer = av_muxer_iterate(&iterator))
    {
        // The extension is compared with the muxer's name, not with its list of extensions. For
        // "mov" the two agree; "mkv" belongs to the muxer "matroska", finds no match and keeps the
        // encoder's id.
        if (extension != muxer->name)
            continue;
        if (context->codec_tag != 0)
        {
            const AVCodecID id = av_codec_get_id(muxer->codec_tag, context->codec_tag);
            if (id != AV_CODEC_ID_NONE)
                context->codec_id = id;
        }
        break;
    }
    // FFmpeg's encoders are the only way to video without a compressor of the codec's own.
    if (!customEncoder && context->codec == nullptr)
    {
        logPrint(ERROR, "%s: no encoder for codec '%s'.", describe().c_str(), targetSettings.fourCC.toString().c_str());
        return false;
    }
    videoStream = avformat_new_stream(output, nullptr);
    if (videoStream == nullptr)
        return false;
    // The id follows the order of creation: video gets 0 and sound, added after it, gets 1.
    videoStream->id = static_cast<int>(output->nb_streams) - 1;
    // Has to be set before avcodec_open2: it makes the encoder put its headers in the extradata,
    // where such containers keep them, instead of into the packets.
    if (output->oformat->flags & AVFMT_GLOBALHEADER)
        context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // With a compressor of the codec's own the context may have no FFmpeg codec, and there is
    // nothing to open.
    if (context->codec != nullptr)
    {
        AVDictionary* options = encoder->createCodecOptions();
        const int opened = avcodec_open2(context, context->codec, &options);
        av_dict_free(&options);
        if (opened < 0)
        {
            logPrint(ERROR, "%s: the video encoder did not open: %s.", describe().c_str(), errorText(opened).c_str());
            return false;
        }
    }
    // Copied after the opening, since an encoder fills in its extradata and final parameters
    // there.
    if (avcodec_parameters_from_context(videoStream->codecpar, context) < 0)
        return false;
    videoStream->time_base = context->time_base;
    return true;
}

// Unlike video, sound needs an FFmpeg encoder even when the pictures go through a custom
// compressor.
bool VideoFormatWriterFFMPEG::openAudioStream()
{
    AVCodecContext* context = encoder->createAudioContext(audioChannels, audioBytesPerSample, audioSampleRate);
    if (context == nullptr || context->codec == nullptr)
    {
        logPrint(ERROR, "%s: no audio encoder beside codec '%s'.", describe().c_str(),
                 targetSettings.fourCC.toString().c_str());
        return false;
    }
    // A codec that needs its samples converted must be able to take these.
    if (encoder->needsAudioConversion())
    {
        // Converts a single silent sample per channel as a trial, so that an unsupported layout
        // fails at the opening and not at the first sound written.
        const std::vector<unsigned char> probe(size_t(audioChannels) * audioBytesPerSample, 0);
        if (encoder->convertAudio(probe.data(), audioBytesPerSample, 1, audioChannels).empty())
        {
            logPrint(ERROR, "%s: the audio encoder cannot take %u channels of %u bytes per sample.", describe().c_str(),
                     audioChannels, audioBytesPerSample);
            return false;
        }
    }
    audioStream = avformat_new_stream(output, nullptr);
    if (audioStream == nullptr)
        return false;
    audioStream->id = static_cast<int>(output->nb_streams) - 1;
    // One tick per sample: at 48000 Hz a packet stamped 48000 starts one second in.
    audioStream->time_base = AVRational{ 1, static_cast<int>(audioSampleRate) };
    if (output->oformat->flags & AVFMT_GLOBALHEADER)
        context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    const int opened = avcodec_open2(context, context->codec, nullptr);
    if (opened < 0)
    {
        logPrint(ERROR, "%s: the audio encoder did not open: %s.", describe().c_str(), errorText(opened).c_str());
        return false;
    }
    return avcodec_parameters_from_context(audioStream->codecpar, context) >= 0;
}

// The number of samples per channel the audio encoder takes at a time. 0 means that there is no
// audio stream or that the encoder sets no fixed size.
unsigned VideoFormatWriterFFMPEG::getAudioBlockSize() const
{
    const AVCodecContext* context = encoder->getAudioContext();
    return audioStream != nullptr && context != nullptr && context->frame_size > 0
               ? static_cast<unsigned>(context->frame_size)
               : 0;
}

// Describes the caller's rows to the scaler. The channel order matters only at three and four
// bytes per pixel; grey is read as big-endian and 16-bit RGBA as little-endian whatever the order.
int VideoFormatWriterFFMPEG::sourcePixelFormat() const
{
    const bool bgr = inputPixelsOrder != PixelsUtils::PIXELS_ORDER_RGBA;
    switch (bitDepth)
    {
    case 2: return AV_PIX_FMT_GRAY16BE;
    case 8: return AV_PIX_FMT_RGBA64LE;
    case 3: return bgr ? AV_PIX_FMT_BGR24 : AV_PIX_FMT_RGB24;
    default: return bgr ? AV_PIX_FMT_BGRA : AV_PIX_FMT_RGBA;
    }
}

// Wraps or converts one picture into the encoder's pixel format and size. Several threads may be
// in here at once when the encoder allows it, so nothing but the scaler pool is shared. Returns
// null when memory or the conversion fails.
AVFramePtr VideoFormatWriterFFMPEG::makeVideoFrame(const void* data, unsigned stride, int64_t frameIndex)
{
    const AVCodecContext* context = encoder->getVideoContext();
    const auto source = static_cast<AVPixelFormat>(sourcePixelFormat());
    AVFramePtr frame(av_frame_alloc());
    if (!frame)
        return nullptr;
    frame->format = context->pix_fmt;
    frame->width = context->width;
    frame->height = context->height;
    frame->color_range = context->color_range;
    frame->colorspace = context->colorspace;
    // The frame number serves as the time stamp, so a gap in the numbers stays a gap in time.
    frame->pts = frameIndex;
    // A compressor reads the caller's rows during the call: no copy when they are already right.
    if (customEncoder && source == context->pix_fmt && static_cast<unsigned>(context->width) == width &&
        static_cast<unsigned>(context->height) == height)
    {
        // One plane is enough, because the source formats are all packed. The frame owns no buffer
        // here: it is valid only while the caller's data is, and freeing it leaves that data
        // alone.
        frame->data[0] = static_cast<uint8_t*>(const_cast<void*>(data));
        frame->linesize[0] = static_cast<int>(stride);
        return frame;
    }
    if (av_frame_get_buffer(frame.get(), 0) < 0 || frame->data[0] == nullptr || av_frame_make_writable(frame.get()) < 0)
        return nullptr;
    // Takes a scaler out of the pool, so that no two threads share one. An empty pool gives null,
    // for which sws_getCachedContext makes a new scaler; one whose parameters differ is replaced.
    // The pool thus grows to the number of conversions that ran at the same time.
    SwsContext* scaler = scalers.peekAndPop();
    scaler = sws_getCachedContext(scaler, static_cast<int>(width), static_cast<int>(height), source, context->width,
                                  context->height, context->pix_fmt, SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (scaler == nullptr)
        return nullptr;
    const uint8_t* const planes[4] = { static_cast<const uint8_t*>(data), nullptr, nullptr, nullptr };
    const int strides[4] = { static_cast<int>(stride), 0, 0, 0 };
    const int rows = sws_scale(scaler, planes, strides, 0, static_cast<int>(height), frame->data, frame->linesize);
    // Goes back before the result is looked at, so that a failed conversion does not lose the
    // scaler.
    scalers.push(scaler);
    return rows > 0 ? std::move(frame) : nullptr;
}

// Encodes one frame on the calling thread and queues what comes out. True does not mean the frame
// is in the file: it may still be inside the encoder or waiting for an earlier one. False after
// queueing means the file has failed.
bool VideoFormatWriterFFMPEG::write(unsigned long long frameIndex, unsigned w, unsigned h, unsigned bytesPerPixel,
                                    unsigned stride, const void* data)
{
    if (!initialised)
        return false;
    if (hasFailed())
    {
        logPrint(ERROR, "%s: frame %llu refused, the file failed earlier: %s", describe().c_str(), frameIndex,
                 failure.c_str());
        return false;
    }
    // The row size is computed in 64 bits so that it cannot wrap. At 1920 pixels of 4 bytes the
    // stride must be at least 7680; a longer one is taken as padded rows.
    if (w != width || h != height || bytesPerPixel != bitDepth || data == nullptr ||
        uint64_t(stride) < uint64_t(w) * bytesPerPixel || stride > INT_MAX || frameIndex > uint64_t(INT64_MAX))
    {
        logPrint(ERROR, "%s: frame %llu refused: %ux%u, %u bytes per pixel, stride %u does not fit %ux%u, %u.",
                 describe().c_str(), frameIndex, w, h, bytesPerPixel, stride, width, height, bitDepth);
        return false;
    }
    const auto index = static_cast<int64_t>(frameIndex);
    if (customEncoder)
    {
        // Refuses a repeated frame before time is spent on encoding it. The lock is not held
        // during the encoding, so two threads with the same number can both pass, and queueVideo
        // checks again.
        ScopedLock lock(videoLock);
        if (index < nextVideoIndex || pendingVideo.count(index) != 0)
        {
            logPrint(ERROR, "%s: frame %llu refused: it was written already.", describe().c_str(), frameIndex);
            return false;
        }
    }
    // Held by pointer so that it can be taken only for encoders that need it and released before
    // the queueing and the muxer's work.
    std::unique_ptr<ScopedLock> serial;
    if (!multiThreadSafe)
    {
        serial = std::make_unique<ScopedLock>(encoderLock);
        // Numbers must rise but may skip: after frame 4, frame 6 is accepted and frame 5 is then
        // refused.
        if (index <= lastEncodedFrame)
        {
            logPrint(ERROR, "%s: frame %llu refused: frames go to this encoder once each, in order (last %lld).",
                     describe().c_str(), frameIndex, static_cast<long long>(lastEncodedFrame));
            return false;
        }
    }
    AVFramePtr frame = makeVideoFrame(data, stride, index);
    if (!frame)
    {
        logPrint(ERROR, "%s: frame %llu could not be converted.", describe().c_str(), frameIndex);
        return false;
    }
    // Started after the conversion and after any wait for the encoder lock, so the average covers
    // the encoder alone.
    const double start = getTickCount();
    bool error = false;
    FFMPEGEncoder::Packets packets = encoder->encodeVideoFrame(frame.get(), videoStream->index, videoTimeBase, error);
    {
        ScopedLockT<SpinLock> lock(compressionTimeLock);
        compressionTime.add(getTickCount() - start);
    }
    // Set even when the encoding failed, because the encoder has seen the frame by then. The same
    // number cannot be tried again.
    if (!multiThreadSafe)
        lastEncodedFrame = index;
    serial.reset();
    if (error)
    {
        logPrint(ERROR, "%s: frame %llu could not be encoded.", describe().c_str(), frameIndex);
        return false;
    }
    // An encoder that looks ahead returns nothing for its first frames; finish collects them at
    // the end.
    if (packets.empty())
        return true;
    // Only a hint, since the missing frame may arrive as soon as the lock is released. The cost is
    // then one needless copy, never a wrong order.
    bool mustWait = false;
    {
        ScopedLock lock(videoLock);
        mustWait = packets.front().second != nextVideoIndex;
    }
    if (mustWait && customEncoder)
        for (auto& entry : packets)
            compactPacket(*entry.first);
    size_t waiting = 0;
    if (!queueVideo(packets, customEncoder, waiting))
    {
        logPrint(ERROR, "%s: frame %llu refused: it was written already.", describe().c_str(), frameIndex);
        return false;
    }
    // Frames compressed faster than the file takes them wait for the muxer here, rather than pile
    // up in memory without bound.
    return flushReady(waiting > maxWaitingPackets);
}

// Moves the packets into the map and reports how many are waiting. With frameIndexed, every index
// is checked before the first packet is moved, so a refusal leaves the queue as it was.
bool VideoFormatWriterFFMPEG::queueVideo(FFMPEGEncoder::Packets& packets, bool frameIndexed, size_t& waiting)
{
    ScopedLock lock(videoLock);
    if (frameIndexed)
        for (const auto& entry : packets)
            if (entry.second < nextVideoIndex || pendingVideo.count(entry.second) != 0)
                return false;
    for (auto& [packet, index] : packets)
        pendingVideo.emplace(index, std::move(packet));
    waiting = pendingVideo.size();
    return true;
}

void VideoFormatWriterFFMPEG::queueAudio(FFMPEGEncoder::Packets& packets)
{
    ScopedLock lock(audioLock);
    for (auto& [packet, index] : packets)
        pendingAudio.emplace(index, std::move(packet));
}

// Wraps one block of samples, converted first if the encoder asks for it, and queues the packets.
// The position argument is ignored: blocks are taken to follow one another in the order of the
// calls. The count is in samples per channel.
bool VideoFormatWriterFFMPEG::writeAudio(const void* samples, unsigned long long, unsigned long long count)
{
    if (!initialised || audioStream == nullptr)
        return false;
    if (hasFailed())
    {
        logPrint(ERROR, "%s: audio refused, the file failed earlier: %s", describe().c_str(), failure.c_str());
        return false;
    }
    if (count == 0)
        return true;
    AVCodecContext* context = encoder->getAudioContext();
    if (samples == nullptr || count > INT_MAX)
        return false;
    AVFramePtr frame(av_frame_alloc());
    if (!frame)
        return false;
    frame->nb_samples = static_cast<int>(count);
    frame->format = context->sample_fmt;
    frame->sample_rate = context->sample_rate;
    if (av_channel_layout_copy(&frame->ch_layout, &context->ch_layout) < 0)
        return false;
    // Declared out here because the frame only points into this vector, which must outlive the
    // encoding call.
    std::vector<uint8_t> converted;
    const uint8_t* buffer = static_cast<const uint8_t*>(samples);
    uint64_t size = uint64_t(audioChannels) * audioBytesPerSample * count;
    if (encoder->needsAudioConversion())
    {
        converted = encoder->convertAudio(buffer, audioBytesPerSample, count, audioChannels);
        if (converted.empty())
            return false;
        buffer = converted.data();
        const uint64_t blockBytes = uint64_t(audioChannels) * uint64_t(std::max(context->frame_size, 0)) * audioBytesPerSample;
        size = std::min<uint64_t>(converted.size(), blockBytes);
    }
    if (size > INT_MAX ||
        avcodec_fill_audio_frame(frame.get(), static_cast<int>(audioChannels), context->sample_fmt, buffer,
                                 static_cast<int>(size), 1) < 0)
    {
        logPrint(ERROR, "%s: %llu audio samples do not fit the audio encoder.", describe().c_str(), count);
        return false;
    }
    bool error = false;
    FFMPEGEncoder::Packets packets = encoder->encodeAudioFrame(frame.get(), audioStream->index, audioTimeBase, error);
    if (error)
    {
        logPrint(ERROR, "%s: %llu audio samples could not be encoded.", describe().c_str(), count);
        return false;
    }
    if (packets.empty())
        return true;
    // Sound never waits for the flush lock: if another thread is flushing, this call returns at
    // once.
    queueAudio(packets);
    return flushReady(false);
}

bool VideoFormatWriterFFMPEG::flush(bool force)
{
    if (!initialised)
        return false;
    if (flushReady(force))
        return true;
    logPrint(ERROR, "%s: flush failed, the file failed earlier: %s", describe().c_str(), failure.c_str());
    return false;
}

// Returns whether the file is still good, not whether anything was written. With force the caller
// waits for a flush in progress and then runs its own, which is how write slows down callers that
// are too fast.
bool VideoFormatWriterFFMPEG::flushReady(bool force)
{
    if (!flushLock.tryEnter())
    {
        // The flush running now writes what is ready.
        if (!force)
            return !hasFailed();
        flushLock.enter();
    }
    writeReadyRuns();
    flushLock.exit();
    return !hasFailed();
}

// Must be called with the flush lock held, as the muxer takes packets from one thread at a time
// and the runs have to reach it in order.
void VideoFormatWriterFFMPEG::writeReadyRuns()
{
    using Run = std::vector<std::pair<int64_t, AVPacketPtr>>;
    // Takes packets from the front while their indexes are unbroken. With next at 5 and 5, 6 and 8
    // waiting, it takes 5 and 6, sets next to 7 and leaves 8. The queue lock covers only this
    // step, so encoding threads can go on queueing during the slow writes.
    auto takeRun = [](CriticalSection& lock, std::map<int64_t, AVPacketPtr>& pending, int64_t& next) {
        Run run;
        ScopedLock guard(lock);
        for (auto it = pending.begin(); it != pending.end() && it->first == next; it = pending.erase(it), ++next)
            run.emplace_back(it->first, std::move(it->second));
        return run;
    };
    auto writeRun = [this](Run& run, std::atomic<int64_t>& lastWritten, const char* kind) {
        for (auto& [index, packet] : run)
        {
            // After a failure the queues are still emptied, so the memory is released and the loss
            // can be reported by finish.
            if (hasFailed())
            {
                ++droppedAfterFailure;
                continue;
            }
            // The muxer takes over the packet's reference and leaves the packet blank, so the
            // pointer later frees only the empty shell.
            const int result = av_interleaved_write_frame(output, packet.get());
            if (result < 0)
            {
                setFailure(std::string(kind) + " packet " + std::to_string(index) + " refused by the muxer: " +
                               errorText(result),
                           result);
                continue;
            }
            // The I/O layer buffers: a write the file system refused shows only in its error.
            checkOutputError("writing packets");
            lastWritten.store(index, std::memory_order_release);
        }
    };
    // Runs that became ready while the last ones were written go out in the same flush.
    for (;;)
    {
        Run audio = takeRun(audioLock, pendingAudio, nextAudioIndex);
        Run video = takeRun(videoLock, pendingVideo, nextVideoIndex);
        // The loop ends only when neither queue has its next packet; later ones may still be
        // waiting behind a gap.
        if (audio.empty() && video.empty())
            return;
        writeRun(audio, lastAudioWritten, "audio");
        writeRun(video, lastVideoWritten, "video");
    }
}

// Keeps the first reason only, since errors that follow are mostly its consequences.
void VideoFormatWriterFFMPEG::setFailure(const std::string& reason, int code)
{
    if (hasFailed())
        return;
    failure = reason;
    // FFmpeg's codes for system errors are the negated errno values.
    if (code < 0 && -code < 4096)
        failureErrno.store(-code, std::memory_order_release);
    // Stored last, after the text and the errno, so that a thread that sees the flag finds both
    // complete.
    failed.store(true, std::memory_order_release);
    logPrint(ERROR, "%s: %s; the file takes nothing more.", describe().c_str(), reason.c_str());
}

bool VideoFormatWriterFFMPEG::writeMetadata(const std::map<std::string, std::string>&)
{
    logPrint(WARNING, "%s: metadata cannot be added once the file is open.", describe().c_str());
    return false;
}

double VideoFormatWriterFFMPEG::getAverageCompressionTime() const
{
    ScopedLockT<SpinLock> lock(compressionTimeLock);
    return compressionTime.getAverage();
}

// The I/O context keeps its error once set, so a check after the fact still finds it. The context
// is null for muxers that do their own input and output.
void VideoFormatWriterFFMPEG::checkOutputError(const char* during)
{
    if (output != nullptr && output->pb != nullptr && output->pb->error < 0)
        setFailure(std::string(during) + ": " + errorText(output->pb->error), output->pb->error);
}

std::string VideoFormatWriterFFMPEG::getFailure() const
{
    // Written once, before the flag.
    return hasFailed() ? failure : std::string();
}

// Calling it again is allowed and gives the first call's verdict without finishing twice.
bool VideoFormatWriterFFMPEG::close()
{
    if (!initialised)
    {
        if (!hasFailed())
            setFailure("the file was never opened");
        return false;
    }
    if (closed)
        return !hasFailed();
    return finish();
}

// Drains, writes what is left, reports gaps, then ends the file. The order matters: the encoders'
// last packets must be queued before the last flush, and the trailer needs the packets written
// before it.
bool VideoFormatWriterFFMPEG::finish()
{
    // Set first, so that the destructor does not finish a second time, whatever the result here.
    closed = true;
    // Encoders that hold frames back give them up now.
    for (bool error = false;;)
    {
        // A null frame tells the encoder that no more will come; it is asked again until it
        // returns no packets.
        FFMPEGEncoder::Packets packets = encoder->encodeVideoFrame(nullptr, videoStream->index, videoTimeBase, error);
        if (packets.empty())
            break;
        size_t waiting = 0;
        queueVideo(packets, false, waiting);
    }
    if (audioStream != nullptr)
    {
        for (bool error = false;;)
        {
            FFMPEGEncoder::Packets packets = encoder->encodeAudioFrame(nullptr, audioStream->index, audioTimeBase, error);
            if (packets.empty())
                break;
            queueAudio(packets);
        }
    }
    // Forced, so that a flush still running on another thread is waited for and nothing queued
    // after its last look is missed.
    flushReady(true);

    // What is still waiting follows a frame that never arrived, or was taken before the file failed.
    auto reportLeftovers = [this](CriticalSection& lock, std::map<int64_t, AVPacketPtr>& pending, int64_t next,
                                  const char* kind) {
        // With frame 7 missing and 8 and 9 waiting, the log names frame 7 and two dropped packets.
        // A gap alone does not make the file a failed one.
        ScopedLock guard(lock);
        if (pending.empty())
            return;
        if (hasFailed())
            droppedAfterFailure += pending.size();
        else
            logPrint(ERROR, "%s: %s %lld never arrived; the file ends before it and %zu later %s dropped.",
                     describe().c_str(), kind, static_cast<long long>(next), pending.size(),
                     pending.size() == 1 ? "packet is" : "packets are");
        pending.clear();
    };
    reportLeftovers(videoLock, pendingVideo, nextVideoIndex, "frame");
    reportLeftovers(audioLock, pendingAudio, nextAudioIndex, "audio packet");
    if (hasFailed())
        logPrint(ERROR, "%s: the file is incomplete (%lld frames written, %zu packets dropped): %s", describe().c_str(),
                 static_cast<long long>(lastVideoWritten.load() + 1), droppedAfterFailure, failure.c_str());

    // Remembered so that a file already reported as incomplete is not reported again below.
    const bool wasFailed = hasFailed();
    // Held to the end of the function: no other thread may be handing packets to the muxer while
    // the trailer is written and the context freed.
    ScopedLock guard(flushLock);
    // Written for a failed file too, because it also releases what the muxer allocated with the
    // header.
    const int trailer = av_write_trailer(output);
    // Pushes the buffered bytes out now, so that a refused write shows in the check that follows.
    if (output->pb != nullptr)
        avio_flush(output->pb);
    // The file system's own error first: the muxer's answer may only say that it failed.
    checkOutputError("finishing the file");
    if (trailer < 0)
        setFailure("the file could not be finished: " + errorText(trailer), trailer);
    closeOutput();
    // Only a file whose bytes are on the disk may take the output's name: a full disk can refuse
    // the last blocks as late as the sync.
    if (!hasFailed())
    {
        // The file is closed by now and FFmpeg does not hand out its descriptor, so it is opened
        // again, without truncating. The sync covers the file's data whichever descriptor wrote
        // it.
        const int fd = ::open(outputFile.getFullPath().c_str(), O_WRONLY | O_CLOEXEC);
        // The errno is that of the open or of the sync, whichever failed, and is read before
        // ::close can change it.
        if (fd < 0 || ::fsync(fd) != 0)
            setFailure(std::string("the file could not be synced: ") + std::strerror(errno), -errno);
        if (fd >= 0)
            ::close(fd);
    }
    if (hasFailed() && !wasFailed)
        logPrint(ERROR, "%s: the file is incomplete: %s", describe().c_str(), failure.c_str());
    return !hasFailed();
}

// Serves both a failed opening and the normal end, and does nothing when no context is left.
bool VideoFormatWriterFFMPEG::closeOutput()
{
    if (output == nullptr)
        return true;
    bool ok = true;
    if (fileOpen)
    {
        const int result = avio_closep(&output->pb);
        // While the constructor is still opening the file, initialised is false, and a close error
        // adds nothing to the opening's own failure.
        if (result < 0 && initialised)
        {
            setFailure("the file could not be closed: " + errorText(result), result);
            ok = false;
        }
        fileOpen = false;
    }
    // The streams belong to the context and are freed with it, so the stream pointers are no
    // longer valid after this.
    avformat_free_context(output);
    output = nullptr;
    return ok;
}

} // namespace zk
