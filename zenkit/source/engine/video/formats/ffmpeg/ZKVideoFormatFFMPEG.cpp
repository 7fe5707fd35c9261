/*
 * Decides which movie files go through FFmpeg and makes the readers and writers for them. A file
 * is judged in two stages: canHandleFile looks at the extension alone, while canReadFile opens the
 * container through getFormatContext and weighs the codec of its first video stream against the
 * purpose. createReaderFor runs that second check and then lets the reader open the file again for
 * itself, so no context passes between them. The demuxers and the TLX-only flag are set in the
 * constructor and only read afterwards.
 */
#include "video/formats/ffmpeg/ZKVideoFormatFFMPEG.h"

#include "video/formats/ffmpeg/ZKFFMPEGLibrary.h"
#include "video/formats/ffmpeg/ZKVideoFormatReaderFFMPEG.h"
#include "video/formats/ffmpeg/ZKVideoFormatWriterFFMPEG.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cctype>
#include <string>

namespace zk {

namespace {

const std::vector<CodecFourCC> kFourCCs = {
    CodecFourCC('T', 'L', 'D', 'I'), CodecFourCC('T', 'L', 'D', '3'), CodecFourCC('T', 'L', 'D', '4'),
    CodecFourCC('j', 'p', 'e', 'g'), CodecFourCC('g', 'i', 'f', ' '), CodecFourCC('h', '2', '6', '4'),
};

// The reader's isTLXFourCC and initializeCodec name the same three tags. A tag added here alone
// would pass canReadFile but not be given the system's TLX decompressor.
bool isTLX(CodecFourCC fourCC)
{
    return fourCC == CodecFourCC('T', 'L', 'D', '3') || fourCC == CodecFourCC('T', 'L', 'D', '4') ||
           fourCC == CodecFourCC('T', 'L', 'D', 'I');
}

// Codecs FFmpeg or the system decodes, by tag.
bool isOtherReadableFourCC(CodecFourCC fourCC)
{
    // The four Hap tags have to agree with the reader's isHapFourCC, which sends them to the
    // system's own decompressor instead of FFmpeg's.
    static const CodecFourCC accepted[] = {
        CodecFourCC('S', 'h', 'r', '1'), CodecFourCC('c', 'v', 'i', 'd'), CodecFourCC('p', 'n', 'g', ' '),
        CodecFourCC('r', 'a', 'w', ' '), CodecFourCC('r', 'l', 'e', ' '), CodecFourCC('S', 'V', 'Q', '1'),
        CodecFourCC('S', 'V', 'Q', '3'), CodecFourCC('H', 'a', 'p', '1'), CodecFourCC('H', 'a', 'p', '5'),
        CodecFourCC('H', 'a', 'p', 'M'), CodecFourCC('H', 'a', 'p', 'Y'),
    };
    return std::find(std::begin(accepted), std::end(accepted), fourCC) != std::end(accepted);
}

// Movie containers FFmpeg demuxes beyond the file filter's: Matroska, WebM, MPEG transport and
// program streams and the like. Stills are left to the image formats.
bool isOtherMovieExtension(std::string extension)
{
    // "MKV" becomes "mkv" before the comparison. The lambda takes unsigned char because
    // std::tolower is undefined for negative values, which a plain char holds for bytes above 127
    // where it is signed.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    static const char* const extensions[] = { "mkv", "mka", "webm", "ts",  "m2ts", "mts", "m2t", "mpg", "mpeg",
                                              "m2v", "vob", "m4v", "3gp", "flv", "mxf", "ogv", "nut", "y4m" };
    for (const char* e : extensions)
        if (extension == e)
            return true;
    return false;
}

} // namespace

VideoFormatFFMPEG::VideoFormatFFMPEG(bool tlxOnlyFlag)
    : VideoFormat("FFMPEG video file", "*.mov;*.mp4;*.avi;*.gif;*.wmv", kFourCCs), tlxOnly(tlxOnlyFlag)
{
    // Comes before the first FFmpeg call, so that log lines from here on already reach the
    // callback that load installs.
    FFMPEGLibrary::load();
    // getFormatContext tries them in this order. FFmpeg matches a name against a demuxer's
    // comma-separated aliases, so "mov" serves .mp4 files too; a name the linked FFmpeg lacks
    // gives null.
    const char* names[] = { "mov", "avi", "asf", "gif" };
    for (size_t i = 0; i < 4; ++i)
        demuxers[i] = av_find_input_format(names[i]);
}

VideoFormatFFMPEG::~VideoFormatFFMPEG()
{
    FFMPEGLibrary::unload();
}

bool VideoFormatFFMPEG::canHandleFile(const File& file)
{
    return VideoFormat::canHandleFile(file) || (!tlxOnly && isOtherMovieExtension(file.getExtension()));
}

