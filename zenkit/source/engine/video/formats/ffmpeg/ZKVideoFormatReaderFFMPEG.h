#pragma once

// The reader of a file's video stream as FFmpeg demuxes it. TLX, Hap and ProRes packets go to the
// codec's own decompressor, which fills an upload buffer; every other codec is decoded by FFmpeg
// and converted to RGBA (or passed on as stacked 4:2:2 planes). A request (readFrame) moves the
// frame words and makes sure a task fetches the wanted frame, and usually the next, on the task
// threads; render waits for the wanted frame and returns its texture.
//
// A frame that cannot be found or decoded is black in Playback. In Processing the reader seeks
// once more from ten frames earlier, and if the frame still cannot be had, logs the miss and
// renders an empty texture, so that a conversion fails instead of writing a wrong frame.

#include "core/threads/ZKCriticalSection.h"
#include "core/ZKRunningAverage.h"
#include "core/tasks/ZKTaskHandle.h"
#include "gfx/texture/ZKTextureUpload.h"
#include "video/formats/ZKCodecFourCC.h"
#include "video/formats/ZKVideoFormatReader.h"
#include "video/formats/ffmpeg/ZKFFMPEGLibrary.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

struct AVCodecContext;
struct AVFormatContext;
struct AVStream;
struct SwsContext;

namespace zk {

class Decompressor;
class TextureUploader;
class VideoCodecInfo;
class VideoCodecSettings;
class VideoFormatFFMPEG;

class VideoFormatReaderFFMPEG : public VideoFormatReader
{
public:
    // One fetched frame.
    struct CachedFrame
    {
        explicit CachedFrame(int64_t number) : frameNumber(number) {}
        // Stops the task without running it, then frees what it holds.
        ~CachedFrame();

        int64_t frameNumber = -1;
        std::unique_ptr<TextureUpload> upload;
        TaskHandle task;
        AVPacketPtr packet;
        AVFramePtr frame;
        TextureRef texture;
        // -1 until prepared; 0 prepared; 1 the frame could not be had (a miss).
        std::atomic<int32_t> state{ -1 };
    };

    // A file opened by the format: the demuxer context (owned by the caller until a reader takes
    // it), its first video stream and whether any stream is audio.
    struct OpenedMedia
    {
        AVFormatContext* context = nullptr;
        AVStream* video = nullptr;
        bool hasAudio = false;
        // Audio streams in the file, and the first of them (the one whose sound is read).
        int audioTracks = 0;
        AVStream* firstAudio = nullptr;
    };

    // A reader of the file, or null (with an ERROR line for a file the reader refuses). The
    // uploader defaults to the library root's. Opened for processing, a file of several audio
    // tracks is said (WARNING) to have only its first converted.
    static VideoFormatReaderFFMPEG* create(const VideoFormatFFMPEG& format, const File& file,
                                           Purpose purpose = Purpose::Playback, TextureUploader* uploader = nullptr);
    // Opens the file and finds its streams; false (nothing left open) without a video stream.
    static bool open(const VideoFormatFFMPEG& format, const File& file, OpenedMedia& media);

    // The rate of a stream from its real and average rates (numerator, denominator): the real
    // rate, 25/1 when it has a zero term, the average when the real one is more than five times
    // it (useAverage set). The disagreement of the two is logged at DEBUG level.
    static FrameRate chooseFrameRate(const std::string& path, int realNum, int realDen, int averageNum, int averageDen,
                                     bool& useAverage);

    // The application's codec entries by FourCC: a maker that answers an entry for a stream's
    // FourCC takes the place of the reader's own choice (null: the reader's own). Set before any
    // reader opens; the engine's own builds set none.
    using CodecInfoMaker = std::function<std::unique_ptr<VideoCodecInfo>(CodecFourCC)>;
    static void setCodecInfoMaker(CodecInfoMaker maker);

