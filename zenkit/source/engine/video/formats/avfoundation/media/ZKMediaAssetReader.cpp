/*
 * Decodes audio tracks into interleaved float samples, cut to the sample at the reader's time
 * range. Outputs are added while the status is Unknown; startReading then gives each one its own
 * demuxer and decoder, and copyNextSampleBuffer pulls one decoded frame per call until its output
 * ends. The reader turns Completed when the last output ends, and Failed or Cancelled drops all
 * the decoders. An output points back to its reader without owning it. No locks are taken here, so
 * calls on a reader and its outputs must not overlap.
 */
#include "ZKMediaAssetReader.h"

#include "ZKMediaFFmpeg.h"
#include "video/formats/ffmpeg/ZKFFMPEGFields.h"

extern "C" {
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cmath>
#include <limits>

namespace zk::avl {

namespace {

const char* kDomain = "media";
// Packets in a row that fail to decode before the track is given up.
constexpr int kMaxBadPackets = 64;
// Samples decoded ahead of a start that is reached by seeking: a transform codec's first frame
// after a flush lacks the overlap of the one before it.
constexpr int64_t kSeekPreroll = 4096;

// swr_free wants the address of the pointer and clears it; here that is the local copy, which the
// unique_ptr no longer needs.
struct FreeSwr
{
    void operator()(SwrContext* s) const { swr_free(&s); }
};

// Rounds down to a whole sample: 1001/30000 s at 48000 Hz is 1601.6, so 1601. Negative infinity
// maps to the lowest value and every other non-numeric time to the highest.
int64_t samplesFromTime(const Time& t, int rate)
{
    if (!t.isNumeric())
        return t.isNegativeInfinity() ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
    const Time s = t.convertScale(rate, Time::Rounding::TowardNegativeInfinity);
    return s.value();
}

} // namespace

// All the decoding state of one output. start, end and next count samples at the track's own rate
// from time zero, not from the start of the range, and a sample here means one value for each
// channel.
struct AssetReaderTrackOutput::Decoder
{
    std::unique_ptr<ff::Input> input;
    AVStream* stream = nullptr;
    ff::CodecContextPtr codec;
    ff::PacketPtr packet;
    ff::FramePtr frame;
    std::unique_ptr<SwrContext, FreeSwr> swr;
    int swrFormat = AV_SAMPLE_FMT_NONE;
    std::vector<float> converted;
    int rate = 0;
    int channels = 0;
    int64_t start = 0;
    int64_t end = std::numeric_limits<int64_t>::max();
    // Where a frame without a timestamp goes: right after the one before it.
    int64_t next = 0;
    bool draining = false;
    bool ended = false;
    int badPackets = 0;

    // Converts the frame into `converted`; false when the frame cannot be converted.
    bool convert(const AVFrame& f)
    {
        const int format = ffield::number(f.format);
        if (format <= AV_SAMPLE_FMT_NONE || format >= AV_SAMPLE_FMT_NB)
            return false;
        // The converter is rebuilt only when the decoder changes its sample format. swrFormat
        // stays NONE until swr_init succeeds, so a failed setup is tried again on the next frame.
        if (!swr || swrFormat != format)
        {
            AVChannelLayout layout{};
            av_channel_layout_default(&layout, channels);
            SwrContext* s = nullptr;
            // Rate and layout are the same on both sides; only the sample format and the
            // interleaving change. So no samples are held back for resampling, and the output
            // lines up with the frame's position.
            const int rc = swr_alloc_set_opts2(&s, &layout, AV_SAMPLE_FMT_FLT, rate, &layout, AVSampleFormat(format), rate,
                                               0, nullptr);
            av_channel_layout_uninit(&layout);
            swr.reset(s);
            swrFormat = AV_SAMPLE_FMT_NONE;
            if (rc < 0 || !s || swr_init(s) < 0)
            {
                swr.reset();
                return false;
            }
            swrFormat = format;
        }
        converted.resize(size_t(f.nb_samples) * size_t(channels));
        uint8_t* out[1] = { reinterpret_cast<uint8_t*>(converted.data()) };
        // extended_data holds the plane pointers of planar audio even when there are more channels
        // than the frame's data array has room for.
        const int got = swr_convert(swr.get(), out, f.nb_samples, const_cast<const uint8_t**>(f.extended_data), f.nb_samples);
        if (got < 0)
            return false;
        converted.resize(size_t(got) * size_t(channels));
        return true;
    }
};

std::shared_ptr<AssetReaderTrackOutput> AssetReaderTrackOutput::make(const AssetTrack& track,
                                                                     const AudioOutputSettings& settings)
{
    std::shared_ptr<AssetReaderTrackOutput> out(new AssetReaderTrackOutput());
    out->trackID_ = track.trackID();
    out->settings_ = settings;
    if (track.mediaType() == MediaType::Audio && !track.formatDescriptions().empty())
    {
        // Zero in the settings means "as the track has it". It is filled in here because
        // canAddOutput compares the settings with the track's values exactly.
        const FormatDescription& d = track.formatDescriptions().front();
        if (out->settings_.sampleRate == 0)
            out->settings_.sampleRate = d.sampleRate;
        if (out->settings_.channels == 0)
            out->settings_.channels = d.channelsPerFrame;
    }
    return out;
}

AssetReaderTrackOutput::~AssetReaderTrackOutput() = default;

AudioSampleBuffer AssetReaderTrackOutput::copyNextSampleBuffer()
{
    AudioSampleBuffer out;
    // An empty buffer stands for not started, ended, cancelled and failed alike; callers tell them
    // apart by the reader's status.
    if (!reader_ || reader_->status() != AssetReader::Status::Reading || !decoder_ || decoder_->ended)
        return out;
    Decoder& d = *decoder_;
    // Runs once per output, as the ended flag turns later calls away at the top. The reader counts
    // these calls to know when it is complete.
    auto finish = [&] {
        d.ended = true;
        reader_->outputEnded();
    };
    // Takes a frame from the decoder first and feeds a packet only when it asks for more, since
    // one packet can yield several frames or none.
    for (;;)
    {
        const int rc = avcodec_receive_frame(d.codec.get(), d.frame.get());
        if (rc == 0)
        {
            // Only failures in a row count: 64 are tolerated, the next one fails the reader, and
            // any decoded frame starts the count again.
            d.badPackets = 0;
            AVFrame& f = *d.frame;
            const int64_t n = std::max(0, f.nb_samples);
            int64_t pos = d.next;
            // The frame's own timestamp first: the best-effort guess follows the packet order
            // and would close the gaps a stream has.
            const int64_t ts = f.pts != AV_NOPTS_VALUE ? f.pts : f.best_effort_timestamp;
            if (const Time t = ff::timeFromStream(ts, *d.stream); t.isNumeric())
                pos = samplesFromTime(t, d.rate);
            // A frame the stream changed under (rate or channels) has no place in this output.
            const bool fits = f.sample_rate == d.rate && f.ch_layout.nb_channels == d.channels;
            // Guards the additions below, where pos + n would overflow on an extreme timestamp.
            if (pos > std::numeric_limits<int64_t>::max() - n)
            {
                av_frame_unref(&f);
                continue;
            }
            // Moved on before the frame is judged, so a frame that is skipped still keeps its
            // place in time for a following one without a timestamp.
            d.next = pos + n;
            // Cuts the frame to the range. With start 1000 and a 1024-sample frame at 512, from is
            // 1000 and to is 1536, so samples 488 to 1023 of the frame are kept, 536 in all.
            const int64_t from = std::max(pos, d.start), to = std::min(pos + n, d.end);
            // The first frame at or past the end finishes the output without reading the rest of
            // the file.
            if (pos >= d.end)
            {
                av_frame_unref(&f);
                finish();
                return out;
            }
            if (!fits || to <= from || !d.convert(f))
            {
                av_frame_unref(&f);
                continue;
            }
            // The converter may return fewer samples than the frame holds, so the cut is limited
            // to what is really there.
            const int64_t have = int64_t(d.converted.size()) / d.channels;
            const int64_t last = std::min(to - pos, have);
            if (last <= from - pos)
            {
                av_frame_unref(&f);
                continue;
            }
            out.startSample = from;
            out.sampleRate = d.rate;
            out.channels = d.channels;
            // Offsets are multiplied by the channel count because the converted values are
            // interleaved.
            out.samples.assign(d.converted.begin() + (from - pos) * d.channels, d.converted.begin() + last * d.channels);
            av_frame_unref(&f);
            return out;
        }
        if (rc == AVERROR_EOF)
        {
            finish();
            return out;
        }
        if (rc != AVERROR(EAGAIN))
        {
            if (++d.badPackets > kMaxBadPackets)
            {
                reader_->fail(Error::make(Error::DecodeFailed, kDomain, "decoding failed: " + ff::errorText(rc)));
                return out;
            }
            continue;
        }
        // A drained decoder that still asks for input will get none, so the output ends instead of
        // looping.
        if (d.draining)
        {
            finish();
            return out;
        }
        int read = 0;
        for (;;)
        {
            // Packets of other streams can still arrive despite the discard flags, so they are
            // dropped here and released before the next read.
            read = av_read_frame(d.input->format(), d.packet.get());
            if (read < 0 || d.packet->stream_index == d.stream->index)
                break;
            av_packet_unref(d.packet.get());
        }
        if (read < 0)
        {
            d.draining = true;
            // A null packet starts draining; the loop then collects the frames the decoder was
            // holding back until it reports end of file.
            avcodec_send_packet(d.codec.get(), nullptr);
            continue;
        }
        const int sent = avcodec_send_packet(d.codec.get(), d.packet.get());
        av_packet_unref(d.packet.get());
        if (sent < 0 && sent != AVERROR(EAGAIN) && ++d.badPackets > kMaxBadPackets)
        {
            reader_->fail(Error::make(Error::DecodeFailed, kDomain, "decoding failed: " + ff::errorText(sent)));
            return out;
        }
    }
}

// ---- reader ----

std::unique_ptr<AssetReader> AssetReader::make(std::shared_ptr<Asset> asset, Error* error)
{
    if (!asset)
    {
        setError(error, Error::make(Error::InvalidArgument, kDomain, "no asset"));
        return nullptr;
    }
    if (!asset->isReadable())
    {
        setError(error, asset->loadError() ? asset->loadError() : Error::make(Error::CannotOpen, kDomain, "unreadable asset"));
        return nullptr;
    }
    std::unique_ptr<AssetReader> r(new AssetReader());
    r->asset_ = std::move(asset);
    return r;
}

// Outputs are shared and may outlive the reader. Clearing their pointer makes later
// copyNextSampleBuffer calls return empty instead of reaching a destroyed reader.
AssetReader::~AssetReader()
{
    for (auto& o : outputs_)
    {
        o->decoder_.reset();
        o->reader_ = nullptr;
    }
}

void AssetReader::setTimeRange(const TimeRange& range)
{
    if (status_ == Status::Unknown)
        range_ = range;
}

// Accepts just 32-bit float interleaved PCM at the track's own rate and channel count, as nothing
// here resamples or mixes. The rate limits also make the later cast to int valid. An output that
// already has a reader is refused.
bool AssetReader::canAddOutput(const AssetReaderTrackOutput& output) const
{
    if (status_ != Status::Unknown || output.reader_)
        return false;
    const AudioOutputSettings& s = output.settings_;
    if (s.formatID != fourCC("lpcm") || !s.interleaved || !s.isFloat || s.bitDepth != 32)
        return false;
    for (const AssetTrack& t : asset_->tracks())
        if (t.trackID() == output.trackID_ && t.mediaType() == MediaType::Audio && !t.formatDescriptions().empty())
        {
            const FormatDescription& d = t.formatDescriptions().front();
            return s.sampleRate == d.sampleRate && s.channels == d.channelsPerFrame && d.sampleRate >= 1 &&
                   d.sampleRate <= std::numeric_limits<int32_t>::max() && d.channelsPerFrame > 0;
        }
    return false;
}

bool AssetReader::addOutput(const std::shared_ptr<AssetReaderTrackOutput>& output)
{
    if (!output || !canAddOutput(*output))
        return false;
    output->reader_ = this;
    outputs_.push_back(output);
    return true;
}

// Dropping the decoders frees every output's demuxer at once. Callers in copyNextSampleBuffer must
// return straight afterwards, because the decoder they were using is gone.
void AssetReader::fail(const Error& error)
{
    error_ = error;
    status_ = Status::Failed;
    for (auto& o : outputs_)
        o->decoder_.reset();
}

void AssetReader::outputEnded()
{
    if (++ended_ >= outputs_.size() && status_ == Status::Reading)
        status_ = Status::Completed;
}

void AssetReader::cancelReading()
{
    // A reader that already completed or failed keeps that status; its decoders are released
    // either way.
    if (status_ == Status::Reading || status_ == Status::Unknown)
        status_ = Status::Cancelled;
    for (auto& o : outputs_)
        o->decoder_.reset();
}

// Works once per reader: success moves it to Reading and any failure to Failed, and neither leads
// back to Unknown.
bool AssetReader::startReading()
{
    if (status_ != Status::Unknown)
        return false;
    if (outputs_.empty())
    {
        fail(Error::make(Error::InvalidArgument, kDomain, "no outputs"));
        return false;
    }
    // The start must be a finite time from zero up; the duration may be zero or positive infinity,
    // which means up to the end of the track.
    if (!range_.start.isNumeric() || range_.start < Time::zero() ||
        !(range_.duration.isNumeric() || range_.duration.isPositiveInfinity()) || range_.duration < Time::zero())
    {
        fail(Error::make(Error::InvalidArgument, kDomain, "time range " + range_.start.toString() + " + " +
                                                             range_.duration.toString() + " cannot be read"));
        return false;
    }
    const ff::Source source{ asset_->path(), asset_->memory() };
    for (auto& o : outputs_)
    {
        auto d = std::make_unique<AssetReaderTrackOutput::Decoder>();
        Error err;
        d->input = ff::Input::open(source, &err);
        if (!d->input)
        {
            fail(err);
            return false;
        }
        AVFormatContext* fmt = d->input->format();
        for (unsigned i = 0; i < fmt->nb_streams; ++i)
        {
            AVStream* s = fmt->streams[i];
            const int32_t id = s->id != 0 ? s->id : int32_t(i + 1);
            // Takes the first audio stream with the track's ID. All the others are set to be
            // discarded, so the demuxer can skip their packets.
            const bool mine = !d->stream && id == o->trackID_ && ffield::mediaType(s->codecpar->codec_type) == AVMEDIA_TYPE_AUDIO;
            s->discard = mine ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
            if (mine)
                d->stream = s;
        }
        if (!d->stream)
        {
            fail(Error::make(Error::CannotOpen, kDomain, "track " + std::to_string(o->trackID_) + " is gone"));
            return false;
        }
        const AVCodecParameters* par = d->stream->codecpar;
        const auto codecId = AVCodecID(ffield::codecId(par->codec_id));
        const AVCodec* codec = avcodec_find_decoder(codecId);
        if (!codec)
        {
            fail(Error::make(Error::UnsupportedCodec, kDomain, std::string("no decoder for ") + avcodec_get_name(codecId)));
            return false;
        }
        d->codec.reset(avcodec_alloc_context3(codec));
        d->packet.reset(av_packet_alloc());
        d->frame.reset(av_frame_alloc());
        if (!d->codec || !d->packet || !d->frame || avcodec_parameters_to_context(d->codec.get(), par) < 0)
        {
            fail(Error::make(Error::CannotOpen, kDomain, "cannot set up the decoder"));
            return false;
        }
        // Tells the decoder the unit of packet timestamps, which it needs to correct a frame's
        // time when it trims samples from the front.
        d->codec->pkt_timebase = d->stream->time_base;
        if (const int rc = avcodec_open2(d->codec.get(), codec, nullptr); rc < 0)
        {
            fail(Error::make(Error::UnsupportedCodec, kDomain, "cannot open the decoder: " + ff::errorText(rc)));
            return false;
        }
        d->rate = int(o->settings_.sampleRate);
        d->channels = o->settings_.channels;
        d->start = samplesFromTime(range_.start, d->rate);
        d->end = range_.duration.isPositiveInfinity() ? std::numeric_limits<int64_t>::max()
                                                      : samplesFromTime(range_.start + range_.duration, d->rate);
        d->next = 0;
        // At 48000 Hz a start of 10 s is sample 480000, so with no extra preroll asked by the
        // codec decoding begins near 475904. Samples before the start are decoded but cut off
        // later. A start within the preroll is reached from the beginning of the track, without
        // seeking.
        const int64_t preroll = kSeekPreroll + std::max(0, par->seek_preroll);
        if (d->start > preroll)
        {
            const int64_t ts = ff::streamFromTime(Time::make(d->start - preroll, d->rate), *d->stream,
                                                  Time::Rounding::TowardNegativeInfinity);
            // Counts attempts, including those that fail or have no usable timestamp.
            ++seeks_;
            if (ts != AV_NOPTS_VALUE &&
                avformat_seek_file(fmt, d->stream->index, std::numeric_limits<int64_t>::min(), ts, ts, 0) >= 0)
                d->next = d->start - preroll;
            avcodec_flush_buffers(d->codec.get());
        }
        // Handed over only once fully set up; on an earlier return the unfinished decoder is freed
        // here and fail drops those of the outputs before it.
        o->decoder_ = std::move(d);
    }
    status_ = Status::Reading;
    return true;
}

} // namespace zk::avl
