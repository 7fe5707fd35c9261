/*
 * Turns frames into packets timed in the stream's time base. FFmpeg's own codecs go through
 * receivePackets, which sends a frame and collects whatever packets are ready; a compressor's
 * output is wrapped directly in a packet instead. Both contexts belong to the base class, and the
 * create functions set them up before the virtual fill hooks adjust them. Audio times come from a
 * running sample count, video times from frame or packet timestamps.
 */
#include "video/formats/ffmpeg/ZKFFMPEGEncoder.h"

#include "video/formats/ZKCompressor.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/mathematics.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zk {

namespace {

// PASS_MINMAX leaves INT64_MIN and INT64_MAX unscaled, so AV_NOPTS_VALUE (INT64_MIN) is still
// recognisable after a rescale.
constexpr auto kRounding = static_cast<AVRounding>(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX);

// The codec's time base: the reciprocal of the frame rate.
AVRational codecTimeBase(const VideoCodecSettings& settings, const AVCodecContext* context)
{
    if (context != nullptr)
        return context->time_base;
    // Numerator and denominator swap places: 30000/1001 frames per second gives a base of
    // 1001/30000.
    return AVRational{ static_cast<int>(settings.frameRate.denominator),
                       static_cast<int>(settings.frameRate.numerator) };
}

} // namespace

FFMPEGEncoder::~FFMPEGEncoder()
{
    avcodec_free_context(&videoContext);
    avcodec_free_context(&audioContext);
}

// One call may yield no packet, one or several, because an encoder can hold frames back. A failure
// also discards the packets already collected in this call.
FFMPEGEncoder::Packets FFMPEGEncoder::receivePackets(AVCodecContext* context, AVFrame* frame, bool& error)
{
    Packets packets;
    int sent = avcodec_send_frame(context, frame);
    for (int attempt = 0;; ++attempt)
    {
        for (;;)
        {
            AVPacketPtr packet(av_packet_alloc());
            if (!packet)
            {
                error = true;
                return {};
            }
            const int received = avcodec_receive_packet(context, packet.get());
            if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
                break;
            if (received < 0)
            {
                error = true;
                return {};
            }
            // The 0 is a placeholder; the calling encode method overwrites it with its own
            // counter.
            packets.emplace_back(std::move(packet), 0);
        }
        // A full encoder takes the frame once its packets are out; a refused frame is an error,
        // not a quiet loss of the frame.
        if (sent == AVERROR(EAGAIN) && attempt == 0)
        {
            // Resent only once, after the inner loop has emptied the encoder. The second pass
            // collects what this frame produced; if the send is refused again, the check below
            // reports it.
            sent = avcodec_send_frame(context, frame);
            continue;
        }
        break;
    }
    // AVERROR_EOF is what a repeated drain gets from the send, so it does not count as a failure.
    if (sent < 0 && sent != AVERROR_EOF)
    {
        error = true;
        return {};
    }
    return packets;
}

FFMPEGEncoder::Packets FFMPEGEncoder::encodeAudioFrame(AVFrame* frame, int streamIndex, AVRational streamTimeBase,
                                                       bool& error)
{
    error = false;
    if (audioContext == nullptr)
    {
        error = true;
        return {};
    }
    Packets packets = receivePackets(audioContext, frame, error);
    for (auto& [packet, index] : packets)
    {
        const int64_t duration = packet->duration;
        // The packet's start is the sum of the durations before it, whatever pts the encoder gave.
        // With 1536-sample packets at 48000 Hz and a 1/1000 stream base, starts 0, 1536 and 3072
        // become 0, 32 and 64.
        const int64_t start = static_cast<int64_t>(audioSampleCounter.fetch_add(static_cast<uint64_t>(duration)));
        packet->pts = av_rescale_q_rnd(start, audioContext->time_base, streamTimeBase, kRounding);
        packet->dts = packet->pts;
        packet->duration = av_rescale_q_rnd(duration, audioContext->time_base, streamTimeBase, kRounding);
        packet->stream_index = streamIndex;
        index = audioPacketCounter.fetch_add(1);
    }
    return packets;
}