    // Takes over the opened media; initializeCodec completes the opening.
    VideoFormatReaderFFMPEG(TextureUploader& uploader, const File& file, const OpenedMedia& media, Purpose purpose);
    ~VideoFormatReaderFFMPEG() override;

    // Chooses the decoding path and describes the texture; sets the valid flag on success.
    bool initializeCodec();

    void release() override;
    TextureRef render(Renderer& renderer) override;
    std::vector<int> enumeratePixelFormats() override { return { 2, 1, 0 }; }
    float getPixelWidth() override { return pixelWidth; }
    uint16_t getTextureWidth() const override;
    uint16_t getTextureHeight() const override;
    int64_t getTotalFrames() override { return frameCount; }
    bool init(int width, int height) override;
    bool isBuffering() override { return true; }
    bool readMetadata(std::map<std::string, std::string>& metadata) override;
    bool readFrame(const Positions& positions) override;
    const VideoCodecSettings* getCodecSettings() override { return settings.get(); }
    double getAverageFrameDecompressionTime() const override;
    PreallocationConfig getPreallocationConfig() override;
    // A8 for stacked planes, else the settings' format.
    const TextureFormat* getTextureFormat() const;

    // Frame number n as a time in microseconds of the stream (from its start time, which
    // transport streams do not keep at 0); that start for single-frame media.
    int64_t frameNumberToTimestamp(long long n) const;
    // A new cached frame for that number, filled on the calling thread into an inline upload whose
    // buffer the caller reads.
    std::unique_ptr<CachedFrame> getAndDecodeFrameNow(unsigned long n);

    Purpose getPurpose() const { return purpose; }
    Decompressor* getDecompressor() const { return decompressor.get(); }
    bool usesAverageFrameRate() const { return useAverageRate; }
    // FFmpeg's decoder threads for this stream and how it uses them (FF_THREAD_FRAME and
    // FF_THREAD_SLICE bits); 0 and 0 when FFmpeg does not decode it.
    int getDecoderThreadCount() const;
    int getDecoderThreadType() const;
    // Packet times that do not follow the stream's rate: frames are indexed by their own times.
    bool hasVariableFrameRate() const { return !frameTimes.empty(); }
    bool hasOwnFrameTimes() const override { return !frameTimes.empty(); }
    // By the frame times (a binary search) for a variable-rate stream, else by frame periods.
    int64_t getFrameAtTime(double milliseconds) override;
    // The quarter turns (0, 90, 180 or 270 degrees clockwise) that set a picture FFmpeg decodes
    // upright, from the stream's display matrix; width and height are the upright picture's.
    int getRotation() const { return rotation; }
    // Seeks made so far, and cached frames made so far (both for diagnostics and tests).
    uint64_t getSeekCount() const { return seekCount.load(); }
    uint64_t getCachedFramesMade() const { return cachedFramesMade.load(); }

protected:
    // Seeks the video stream to a time in microseconds (backward to the key frame at or before
    // it); false when the demuxer cannot.
    virtual bool seekTo(int64_t microseconds);

private:
    static CodecInfoMaker& codecInfoMaker();
    bool initializeDecompressor();
    bool ensureCurrentFrame();
    void ensureNextFrame();
    std::unique_ptr<CachedFrame> startCachedFrame(int64_t number, int8_t priority);
    // inlineUpload keeps the upload's buffer in plain memory, readable after the upload began.
    bool getFrameContents(CachedFrame& cached, bool inlineUpload);
    bool prepareFrame(int64_t number, CachedFrame& cached);
    bool decompressPreparedFrame(CachedFrame& cached, unsigned char* buffer, uint64_t size);
    AVPacketPtr seekAndReceivePacket(int64_t t, int64_t n);
    AVPacketPtr scanForPacket(int64_t t);
    AVFramePtr seekAndReceiveFrame(int64_t t, int64_t n);
    AVFramePtr receiveFrameFrom(int64_t t, int64_t n, bool sequential, bool& missed);
    // Whether a later packet still fits what the decompressor was described for.
    bool packetMatchesSettings(const unsigned char* data, int size) const;
    bool getDecodedFrameData(const AVFrame& frame, unsigned char* destination, uint64_t size);
    TextureRef uploadDecompressedFrame(Renderer& renderer, CachedFrame& cached);
    TextureRef renderDecompressedFrame(Renderer& renderer, CachedFrame& cached);
    int64_t streamTicksToMicroseconds(int64_t ticks) const;
    int64_t microsecondsToStreamTicks(int64_t microseconds) const;
    // The video packets' presentation times in stream ticks, sorted and without repeats; false
    // (times left empty) when a packet has none. The demuxer is put back at the start.
    bool scanPacketTimes(std::vector<int64_t>& times, int64_t& packets);
    // Whether steps between successive times (stream ticks, sorted) are all the rate's period.
    bool timesFollowRate(const std::vector<int64_t>& times) const;
    // For a stream whose packet times do not follow its rate: the frame table, count, rate and
    // the container's duration.
    void indexVariableRate(std::vector<int64_t> scanned);
    void logMiss(int64_t number) const;
    // Whether the video stream holds any packet: a QuickTime track may claim a duration without
    // a single sample.
    bool hasVideoSamples();
    // The stream's matrix and range for the scaler (untagged: BT.601, video range unless the
    // pixel format is a full-range one).
    void setScalerColourDetails();
    // Turns the decoded RGBA picture in rotationBuffer into the destination.
    void rotateInto(unsigned char* destination) const;

