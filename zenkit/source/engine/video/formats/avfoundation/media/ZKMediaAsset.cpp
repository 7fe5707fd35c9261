/*
 * Describes a movie by opening its container once and copying out what the stream headers say. The
 * path and memory entry points only check that there is something to open, then meet in load,
 * which turns the streams into tracks with the help of the local functions above it. A container
 * that cannot be parsed still yields an asset, with no tracks and the reason stored inside. The
 * demuxer is closed when load returns, so tracks hold copies and never point into FFmpeg's
 * structures.
 */
#include "ZKMediaAsset.h"

#include "ZKMediaFFmpeg.h"
#include "video/formats/ffmpeg/ZKFFMPEGFields.h"

extern "C" {
#include <libavutil/display.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sys/stat.h>

namespace zk::avl {

namespace {

// A data stream counts as timecode only by its tmcd tag, because FFmpeg's stream type does not
// tell timecode from other data. Types without a case, such as attachments, become Unknown but are
// still listed as tracks.
MediaType mediaTypeOf(const AVStream& s)
{
    // Read as numbers: a damaged stream's fields are checked before use.
    switch (ffield::mediaType(s.codecpar->codec_type))
    {
    case AVMEDIA_TYPE_VIDEO:
        return MediaType::Video;
    case AVMEDIA_TYPE_AUDIO:
        return MediaType::Audio;
    case AVMEDIA_TYPE_SUBTITLE:
        return ffield::codecId(s.codecpar->codec_id) == AV_CODEC_ID_MOV_TEXT ? MediaType::Text : MediaType::Subtitle;
    case AVMEDIA_TYPE_DATA:
        return s.codecpar->codec_tag == MKTAG('t', 'm', 'c', 'd') ? MediaType::Timecode : MediaType::Metadata;
    default:
        return MediaType::Unknown;
    }
}

// The usual tag of a codec, for containers that store none.
uint32_t defaultSubType(const AVCodecParameters& p)
{
    // These codes are already in sub-type order, so unlike a stored codec tag they must not be
    // byte-swapped.
    switch (p.codec_id)
    {
    case AV_CODEC_ID_H264:
        return fourCC("avc1");
    case AV_CODEC_ID_HEVC:
        return fourCC("hvc1");
    case AV_CODEC_ID_MJPEG:
        return fourCC("jpeg");
    case AV_CODEC_ID_MPEG4:
        return fourCC("mp4v");
    case AV_CODEC_ID_MPEG2VIDEO:
        return fourCC("mp2v");
    case AV_CODEC_ID_MPEG1VIDEO:
        return fourCC("mp1v");
    case AV_CODEC_ID_H263:
        return fourCC("h263");
    case AV_CODEC_ID_DVVIDEO:
        return fourCC("dvc ");
    case AV_CODEC_ID_PRORES:
        // ProRes has one tag per profile; profile 2 and an unset profile both end up as apcn.
        switch (p.profile)
        {
        case 0:
            return fourCC("apco");
        case 1:
            return fourCC("apcs");
        case 3:
            return fourCC("apch");
        case 4:
            return fourCC("ap4h");
        case 5:
            return fourCC("ap4x");
        default:
            return fourCC("apcn");
        }
    case AV_CODEC_ID_AAC:
        return fourCC("aac ");
    default:
        return 0;
    }
}

// The display matrix is nine 32-bit numbers in three rows. The last one of each row (2, 5 and 8)
// is not read, as an affine transform has no place for it. Missing or short side data gives the
// identity.
AffineTransform transformOf(const AVStream& s)
{
    AffineTransform t;
    size_t size = 0;
    const uint8_t* data = av_stream_get_side_data(&s, AV_PKT_DATA_DISPLAYMATRIX, &size);
    if (!data || size < 9 * sizeof(int32_t))
        return t;
    int32_t m[9];
    std::memcpy(m, data, sizeof m);
    // Entries are 16.16 fixed point, so 65536 becomes 1.0 and -65536 becomes -1.0.
    t.a = m[0] / 65536.0;
    t.b = m[1] / 65536.0;
    t.c = m[3] / 65536.0;
    t.d = m[4] / 65536.0;
    t.tx = m[6] / 65536.0;
    t.ty = m[7] / 65536.0;
    // Fills in a translation only for a matrix that turns, flips or scales and has none; a stored
    // translation is kept as it is.
    if (t.tx == 0 && t.ty == 0 && !(t.a == 1 && t.b == 0 && t.c == 0 && t.d == 1))
    {
        const double w = s.codecpar->width, h = s.codecpar->height;
        const double xs[4] = { 0, w, 0, w }, ys[4] = { 0, 0, h, h };
        double minX = 0, minY = 0;
        for (int i = 0; i < 4; ++i)
        {
            // Maps the four corners to find the top left of the turned picture. For 1920x1080 with
            // a=0, b=1, c=-1, d=0 the x values are 0, 0, -1080, -1080, so minX is -1080, minY is 0
            // and the shift becomes (1080, 0).
            const double x = t.a * xs[i] + t.c * ys[i], y = t.b * xs[i] + t.d * ys[i];
            minX = i == 0 ? x : std::min(minX, x);
            minY = i == 0 ? y : std::min(minY, y);
        }
        // Negating a plain 0 would store a negative zero, hence the test.
        t.tx = minX == 0 ? 0 : -minX;
        t.ty = minY == 0 ? 0 : -minY;
    }
    return t;
}

std::optional<std::string> formatNameOf(const AVStream& s)
{
    // The mov family keeps the sample description's compressor name as the stream's encoder.
    if (ffield::mediaType(s.codecpar->codec_type) == AVMEDIA_TYPE_VIDEO)
        if (const AVDictionaryEntry* e = av_dict_get(s.metadata, "encoder", nullptr, 0); e && e->value && *e->value)
            return std::string(e->value);
    // Reached by non-video streams and by video whose encoder entry is missing or empty.
    if (const AVCodecDescriptor* d = avcodec_descriptor_get(AVCodecID(ffield::codecId(s.codecpar->codec_id))); d && d->long_name)
        return std::string(d->long_name);
    return std::nullopt;
}

} // namespace

std::shared_ptr<Asset> Asset::open(const std::string& path, Error* error)
{
    struct stat st{};
    if (path.empty() || ::stat(path.c_str(), &st) != 0)
    {
        setError(error, Error::make(Error::FileNotFound, "media", "no file at " + path));
        return nullptr;
    }
    return load(path, nullptr);
}

std::shared_ptr<Asset> Asset::openMemory(std::shared_ptr<const std::vector<uint8_t>> bytes, Error* error)
{
    if (!bytes)
    {
        setError(error, Error::make(Error::InvalidArgument, "media", "no bytes"));
        return nullptr;
    }
    // The empty path marks a memory asset; readers later pass both path and bytes on to their own
    // demuxers.
    return load({}, std::move(bytes));
}

std::shared_ptr<Asset> Asset::load(std::string path, std::shared_ptr<const std::vector<uint8_t>> bytes)
{
    std::shared_ptr<Asset> asset(new Asset());
    asset->path_ = std::move(path);
    asset->bytes_ = std::move(bytes);
    // A parse failure is recorded in the asset alone; the error pointer given to open or
    // openMemory is not touched by it.
    auto input = ff::Input::open(ff::Source{ asset->path_, asset->bytes_ }, &asset->loadError_);
    if (!input)
        return asset;
    asset->readable_ = true;
    const AVFormatContext* fmt = input->format();
    if (fmt->iformat && fmt->iformat->name)
        asset->containerName_ = fmt->iformat->name;
    for (unsigned i = 0; i < fmt->nb_streams; ++i)
    {
        const AVStream& s = *fmt->streams[i];
        // Cover art is not a track, but it still uses up an index, so the fallback IDs of later
        // streams count it.
        if (s.disposition & AV_DISPOSITION_ATTACHED_PIC)
            continue;
        const AVCodecParameters& p = *s.codecpar;
        AssetTrack t;
        // AssetReader::startReading finds its stream by this same rule, so the two must change
        // together or tracks without a stored ID will not be found again.
        t.trackID_ = s.id != 0 ? s.id : int32_t(i + 1);
        t.mediaType_ = mediaTypeOf(s);
        FormatDescription d;
        d.mediaType = t.mediaType_;
        d.mediaSubType = p.codec_tag != 0 ? subTypeFromCodecTag(p.codec_tag) : defaultSubType(p);
        d.formatName = formatNameOf(s);
        if (t.mediaType_ == MediaType::Video)
        {
            d.width = p.width;
            d.height = p.height;
            if (p.bits_per_coded_sample > 0)
                d.depth = p.bits_per_coded_sample;
            t.naturalSize_ = { double(p.width), double(p.height) };
            // The average rate wins, with r_frame_rate as the fallback. The duration is the
            // inverted fraction, not the rounded float: 30000/1001 gives about 29.97 and exactly
            // 1001/30000 s.
            AVRational rate = s.avg_frame_rate.num > 0 && s.avg_frame_rate.den > 0 ? s.avg_frame_rate : s.r_frame_rate;
            if (rate.num > 0 && rate.den > 0)
            {
                t.nominalFrameRate_ = float(av_q2d(rate));
                t.minFrameDuration_ = Time::make(rate.den, rate.num);
            }
            t.transform_ = transformOf(s);
        }
        else if (t.mediaType_ == MediaType::Audio)
        {
            d.channelsPerFrame = std::max(0, p.ch_layout.nb_channels);
            d.sampleRate = std::max(0, p.sample_rate);
            int bits = p.bits_per_raw_sample > 0 ? p.bits_per_raw_sample : p.bits_per_coded_sample;
            if (bits <= 0)
            {
                // With no bit count stated, the sample format decides: float samples of 4 bytes
                // give 32. The range check keeps a damaged value from being cast to the enum.
                const int format = ffield::number(p.format);
                if (format > AV_SAMPLE_FMT_NONE && format < AV_SAMPLE_FMT_NB)
                    bits = 8 * av_get_bytes_per_sample(AVSampleFormat(format));
            }
            d.bitsPerChannel = std::max(0, bits);
        }
        t.descriptions_.push_back(d);
        // Ticks times the time base: 300 ticks of 1001/30000 s are 300/30000 * 1001 = 10.01 s. A
        // stream without a duration takes the container's, which counts in AV_TIME_BASE units.
        if (s.duration != AV_NOPTS_VALUE && s.duration > 0)
            t.duration_ = Time::make(s.duration, s.time_base.den).multiplyByRatio(s.time_base.num, 1);
        else if (fmt->duration != AV_NOPTS_VALUE && fmt->duration > 0)
            t.duration_ = Time::make(fmt->duration, AV_TIME_BASE);
        if (!t.duration_.isNumeric())
            t.duration_ = Time::zero();
        t.sampleCount_ = s.nb_frames > 0 ? s.nb_frames : 0;
        t.playable_ = (t.mediaType_ == MediaType::Video || t.mediaType_ == MediaType::Audio) &&
                      avcodec_find_decoder(p.codec_id) != nullptr;
        // A decoder alone is not enough for video: a picture without a size, or larger than
        // kMaxDimension on either side, is not playable.
        if (t.mediaType_ == MediaType::Video &&
            (p.width <= 0 || p.height <= 0 || p.width > kMaxDimension || p.height > kMaxDimension))
            t.playable_ = false;
        asset->playable_ = asset->playable_ || t.playable_;
        asset->duration_ = maxTime(asset->duration_, t.duration_);
        asset->tracks_.push_back(std::move(t));
    }
    return asset;
}

std::vector<AssetTrack> Asset::tracksWithMediaType(MediaType type) const
{
    std::vector<AssetTrack> out;
    for (const auto& t : tracks_)
        if (t.mediaType() == type)
            out.push_back(t);
    return out;
}

bool Asset::hasMediaType(MediaType type) const
{
    return std::any_of(tracks_.begin(), tracks_.end(), [type](const AssetTrack& t) { return t.mediaType() == type; });
}

} // namespace zk::avl