const AVCodec* FFMPEGEncoder::createAudioEncoder(unsigned channels, unsigned bytesPerSample, unsigned sampleRate)
{
    return avcodec_find_encoder(av_get_pcm_codec(determineSampleFormat(bytesPerSample), 0));
}

AVSampleFormat FFMPEGEncoder::determineSampleFormat(unsigned bytesPerSample)
{
    switch (bytesPerSample)
    {
    case 1: return AV_SAMPLE_FMT_U8;
    case 2: return AV_SAMPLE_FMT_S16;
    default: return AV_SAMPLE_FMT_S32;
    }
}

AVCodecContext* FFMPEGEncoder::createVideoContext()
{
    // A repeated call frees the previous context, so pointers handed out earlier become invalid.
    avcodec_free_context(&videoContext);
    videoContext = avcodec_alloc_context3(createVideoEncoder());
    if (videoContext == nullptr)
        return nullptr;
    videoContext->width = settings.width;
    videoContext->height = settings.height;
    videoContext->framerate = AVRational{ static_cast<int>(settings.frameRate.numerator),
                                          static_cast<int>(settings.frameRate.denominator) };
    videoContext->time_base = av_inv_q(videoContext->framerate);
    videoContext->pix_fmt = AV_PIX_FMT_ARGB;
    // Runs last: the overrides write through videoContext and replace the pixel format set above.
    fillVideoCodecContextOptions();
    return videoContext;
}

AVCodecContext* FFMPEGEncoder::createAudioContext(unsigned channels, unsigned bytesPerSample, unsigned sampleRate)
{
    avcodec_free_context(&audioContext);
    const AVCodec* codec = createAudioEncoder(channels, bytesPerSample, sampleRate);
    if (codec == nullptr)
        return nullptr;
    audioContext = avcodec_alloc_context3(codec);
    if (audioContext == nullptr)
        return nullptr;
    av_channel_layout_default(&audioContext->ch_layout, static_cast<int>(channels));
    // The codec's own format wins over the source's. When it is planar float, the samples have to
    // pass through convertAudio first.
    audioContext->sample_fmt = codec->sample_fmts != nullptr ? codec->sample_fmts[0] : determineSampleFormat(bytesPerSample);
    audioContext->sample_rate = static_cast<int>(sampleRate);
    audioContext->time_base = AVRational{ 1, static_cast<int>(sampleRate) };
    fillAudioCodecContextOptions();
    return audioContext;
}

// The base is initialised before the member, so the settings are read from c before it is moved
// away.
FFMPEGCustomEncoder::FFMPEGCustomEncoder(std::unique_ptr<Compressor> c)
    : FFMPEGEncoder(c->getSettings()), compressor(std::move(c))
{
}

// Defined here because unique_ptr needs the complete Compressor type to delete it, and the header
// only declares it.
FFMPEGCustomEncoder::~FFMPEGCustomEncoder() = default;

bool FFMPEGCustomEncoder::isMultiThreadSafe() const
{
    return compressor->isMultiThreadSafe();
}

