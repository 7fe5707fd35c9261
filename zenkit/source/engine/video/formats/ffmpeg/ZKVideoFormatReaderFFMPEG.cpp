#include "video/formats/ffmpeg/ZKVideoFormatReaderFFMPEG.h"

#include "animation/behaviour/ZKPositions.h"
#include "codec/hap/ZKHAPDecompressor.h"
#include "codec/hap/ZKHap.h"
#include "codec/tlx/ZKTLXDecompressor.h"
#include "codec/tlx/ZKTlxFrame.h"
#include "codec/hap/ZKVideoCodecInfoHAP.h"
#include "codec/prores/ZKProResDecompressor.h"
#include "codec/prores/ZKVideoCodecInfoProRes.h"
#include "codec/tlx/ZKVideoCodecInfoTLX.h"
#include "core/ZKLogger.h"
#include "core/threads/ZKScopedLock.h"
#include "core/ZKZenkit.h"
#include "gfx/renderer/ZKRenderer.h"
#include "gfx/rendertarget/ZKRenderTarget.h"
#include "gfx/texture/ZKPreallocationConfig.h"
#include "gfx/texture/ZKTexture.h"
#include "gfx/texture/ZKTextureFormat.h"
#include "gfx/texture/ZKTextureUpload.h"
#include "gfx/texture/ZKTextureUploader.h"
#include "params/parameters/ZKParamChoice.h"
#include "video/formats/ZKDecompressor.h"
#include "video/formats/ZKVideoCodecInfoGIF.h"
#include "video/formats/ZKVideoCodecInfoPJPEG.h"
#include "video/formats/ZKVideoCodecSettings.h"
#include "video/formats/ffmpeg/ZKFFMPEGFields.h"
#include "video/formats/ffmpeg/ZKVideoFormatFFMPEG.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

