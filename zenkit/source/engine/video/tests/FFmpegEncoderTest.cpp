// The FFmpeg encoders on their own: packet timing and ownership of the custom encoder, audio
// packet timing, the H.264 options, the AC-3 sample conversion; and the writers the encoders cannot
// serve, which must not open.

#include "MediaTestSupport.h"
#include "core/tests/LogCapture.h"

#include "codec/tlx/ZKVideoCodecInfoTLX.h"
#include "video/formats/ZKCompressor.h"
#include "video/formats/ZKVideoCodecInfoGIF.h"
#include "video/formats/ZKVideoCodecSettings.h"
#include "video/formats/ZKVideoFormatManager.h"
#include "video/formats/ZKVideoFormatWriter.h"
#include "video/formats/ffmpeg/ZKFFMPEGEncoder.h"
#include "video/formats/ffmpeg/ZKVideoFormatFFMPEG.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
}

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

// Writes `size` bytes of a pattern after filling the whole capacity with 0xAB, so that padding left
// unzeroed shows; 0 bytes when told to fail.
class PatternCompressor : public zk::Compressor
{
public:
    PatternCompressor(const zk::VideoCodecSettings& settings, int size) : zk::Compressor(settings), size(size) {}
    // The sizes used in these tests, 0, 10 and 1000, lie well below this, which leaves room for
    // padding after the packet.
    unsigned getSafeBufferSize() override { return 4096; }
    bool isMultiThreadSafe() override { return true; }
    int compressFrame(unsigned char* dst, const unsigned char* src, unsigned capacity, unsigned, unsigned stride) override
    {
        // Kept so that a test can tell whether the encoder passed the frame's own pixels and row
        // length or a copy.
        lastSource = src;
        lastStride = stride;
        std::memset(dst, 0xAB, capacity);
        // The values wrap at 256: index 36 gives 253 and index 37 gives 260 - 256 = 4. Shifted or
        // truncated data therefore shows.
        for (int i = 0; i < size; ++i)
            dst[i] = static_cast<unsigned char>(i * 7 + 1);
        return size;
    }

    // Both the number of bytes written and the return value; 0 stands for a failed compression.
    int size;
    const unsigned char* lastSource = nullptr;
    unsigned lastStride = 0;
};

// Sets the code alone and attaches no codec info. The tests that need an info object build their
// settings themselves.
zk::VideoCodecSettings settingsFor(zk::CodecFourCC fourCC, int w = 1920, int h = 1080, zk::FrameRate rate = { 30, 1 })
{
    zk::VideoCodecSettings settings(w, h, rate);
    settings.fourCC = fourCC;
    return settings;
}