AVFormatContext* VideoFormatFFMPEG::getFormatContext(const File& file) const
{
    // The other containers go straight to the probe: the QuickTime demuxer would only complain.
    const bool otherContainer = !tlxOnly && isOtherMovieExtension(file.getExtension());
    for (const AVInputFormat* demuxer : demuxers)
    {
        if (otherContainer)
            break;
        // A null demuxer would make avformat_open_input probe for any container, even with TLX
        // only.
        if (demuxer == nullptr)
            continue;
        AVFormatContext* context = nullptr;
        if (avformat_open_input(&context, file.getFullPath().c_str(), demuxer, nullptr) == 0)
            return context;
        // A failed open frees its context; closing a null one does nothing.
        avformat_close_input(&context);
    }
    // Any other container FFmpeg recognises (Matroska, WebM, MPEG-TS, ...), by probing; TLX lives
    // in QuickTime files only.
    if (tlxOnly)
        return nullptr;
    AVFormatContext* context = nullptr;
    if (avformat_open_input(&context, file.getFullPath().c_str(), nullptr, nullptr) == 0)
    {
        // Stills and image sequences are the image formats' to read.
        const AVInputFormat* found = context->iformat;
        // FFmpeg names its still demuxers in families: "image2" and "image2pipe" contain the first
        // pattern below, "png_pipe" the second.
        const std::string name = found != nullptr && found->name != nullptr ? found->name : "";
        if (name.find("image2") == std::string::npos && name.find("_pipe") == std::string::npos)
            return context;
    }
    // Reached with a null context after a failed open, or with an open one when a still was turned
    // down.
    avformat_close_input(&context);
    return nullptr;
}

// fourCC is written only once a video stream is found: it keeps its old value when the file does
// not open or has no video, yet it is set even when the codec is then refused.
bool VideoFormatFFMPEG::canReadFile(const File& file, VideoFormatReader::Purpose purpose, bool sampleAccurate,
                                    CodecFourCC& fourCC) const
{
    // Owned here from now on: each return below has to close it first.
    AVFormatContext* context = getFormatContext(file);
    if (context == nullptr)
        return false;
    const AVStream* video = nullptr;
    for (unsigned i = 0; i < context->nb_streams && video == nullptr; ++i)
        if (context->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
            video = context->streams[i];
    // A program stream names its streams only as their packets come.
    if (video == nullptr && (context->ctx_flags & AVFMTCTX_NOHEADER) != 0 &&
        avformat_find_stream_info(context, nullptr) >= 0)
        for (unsigned i = 0; i < context->nb_streams && video == nullptr; ++i)
            if (context->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
                video = context->streams[i];
    if (video == nullptr)
    {
        avformat_close_input(&context);
        return false;
    }
    // Tag and id are copied out while the context is open, since video points into it and dangles
    // after the close.
    fourCC = CodecFourCC::fromFFmpegTag(video->codecpar->codec_tag);
    const AVCodecID id = video->codecpar->codec_id;
    bool accepted = isTLX(fourCC);
    if (!tlxOnly && !accepted)
    {
        const bool processing = purpose == VideoFormatReader::Purpose::Processing;
        // An H.264 stream tagged 'avc1' matches nothing here unless the purpose is Processing, so
        // createReaderFor gives null for playback. ProRes passes outside Processing only when
        // sampleAccurate is set.
        accepted = id == AV_CODEC_ID_GIF || id == AV_CODEC_ID_INDEO4 || id == AV_CODEC_ID_INDEO5 ||
                   id == AV_CODEC_ID_MJPEG || id == AV_CODEC_ID_DVVIDEO ||
                   (processing && (id == AV_CODEC_ID_MPEG4 || id == AV_CODEC_ID_WMV1 || id == AV_CODEC_ID_WMV2 ||
                                   id == AV_CODEC_ID_H264 || id == AV_CODEC_ID_WMV3 ||
                                   fourCC == CodecFourCC('h', '2', '6', '4'))) ||
                   (id == AV_CODEC_ID_PRORES && (sampleAccurate || processing)) || isOtherReadableFourCC(fourCC) ||
                   id == AV_CODEC_ID_RAWVIDEO;
        // Frame by frame, every codec FFmpeg decodes (HEVC, DNxHR, MPEG-2, VP9, ...): the other
        // readers have nothing better for them.
        if (!accepted && processing)
            accepted = avcodec_find_decoder(id) != nullptr;
    }
    avformat_close_input(&context);
    return accepted;
}

VideoFormatReader* VideoFormatFFMPEG::createReaderFor(const File& file, VideoFormatReader::Purpose purpose,
                                                      bool sampleAccurate)
{
    // Needed only as canReadFile's output; the reader takes the tag from its own context.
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
    // The unique_ptr deletes a writer that failed to initialize; a working one is released to the
    // caller, who then owns it.
    auto writer = std::make_unique<VideoFormatWriterFFMPEG>(settings, file, frameRate, bytesPerPixel, width, height,
                                                            audioChannels, audioBytesPerSample, audioSampleRate);
    return writer->isInitialized() ? writer.release() : nullptr;
}

} // namespace zk