FFMPEGEncoder::Packets FFMPEGCustomEncoder::encodeVideoFrame(AVFrame* frame, int streamIndex,
                                                             AVRational streamTimeBase, bool& error)
{
    error = false;
    // The compressor holds nothing back: draining yields nothing.
    if (frame == nullptr)
        return {};
    if (frame->data[0] == nullptr || frame->linesize[0] <= 0)
    {
        error = true;
        return {};
    }
    const unsigned capacity = compressor->getSafeBufferSize();
    // 0 and all bits set are a compressor's failure, not a size: nothing is allocated for them.
    if (capacity == 0 || capacity == 0xFFFFFFFFu)
    {
        error = true;
        return {};
    }
    AVBufferRef* buffer = createPooledBuffer(capacity);
    if (buffer == nullptr)
    {
        error = true;
        return {};
    }
    // Multiplied in 64 bits and then clamped: 32768 rows of 262144 bytes make 8589934592, which is
    // passed as 4294967295 instead of wrapping to 0.
    const uint64_t sourceLength = uint64_t(frame->linesize[0]) * uint64_t(std::max(frame->height, 0));
    const int size = compressor->compressFrame(buffer->data, frame->data[0], capacity,
                                               static_cast<unsigned>(std::min<uint64_t>(sourceLength, UINT32_MAX)),
                                               static_cast<unsigned>(frame->linesize[0]));
    // A size of 0 or less leaves the packet null, so a failed compression and a failed allocation
    // share one exit. The buffer is still owned here and has to be released there.
    AVPacketPtr packet(size > 0 ? av_packet_alloc() : nullptr);
    if (!packet)
    {
        av_buffer_unref(&buffer);
        error = true;
        return {};
    }
    // FFmpeg expects zeroed padding after packet data. When size reaches capacity this writes past
    // it, so the pooled buffer must have that much extra room.
    std::memset(buffer->data + size, 0, AV_INPUT_BUFFER_PADDING_SIZE);
    // The packet now owns the buffer reference and releases it when freed; it must not be
    // unreferenced here as well.
    packet->buf = buffer;
    packet->data = buffer->data;
    packet->size = size;
    const AVRational codecBase = codecTimeBase(settings, videoContext);
    // frame->pts counts frames. At 25 frames per second with a 1/12800 stream base, frame 10 gets
    // pts 5120 and a duration of 512.
    packet->pts = av_rescale_q_rnd(frame->pts, codecBase, streamTimeBase, kRounding);
    packet->dts = packet->pts;
    packet->duration = av_rescale_q_rnd(1, codecBase, streamTimeBase, kRounding);
    packet->stream_index = streamIndex;
    Packets packets;
    // The index is the frame's own number, not a counter, so packets can be put back in order even
    // if frames are encoded concurrently.
    packets.emplace_back(std::move(packet), frame->pts);
    return packets;
}

void FFMPEGCustomEncoder::fillVideoCodecContextOptions()
{
    videoContext->codec_id = AV_CODEC_ID_NONE;
    videoContext->codec_type = AVMEDIA_TYPE_VIDEO;
    videoContext->codec_tag = compressor->getFourCC().toFFmpegTag();
    switch (settings.bytesPerPixel)
    {
    case 8: videoContext->pix_fmt = AV_PIX_FMT_RGBA64LE; break;
    case 2: videoContext->pix_fmt = AV_PIX_FMT_GRAY16BE; break;
    default: videoContext->pix_fmt = AV_PIX_FMT_RGBA; break;
    }
}

FFMPEGEncoder::Packets FFMPEGInternalEncoder::encodeVideoFrame(AVFrame* frame, int streamIndex,
                                                               AVRational streamTimeBase, bool& error)
{
    error = false;
    if (videoContext == nullptr)
    {
        error = true;
        return {};
    }
    Packets packets = receivePackets(videoContext, frame, error);
    for (auto& [packet, index] : packets)
    {
        // Scaled separately, because with B-frames the presentation and decoding times of a packet
        // differ.
        packet->pts = av_rescale_q_rnd(packet->pts, videoContext->time_base, streamTimeBase, kRounding);
        packet->dts = av_rescale_q_rnd(packet->dts, videoContext->time_base, streamTimeBase, kRounding);
        packet->duration = av_rescale_q_rnd(1, videoContext->time_base, streamTimeBase, kRounding);
        packet->stream_index = streamIndex;
        // Counts packets in the order the encoder emits them, which is decoding order. The counter
        // is not atomic, in keeping with isMultiThreadSafe returning false.
        index = videoPacketCounter++;
    }
    return packets;
}