TEST(FFmpegEncoder, CustomEncoderPacketsCarryTheCompressorsBytesAtTheFrameTime)
{
    const zk::VideoCodecSettings settings = settingsFor(zk::CodecFourCC('T', 'L', 'D', '3'));
    // Frame times count in the codec's time base of 1/30 s and packet times in the stream's. Frame
    // 7 in a 1/15360 stream becomes 7 * 15360 / 30 = 3584 and lasts 15360 / 30 = 512; in a 1/30000
    // stream one frame lasts 1000.
    struct Case
    {
        AVRational streamTimeBase;
        int64_t framePts;
        int64_t pts, duration;
    } cases[] = {
        { { 1, 30 }, 7, 7, 1 },       // the stream in the codec's time base
        { { 1, 15360 }, 7, 3584, 512 }, // the time base QuickTime gives 30 fps
        { { 1, 30000 }, 0, 0, 1000 },
    };
    for (const Case& c : cases)
    {
        auto owned = std::make_unique<PatternCompressor>(settings, 1000);
        // The encoder takes ownership in the next step, so this reference is taken first. It stays
        // valid as long as the encoder lives, to the end of the round.
        PatternCompressor& compressor = *owned;
        zk::FFMPEGCustomEncoder encoder(std::move(owned));
        AVCodecContext* context = encoder.createVideoContext();
        ASSERT_NE(context, nullptr);
        EXPECT_EQ(context->codec_tag, MKTAG('T', 'L', 'D', '3'));
        // There is no FFmpeg codec behind this encoder; the stream is identified by its tag alone.
        EXPECT_EQ(context->codec_id, AV_CODEC_ID_NONE);
        EXPECT_EQ(context->pix_fmt, AV_PIX_FMT_RGBA);
        EXPECT_EQ(context->time_base.num, 1);
        EXPECT_EQ(context->time_base.den, 30);
        EXPECT_TRUE(encoder.isMultiThreadSafe());

        // One row of 64 RGBA pixels, which makes the 256 bytes given as line size. The frame
        // merely points at the vector, which is declared first and so outlives it.
        std::vector<uint8_t> pixels(64 * 4);
        zk::AVFramePtr frame(av_frame_alloc());
        frame->data[0] = pixels.data();
        frame->linesize[0] = 256;
        frame->height = 1;
        frame->pts = c.framePts;
        // Starts as true, so the check below proves that the encoder clears the flag itself.
        bool error = true;
        zk::FFMPEGEncoder::Packets packets = encoder.encodeVideoFrame(frame.get(), 3, c.streamTimeBase, error);
        EXPECT_FALSE(error);
        ASSERT_EQ(packets.size(), 1u);
        const AVPacket& packet = *packets[0].first;
        // The number beside the packet stays in the codec's time base: 7 in the second case, where
        // the packet itself says 3584.
        EXPECT_EQ(packets[0].second, c.framePts);
        EXPECT_EQ(packet.pts, c.pts);
        // Decode and display time are equal, as frames are not reordered.
        EXPECT_EQ(packet.dts, c.pts);
        EXPECT_EQ(packet.duration, c.duration);
        EXPECT_EQ(packet.stream_index, 3);
        EXPECT_EQ(packet.flags & AV_PKT_FLAG_KEY, 0);
        // The same address, not just equal bytes: the compressor reads the frame's pixels in
        // place.
        EXPECT_EQ(compressor.lastSource, pixels.data());
        EXPECT_EQ(compressor.lastStride, 256u);
        ASSERT_EQ(packet.size, 1000);
        // The data must sit in a reference-counted buffer, so that the packet can outlive the call
        // that made it.
        ASSERT_NE(packet.buf, nullptr);
        // FFmpeg asks for zeroed padding behind packet data because its readers may run past the
        // end. The allocation has to hold both parts.
        ASSERT_GE(packet.buf->size, size_t(1000 + AV_INPUT_BUFFER_PADDING_SIZE));
        for (int i = 0; i < 1000; ++i)
            ASSERT_EQ(packet.data[i], static_cast<uint8_t>(i * 7 + 1));
        // The compressor had filled this area with 0xAB, so zeros here mean that the encoder
        // cleared it after compressing.
        for (int i = 0; i < AV_INPUT_BUFFER_PADDING_SIZE; ++i)
            ASSERT_EQ(packet.data[1000 + i], 0) << "padding byte " << i;
    }
}

