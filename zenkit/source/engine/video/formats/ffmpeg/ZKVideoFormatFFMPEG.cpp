#include "video/formats/ffmpeg/ZKVideoFormatFFMPEG.h"

#include "video/formats/ffmpeg/ZKFFMPEGLibrary.h"
#include "video/formats/ffmpeg/ZKVideoFormatReaderFFMPEG.h"
#include "video/formats/ffmpeg/ZKVideoFormatWriterFFMPEG.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>

namespace zk {

namespace {

const std::vector<CodecFourCC> kFourCCs = {
    CodecFourCC('T', 'L', 'D', 'I'), CodecFourCC('T', 'L', 'D', '3'), CodecFourCC('T', 'L', 'D', '4'),
    CodecFourCC('j', 'p', 'e', 'g'), CodecFourCC('g', 'i', 'f', ' '), CodecFourCC('h', '2', '6', '4'),
};

bool isTLX(CodecFourCC fourCC)
{
    return fourCC == CodecFourCC('T', 'L', 'D', '3') || fourCC == CodecFourCC('T', 'L', 'D', '4') ||
           fourCC == CodecFourCC('T', 'L', 'D', 'I');
}

// Codecs FFmpeg or the system decodes, by tag.
bool isOtherReadableFourCC(CodecFourCC fourCC)
{
    static const CodecFourCC accepted[] = {
        CodecFourCC('S', 'h', 'r', '1'), CodecFourCC('c', 'v', 'i', 'd'), CodecFourCC('p', 'n', 'g', ' '),
        CodecFourCC('r', 'a', 'w', ' '), CodecFourCC('r', 'l', 'e', ' '), CodecFourCC('S', 'V', 'Q', '1'),
        CodecFourCC('S', 'V', 'Q', '3'), CodecFourCC('H', 'a', 'p', '1'), CodecFourCC('H', 'a', 'p', '5'),
        CodecFourCC('H', 'a', 'p', 'M'), CodecFourCC('H', 'a', 'p', 'Y'),
    };
    return std::find(std::begin(accepted), std::end(accepted), fourCC) != std::end(accepted);
}

} // namespace

VideoFormatFFMPEG::VideoFormatFFMPEG(bool tlxOnlyFlag)
    : VideoFormat("FFMPEG video file", "*.mov;*.mp4;*.avi;*.gif;*.wmv", kFourCCs), tlxOnly(tlxOnlyFlag)
{
    FFMPEGLibrary::load();
    const char* names[] = { "mov", "avi", "asf", "gif" };
    for (size_t i = 0; i < 4; ++i)
        demuxers[i] = av_find_input_format(names[i]);
}

VideoFormatFFMPEG::~VideoFormatFFMPEG()
{
    FFMPEGLibrary::unload();
}

AVFormatContext* VideoFormatFFMPEG::getFormatContext(const File& file) const
{
    for (const AVInputFormat* demuxer : demuxers)
    {
        if (demuxer == nullptr)
            continue;
        AVFormatContext* context = nullptr;
        if (avformat_open_input(&context, file.getFullPath().c_str(), demuxer, nullptr) == 0)
            return context;
        // A failed open frees its context; closing a null one does nothing.
        avformat_close_input(&context);
    }
    return nullptr;
}

bool VideoFormatFFMPEG::canReadFile(const File& file, VideoFormatReader::Purpose purpose, bool sampleAccurate,
                                    CodecFourCC& fourCC) const
{
    AVFormatContext* context = getFormatContext(file);
    if (context == nullptr)
        return false;
    const AVStream* video = nullptr;
    for (unsigned i = 0; i < context->nb_streams && video == nullptr; ++i)
        if (context->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
            video = context->streams[i];
    if (video == nullptr)
    {
        avformat_close_input(&context);
        return false;
    }
    fourCC = CodecFourCC::fromFFmpegTag(video->codecpar->codec_tag);
    const AVCodecID id = video->codecpar->codec_id;
    bool accepted = isTLX(fourCC);
    if (!tlxOnly && !accepted)
    {
        const bool processing = purpose == VideoFormatReader::Purpose::Processing;
        accepted = id == AV_CODEC_ID_GIF || id == AV_CODEC_ID_INDEO4 || id == AV_CODEC_ID_INDEO5 ||
                   id == AV_CODEC_ID_MJPEG || id == AV_CODEC_ID_DVVIDEO ||
                   (processing && (id == AV_CODEC_ID_MPEG4 || id == AV_CODEC_ID_WMV1 || id == AV_CODEC_ID_WMV2 ||
                                   id == AV_CODEC_ID_H264 || id == AV_CODEC_ID_WMV3 ||
                                   fourCC == CodecFourCC('h', '2', '6', '4'))) ||
                   (id == AV_CODEC_ID_PRORES && (sampleAccurate || processing)) || isOtherReadableFourCC(fourCC) ||
                   id == AV_CODEC_ID_RAWVIDEO;
    }
    avformat_close_input(&context);
    return accepted;
}

VideoFormatReader* VideoFormatFFMPEG::createReaderFor(const File& file, VideoFormatReader::Purpose purpose,
                                                      bool sampleAccurate)
{
    CodecFourCC fourCC;
    if (!canReadFile(file, purpose, sampleAccurate, fourCC))
        return nullptr;
    return VideoFormatReaderFFMPEG::create(*this, file, purpose);
}

VideoFormatWriter* VideoFormatFFMPEG::createWriterFor(File& file, FrameRate frameRate, unsigned bytesPerPixel,
                                                      unsigned width, unsigned height, int, VideoCodecSettings& settings,
                                                      unsigned audioChannels, unsigned audioBytesPerSample,
                                                      unsigned audioSampleRate)
{
    auto writer = std::make_unique<VideoFormatWriterFFMPEG>(settings, file, frameRate, bytesPerPixel, width, height,
                                                            audioChannels, audioBytesPerSample, audioSampleRate);
    return writer->isInitialized() ? writer.release() : nullptr;
}

} // namespace zk