    Purpose purpose;
    // FFmpeg decoding path: decoded frames to RGBA, written straight into the upload buffer.
    SwsContext* scaler = nullptr;
    int64_t frameCount = 0;
    std::unique_ptr<VideoCodecInfo> codecInfo;
    std::unique_ptr<Decompressor> decompressor;
    std::unique_ptr<VideoCodecSettings> settings;
    AVFormatContext* formatContext = nullptr;
    AVCodecContext* codecContext = nullptr;
    AVStream* stream = nullptr;
    std::unique_ptr<CachedFrame> currentCached;
    std::unique_ptr<CachedFrame> nextCached;
    TextureUploader& uploader;
    CriticalSection prepareLock{ true, "VFR FFMPEG prepare lock" };
    // A scaler is used by one thread at a time.
    std::mutex scalerMutex;
    float pixelWidth = 1.0f;
    // Clockwise quarter turns applied to decoded pictures, and the scaler's output before turning
    // (under the scaler mutex).
    int rotation = 0;
    std::vector<uint8_t> rotationBuffer;
    // The size and pixel format FFmpeg decodes at; frames of another are misses.
    int decodedWidth = 0;
    int decodedHeight = 0;
    int decodedFormat = -1;
    std::atomic<int64_t> lastDelivered{ -1 };
    // A packet read but not yet taken by the decoder (it had frames to give first), sent before
    // the next packet is read; dropped by a seek. Under the prepare lock.
    AVPacketPtr pendingPacket;
    // Frames the decoder gave up at the end of the file after the one delivered, in order; dropped
    // by a seek. Under the prepare lock.
    std::deque<AVFramePtr> drainedFrames;
    // The frame before the one asked for, decoded on the way to it when the request for it has
    // not come yet (the tasks of two requests reach the decoder in either order), and its number;
    // dropped by a seek. Under the prepare lock.
    AVFramePtr keptFrame;
    int64_t keptFrameNumber = -1;
    mutable std::mutex averageMutex;
    RunningAverage<25> decodeTime;
    bool unreliableTimestamps = false;
    bool useAverageRate = false;
    bool frameCountUnknown = false;
    // Presentation times (stream ticks) of the frames in order, for a variable-rate stream; empty
    // when frame n lies at n frame periods.
    std::vector<int64_t> frameTimes;
    // The stream's first time in microseconds when later than 0.
    int64_t startOffset = 0;
    std::atomic<uint64_t> seekCount{ 0 };
    std::atomic<uint64_t> cachedFramesMade{ 0 };
};

} // namespace zk