TEST(FFmpegEncoder, CustomEncoderFailuresAndDrain)
{
    const zk::VideoCodecSettings settings = settingsFor(zk::CodecFourCC('T', 'L', 'D', '4'));
    zk::FFMPEGCustomEncoder encoder(std::make_unique<PatternCompressor>(settings, 0));
    encoder.createVideoContext();
    std::vector<uint8_t> pixels(256);
    zk::AVFramePtr frame(av_frame_alloc());
    frame->data[0] = pixels.data();
    frame->linesize[0] = 256;
    // Before each call the flag is set to the opposite of what is expected, or left so by the
    // previous call where that serves, so that a value never written would show.
    bool error = false;
    EXPECT_TRUE(encoder.encodeVideoFrame(frame.get(), 0, { 1, 30 }, error).empty());
    EXPECT_TRUE(error) << "a compressor writing 0 bytes is an error";
    error = true;
    // A null frame asks for what is still held back. Each frame is compressed at once, so there is
    // nothing to return and that is no error.
    EXPECT_TRUE(encoder.encodeVideoFrame(nullptr, 0, { 1, 30 }, error).empty());
    EXPECT_FALSE(error) << "draining holds nothing back";
    // A newly allocated frame has a null data pointer, which must be reported as an error and not
    // handed on as a source.
    zk::AVFramePtr empty(av_frame_alloc());
    EXPECT_TRUE(encoder.encodeVideoFrame(empty.get(), 0, { 1, 30 }, error).empty());
    EXPECT_TRUE(error) << "a frame without pixels";
}

TEST(FFmpegEncoder, AudioPacketsCountSamplesAndPackets)
{
    const zk::VideoCodecSettings settings = settingsFor(zk::CodecFourCC('T', 'L', 'D', '3'));
    zk::FFMPEGCustomEncoder encoder(std::make_unique<PatternCompressor>(settings, 10));
    // The arguments are channels, bytes per sample and rate. The audio conversion further down
    // takes its numbers in another order: bytes per sample, samples, channels.
    AVCodecContext* context = encoder.createAudioContext(2, 2, 48000);
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(context->codec_id, AV_CODEC_ID_PCM_S16LE);
    EXPECT_EQ(context->sample_fmt, AV_SAMPLE_FMT_S16);
    EXPECT_EQ(context->ch_layout.nb_channels, 2);
    // The encoder creates the context but leaves it unopened, and FFmpeg accepts frames only once
    // it is open.
    ASSERT_EQ(avcodec_open2(context, context->codec, nullptr), 0);
    // 1024 samples of two channels at two bytes each, the 4096 bytes passed below.
    std::vector<int16_t> samples(2048, 5);
    for (int64_t block = 0; block < 2; ++block)
    {
        zk::AVFramePtr frame(av_frame_alloc());
        frame->nb_samples = 1024;
        frame->format = context->sample_fmt;
        frame->sample_rate = 48000;
        av_channel_layout_copy(&frame->ch_layout, &context->ch_layout);
        // Uses the sample count set above to lay out the data and points the frame at the vector
        // without copying. An alignment of 1 means no padding, so exactly 4096 bytes are needed; a
        // negative result is an error.
        ASSERT_GE(avcodec_fill_audio_frame(frame.get(), 2, context->sample_fmt,
                                           reinterpret_cast<const uint8_t*>(samples.data()), 4096, 1),
                  0);
        bool error = true;
        zk::FFMPEGEncoder::Packets packets = encoder.encodeAudioFrame(frame.get(), 1, { 1, 48000 }, error);
        EXPECT_FALSE(error);
        ASSERT_EQ(packets.size(), 1u);
        // The frame carries no time of its own, so the encoder has to count the samples it has
        // taken: 0, then 1024. In a 1/48000 stream one sample is one tick.
        EXPECT_EQ(packets[0].first->pts, block * 1024);
        EXPECT_EQ(packets[0].first->duration, 1024);
        EXPECT_EQ(packets[0].first->stream_index, 1);
        // Beside the packet stands its running number, 0 and then 1, not its time.
        EXPECT_EQ(packets[0].second, block);
    }
}