std::vector<uint8_t> FFMPEGInternalEncoder::convertAudio(const unsigned char* samples, unsigned bytesPerSample,
                                                         unsigned long long count, unsigned long long channels) const
{
    // The limit on count keeps the byte size, count x 8, far from overflowing 64 bits.
    if (bytesPerSample != 4 || channels != 2 || audioContext == nullptr ||
        audioContext->sample_fmt != AV_SAMPLE_FMT_FLTP || count > (1ull << 40))
        return {};
    // Two float planes back to back, left then right: 1536 sample pairs take 12288 bytes and the
    // right plane starts at byte 6144.
    std::vector<uint8_t> planar(static_cast<size_t>(count) * 8);
    auto* left = reinterpret_cast<float*>(planar.data());
    float* right = left + count;
    for (unsigned long long i = 0; i < count; ++i)
    {
        int32_t l, r;
        std::memcpy(&l, samples + i * 8, 4);
        std::memcpy(&r, samples + i * 8 + 4, 4);
        // Scaling by 2^-31 maps the full 32-bit range to -1.0 up to 1.0: -2147483648 becomes -1.0
        // and 1073741824 becomes 0.5.
        left[i] = static_cast<float>(std::ldexp(static_cast<double>(l), -31));
        right[i] = static_cast<float>(std::ldexp(static_cast<double>(r), -31));
    }
    return planar;
}

const AVCodec* FFMPEGInternalEncoder::createVideoEncoder()
{
    if (settings.fourCC == CodecFourCC('g', 'i', 'f', ' '))
        return avcodec_find_encoder(AV_CODEC_ID_GIF);
    if (settings.fourCC == CodecFourCC('h', '2', '6', '4'))
        return avcodec_find_encoder(AV_CODEC_ID_H264);
    return nullptr;
}

const AVCodec* FFMPEGInternalEncoder::createAudioEncoder(unsigned, unsigned, unsigned)
{
    if (settings.fourCC != CodecFourCC('h', '2', '6', '4'))
        return nullptr;
    // needsAudioConversion reads this flag, so its answer turns true only after the audio encoder
    // has been requested.
    pcmAudio = false;
    return avcodec_find_encoder(AV_CODEC_ID_AC3);
}

void FFMPEGInternalEncoder::fillVideoCodecContextOptions()
{
    if (settings.fourCC == CodecFourCC('g', 'i', 'f', ' '))
    {
        videoContext->pix_fmt = AV_PIX_FMT_RGB8;
        return;
    }
    videoContext->pix_fmt = AV_PIX_FMT_YUV420P;
    if (settings.fourCC != CodecFourCC('h', '2', '6', '4'))
        return;
    videoContext->bit_rate = h264BitRate(settings.width, settings.height, settings.quality);
    videoContext->gop_size = h264GopSize(settings.frameRate, settings.keyFrameInterval);
    // With a B-frame the encoder holds frames back, so the last packets come out only when a null
    // frame drains it.
    videoContext->max_b_frames = 1;
}

int64_t FFMPEGInternalEncoder::h264BitRate(int width, int height, double quality)
{
    // 1920 x 1080 gives 24883200: quality 0.5 yields 12441600 bits per second, and quality 0 falls
    // back to 1%, 248832.
    const double r = double(std::max(width, 0)) * double(std::max(height, 0)) * 12.0;
    const double scaled = r * quality;
    // An unset (negative) or unreadable quality leaves 1%; the product is capped far above any rate.
    const double chosen = scaled > 0.01 * r ? std::min(scaled, 1.0e15) : 0.01 * r;
    return static_cast<int64_t>(std::floor(chosen));
}

int FFMPEGInternalEncoder::h264GopSize(FrameRate rate, double keyFrameInterval)
{
    // 30000/1001 frames per second with an interval of 2 gives 59.94, hence 59. An interval of 0
    // gives 1, making every frame a key frame.
    const double frames = rate.denominator != 0 ? double(rate.numerator) / rate.denominator * keyFrameInterval : 0.0;
    const double g = std::floor(frames);
    // Capped before the cast, since converting a double beyond int's range is undefined.
    return g >= 1.0 ? static_cast<int>(std::min(g, 1.0e6)) : 1;
}

} // namespace zk
