/*
 * Chooses the reader or writer class for a media file. Reading first needs an asset that
 * openPlayableAsset accepts; the purpose then decides between the frame reader, which takes over
 * that asset, and the self-timed one, which starts from the file. Writing goes straight to
 * AVFVideoFormatWriter.
 */
#include "video/formats/avfoundation/ZKAVFVideoFormat.h"

#include "video/formats/avfoundation/ZKAVFSelfTimedVideoFormatReader.h"
#include "video/formats/avfoundation/ZKAVFVideoFormatReader.h"
#include "video/formats/avfoundation/ZKAVFVideoFormatReaderInternal.h"
#include "video/formats/avfoundation/ZKAVFVideoFormatWriter.h"
#include "video/formats/avfoundation/ZKAVFoundation.h"

#include <memory>

namespace zk {

AVFVideoFormat::AVFVideoFormat()
    : VideoFormat("AV Foundation video file", "*.mov;*.mp4;*.avi;*.mpg;*.mpeg",
                  { CodecFourCC('a', 'p', 'c', 'h'), CodecFourCC('a', 'p', 'c', 'n'), CodecFourCC('h', '2', '6', '4') })
{
}

AVFVideoFormat::~AVFVideoFormat() = default;

void AVFVideoFormat::release()
{
    AVFoundation::releaseCache();
}

VideoFormatReader* AVFVideoFormat::createReaderFor(const File& file, VideoFormatReader::Purpose purpose, bool)
{
    bool containsAudio = false;
    // Filled in by the call but not used to choose a reader. Without an asset no reader is
    // constructed at all.
    std::shared_ptr<avl::Asset> asset = ReaderInternal::openPlayableAsset(file, containsAudio);
    if (!asset)
        return nullptr;
    // Owns the reader until the validity check at the end, so one that fails to open is deleted
    // and the caller gets null.
    std::unique_ptr<VideoFormatReader> reader;
    // The asset checked here is the reader's: the file is opened and probed once.
    if (purpose == VideoFormatReader::Purpose::Processing)
        reader = std::make_unique<AVFVideoFormatReader>(file, std::move(asset), true);
    else if (purpose == VideoFormatReader::Purpose::Thumbnail)
        reader = std::make_unique<AVFVideoFormatReader>(file, std::move(asset), false);
    else
        reader = std::make_unique<AVFSelfTimedVideoFormatReader>(file);
    return reader->isValid() ? reader.release() : nullptr;
}

VideoFormatWriter* AVFVideoFormat::createWriterFor(File& file, FrameRate frameRate, unsigned bytesPerPixel,
                                                   unsigned width, unsigned height, int, VideoCodecSettings& settings,
                                                   unsigned audioChannels, unsigned audioBytesPerSample,
                                                   unsigned audioSampleRate)
{
    // Unlike createReaderFor, this does not answer null for a file that fails to open; the
    // writer's isInitialized tells.
    return new AVFVideoFormatWriter(file, frameRate, bytesPerPixel, width, height, settings, audioChannels,
                                    audioBytesPerSample, audioSampleRate);
}

} // namespace zk
