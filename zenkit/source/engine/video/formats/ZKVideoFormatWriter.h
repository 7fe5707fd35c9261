#pragma once

// One output file. Writers are made by the format registry and fed numbered frames through
// writeVideo, from several threads when isMultiThreadSafe answers true; audio arrives through
// writeAudio from one thread. The file is complete once close has answered true, or when the
// writer is destroyed (which reports nothing).

#include "animation/time/ZKFrameRate.h"
#include "core/files/ZKFile.h"
#include "gfx/texture/ZKPixelsUtils.h"
#include "video/formats/ZKVideoCodecSettings.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace zk {

class ParamContainer;
class PixelsCached;

class VideoFormatWriter
{
public:
    VideoFormatWriter(const File& file, const std::string& formatName, FrameRate frameRate, unsigned bitDepth,
                      unsigned width, unsigned height, const VideoCodecSettings& settings, unsigned audioChannels,
                      unsigned audioBytesPerSample, unsigned audioSampleRate);
    virtual ~VideoFormatWriter();

    VideoFormatWriter(const VideoFormatWriter&) = delete;
    VideoFormatWriter& operator=(const VideoFormatWriter&) = delete;

    virtual void release() {}
    // Whether write may run on several threads at once.
    virtual bool isMultiThreadSafe() const = 0;
    // Samples per channel the writer wants per writeAudio call; 0: any count.
    virtual unsigned getAudioBlockSize() const { return 0; }
    // Interleaved samples, count samples per channel; the second value is not read.
    virtual bool writeAudio(const void* samples, unsigned long long unused, unsigned long long count) { return false; }
    virtual bool writeMetadata(const std::map<std::string, std::string>& metadata) { return false; }
    // Writes what is ready; force waits for a flush running on another thread.
    virtual bool flush(bool force) { return true; }
    // Finishes the file: what is waiting, the trailer, and every byte flushed and synced to the
    // disk. False when any of it failed (see getFailure); the writer takes nothing afterwards.
    virtual bool close() { return true; }
    // Why the file failed, in words ("No space left on device"); empty while nothing failed.
    virtual std::string getFailure() const { return {}; }
    // The errno value behind the failure; 0 when there is none or it was not a system error.
    virtual int getFailureErrno() const { return 0; }
    // Whether the file was opened and its streams set up.
    virtual bool isInitialized() const = 0;
    virtual bool isBusy() { return false; }
    virtual bool hasDialog() { return false; }
    virtual bool openDialog() { return false; }
    virtual std::shared_ptr<ParamContainer> getSettings() { return {}; }
    // Milliseconds.
    virtual double getAverageCompressionTime() const { return 0.0; }
    // One frame: index (from 0, each exactly once), size, bytes per pixel, row stride in bytes,
    // pixels (read only during the call).
    virtual bool write(unsigned long long frameIndex, unsigned width, unsigned height, unsigned bytesPerPixel,
                       unsigned stride, const void* data) = 0;

    // Refuse, without calling write, a busy writer and a frame that does not fit it: other bytes
    // per pixel or size, a stride below width x bytes per pixel, no data, or a buffer shorter than
    // its rows. Otherwise write's answer.
    bool writeVideo(unsigned long long frameIndex, PixelsCached& pixels);
    bool writeVideo(unsigned long long frameIndex, unsigned width, unsigned height, unsigned bytesPerPixel,
                    unsigned stride, const void* data);

    const std::string& getFormatName() const { return formatName; }
    FrameRate getFrameRate() const { return frameRate; }
    uint32_t getBitDepth() const { return bitDepth; }
    uint32_t getAudioByteDepth() const { return audioBytesPerSample; }
    uint32_t getAudioChannels() const { return audioChannels; }
    uint32_t getAudioSampleRate() const { return audioSampleRate; }
    PixelsUtils::PixelsOrder getInputPixelsOrder() const { return inputPixelsOrder; }
    void setInputPixelsOrder(PixelsUtils::PixelsOrder order) { inputPixelsOrder = order; }
    uint32_t getWidth() const { return width; }
    uint32_t getHeight() const { return height; }
    const VideoCodecSettings& getTargetSettings() const { return targetSettings; }
    std::string getOutputFile() const { return outputFile.getFullPath(); }

protected:
    // The checks of writeVideo; logs the reason of a refusal.
    bool acceptsFrame(unsigned width, unsigned height, unsigned bytesPerPixel, unsigned stride, const void* data,
                      uint64_t dataSize);

    VideoCodecSettings targetSettings;
    PixelsUtils::PixelsOrder inputPixelsOrder = PixelsUtils::PIXELS_ORDER_RGBA;
    FrameRate frameRate;
    uint32_t bitDepth;
    uint32_t width;
    uint32_t height;
    File outputFile;
    uint32_t audioChannels;
    uint32_t audioBytesPerSample;
    uint32_t audioSampleRate;
    std::string formatName;
};

} // namespace zk