TEST(FFmpegEncoder, SampleFormatsAndTheAC3Conversion)
{
    EXPECT_EQ(zk::FFMPEGEncoder::determineSampleFormat(1), AV_SAMPLE_FMT_U8);
    EXPECT_EQ(zk::FFMPEGEncoder::determineSampleFormat(2), AV_SAMPLE_FMT_S16);
    // FFmpeg has no 24-bit sample format, so three bytes map to the 32-bit one.
    EXPECT_EQ(zk::FFMPEGEncoder::determineSampleFormat(3), AV_SAMPLE_FMT_S32);
    EXPECT_EQ(zk::FFMPEGEncoder::determineSampleFormat(4), AV_SAMPLE_FMT_S32);

    zk::FFMPEGInternalEncoder h264(settingsFor(zk::CodecFourCC('h', '2', '6', '4')));
    // The answer depends on the audio context: false before one exists, true once AC-3 has been
    // chosen, which takes planar floats instead of interleaved integers.
    EXPECT_FALSE(h264.needsAudioConversion());
    AVCodecContext* context = h264.createAudioContext(2, 4, 48000);
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(context->codec_id, AV_CODEC_ID_AC3);
    EXPECT_TRUE(h264.needsAudioConversion());
    // Three samples of left and right in turn. The left channel is the minimum, 0 and 2^30, the
    // right one the maximum, -2^30 and 12345678.
    const int32_t interleaved[] = { INT32_MIN, INT32_MAX, 0, -(1 << 30), 1 << 30, 12345678 };
    const std::vector<uint8_t> planar =
        h264.convertAudio(reinterpret_cast<const unsigned char*>(interleaved), 4, 3, 2);
    ASSERT_EQ(planar.size(), 3u * 8);
    std::vector<float> floats(6);
    std::memcpy(floats.data(), planar.data(), planar.size());
    // The whole left channel comes first, then the right, each value divided by 2^31: 2^30 becomes
    // 0.5 and the minimum exactly -1.
    const float expected[] = { -1.0f, 0.0f, 0.5f, float(std::ldexp(double(INT32_MAX), -31)), -0.5f,
                               float(std::ldexp(12345678.0, -31)) };
    for (int i = 0; i < 6; ++i)
        EXPECT_FLOAT_EQ(floats[size_t(i)], expected[i]) << "value " << i;
    // Two-byte samples and mono are not converted; the empty result is how the caller learns of
    // it.
    EXPECT_TRUE(h264.convertAudio(reinterpret_cast<const unsigned char*>(interleaved), 2, 3, 2).empty());
    EXPECT_TRUE(h264.convertAudio(reinterpret_cast<const unsigned char*>(interleaved), 4, 3, 1).empty());

    zk::FFMPEGInternalEncoder gif(settingsFor(zk::CodecFourCC('g', 'i', 'f', ' ')));
    EXPECT_EQ(gif.createAudioContext(2, 2, 48000), nullptr) << "GIF carries no audio";
}