namespace zk {

namespace {

constexpr uint32_t kPositionJump = 0x0001;
constexpr uint32_t kPositionHold = 0x2000;

double millisecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

bool isTLXFourCC(CodecFourCC fourCC)
{
    return fourCC == CodecFourCC('T', 'L', 'D', '3') || fourCC == CodecFourCC('T', 'L', 'D', 'I') ||
           fourCC == CodecFourCC('T', 'L', 'D', '4');
}

bool isHapFourCC(CodecFourCC fourCC)
{
    return fourCC == CodecFourCC('H', 'a', 'p', '1') || fourCC == CodecFourCC('H', 'a', 'p', '5') ||
           fourCC == CodecFourCC('H', 'a', 'p', 'M') || fourCC == CodecFourCC('H', 'a', 'p', 'Y');
}

// An odd width has no whole last pair for '2vuy', and the scaler spreads its rounded-up chroma
// over the whole row: such pictures are converted whole into 'b64a'.
uint32_t proResPixelFormatFor(int format, int width)
{
    switch (format)
    {
    case AV_PIX_FMT_YUYV422:
    case AV_PIX_FMT_YUV422P16LE:
    case AV_PIX_FMT_YUV422P10LE:
        return width % 2 == 0 ? CodecFourCC('2', 'v', 'u', 'y').getCode() : CodecFourCC('b', '6', '4', 'a').getCode();
    case AV_PIX_FMT_YUV444P10LE:
    case AV_PIX_FMT_YUVA444P10LE:
        return CodecFourCC('y', '4', '1', '6').getCode();
    default:
        return CodecFourCC('b', '6', '4', 'a').getCode();
    }
}

// The matrix a packed YCbCr picture of the stream is drawn with: the stream's own, else BT.601,
// as swscale takes an unspecified one.
YUVColorSpace yuvColorSpaceOf(const AVCodecParameters& parameters)
{
    switch (ffield::colorSpace(parameters.color_space))
    {
    case AVCOL_SPC_BT709:
    case AVCOL_SPC_SMPTE240M:
        return YUVColorSpace::BT709;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL:
        return YUVColorSpace::BT2020;
    default:
        return YUVColorSpace::BT601;
    }
}

bool hasAlphaChannel(int format)
{
    const AVPixFmtDescriptor* descriptor =
        format == AV_PIX_FMT_NONE ? nullptr : av_pix_fmt_desc_get(AVPixelFormat(format));
    return descriptor != nullptr && (descriptor->flags & AV_PIX_FMT_FLAG_ALPHA) != 0;
}

// Everything but the codecs the system decodes itself.
bool decodedByFFmpeg(CodecFourCC fourCC, AVCodecID id)
{
    return !isTLXFourCC(fourCC) && !isHapFourCC(fourCC) && id != AV_CODEC_ID_PRORES;
}

// FFmpeg's own choice of threads stops at 16. A file read for processing (every frame in turn,
// as fast as it decodes) takes a frame thread for each hardware thread up to 24: a noisy 1080p
// H.264 file then decodes 10 to 25% faster on 32 cores, and 32 threads were no faster than 24,
// with 10 MB more each. Playback keeps FFmpeg's choice, as its delay and memory grow with the
// threads.
int decoderThreadsFor(VideoFormatReader::Purpose purpose)
{
    const unsigned cores = std::thread::hardware_concurrency();
    if (purpose != VideoFormatReader::Purpose::Processing)
        return 0;
    const int own = cores > 16 ? int(std::min(cores, 24u)) : 0;
    // A share of the cores set by whoever opens several at once (the batch converter).
    if (const unsigned share = VideoFormatReader::ScopedProcessingThreads::current())
        return int(std::min<unsigned>(share, own > 0 ? unsigned(own) : std::max(cores, 1u)));
    return own;
}

bool isStackedPlanesFormat(int format)
{
    return format == AV_PIX_FMT_YUVJ422P || format == AV_PIX_FMT_YUV422P;
}

// Whether a TLX packet starts with a header the codec writes: a frame FourCC (version 3 also the
// old 4-byte header), a known storage mode and a payload that fits in the packet. Noise passes the
// header readers (any unknown FourCC is an old header to version 3) but not this.
bool tlxHeaderParses(CodecFourCC fourCC, const uint8_t* data, int size)
{
    if (data == nullptr || size < int(tlx3::kOldHeaderSize) || readLE32(data) == 0)
        return false;
    const size_t length = size_t(size);
    const bool v4 = fourCC == CodecFourCC('T', 'L', 'D', '4');
    if (!v4 && tlx3::isOldHeader(data))
    {
        const tlx3::FrameHeader old = tlx3::convertOldTLXHeader(data);
        return old.payloadLength > 0 && old.payloadLength <= length - tlx3::kOldHeaderSize;
    }
    if (length < tlx3::kHeaderSize)
        return false;
    const tlx3::FrameHeader header = v4 ? tlx4::getFrameHeader(data) : tlx3::getFrameHeader(data);
    if (!(v4 ? tlx4::isValidFourCC(header.fourcc) : tlx3::isValidFourCC(header.fourcc)))
        return false;
    // A whole UV map carries its own structure after a header of zeros.
    if (header.fourcc == tlxfourcc::UVA0 && header.storageMode == 0 && header.reserved == 0 &&
        header.payloadLength == 0)
        return true;
    return header.storageMode <= (v4 ? 2 : 1) && header.payloadLength > 0 &&
           header.payloadLength <= length - tlx3::kHeaderSize;
}

// The clockwise quarter turn that sets the stream's pictures upright, as FFmpeg's tools turn them:
// the display matrix's counter-clockwise angle, negated and taken to the nearest quarter.
int displayRotationOf(const AVStream& stream)
{
    size_t size = 0;
    const uint8_t* matrix = av_stream_get_side_data(&stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
    if (matrix == nullptr || size < 9 * sizeof(int32_t))
        return 0;
    int32_t entries[9];
    std::memcpy(entries, matrix, sizeof(entries));
    const double angle = -av_display_rotation_get(entries);
    if (!std::isfinite(angle))
        return 0;
    const long quarters = std::lround(angle / 90.0) % 4;
    return int((quarters + 4) % 4) * 90;
}

// Packet time: presentation time, else decoding time.
int64_t packetTime(const AVPacket& packet)
{
    return packet.pts != AV_NOPTS_VALUE ? packet.pts : packet.dts;
}

} // namespace

VideoFormatReaderFFMPEG::CachedFrame::~CachedFrame()
{
    task.stop(false);
}

FrameRate VideoFormatReaderFFMPEG::chooseFrameRate(const std::string& path, int realNum, int realDen, int averageNum,
                                                  int averageDen, bool& useAverage)
{
    const AVRational real{ realNum, realDen }, average{ averageNum, averageDen };
    const double realValue = realDen != 0 ? av_q2d(real) : 0.0;
    const double averageValue = averageDen != 0 ? av_q2d(average) : 0.0;
    if (realValue != averageValue)
        logPrint(DEBUG, "FFmpeg file %s has average frame rate (%d/%d=%f) real frame rate (%d/%d=%f)", path.c_str(),
                 averageNum, averageDen, averageValue, realNum, realDen, realValue);
    FrameRate rate = (realNum <= 0 || realDen <= 0) ? FrameRate(25, 1) : FrameRate(realNum, realDen);
    useAverage = false;
    if (averageNum > 0 && averageDen > 0 && rate.getAsDouble() > 5.0 * averageValue)
    {
        logPrint(DEBUG, "FFmpeg file %s frame rate differs too much. Assuming we need to use average frame rate",
                 path.c_str());
        useAverage = true;
        rate = FrameRate(averageNum, averageDen);
    }
    return rate;
}

bool VideoFormatReaderFFMPEG::open(const VideoFormatFFMPEG& format, const File& file, OpenedMedia& media)
{
    media = {};
    if (!file.exists())
        return false;
    FFMPEGProbeScope probing;
    AVFormatContext* context = format.getFormatContext(file);
    if (context == nullptr)
        return false;
    if (avformat_find_stream_info(context, nullptr) < 0)
    {
        avformat_close_input(&context);
        return false;
    }
    for (unsigned i = 0; i < context->nb_streams; ++i)
    {
        const int type = ffield::mediaType(context->streams[i]->codecpar->codec_type);
        if (type == AVMEDIA_TYPE_VIDEO && media.video == nullptr)
            media.video = context->streams[i];
        if (type == AVMEDIA_TYPE_AUDIO)
        {
            media.hasAudio = true;
            if (media.audioTracks++ == 0)
                media.firstAudio = context->streams[i];
        }
    }
    if (media.video == nullptr)
    {
        avformat_close_input(&context);
        media = {};
        return false;
    }
    media.context = context;
    return true;
}

VideoFormatReaderFFMPEG* VideoFormatReaderFFMPEG::create(const VideoFormatFFMPEG& format, const File& file,
                                                         Purpose purpose, TextureUploader* uploader)
{
    if (uploader == nullptr)
    {
        Zenkit* root = Zenkit::getInstanceWithoutCreating();
        uploader = root != nullptr ? root->getTextureUploader() : nullptr;
        if (uploader == nullptr)
            return nullptr;
    }
    OpenedMedia media;
    if (!open(format, file, media))
        return nullptr;
    auto reader = std::make_unique<VideoFormatReaderFFMPEG>(*uploader, file, media, purpose);
    if (!reader->initializeCodec())
        return nullptr;
    if (purpose == Purpose::Processing && media.audioTracks > 1 && media.firstAudio != nullptr)
    {
        // The sound comes from the first audio track alone: the others are not dropped unsaid.
        const AVCodecParameters& audio = *media.firstAudio->codecpar;
        const AVCodecDescriptor* codec = avcodec_descriptor_get(audio.codec_id);
        const AVDictionaryEntry* language = av_dict_get(media.firstAudio->metadata, "language", nullptr, 0);
        logPrint(WARNING, "%s holds %d audio tracks: only the first is converted (stream %d, %s, %d-channel%s%s)",
                 file.getFullPath().c_str(), media.audioTracks, media.firstAudio->index,
                 codec != nullptr && codec->name != nullptr ? codec->name : "unknown codec", audio.ch_layout.nb_channels,
                 language != nullptr && language->value != nullptr ? ", " : "",
                 language != nullptr && language->value != nullptr ? language->value : "");
    }
    return reader.release();
}

VideoFormatReaderFFMPEG::VideoFormatReaderFFMPEG(TextureUploader& textureUploader, const File& fileIn,
                                                 const OpenedMedia& media, Purpose purposeIn)
    : VideoFormatReader(fileIn, "FFMPEG file"), purpose(purposeIn), formatContext(media.context),
      stream(media.video), uploader(textureUploader)
{
    loadingThread = TTM_THREADED;
    hasAudio = media.hasAudio;
    if (formatContext == nullptr || stream == nullptr)
        return;

    const AVCodec* codec = avcodec_find_decoder(AVCodecID(ffield::codecId(stream->codecpar->codec_id)));
    codecContext = avcodec_alloc_context3(codec);
    if (codecContext != nullptr && avcodec_parameters_to_context(codecContext, stream->codecpar) >= 0 &&
        codec != nullptr)
    {
        // Codecs FFmpeg decodes for us use its frame and slice threads, as many as it likes; the
        // system's own decompressors only need the demuxer.
        if (decodedByFFmpeg(CodecFourCC::fromFFmpegTag(stream->codecpar->codec_tag), stream->codecpar->codec_id))
        {
            codecContext->thread_count = decoderThreadsFor(purpose);
            codecContext->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
        }
        avcodec_open2(codecContext, codec, nullptr);
    }
    if (codecContext != nullptr)
    {
        width = uint32_t(std::max(codecContext->width, 0));
        height = uint32_t(std::max(codecContext->height, 0));
    }
    // A phone's portrait clip is stored sideways with a display matrix: the pictures FFmpeg decodes
    // are turned upright, and the reader's size is the upright one.
    const CodecFourCC tag = CodecFourCC::fromFFmpegTag(stream->codecpar->codec_tag);
    if (decodedByFFmpeg(tag, stream->codecpar->codec_id) && tag != CodecFourCC('j', 'p', 'e', 'g') &&
        stream->codecpar->codec_id != AV_CODEC_ID_GIF)
        rotation = displayRotationOf(*stream);
    if (rotation == 90 || rotation == 270)
        std::swap(width, height);

    FrameRate rate = chooseFrameRate(file.getFullPath(), stream->r_frame_rate.num, stream->r_frame_rate.den,
                                     stream->avg_frame_rate.num, stream->avg_frame_rate.den, useAverageRate);
    updateFrameRate(rate);
    msecPerFrame = 1000.0 / frameRate;

    // Transport and program streams start at their clock's time, not at 0.
    if (stream->start_time != AV_NOPTS_VALUE && stream->start_time > 0)
        startOffset = streamTicksToMicroseconds(stream->start_time);

    std::vector<int64_t> scanned;
    if (stream->duration < 0)
    {
        // The probe's own frame count is private in this FFmpeg: count the packets once.
        frameCountUnknown = true;
        int64_t packets = 0;
        scanPacketTimes(scanned, packets);
        frameCount = packets;
    }
    else
    {
        frameCount = stream->nb_frames;
        if (frameCount == 0)
        {
            int64_t d = stream->duration > 0 ? av_rescale_q(stream->duration, stream->time_base, AV_TIME_BASE_Q)
                                             : formatContext->duration;
            frameCount = d > 0 ? int64_t(frameRate * double(d) / 1000000.0) : 0;
        }
    }
    const int entries = avformat_index_get_entries_count(stream);
    for (int i = 0; i < entries; ++i)
    {
        const AVIndexEntry* entry = avformat_index_get_entry(stream, i);
        if (entry != nullptr && (entry->flags & AVINDEX_DISCARD_FRAME) != 0)
            --frameCount;
    }

    duration = frameCount == 1 ? 1000.0 : double(frameCount) * msecPerFrame;
    indexVariableRate(std::move(scanned));
    hasSeveralFrames = frameCount > 1;
    startValue = 0.0;
    currentFrame.exchange(1);
    conversion.width = width;
    conversion.height = height;
}

VideoFormatReaderFFMPEG::~VideoFormatReaderFFMPEG()
{
    release();
    sws_freeContext(scaler);
    scaler = nullptr;
    avcodec_free_context(&codecContext);
    avformat_close_input(&formatContext);
}

bool VideoFormatReaderFFMPEG::scanPacketTimes(std::vector<int64_t>& times, int64_t& packets)
{
    times.clear();
    packets = 0;
    AVPacketPtr packet(av_packet_alloc());
    if (!packet)
        return false;
    bool timed = true;
    while (av_read_frame(formatContext, packet.get()) >= 0)
    {
        if (packet->stream_index == stream->index)
        {
            ++packets;
            // Packets an edit list cuts away are not frames of the stream.
            if (packet->pts == AV_NOPTS_VALUE)
                timed = false;
            else if ((packet->flags & AV_PKT_FLAG_DISCARD) == 0)
                times.push_back(packet->pts);
        }
        av_packet_unref(packet.get());
    }
    av_seek_frame(formatContext, stream->index, 0, AVSEEK_FLAG_BACKWARD);
    if (!timed)
    {
        times.clear();
        return false;
    }
    std::sort(times.begin(), times.end());
    times.erase(std::unique(times.begin(), times.end()), times.end());
    return true;
}

bool VideoFormatReaderFFMPEG::timesFollowRate(const std::vector<int64_t>& times) const
{
    const AVRational base = stream->time_base;
    if (base.num <= 0 || base.den <= 0 || frameRate <= 0.0)
        return true;
    const double period = double(base.den) / (frameRate * double(base.num));
    for (size_t i = 1; i < times.size(); ++i)
        if (std::abs(double(times[i]) - double(times[i - 1]) - period) > 0.25 * period)
            return false;
    return true;
}

void VideoFormatReaderFFMPEG::indexVariableRate(std::vector<int64_t> scanned)
{
    if (frameCount <= 1 || useAverageRate)
        return;
    if (scanned.empty())
    {
        // The demuxer's index holds decoding times, which step like presentation times: only a
        // stream whose index does not follow the rate is read through once for its times.
        std::vector<int64_t> indexed;
        const int entries = avformat_index_get_entries_count(stream);
        for (int i = 0; i < entries; ++i)
        {
            const AVIndexEntry* entry = avformat_index_get_entry(stream, i);
            if (entry != nullptr && (entry->flags & AVINDEX_DISCARD_FRAME) == 0)
                indexed.push_back(entry->timestamp);
        }
        std::sort(indexed.begin(), indexed.end());
        // An index of key frames only (ASF) says nothing of the others: such a file is read on
        // the grid rather than read through at every opening.
        if (indexed.size() < 2 || int64_t(indexed.size()) < frameCount || timesFollowRate(indexed))
            return;
        int64_t packets = 0;
        if (!scanPacketTimes(scanned, packets))
            return;
    }
    if (scanned.size() < 2 || timesFollowRate(scanned))
        return;

    frameTimes = std::move(scanned);
    frameCount = int64_t(frameTimes.size());
    const double first = double(streamTicksToMicroseconds(frameTimes.front())) / 1000.0;
    const double last = double(streamTicksToMicroseconds(frameTimes.back())) / 1000.0;
    // The container's duration; a frame's worth past the last frame when it has none that covers it.
    double container = 0.0;
    if (formatContext->duration > 0)
        container = double(formatContext->duration) / 1000.0;
    else if (stream->duration > 0)
        container = double(streamTicksToMicroseconds(stream->duration)) / 1000.0;
    const double step = (last - first) / double(frameCount - 1);
    duration = container > last ? container : last + step;
    msecPerFrame = duration / double(frameCount);
    updateFrameRate(1000.0 / msecPerFrame);
    msecPerFrame = duration / double(frameCount);
}

VideoFormatReaderFFMPEG::CodecInfoMaker& VideoFormatReaderFFMPEG::codecInfoMaker()
{
    static CodecInfoMaker maker;
    return maker;
}

void VideoFormatReaderFFMPEG::setCodecInfoMaker(CodecInfoMaker maker)
{
    codecInfoMaker() = std::move(maker);
}

bool VideoFormatReaderFFMPEG::initializeCodec()
{
    if (formatContext == nullptr || stream == nullptr || codecContext == nullptr)
        return false;
    if (frameCount < 1)
    {
        // Frame times divide by the count: a file without frames is refused here.
        logPrint(ERROR, "Escaped from error in %s(%i): %s.", __func__, __LINE__,
                 ("FFmpeg file " + file.getFullPath() + " holds no video frames").c_str());
        return false;
    }
    if (width == 0 || height == 0)
    {
        logPrint(ERROR, "Escaped from error in %s(%i): %s.", __func__, __LINE__,
                 ("FFmpeg file " + file.getFullPath() + " has no picture size").c_str());
        return false;
    }
    if (!hasVideoSamples())
    {
        // Its claimed duration would give frames that no read can find.
        logPrint(ERROR, "Escaped from error in %s(%i): %s.", __func__, __LINE__,
                 ("FFmpeg file " + file.getFullPath() + " has a video track without frames").c_str());
        return false;
    }

    const CodecFourCC fourCC = CodecFourCC::fromFFmpegTag(stream->codecpar->codec_tag);
    const auto id = AVCodecID(ffield::codecId(stream->codecpar->codec_id));
    std::unique_ptr<VideoCodecInfo> applicationInfo = codecInfoMaker() ? codecInfoMaker()(fourCC) : nullptr;
    if (applicationInfo)
        codecInfo = std::move(applicationInfo);
    else if (fourCC == CodecFourCC('T', 'L', 'D', '3') || fourCC == CodecFourCC('T', 'L', 'D', 'I'))
        codecInfo = std::make_unique<VideoCodecInfoTLX3>();
    else if (fourCC == CodecFourCC('T', 'L', 'D', '4'))
        codecInfo = std::make_unique<VideoCodecInfoTLX4>();
    else if (isHapFourCC(fourCC))
        codecInfo = std::make_unique<VideoCodecInfoHAP>();
    else if (fourCC == CodecFourCC('j', 'p', 'e', 'g'))
        codecInfo = std::make_unique<VideoCodecInfoPJPEG>();
    else if (id == AV_CODEC_ID_GIF)
        codecInfo = std::make_unique<VideoCodecInfoGIF>();
    else if (id == AV_CODEC_ID_PRORES)
    {
        prefetch = false;
        const int format = ffield::pixelFormat(codecContext->pix_fmt);
        const uint32_t proResFormat = proResPixelFormatFor(format, int(width));
        auto info = std::make_unique<VideoCodecInfoProRes>(proResFormat, format);
        info->setProResPixelFormat(proResFormat);
        // '2vuy' comes two pixels to a texel, for the conversion pass; 'y416' and 'b64a' are drawn
        // by the decompressor's own program.
        if (proResFormat == kPRFormat_2vuy)
        {
            conversion.yuvToRGBA = 2;
            conversion.yuvColorSpace = yuvColorSpaceOf(*stream->codecpar);
            conversion.yuvColorRange = ffield::colorRange(stream->codecpar->color_range) == AVCOL_RANGE_JPEG
                                           ? YUVColorRange::SMPTE
                                           : YUVColorRange::FullRGB;
            halfWidth = true;
        }
        codecInfo = std::move(info);
    }
    if (codecInfo)
        codecInfo->setFourCC(fourCC);
    // The system decodes these itself; without a decompressor the file cannot be read.
    const bool ownCodec = isTLXFourCC(fourCC) || isHapFourCC(fourCC) || id == AV_CODEC_ID_PRORES;

    settings = std::make_unique<VideoCodecSettings>(int(width), int(height), getFrameRateFraction(), codecInfo.get());
    // Any format with an alpha channel (FFmpeg decodes ProRes 4444 with alpha in 12 bits).
    if (hasAlphaChannel(ffield::pixelFormat(stream->codecpar->format)))
        settings->hasAlpha = true;

    if (codecInfo)
    {
        AVPacketPtr first = seekAndReceivePacket(frameNumberToTimestamp(0), 0);
        if (isTLXFourCC(fourCC) && (!first || !tlxHeaderParses(fourCC, first->data, first->size)))
        {
            logPrint(ERROR, "Escaped from error in %s(%i): %s.", __func__, __LINE__,
                     ("FFmpeg file " + file.getFullPath() + " starts with a TLX frame whose header cannot be read")
                         .c_str());
            return false;
        }
        if (!first || first->size <= 0)
            return false;
        if (ownCodec)
        {
            settings->textureWidth = codecContext->coded_width > 0 ? codecContext->coded_width : int(width);
            settings->textureHeight = codecContext->coded_height > 0 ? codecContext->coded_height : int(height);
        }
        else if (settings->textureWidth <= 0 || settings->textureHeight <= 0)
        {
            // The application's entries decode the picture as the stream describes it.
            settings->textureWidth = int(width);
            settings->textureHeight = int(height);
        }
        settings->frameSize = uint32_t(settings->textureWidth) * uint32_t(settings->textureHeight) *
                              uint32_t(std::max(settings->bytesPerPixel, 1));
        decompressor = settings->createDecompressor(first->data, first->size);
        if (ownCodec && !decompressor)
            return false;
    }
    else if (const AVCodecDescriptor* descriptor = avcodec_descriptor_get(id);
             descriptor != nullptr && descriptor->long_name != nullptr)
    {
        settings->codecName = descriptor->long_name;
    }

    if (decompressor)
    {
        *settings = decompressor->getSettings();
    }
    else
    {
        // FFmpeg decodes: the texture is the decoded picture, whatever the coded size.
        settings->textureWidth = int(width);
        settings->textureHeight = int(height);
        settings->bytesPerPixel = int(settings->textureFormat->getBytesPerPixel());
    }
    if (settings->textureWidth <= 0 || settings->textureHeight <= 0)
    {
        settings->textureWidth = int(width);
        settings->textureHeight = int(height);
        settings->frameSize = uint32_t(settings->textureWidth) * uint32_t(settings->textureHeight) *
                              uint32_t(std::max(settings->bytesPerPixel, 1));
    }
    if (!decompressor)
        settings->frameSize = uint32_t(settings->textureWidth) * uint32_t(settings->textureHeight) *
                              uint32_t(std::max(settings->bytesPerPixel, 1));
    if (settings->frameSize == 0 || settings->textureFormat == nullptr ||
        uint64_t(settings->textureWidth) * uint64_t(settings->textureHeight) *
                uint64_t(std::max(settings->bytesPerPixel, 1)) >
            uint64_t(UINT32_MAX))
        return false;
    if (id == AV_CODEC_ID_GIF)
        settings->alphaType = ALPHA_STRAIGHT;

    codecName = settings->codecName;
    textureFormat = settings->textureFormat;
    setBitDepth(int(settings->textureFormat->getBytesPerPixel()));
    setHasAlpha(settings->hasAlpha);
    swizzleMode = 2;
    alphaType->setDefaultValue(settings->alphaType);
    alphaType->setValue(settings->alphaType, ValueChangeInfo());

    // A damaged file's aspect ratio can be negative or huge: only one that gives a width that fits is taken.
    const double aspect = stream->sample_aspect_ratio.den != 0 ? av_q2d(stream->sample_aspect_ratio) : 0.0;
    const double aspectWidth = double(stream->codecpar->width) * aspect;
    if (stream->sample_aspect_ratio.num != 0 && aspectWidth >= 1.0 && aspectWidth <= 65536.0)
    {
        pixelWidth = float(aspect);
        // Turned a quarter, the stretched side is the upright picture's height.
        if (rotation == 90 || rotation == 270)
            height = uint32_t(aspectWidth);
        else
            width = uint32_t(aspectWidth);
    }
    if (!settings->topDown)
        conversion.verticalFlip = true;
    valid = true;
    return true;
}

bool VideoFormatReaderFFMPEG::initializeDecompressor()
{
    if (decompressor)
        return true;
    if (codecContext == nullptr)
        return false;
    const AVCodec* codec = avcodec_find_decoder(AVCodecID(ffield::codecId(codecContext->codec_id)));
    if (codec == nullptr)
        return false;
    if (!avcodec_is_open(codecContext) && avcodec_open2(codecContext, codec, nullptr) < 0)
        return false;
    // The size the texture was described for (before turning); decoded frames of another size are
    // misses.
    const bool quarterTurn = rotation == 90 || rotation == 270;
    decodedWidth = quarterTurn ? settings->textureHeight : settings->textureWidth;
    decodedHeight = quarterTurn ? settings->textureWidth : settings->textureHeight;
    decodedFormat = ffield::pixelFormat(codecContext->pix_fmt);
    if (decodedFormat == AV_PIX_FMT_NONE)
        decodedFormat = ffield::pixelFormat(stream->codecpar->format);
    if (decodedWidth <= 0 || decodedHeight <= 0 || decodedFormat < 0)
        return false;
    // Turned pictures go through the scaler and are turned on the CPU.
    if (isStackedPlanesFormat(decodedFormat) && rotation == 0)
    {
        conversion.sequentialYUV = true;
        conversion.planesColorSpace = yuvColorSpaceOf(*stream->codecpar);
        conversion.planesVideoRange = decodedFormat != AV_PIX_FMT_YUVJ422P &&
                                      ffield::colorRange(stream->codecpar->color_range) != AVCOL_RANGE_JPEG;
        return true;
    }
    if (scaler == nullptr)
    {
        scaler = sws_getContext(decodedWidth, decodedHeight, AVPixelFormat(decodedFormat), decodedWidth, decodedHeight,
                                AV_PIX_FMT_RGBA, 0, nullptr, nullptr, nullptr);
        if (scaler != nullptr)
            setScalerColourDetails();
    }
    return scaler != nullptr;
}

void VideoFormatReaderFFMPEG::setScalerColourDetails()
{
    const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(AVPixelFormat(decodedFormat));
    if (descriptor == nullptr || (descriptor->flags & AV_PIX_FMT_FLAG_RGB) != 0)
        return;
    int* inverse = nullptr;
    int* table = nullptr;
    int sourceRange = 0, destinationRange = 0, brightness = 0, contrast = 0, saturation = 0;
    if (sws_getColorspaceDetails(scaler, &inverse, &sourceRange, &table, &destinationRange, &brightness, &contrast,
                                 &saturation) < 0)
        return;
    // The scaler takes FFmpeg's colour-space numbers; an untagged stream gets its default, BT.601.
    const int space = ffield::colorSpace(stream->codecpar->color_space);
    const bool full = sourceRange != 0 || ffield::colorRange(stream->codecpar->color_range) == AVCOL_RANGE_JPEG;
    sws_setColorspaceDetails(scaler, sws_getCoefficients(space), full ? 1 : 0, table, destinationRange, brightness,
                             contrast, saturation);
}

bool VideoFormatReaderFFMPEG::init(int w, int h)
{
    VideoFormatReader::init(w, h);
    if (!valid || !initializeDecompressor())
        return false;
    lastDelivered.store(-1);
    return true;
}

void VideoFormatReaderFFMPEG::release()
{
    currentCached.reset();
    nextCached.reset();
    {
        // What the decoder held back goes with the frames; the next request seeks.
        ScopedLock lock(prepareLock);
        pendingPacket.reset();
        drainedFrames.clear();
        keptFrame.reset();
        keptFrameNumber = -1;
    }
    VideoFormatReader::release();
    currentFrame.exchange(1);
    startValue = 0.0;
}

uint16_t VideoFormatReaderFFMPEG::getTextureWidth() const
{
    uint32_t w = settings && settings->textureWidth > 0 ? uint32_t(settings->textureWidth) : width;
    // A decompressor's settings already hold the width of its texels.
    if (halfWidth && !decompressor)
        w /= 2;
    // Stacked planes: rows of whole chroma pairs (see getDecodedFrameData).
    if (conversion.sequentialYUV)
        w += w % 2;
    return uint16_t(std::min<uint32_t>(w, 0xFFFF));
}

uint16_t VideoFormatReaderFFMPEG::getTextureHeight() const
{
    uint32_t h = settings && settings->textureHeight > 0 ? uint32_t(settings->textureHeight) : height;
    if (conversion.sequentialYUV)
        h *= 2;
    return uint16_t(std::min<uint32_t>(h, 0xFFFF));
}

const TextureFormat* VideoFormatReaderFFMPEG::getTextureFormat() const
{
    if (conversion.sequentialYUV)
        return &Texture::A8;
    return settings ? settings->textureFormat : textureFormat;
}

int VideoFormatReaderFFMPEG::getDecoderThreadCount() const
{
    return !decompressor && codecContext != nullptr && avcodec_is_open(codecContext) ? codecContext->thread_count : 0;
}

int VideoFormatReaderFFMPEG::getDecoderThreadType() const
{
    return !decompressor && codecContext != nullptr && avcodec_is_open(codecContext) ? codecContext->active_thread_type
                                                                                     : 0;
}

double VideoFormatReaderFFMPEG::getAverageFrameDecompressionTime() const
{
    std::lock_guard<std::mutex> lock(averageMutex);
    return decodeTime.getAverage();
}

int64_t VideoFormatReaderFFMPEG::frameNumberToTimestamp(long long n) const
{
    if (frameCount <= 1)
        return startOffset;
    if (!frameTimes.empty())
        return streamTicksToMicroseconds(frameTimes[size_t(std::clamp<long long>(n, 0, (long long)frameTimes.size() - 1))]);
    // A damaged file's duration can put the time past what 64 bits hold: held at the ends.
    const double t = double(startOffset) + double(n) * (duration * 1000.0 / double(frameCount));
    if (!(t == t))
        return 0;
    return int64_t(std::clamp(t, -9.2e18, 9.2e18));
}

int64_t VideoFormatReaderFFMPEG::streamTicksToMicroseconds(int64_t ticks) const
{
    const AVRational base = stream->time_base;
    if (base.den == 0)
        return 0;
    // Damaged files carry any time: out of range it is held at the ends, not converted undefined.
    const double us = double(ticks) * (double(base.num) / double(base.den)) * 1000000.0;
    if (!(us > -9.2e18))
        return INT64_MIN / 2;
    if (!(us < 9.2e18))
        return INT64_MAX / 2;
    return int64_t(us);
}

int64_t VideoFormatReaderFFMPEG::microsecondsToStreamTicks(int64_t microseconds) const
{
    const AVRational base = stream->time_base;
    if (base.num <= 0)
        return 0;
    return av_rescale(microseconds, base.den, int64_t(base.num) * 1000000);
}

bool VideoFormatReaderFFMPEG::readMetadata(std::map<std::string, std::string>& metadata)
{
    if (formatContext == nullptr)
        return false;
    const AVDictionaryEntry* entry = nullptr;
    while ((entry = av_dict_get(formatContext->metadata, "", entry, AV_DICT_IGNORE_SUFFIX)) != nullptr)
        if (entry->key != nullptr && entry->value != nullptr)
            metadata[entry->key] = entry->value;
    return true;
}

PreallocationConfig VideoFormatReaderFFMPEG::getPreallocationConfig()
{
    PreallocationConfig config;
    if (!settings)
        return config;
    uint64_t largest = 0;
    const int entries = stream ? avformat_index_get_entries_count(stream) : 0;
    for (int i = 0; i < entries; ++i)
        if (const AVIndexEntry* entry = avformat_index_get_entry(stream, i))
            largest = std::max<uint64_t>(largest, uint64_t(std::max(entry->size, 0)));
    if (entries == 0)
        largest = uint64_t(width) * height * 4;
    largest += 65536;
    config.addRamBuffer(largest);
    config.addRamBuffer(largest);
    if (uploader.usesIntermediateDecompressionBuffer())
    {
        config.addRamBuffer(settings->frameSize);
        config.addRamBuffer(settings->frameSize);
    }
    config.addStagingBuffer(settings->frameSize);
    config.addStagingBuffer(settings->frameSize);
    if (settings->uploadMode == 1 && decompressor)
        decompressor->addToPreallocationConfig(config, 2);
    else if (const TextureFormat* format = getTextureFormat())
    {
        config.addTextureConfig({ getTextureWidth(), getTextureHeight(), *format });
        config.addTextureConfig({ getTextureWidth(), getTextureHeight(), *format });
    }
    return config;
}

bool VideoFormatReaderFFMPEG::readFrame(const Positions& positions)
{
    if (positions.size() == 0)
        return true;
    const uint32_t flags = positions.first().flags;
    const int32_t firstPredicted = positions.getFirstPredictedIndex();
    setPosition(positions);
    if (hasSeveralFrames)
    {
        if (firstPredicted == -1 || (flags & (kPositionHold | kPositionJump)) != 0)
            nextCached.reset();
        if ((flags & kPositionJump) != 0)
            currentCached.reset();
    }
    ensureCurrentFrame();
    if (hasSeveralFrames && prefetch)
        ensureNextFrame();
    return true;
}

std::unique_ptr<VideoFormatReaderFFMPEG::CachedFrame> VideoFormatReaderFFMPEG::startCachedFrame(int64_t number,
                                                                                               int8_t priority)
{
    auto cached = std::make_unique<CachedFrame>(number);
    ++cachedFramesMade;
    CachedFrame* frame = cached.get();
    frame->task.start(TTM_THREADED, TaskPriority(priority), [this, frame] { getFrameContents(*frame, false); }, true);
    return cached;
}

bool VideoFormatReaderFFMPEG::ensureCurrentFrame()
{
    const int64_t number = currentFrame.load();
    if (number < 0)
        return false;
    if (currentCached && currentCached->frameNumber == number)
        return true;
    if (nextCached && nextCached->frameNumber == number)
    {
        currentCached = std::move(nextCached);
        return true;
    }
    currentCached.reset();
    currentCached = startCachedFrame(number, TaskPriority::DECOMPRESS_CURRENT_FRAME);
    return false;
}

void VideoFormatReaderFFMPEG::ensureNextFrame()
{
    const int64_t number = nextFrame.load();
    // No prediction leaves the next frame at the current one, which is being fetched already.
    if (number < 0 || number == currentFrame.load())
        return;
    if (nextCached && nextCached->frameNumber == number)
        return;
    if (nextCached && nextCached->task.stop(true) != 0)
        return;
    nextCached.reset();
    nextCached = startCachedFrame(number, TaskPriority::DECOMPRESS_NEXT_FRAME);
}

std::unique_ptr<VideoFormatReaderFFMPEG::CachedFrame> VideoFormatReaderFFMPEG::getAndDecodeFrameNow(unsigned long n)
{
    auto cached = std::make_unique<CachedFrame>(int64_t(n));
    ++cachedFramesMade;
    // The caller reads the buffer: it stays in plain memory.
    getFrameContents(*cached, true);
    return cached;
}

bool VideoFormatReaderFFMPEG::getFrameContents(CachedFrame& cached, bool inlineUpload)
{
    if (!settings)
    {
        cached.state.store(1);
        return false;
    }
    const bool prepared = prepareFrame(cached.frameNumber, cached);
    std::unique_ptr<TextureUpload> upload = uploader.allocateUpload(settings->frameSize, false, inlineUpload);
    auto* buffer = upload ? static_cast<unsigned char*>(upload->getBuffer()) : nullptr;
    if (buffer == nullptr || upload->getFrameSize() < settings->frameSize)
    {
        cached.packet.reset();
        cached.frame.reset();
        cached.state.store(1);
        return false;
    }
    const bool decoded = prepared && decompressPreparedFrame(cached, buffer, settings->frameSize);
    if (!decoded)
        std::memset(buffer, 0, settings->frameSize);
    if (settings->uploadMode == 1 && decompressor)
        decompressor->addOutputConfigs(*upload);
    else if (const TextureFormat* format = getTextureFormat())
        upload->addOutputConfig(0, getTextureWidth(), getTextureHeight(), *format);
    cached.upload = std::move(upload);
    const bool begun = uploader.beginUpload(*cached.upload);
    cached.state.store(decoded ? 0 : 1);
    return begun;
}

bool VideoFormatReaderFFMPEG::prepareFrame(int64_t number, CachedFrame& cached)
{
    const int64_t n = std::clamp<int64_t>(number, 0, std::max<int64_t>(frameCount - 1, 0));
    const int64_t t = frameNumberToTimestamp(n);
    ScopedLock lock(prepareLock);
    if (decompressor)
    {
        AVPacketPtr packet = seekAndReceivePacket(t, n);
        if (!packet)
            return false;
        cached.packet = std::move(packet);
        return true;
    }
    AVFramePtr frame = seekAndReceiveFrame(t, n);
    if (!frame)
        return false;
    cached.frame = std::move(frame);
    return true;
}

bool VideoFormatReaderFFMPEG::decompressPreparedFrame(CachedFrame& cached, unsigned char* buffer, uint64_t size)
{
    const auto start = std::chrono::steady_clock::now();
    bool ok = false;
    if (decompressor)
    {
        if (!cached.packet || cached.packet->size <= 0 ||
            !packetMatchesSettings(cached.packet->data, cached.packet->size))
            return false;
        ok = decompressor->decompressFrame(buffer, cached.packet->data, unsigned(cached.packet->size));
        cached.packet.reset();
    }
    else
    {
        if (!cached.frame)
            return false;
        ok = getDecodedFrameData(*cached.frame, buffer, size);
        cached.frame.reset();
    }
    std::lock_guard<std::mutex> lock(averageMutex);
    decodeTime.add(millisecondsSince(start));
    return ok;
}

bool VideoFormatReaderFFMPEG::packetMatchesSettings(const unsigned char* data, int size) const
{
    if (data == nullptr || size <= 0)
        return false;
    // The upload buffer was sized from the first packet's header: a later packet of another type
    // (or one too short for its own header) would not fit what it was described for.
    uint32_t type = 0;
    tlx3::FrameHeader header;
    size_t offset = 0;
    if (auto* v3 = dynamic_cast<const TLX3Decompressor*>(decompressor.get()))
    {
        tlx3::TLXType read{};
        if (!tlx3::readFrameHeader(data, size_t(size), header, read, offset))
            return false;
        type = read;
        return type == v3->getTLXType();
    }
    if (auto* v4 = dynamic_cast<const TLX4Decompressor*>(decompressor.get()))
    {
        tlx4::TLXType read{};
        if (!tlx4::readFrameHeader(data, size_t(size), header, read, offset))
            return false;
        type = read;
        return type == v4->getTLXType();
    }
    if (auto* hap = dynamic_cast<const HAPDecompressor*>(decompressor.get()))
    {
        unsigned int count = 0, format = 0;
        return HapGetFrameTextureCount(data, unsigned(size), &count) == HapResult_No_Error &&
               count == hap->getTextureCount() &&
               HapGetFrameTextureFormat(data, unsigned(size), 0, &format) == HapResult_No_Error &&
               format == hap->getTextureFormat();
    }
    return true;
}

bool VideoFormatReaderFFMPEG::seekTo(int64_t microseconds)
{
    ++seekCount;
    pendingPacket.reset();
    drainedFrames.clear();
    keptFrame.reset();
    keptFrameNumber = -1;
    // A transport or program stream has no index of key frames: its start is found by bytes, as a
    // seek by time lands on whatever packet carries the time.
    if (startOffset > 0 && microseconds <= startOffset && formatContext->iformat != nullptr &&
        (formatContext->iformat->flags & AVFMT_NO_BYTE_SEEK) == 0)
        return av_seek_frame(formatContext, -1, 0, AVSEEK_FLAG_BYTE) >= 0;
    return av_seek_frame(formatContext, stream->index, microsecondsToStreamTicks(microseconds),
                         AVSEEK_FLAG_BACKWARD) >= 0;
}

AVPacketPtr VideoFormatReaderFFMPEG::seekAndReceivePacket(int64_t t, int64_t n)
{
    AVPacketPtr packet;
    if (seekTo(t))
        packet = scanForPacket(t);
    if (!packet && purpose == Purpose::Processing && seekTo(frameNumberToTimestamp(std::max<int64_t>(n - 10, 0))))
        packet = scanForPacket(t);
    return packet;
}

AVPacketPtr VideoFormatReaderFFMPEG::scanForPacket(int64_t t)
{
    AVPacketPtr packet(av_packet_alloc());
    if (!packet)
        return {};
    for (;;)
    {
        av_packet_unref(packet.get());
        if (av_read_frame(formatContext, packet.get()) < 0)
        {
            lastDelivered.store(-1);
            return {};
        }
        if (packet->stream_index != stream->index)
            continue;
        const int64_t p = streamTicksToMicroseconds(packetTime(*packet));
        if (useAverageRate)
        {
            if (t > p)
                continue;
            return packet;
        }
        const double m = frameTimes.empty() ? 0.75 * double(streamTicksToMicroseconds(packet->duration)) : 0.0;
        if (p == t || (double(t) <= double(p) + m && double(p) > m && double(t) >= double(p) - m))
            return packet;
    }
}

AVFramePtr VideoFormatReaderFFMPEG::seekAndReceiveFrame(int64_t t, int64_t n)
{
    if (keptFrame && keptFrameNumber == n)
    {
        keptFrameNumber = -1;
        return std::move(keptFrame);
    }
    // Its request did not come before a later one's: it will not.
    if (keptFrame && n > keptFrameNumber + 1)
    {
        keptFrame.reset();
        keptFrameNumber = -1;
    }
    const int64_t previous = lastDelivered.exchange(n);
    bool sequential = n > 0 && previous != -1 && n == previous + 1;
    // The current and the next frame are fetched by two tasks, and the next one's may get here
    // first: the frame between is decoded on the way and kept for its own request, where a seek
    // would decode again from the key frame, for both requests.
    if (!sequential && previous != -1 && n == previous + 2)
    {
        bool skippedMissed = false;
        AVFramePtr skipped = receiveFrameFrom(frameNumberToTimestamp(previous + 1), previous + 1, true, skippedMissed);
        // A decoder that ran dry on the way (the end of the file) is sought again.
        sequential = skipped && !skippedMissed && lastDelivered.load() == n;
        if (sequential)
        {
            keptFrame = std::move(skipped);
            keptFrameNumber = previous + 1;
        }
    }
    if (!sequential)
    {
        if (!seekTo(t))
        {
            lastDelivered.store(-1);
            return {};
        }
        avcodec_flush_buffers(codecContext);
    }
    bool missed = false;
    AVFramePtr frame = receiveFrameFrom(t, n, sequential, missed);
    if (missed && purpose == Purpose::Processing)
    {
        // Once more from ten frames earlier; a frame later than the one asked for is not it.
        frame.reset();
        if (seekTo(frameNumberToTimestamp(std::max<int64_t>(n - 10, 0))))
        {
            avcodec_flush_buffers(codecContext);
            lastDelivered.store(n);
            frame = receiveFrameFrom(t, n, false, missed);
        }
        else
            missed = true;
        // Without key frames in an index (transport and program streams) a seek may land in the
        // middle of a group the decoder cannot start: read on from the start instead.
        if (missed && startOffset > 0 && seekTo(startOffset))
        {
            frame.reset();
            avcodec_flush_buffers(codecContext);
            lastDelivered.store(n);
            frame = receiveFrameFrom(t, n, false, missed);
        }
        if (missed)
        {
            frame.reset();
            lastDelivered.store(-1);
        }
    }
    return frame;
}

AVFramePtr VideoFormatReaderFFMPEG::receiveFrameFrom(int64_t t, int64_t n, bool sequential, bool& missed)
{
    missed = true;
    const bool acceptNoTime = (sequential && n > 0) || (!sequential && n == 0);
    // A decoder that reports no duration is given the frame period for its margins.
    const double period = msecPerFrame > 0.0 ? msecPerFrame * 1000.0 : 40000.0;
    AVPacketPtr packet(av_packet_alloc());
    AVFramePtr frame(av_frame_alloc());
    if (!packet || !frame)
        return {};

    enum Verdict
    {
        Take,
        TakeLate,
        Drop
    };
    auto judge = [&](const AVFrame& f, double m) {
        // Program streams leave some packets untimed; the decoder's best guess stands in.
        const int64_t pts = f.pts != AV_NOPTS_VALUE ? f.pts : f.best_effort_timestamp;
        if (pts == AV_NOPTS_VALUE || (sequential && unreliableTimestamps))
        {
            unreliableTimestamps = true;
            return acceptNoTime ? Take : Drop;
        }
        const int64_t time = streamTicksToMicroseconds(pts);
        if (time == t || (double(t) <= double(time) + m && double(time) > m && double(t) >= double(time) - m))
            return Take;
        if (time > t)
        {
            lastDelivered.store(-1);
            return TakeLate;
        }
        return Drop;
    };
    auto marginOf = [&](int64_t ticks, double factor) {
        // Frames of a frame table are known by their own times: only the exact one is it.
        if (!frameTimes.empty())
            return 0.0;
        const int64_t us = streamTicksToMicroseconds(ticks);
        return factor * (us > 0 ? double(us) : period);
    };

    int sent = 0;
    bool mayReseek = !sequential;
    while (sequential && !drainedFrames.empty())
    {
        AVFramePtr next = std::move(drainedFrames.front());
        drainedFrames.pop_front();
        const Verdict verdict = judge(*next, marginOf(next->pkt_duration, 0.5));
        if (verdict != Drop)
        {
            if (drainedFrames.empty())
                lastDelivered.store(-1);
            missed = verdict == TakeLate;
            return next;
        }
    }
    for (;;)
    {
        av_packet_unref(packet.get());
        int read = 0;
        if (pendingPacket)
        {
            av_packet_move_ref(packet.get(), pendingPacket.get());
            pendingPacket.reset();
        }
        else
            read = av_read_frame(formatContext, packet.get());
        if (read == AVERROR_EOF)
        {
            // The decoder gives up the frames it holds back (as many as it has frame threads, and
            // the reordering delay): the ones after the frame found are kept for the requests that
            // follow, so that the last frames of a file do not each seek and decode again.
            avcodec_send_packet(codecContext, nullptr);
            AVFramePtr found;
            Verdict verdict = Drop;
            for (;;)
            {
                AVFramePtr next(av_frame_alloc());
                if (!next || avcodec_receive_frame(codecContext, next.get()) != 0)
                    break;
                if (found)
                    drainedFrames.push_back(std::move(next));
                else if ((verdict = judge(*next, marginOf(next->pkt_duration, 0.5))) != Drop)
                    found = std::move(next);
            }
            if (!found || drainedFrames.empty())
                lastDelivered.store(-1);
            missed = !found || verdict == TakeLate;
            return found;
        }
        if (read < 0)
        {
            logPrint(DEBUG, "FFmpeg failed to read packet from stream");
            lastDelivered.store(-1);
            return {};
        }
        if (packet->stream_index != stream->index)
            continue;
        const int64_t time = packetTime(*packet);
        // Judged on the first packet after the seek: the decoder's frame threads hold back the
        // first frames for several packets, so "no frame yet" says nothing about the landing.
        if (!sequential && sent == 0 && n >= 11 && mayReseek && time != AV_NOPTS_VALUE &&
            streamTicksToMicroseconds(time) > t)
        {
            // The seek landed past the target: start again ten frames earlier, once.
            mayReseek = false;
            if (!seekTo(frameNumberToTimestamp(n - 10)))
            {
                lastDelivered.store(-1);
                return {};
            }
            avcodec_flush_buffers(codecContext);
            sent = 0;
            continue;
        }
        ++sent;
        const double m = marginOf(packet->duration, 0.25);
        int result = avcodec_send_packet(codecContext, packet.get());
        while (result == AVERROR(EAGAIN))
        {
            if (avcodec_receive_frame(codecContext, frame.get()) != 0)
            {
                logPrint(DEBUG, "FFmpeg thinks we should receive another frame but there is no frame to receive?!");
                return {};
            }
            const Verdict verdict = judge(*frame, m);
            if (verdict != Drop)
            {
                // The decoder had no room for this packet yet: it goes first on the next request.
                pendingPacket.reset(av_packet_alloc());
                if (pendingPacket)
                    av_packet_move_ref(pendingPacket.get(), packet.get());
                missed = verdict == TakeLate;
                return frame;
            }
            av_frame_unref(frame.get());
            result = avcodec_send_packet(codecContext, packet.get());
        }
        if (result < 0)
        {
            logPrint(DEBUG, "FFmpeg failed to send packet to decoder.");
            return {};
        }
        const int got = avcodec_receive_frame(codecContext, frame.get());
        if (got == AVERROR(EAGAIN))
            continue;
        if (got < 0)
        {
            logPrint(DEBUG, "FFmpeg unhandled error case on avcodec_receive_frame");
            return {};
        }
        const Verdict verdict = judge(*frame, m);
        if (verdict != Drop)
        {
            missed = verdict == TakeLate;
            return frame;
        }
        av_frame_unref(frame.get());
    }
}

bool VideoFormatReaderFFMPEG::getDecodedFrameData(const AVFrame& frame, unsigned char* destination, uint64_t size)
{
    // A picture of another size or layout than the texture was made for is a miss, not a copy.
    if (frame.width != decodedWidth || frame.height != decodedHeight || frame.format != decodedFormat)
        return false;
    const uint64_t w = uint64_t(decodedWidth), h = uint64_t(decodedHeight);
    if (conversion.sequentialYUV)
    {
        // Rows of the width rounded up to even: Y one row each, then Cr and Cb of (w + 1) / 2
        // bytes a line, one line after another, so that every size fills exactly twice the rows.
        const uint64_t chroma = (w + 1) / 2, row = chroma * 2;
        if (row * h * 2 > size || frame.data[0] == nullptr || frame.data[1] == nullptr || frame.data[2] == nullptr)
            return false;
        unsigned char* cr = destination + row * h;
        unsigned char* cb = cr + chroma * h;
        for (uint64_t y = 0; y < h; ++y)
        {
            std::memcpy(destination + y * row, frame.data[0] + y * size_t(frame.linesize[0]), w);
            if (row != w)
                destination[y * row + w] = destination[y * row + w - 1];
            std::memcpy(cr + y * chroma, frame.data[2] + y * size_t(frame.linesize[2]), chroma);
            std::memcpy(cb + y * chroma, frame.data[1] + y * size_t(frame.linesize[1]), chroma);
        }
        return true;
    }
    if (scaler == nullptr || w * h * 4 > size)
        return false;
    std::lock_guard<std::mutex> lock(scalerMutex);
    if (rotation != 0)
        rotationBuffer.resize(size_t(w * h * 4));
    uint8_t* planes[4] = { rotation != 0 ? rotationBuffer.data() : destination, nullptr, nullptr, nullptr };
    const int strides[4] = { int(w * 4), 0, 0, 0 };
    if (sws_scale(scaler, frame.data, frame.linesize, 0, int(h), planes, strides) != int(h))
        return false;
    if (rotation != 0)
        rotateInto(destination);
    return true;
}

void VideoFormatReaderFFMPEG::rotateInto(unsigned char* destination) const
{
    const size_t w = size_t(decodedWidth), h = size_t(decodedHeight);
    const auto* source = reinterpret_cast<const uint32_t*>(rotationBuffer.data());
    auto* out = reinterpret_cast<uint32_t*>(destination);
    if (rotation == 180)
    {
        for (size_t i = 0, n = w * h; i < n; ++i)
            out[i] = source[n - 1 - i];
        return;
    }
    // Upright rows are h pixels long: a quarter clockwise takes column x from the bottom up.
    for (size_t y = 0; y < w; ++y)
        for (size_t x = 0; x < h; ++x)
            out[y * h + x] = rotation == 90 ? source[(h - 1 - x) * w + y] : source[x * w + (w - 1 - y)];
}

bool VideoFormatReaderFFMPEG::hasVideoSamples()
{
    // A QuickTime index lists a track's samples; other containers' streams were found from their
    // packets.
    const AVInputFormat* demuxer = formatContext->iformat;
    const bool quickTime = demuxer != nullptr && demuxer->name != nullptr && std::strncmp(demuxer->name, "mov", 3) == 0;
    if (!quickTime || avformat_index_get_entries_count(stream) > 0)
        return true;
    // A fragmented file lists them in its fragments: read on until one of the track's comes.
    AVPacketPtr packet(av_packet_alloc());
    bool found = false;
    while (packet && !found && av_read_frame(formatContext, packet.get()) >= 0)
    {
        found = packet->stream_index == stream->index;
        av_packet_unref(packet.get());
    }
    av_seek_frame(formatContext, -1, 0, AVSEEK_FLAG_BACKWARD);
    return found;
}

int64_t VideoFormatReaderFFMPEG::getFrameAtTime(double milliseconds)
{
    if (frameTimes.empty())
        return VideoFormatReader::getFrameAtTime(milliseconds);
    if (!(milliseconds > 0.0))
        return 0;
    // Times from the first frame's, in stream ticks; a microsecond's grace for a time on a start.
    const int64_t first = frameTimes.front();
    const int64_t wanted = first + microsecondsToStreamTicks(int64_t(std::min(milliseconds * 1000.0, 9.0e15)) + 1);
    const auto after = std::upper_bound(frameTimes.begin(), frameTimes.end(), wanted);
    return after == frameTimes.begin() ? 0 : int64_t(after - frameTimes.begin()) - 1;
}

void VideoFormatReaderFFMPEG::logMiss(int64_t number) const
{
    logPrint(ERROR, "Escaped from error in %s(%i): %s.", __func__, __LINE__,
             ("frame " + std::to_string(number) + " of " + file.getFullPath() + " could not be read").c_str());
}

TextureRef VideoFormatReaderFFMPEG::render(Renderer& renderer)
{
    if (!currentCached)
        return {};
    CachedFrame& cached = *currentCached;
    cached.task.stop(true);
    if (cached.state.load() == 1 && purpose == Purpose::Processing)
    {
        if (!cached.texture && cached.upload)
        {
            logMiss(cached.frameNumber);
            cached.upload.reset();
        }
        return {};
    }
    if (settings && settings->uploadMode == 1 && decompressor)
        return renderDecompressedFrame(renderer, cached);
    return uploadDecompressedFrame(renderer, cached);
}

TextureRef VideoFormatReaderFFMPEG::uploadDecompressedFrame(Renderer& renderer, CachedFrame& cached)
{
    if (!cached.texture && cached.upload)
    {
        cached.texture = cached.upload->getTexture(renderer.getTextureManager(), 0);
        const bool blockCodec = dynamic_cast<const TLX3Decompressor*>(decompressor.get()) != nullptr ||
                                dynamic_cast<const TLX4Decompressor*>(decompressor.get()) != nullptr ||
                                dynamic_cast<const HAPDecompressor*>(decompressor.get()) != nullptr;
        if (cached.texture && blockCodec)
            cached.texture->resize(uint64_t(settings->width), uint64_t(settings->height));
        // ProRes rows are decoded in whole 16-pixel groups: the picture is the texels it covers.
        if (cached.texture && dynamic_cast<const ProResDecompressor*>(decompressor.get()) != nullptr)
            cached.texture->resize(halfWidth ? (uint64_t(settings->width) + 1) / 2 : uint64_t(settings->width),
                                   uint64_t(settings->height));
        if (!cached.texture)
        {
            const TextureUpload::OutputConfig* config = cached.upload->getOutputConfig(0);
            ScopedLog scope(ERROR, "Failed retreiving texture from upload:");
            Logger::Instance().Print(ERROR, "isDMA: ", cached.upload->isDMAUpload());
            if (config != nullptr)
            {
                Logger::Instance().Print(ERROR, "byteOffset: ", config->offset);
                Logger::Instance().Print(ERROR, "width: ", config->width);
                Logger::Instance().Print(ERROR, "height: ", config->height);
                Logger::Instance().Print(ERROR, "textureFormat: ", config->format.getName());
            }
        }
        cached.upload.reset();
    }
    return cached.texture;
}

TextureRef VideoFormatReaderFFMPEG::renderDecompressedFrame(Renderer& renderer, CachedFrame& cached)
{
    if (cached.texture || !cached.upload)
        return cached.texture;
    std::vector<TextureRef> textures;
    for (size_t i = 0; i < cached.upload->getNumOutputConfigs(); ++i)
        textures.push_back(cached.upload->getTexture(renderer.getTextureManager(), i));
    cached.upload.reset();
    RenderTarget target;
    if (!target.create2D(renderer.getTextureManager(), uint32_t(settings->width), uint32_t(settings->height),
                         *DEFAULT_COLOR_FMT) ||
        !renderer.pushRenderTarget(target))
    {
        target.release();
        return {};
    }
    renderer.clearMatrices(true, true, true);
    const bool drawn = decompressor->renderInternal(renderer, textures);
    renderer.popRenderTarget();
    if (drawn)
        cached.texture = target.stealTexture(0);
    target.release();
    return cached.texture;
}

} // namespace zk
