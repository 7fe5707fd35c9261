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
    if (!ReaderInternal::canPlaybackAsset(file, containsAudio))
        return nullptr;
    std::unique_ptr<VideoFormatReader> reader;
    if (purpose == VideoFormatReader::Purpose::Processing)
        reader = std::make_unique<AVFVideoFormatReader>(file);
    else
        reader = std::make_unique<AVFSelfTimedVideoFormatReader>(file);
    return reader->isValid() ? reader.release() : nullptr;
}

VideoFormatWriter* AVFVideoFormat::createWriterFor(File& file, FrameRate frameRate, unsigned bytesPerPixel,
                                                   unsigned width, unsigned height, int, VideoCodecSettings& settings,
                                                   unsigned audioChannels, unsigned audioBytesPerSample,
                                                   unsigned audioSampleRate)
{
    return new AVFVideoFormatWriter(file, frameRate, bytesPerPixel, width, height, settings, audioChannels,
                                    audioBytesPerSample, audioSampleRate);
}

} // namespace zk
