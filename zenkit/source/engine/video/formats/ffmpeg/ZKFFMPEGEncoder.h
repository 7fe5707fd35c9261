#pragma once

// What the FFmpeg writer encodes through: the codec contexts of its streams and the step from an
// FFmpeg frame to FFmpeg packets. FFMPEGCustomEncoder carries frames of a codec with a compressor
// of its own (TLX): the compressor writes the frame, the packet carries its bytes unchanged under
// the codec's FourCC. FFMPEGInternalEncoder uses FFmpeg's GIF and H.264 encoders. Audio is
// FFmpeg's in both: little-endian PCM, or AC-3 beside H.264.

#include "video/formats/ZKVideoCodecSettings.h"
#include "video/formats/ffmpeg/ZKFFMPEGLibrary.h"

extern "C" {
#include <libavutil/rational.h>
#include <libavutil/samplefmt.h>
}

#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

struct AVCodec;
struct AVCodecContext;
struct AVDictionary;

namespace zk {

class Compressor;

class FFMPEGEncoder
{
public:
    // A packet and its index: the frame index for video (or the encoder's count of packets), the
    // count of audio packets for audio. The writer muxes each stream in index order.
    using Packets = std::vector<std::pair<AVPacketPtr, int64_t>>;

    explicit FFMPEGEncoder(const VideoCodecSettings& settings) : settings(settings) {}
    virtual ~FFMPEGEncoder();

    FFMPEGEncoder(const FFMPEGEncoder&) = delete;
    FFMPEGEncoder& operator=(const FFMPEGEncoder&) = delete;

    virtual bool isMultiThreadSafe() const = 0;
    // Options for opening the codec and writing the header; the caller frees them.
    virtual AVDictionary* createCodecOptions() const { return nullptr; }
    // frame null drains. error is set on a failure, which yields no packets.
    virtual Packets encodeVideoFrame(AVFrame* frame, int streamIndex, AVRational streamTimeBase, bool& error) = 0;
    virtual Packets encodeAudioFrame(AVFrame* frame, int streamIndex, AVRational streamTimeBase, bool& error);
    virtual bool needsAudioConversion() const { return false; }
    // Interleaved samples to what the audio codec takes; empty when it cannot.
    virtual std::vector<uint8_t> convertAudio(const unsigned char* samples, unsigned bytesPerSample,
                                              unsigned long long count, unsigned long long channels) const
    {
        return {};
    }
    virtual const AVCodec* createVideoEncoder() { return nullptr; }
    // The little-endian PCM encoder of the sample format for the bytes per sample.
    virtual const AVCodec* createAudioEncoder(unsigned channels, unsigned bytesPerSample, unsigned sampleRate);
    virtual void fillVideoCodecContextOptions() = 0;
    virtual void fillAudioCodecContextOptions() {}

    // The video context: size and rate from the settings, time base the rate's reciprocal, ARGB
    // until fillVideoCodecContextOptions says otherwise. Null when it cannot be allocated. Owned by
    // the encoder.
    AVCodecContext* createVideoContext();
    // The audio context of createAudioEncoder's codec: the channels with their default layout, the
    // codec's first sample format, the rate, time base 1 / rate. Null without a codec or memory.
    AVCodecContext* createAudioContext(unsigned channels, unsigned bytesPerSample, unsigned sampleRate);
    AVCodecContext* getVideoContext() const { return videoContext; }
    AVCodecContext* getAudioContext() const { return audioContext; }
    const VideoCodecSettings& getSettings() const { return settings; }

    // 1 byte: unsigned 8-bit, 2: signed 16-bit, any other: signed 32-bit.
    static AVSampleFormat determineSampleFormat(unsigned bytesPerSample);

protected:
    // Sends a frame (null: drain) to a context and collects what it has ready: EAGAIN and EOF end
    // the loop, another failure sets error.
    static Packets receivePackets(AVCodecContext* context, AVFrame* frame, bool& error);

    VideoCodecSettings settings;
    AVCodecContext* videoContext = nullptr;
    AVCodecContext* audioContext = nullptr;
    std::atomic<uint64_t> audioSampleCounter{ 0 };
    std::atomic<uint32_t> audioPacketCounter{ 0 };
};

class FFMPEGCustomEncoder : public FFMPEGEncoder
{
public:
    explicit FFMPEGCustomEncoder(std::unique_ptr<Compressor> compressor);
    ~FFMPEGCustomEncoder() override;

    // The compressor's answer: no other state changes per frame.
    bool isMultiThreadSafe() const override;
    // One packet per frame holding the compressor's bytes; presentation and decoding time the
    // frame's (its index) in the stream's time base, duration one frame, no key-frame flag.
    Packets encodeVideoFrame(AVFrame* frame, int streamIndex, AVRational streamTimeBase, bool& error) override;
    // No FFmpeg codec; the codec tag is the compressor's FourCC; the pixel format by the bytes per
    // pixel: 8 RGBA64LE, 2 GRAY16BE, others RGBA.
    void fillVideoCodecContextOptions() override;

    Compressor& getCompressor() const { return *compressor; }

private:
    std::unique_ptr<Compressor> compressor;
};

class FFMPEGInternalEncoder : public FFMPEGEncoder
{
public:
    explicit FFMPEGInternalEncoder(const VideoCodecSettings& settings) : FFMPEGEncoder(settings) {}

    bool isMultiThreadSafe() const override { return false; }
    Packets encodeVideoFrame(AVFrame* frame, int streamIndex, AVRational streamTimeBase, bool& error) override;
    bool needsAudioConversion() const override { return !pcmAudio; }
    // Signed 32-bit stereo to planar float for AC-3; empty for anything else.
    std::vector<uint8_t> convertAudio(const unsigned char* samples, unsigned bytesPerSample, unsigned long long count,
                                      unsigned long long channels) const override;
    // "gif ": FFmpeg's GIF encoder; "h264": its H.264 encoder; others none.
    const AVCodec* createVideoEncoder() override;
    // AC-3 beside H.264; none for the others.
    const AVCodec* createAudioEncoder(unsigned channels, unsigned bytesPerSample, unsigned sampleRate) override;
    void fillVideoCodecContextOptions() override;

    // The bit rate and group of pictures H.264 is given for a size, quality, rate and key-frame
    // interval: max(1% of width x height x 12, that x quality) and max(1, rate x interval).
    static int64_t h264BitRate(int width, int height, double quality);
    static int h264GopSize(FrameRate rate, double keyFrameInterval);

private:
    int64_t videoPacketCounter = 0;
    bool pcmAudio = true;
};

} // namespace zk
