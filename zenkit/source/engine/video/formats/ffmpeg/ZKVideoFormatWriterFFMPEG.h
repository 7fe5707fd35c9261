#pragma once

// One file written through FFmpeg's muxers (every TLX QuickTime file the system makes): a video
// stream and, when asked for, an audio stream. Frames may arrive on several threads in any order
// when the encoder is multi-thread safe (TLX): each is converted and compressed on its caller's
// thread, and the packets wait, sorted by index, until the unbroken run after the last one
// written can go out; one thread at a time muxes, audio before video.
//
// When the file takes packets more slowly than the threads compress them, a writing thread that
// finds more than twice the cores' worth waiting takes its turn at the muxer instead of returning.
// A frame index arrives once: a repeated one is refused. A packet the muxer refuses fails the
// file for good: later writes, flushes and the finish fail and say so in the log. The file is
// complete when the writer is destroyed; a frame that never arrived ends the file before it, and
// the finish logs which. close finishes it and says whether every byte reached the disk: a write
// the file system refused (a full disk) fails the file however late it comes, the trailer, the
// last flush and the sync included.

#include "core/threads/ZKCriticalSection.h"
#include "core/ZKRunningAverage.h"
#include "core/threads/ZKSpinLock.h"
#include "core/tasks/ZKThreadSafeQueue.h"
#include "video/formats/ZKVideoFormatWriter.h"
#include "video/formats/ffmpeg/ZKFFMPEGEncoder.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

struct AVFormatContext;
struct AVStream;
struct SwsContext;

namespace zk {

class VideoFormatWriterFFMPEG : public VideoFormatWriter
{
public:
    // Settings, file, frame rate, bytes per pixel (2, 3, 4 or 8), width, height, audio channels (0:
    // no audio), audio bytes per sample (1, 2 or 4), audio sample rate. Opens the file; see
    // isInitialized.
    VideoFormatWriterFFMPEG(VideoCodecSettings& settings, File& file, FrameRate frameRate, unsigned bitDepth,
                            unsigned width, unsigned height, unsigned audioChannels, unsigned audioBytesPerSample,
                            unsigned audioSampleRate);
    // Finishes the file: drains the encoders, writes what is ready, the trailer, and closes it.
    ~VideoFormatWriterFFMPEG() override;

    bool isInitialized() const override { return initialised; }
    bool isMultiThreadSafe() const override { return multiThreadSafe; }
    bool write(unsigned long long frameIndex, unsigned width, unsigned height, unsigned bytesPerPixel, unsigned stride,
               const void* data) override;
    bool writeAudio(const void* samples, unsigned long long unused, unsigned long long count) override;
    unsigned getAudioBlockSize() const override;
    bool flush(bool force) override;
    bool close() override;
    std::string getFailure() const override;
    int getFailureErrno() const override { return failureErrno.load(std::memory_order_acquire); }
    // The header is written when the file opens, so metadata given afterwards cannot reach it:
    // false.
    bool writeMetadata(const std::map<std::string, std::string>& metadata) override;
    double getAverageCompressionTime() const override;

    // Whether a packet was refused: the file is incomplete and takes nothing more.
    bool hasFailed() const { return failed.load(std::memory_order_acquire); }
    // The index of the last video packet in the file (the frame index for codecs of the system's
    // own), -1 before the first.
    int64_t getLastWrittenFrame() const { return lastVideoWritten.load(std::memory_order_acquire); }
    FFMPEGEncoder& getEncoder() const { return *encoder; }

private:
    bool init();
    bool openVideoStream();
    bool openAudioStream();
    // False when the file failed, now or before.
    bool finish();
    // False when the last bytes did not reach the file.
    bool closeOutput();
    // The I/O layer's sticky error, as a failure of the file.
    void checkOutputError(const char* during);

    // One frame into the codec's pixel format: the caller's rows themselves when they are already
    // in it, else a converted copy.
    AVFramePtr makeVideoFrame(const void* data, unsigned stride, int64_t frameIndex);
    int sourcePixelFormat() const;

    // Queues packets under the stream's lock; false (nothing queued) for an index written or
    // queued already. waiting: the packets waiting afterwards.
    bool queueVideo(FFMPEGEncoder::Packets& packets, bool frameIndexed, size_t& waiting);
    void queueAudio(FFMPEGEncoder::Packets& packets);
    // Writes every ready run, audio before video; force waits for a flush on another thread.
    bool flushReady(bool force);
    void writeReadyRuns();
    // code: FFmpeg's error code when there is one (AVERROR of an errno keeps the errno).
    void setFailure(const std::string& reason, int code = 0);
    std::string describe() const;

    std::unique_ptr<FFMPEGEncoder> encoder;
    bool customEncoder = false;
    bool multiThreadSafe = false;
    bool initialised = false;

    AVFormatContext* output = nullptr;
    bool fileOpen = false;
    AVStream* videoStream = nullptr;
    AVStream* audioStream = nullptr;
    // The streams' time bases, fixed once the header is written (read here without the muxer).
    AVRational videoTimeBase{ 0, 1 };
    AVRational audioTimeBase{ 0, 1 };

    CriticalSection videoLock{ false, "FFMPEG writer video frames lock" };
    std::map<int64_t, AVPacketPtr> pendingVideo;
    // The index the next run starts with: below it every index was taken for writing.
    int64_t nextVideoIndex = 0;
    std::atomic<int64_t> lastVideoWritten{ -1 };

    CriticalSection audioLock{ false, "FFMPEG writer audio frames lock" };
    std::map<int64_t, AVPacketPtr> pendingAudio;
    int64_t nextAudioIndex = 0;
    std::atomic<int64_t> lastAudioWritten{ -1 };

    ThreadSafeQueue<SwsContext*> scalers;
    CriticalSection flushLock{ false, "FFMPEG writer flush lock" };
    // FFmpeg's own encoders take one frame at a time, in order.
    CriticalSection encoderLock{ false, "FFMPEG writer encoder lock" };
    int64_t lastEncodedFrame = -1;
    // Beyond this many waiting packets a writing thread waits for the muxer (twice the cores).
    const size_t maxWaitingPackets;

    mutable SpinLock compressionTimeLock{ false, "FFMPEG writer compression time lock" };
    RunningAverage<25> compressionTime;

    // Set once, under the flush lock, after the reason.
    std::atomic<bool> failed{ false };
    std::string failure;
    std::atomic<int> failureErrno{ 0 };
    size_t droppedAfterFailure = 0;
    bool closed = false;
};

} // namespace zk