TEST(FFmpegEncoder, InternalEncoderOptions)
{
    // The bit rates equal width * height * 12 * quality, with -1 and 0.001 both counting as 0.01:
    // 1280 * 720 * 12 * 0.5 = 5529600, and 1920 * 1080 * 0.12 = 248832. The frame rate plays no
    // part. The key frame distance is interval times rate, cut to a whole number and at least 1:
    // 0.5 * 29.97 gives 14, and 0.01 * 30 gives 1.
    struct Case
    {
        const char* fourCC;
        int width, height;
        double quality;
        zk::FrameRate rate;
        double keyFrameInterval;
        // False still means that a context is returned, but one without a codec, so callers cannot
        // take a non-null context as proof of an encoder.
        bool hasEncoder;
        AVPixelFormat format;
        int64_t bitRate;
        // Negative where the rate and key frame settings are not checked.
        int gop;
    } cases[] = {
        { "h264", 1280, 720, -1.0, { 30, 1 }, 0.5, true, AV_PIX_FMT_YUV420P, 110592, 15 },
        { "h264", 1280, 720, 0.5, { 30, 1 }, 0.5, true, AV_PIX_FMT_YUV420P, 5529600, 15 },
        { "h264", 1920, 1080, 0.001, { 25, 1 }, 2.0, true, AV_PIX_FMT_YUV420P, 248832, 50 },
        { "h264", 640, 360, -1.0, { 30000, 1001 }, 0.5, true, AV_PIX_FMT_YUV420P, 27648, 14 },
        { "h264", 640, 360, -1.0, { 30, 1 }, 0.01, true, AV_PIX_FMT_YUV420P, 27648, 1 },
        { "gif ", 320, 240, -1.0, { 30, 1 }, 0.5, true, AV_PIX_FMT_RGB8, 0, -1 },
        { "TLD3", 320, 240, -1.0, { 30, 1 }, 0.5, false, AV_PIX_FMT_YUV420P, 0, -1 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.fourCC) + " " + std::to_string(c.width) + "x" + std::to_string(c.height));
        zk::VideoCodecSettings settings = settingsFor(zk::CodecFourCC::fromString(c.fourCC), c.width, c.height, c.rate);
        settings.quality = c.quality;
        settings.keyFrameInterval = c.keyFrameInterval;
        zk::FFMPEGInternalEncoder encoder(settings);
        EXPECT_FALSE(encoder.isMultiThreadSafe());
        AVCodecContext* context = encoder.createVideoContext();
        ASSERT_NE(context, nullptr);
        EXPECT_EQ(context->codec != nullptr, c.hasEncoder);
        EXPECT_EQ(context->pix_fmt, c.format);
        EXPECT_EQ(context->width, c.width);
        // The time base is the inverse of the frame rate: 30000/1001 frames per second gives
        // 1001/30000 s.
        EXPECT_EQ(context->time_base.num, int(c.rate.denominator));
        EXPECT_EQ(context->time_base.den, int(c.rate.numerator));
        if (c.gop < 0)
            continue;
        EXPECT_EQ(context->bit_rate, c.bitRate);
        EXPECT_EQ(context->gop_size, c.gop);
        EXPECT_EQ(context->max_b_frames, 1);
    }
}

// Writers whose encoder would write nothing do not open: the registry hands out none.
TEST(FFmpegEncoder, WritersThatWouldWriteNothingDoNotOpen)
{
    // Both info objects are passed to the settings by address, so they are declared before the
    // table and outlive it.
    zk::VideoCodecInfoTLX3 mask;
    mask.setFormatType(7);
    zk::VideoCodecInfoGIF gif;
    struct Case
    {
        const char* name;
        zk::VideoCodecSettings settings;
        unsigned channels, bytesPerSample;
        // Part of the message expected in the log. A null writer alone could have some other
        // cause; the text ties the refusal to the intended one.
        const char* logText;
    } cases[] = {
        { "TLD3 without a compressor", zk::VideoCodecSettings(320, 240, { 30, 1 }, &mask), 0, 0,
          "no encoder for codec 'TLD3'" },
        { "h264 with s16 audio", settingsFor(zk::CodecFourCC('h', '2', '6', '4'), 320, 240), 2, 2,
          "the audio encoder cannot take 2 channels of 2 bytes per sample" },
        { "h264 with mono s32 audio", settingsFor(zk::CodecFourCC('h', '2', '6', '4'), 320, 240), 1, 4,
          "the audio encoder cannot take 1 channels of 4 bytes per sample" },
        { "GIF with audio", zk::VideoCodecSettings(320, 240, { 30, 1 }, &gif), 2, 2,
          "no audio encoder beside codec 'gif '" },
    };
    for (Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new capture for each case, so that a message from an earlier one cannot satisfy the
        // check.
        zktest::LogCapture log;
        zk::File file(mediatest::scratch().file("refused.mov"));
        // FFmpeg alone: the AVFoundation format after it writes video without audio (as it
        // always does) and would take the h264 cases.
        zk::VideoFormatManager manager;
        manager.clearFormats();
        manager.registerFormat(new zk::VideoFormatFFMPEG(false), false, false);
        EXPECT_EQ(manager.createWriterFor(file, c.settings, c.channels, c.bytesPerSample, 48000), nullptr);
        EXPECT_TRUE(log.containsText(c.logText)) << c.logText;
    }
}

} // namespace
