#include "tarnel/media/formats/QNAudioFormatFFMPEG.h"

#include "core/ZKLogger.h"
#include "video/formats/ffmpeg/ZKFFMPEGFields.h"
#include "video/formats/ffmpeg/ZKFFMPEGLibrary.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/intreadwrite.h>
#include <libavutil/samplefmt.h>
}

#include <algorithm>
#include <cstring>
#include <limits>

namespace qn {

namespace {

const char* const kFormatName = "FFMPEG Audio Decoder";
// Samples decoded ahead of a seek target by codecs whose frames overlap (AAC): the first frame
// after a flush lacks the half of the one before it, and would differ from a sequential read.
constexpr int64_t kSeekPreroll = 4096;
// The farthest jump ahead that is decoded through instead of sought.
constexpr int64_t kForwardDecode = 8192;
// Packets in a row that fail to decode before the rest of the stream reads as silence.
constexpr int kMaxBadPackets = 64;
// Bounds on what a file may claim before anything is allocated from it.
constexpr int kMaxChannels = 256;
constexpr int kMaxSampleRate = 1536000;

// A frame position far enough from the ends of int64 that sums of counts cannot wrap.
constexpr int64_t kMaxPosition = int64_t(1) << 62;

// k samples from every step-th one of the frame's data from index first. Stereo gets its own
// loop: with the stride known the compiler turns it into vector code.
template <typename T, typename O, typename F>
void convertSamples(const uint8_t* base, size_t first, int step, int k, O* out, F convert)
{
    const T* in = reinterpret_cast<const T*>(base) + first;
    if (step == 1)
        for (int i = 0; i < k; ++i)
            out[i] = convert(in[i]);
    else if (step == 2)
        for (int i = 0; i < k; ++i)
            out[i] = convert(in[size_t(i) * 2]);
    else
        for (int i = 0; i < k; ++i)
            out[i] = convert(in[size_t(i) * size_t(step)]);
}

void clear(int* const* dest, int numDest, int offset, int count)
{
    if (count <= 0)
        return;
    for (int c = 0; c < numDest; ++c)
        if (dest[c])
            std::memset(dest[c] + offset, 0, sizeof(int) * size_t(count));
}

} // namespace

// ---- format ----

AudioFormatFFMPEG::AudioFormatFFMPEG() : juce::AudioFormat(kFormatName, juce::StringArray(".mov", ".avi")) {}

AudioFormatFFMPEG::~AudioFormatFFMPEG() = default;

juce::Array<int> AudioFormatFFMPEG::getPossibleSampleRates()
{
    return { 8000, 16000, 22050, 24000, 32000, 44100, 48000, 96000 };
}

juce::Array<int> AudioFormatFFMPEG::getPossibleBitDepths()
{
    return { 16, 24, 32, 64 };
}

juce::StringArray AudioFormatFFMPEG::getQualityOptions()
{
    return juce::StringArray("Default");
}

juce::AudioFormatReader* AudioFormatFFMPEG::createReaderFor(juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails)
{
    if (!sourceStream)
        return nullptr;
    auto reader = std::make_unique<AudioFormatReaderFFMPEG>(sourceStream);
    if (reader->isOpened())
        return reader.release();
    const auto* file = dynamic_cast<juce::FileInputStream*>(sourceStream);
    zk::Logger::Instance().Print(zk::WARNING, kFormatName, " cannot read ",
                                 file ? file->getFile().getFullPathName().toStdString() : std::string("a stream"), ": ",
                                 reader->getOpenError());
    if (!deleteStreamIfOpeningFails)
        reader->input = nullptr;
    return nullptr;
}

// ---- reader ----

AudioFormatReaderFFMPEG::AudioFormatReaderFFMPEG(juce::InputStream* sourceStream)
    : AudioFormatReaderFFMPEG(sourceStream, kFormatName)
{
}

AudioFormatReaderFFMPEG::AudioFormatReaderFFMPEG(juce::InputStream* sourceStream, const juce::String& formatName)
    : juce::AudioFormatReader(sourceStream, formatName)
{
    sampleRate = 0;
    lengthInSamples = 0;
    numChannels = 0;
    usesFloatingPointData = false;

    zk::FFMPEGLibrary::load();
    av_find_input_format("mov");
    av_find_input_format("avi");

    const auto* file = dynamic_cast<juce::FileInputStream*>(sourceStream);
    if (!file)
    {
        refuse("not a file");
        return;
    }
    // The file protocol named outright: a colon in the path is no protocol of its own.
    const std::string url = "file:" + file->getFile().getFullPathName().toStdString();
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    const int rc = avformat_open_input(&formatContext, url.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (rc < 0)
    {
        formatContext = nullptr;
    {
        refuse("no demuxer opens it");
        return;
    }
    }
    if (avformat_find_stream_info(formatContext, nullptr) < 0)
    {
        refuse("no stream information");
        return;
    }

    for (unsigned i = 0; i < formatContext->nb_streams && !stream; ++i)
        if (zk::ffield::mediaType(formatContext->streams[i]->codecpar->codec_type) == AVMEDIA_TYPE_AUDIO)
            stream = formatContext->streams[i];
    if (!stream)
    {
        refuse("no audio stream");
        return;
    }
    for (unsigned i = 0; i < formatContext->nb_streams; ++i)
        if (formatContext->streams[i] != stream)
            formatContext->streams[i]->discard = AVDISCARD_ALL;

    packet = av_packet_alloc();
    frame = av_frame_alloc();
    if (!packet || !frame)
    {
        refuse("out of memory");
        return;
    }
    codecId = zk::ffield::codecId(stream->codecpar->codec_id);
    if (codecId == AV_CODEC_ID_MP3)
    {
        refuse("MP3 is left to other formats");
        return;
    }
    const AVCodec* codec = avcodec_find_decoder(AVCodecID(codecId));
    if (!codec)
    {
        refuse(std::string("no decoder for ") + avcodec_get_name(AVCodecID(codecId)));
        return;
    }
    codecContext = avcodec_alloc_context3(codec);
    if (!codecContext || avcodec_parameters_to_context(codecContext, stream->codecpar) < 0)
    {
        refuse("cannot set up the decoder");
        return;
    }
    codecContext->pkt_timebase = stream->time_base;
    if (avcodec_open2(codecContext, codec, nullptr) < 0)
    {
        refuse("the decoder does not open");
        return;
    }

    const int rate = codecContext->sample_rate;
    const int channels = codecContext->ch_layout.nb_channels;
    if (rate <= 0 || rate > kMaxSampleRate || channels <= 0 || channels > kMaxChannels)
    {
        refuse("rate " + std::to_string(rate) + " or channel count " + std::to_string(channels) + " out of range");
        return;
    }

    // Set before the length is worked out: the decode that finds the end needs them.
    sampleRate = rate;
    sampleFormat = zk::ffield::number(codecContext->sample_fmt);

    // The length in 128 bits: a file may claim any duration, and a long one must not wrap.
    __int128 length = 0;
    const AVRational tb = stream->time_base;
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0 && tb.num > 0 && tb.den > 0)
        length = (__int128(rate) * stream->duration * tb.num * 2 + tb.den) / (__int128(tb.den) * 2);
    else if (formatContext->duration != AV_NOPTS_VALUE && formatContext->duration > 0)
        length = (__int128(rate) * formatContext->duration * 2 + AV_TIME_BASE) / (__int128(AV_TIME_BASE) * 2);
    if (length > std::numeric_limits<int32_t>::max())
    {
        refuse("its length of " + std::to_string(int64_t(std::min<__int128>(length, kMaxPosition))) +
               " samples is more than 2147483647");
        return;
    }
    // FFmpeg drops the encoder priming itself where the file says how much it is; only a file
    // that does not is skipped by hand, and its length is what remains after it.
    if (codecId == AV_CODEC_ID_AAC && !firstPacketSkipsSamples())
    {
        primingSkipped = kAACDelay;
        length -= kAACDelay;
    }
    // A container may state more than its packets hold (an AVI header rounds up to its chunks):
    // the length is where the last packet ends when that comes sooner.
    if (length > 0)
    {
        const int64_t end = lastPacketEnd(int64_t(length)) - primingSkipped;
        if (end > 0 && end < length)
            length = end;
        // A last packet may decode to fewer samples than its duration says (ALAC in .caf), and a
        // header may overstate the packets by more than the look above reaches (a FLAC total):
        // the length is where decoding ends when that comes sooner. Decoding running on past an
        // edit list's end is the last frame's padding, no part of the sound.
        const int64_t decoded = decodedEnd(int64_t(length)) - primingSkipped;
        if (decoded > 0 && decoded < length)
            length = decoded;
    }
    if (length <= 0)
    {
        refuse("no length");
        return;
    }

    switch (sampleFormat)
    {
    case AV_SAMPLE_FMT_U8:
    case AV_SAMPLE_FMT_U8P:
        bitsPerSample = 8;
        break;
    case AV_SAMPLE_FMT_S16:
    case AV_SAMPLE_FMT_S16P:
        bitsPerSample = 16;
        break;
    case AV_SAMPLE_FMT_FLT:
    case AV_SAMPLE_FMT_FLTP:
        usesFloatingPointData = true;
        bitsPerSample = 32;
        break;
    case AV_SAMPLE_FMT_DBL:
    case AV_SAMPLE_FMT_DBLP:
        usesFloatingPointData = true;
        bitsPerSample = 64;
        break;
    default:
        bitsPerSample = 32;
        break;
    }
    sampleRate = rate;
    numChannels = unsigned(channels);
    lengthInSamples = int64_t(length);
    opened = true;
}

AudioFormatReaderFFMPEG::~AudioFormatReaderFFMPEG()
{
    avcodec_free_context(&codecContext);
    av_frame_free(&frame);
    av_packet_free(&packet);
    if (formatContext)
        avformat_close_input(&formatContext);
}

void AudioFormatReaderFFMPEG::refuse(std::string reason)
{
    openError = std::move(reason);
    opened = false;
    avcodec_free_context(&codecContext);
    sampleRate = 0;
    lengthInSamples = 0;
    numChannels = 0;
}

bool AudioFormatReaderFFMPEG::firstPacketSkipsSamples()
{
    bool skips = false;
    for (int packets = 0; packets < 1000; ++packets)
    {
        if (av_read_frame(formatContext, packet) < 0)
            break;
        if (packet->stream_index != stream->index)
        {
            av_packet_unref(packet);
            continue;
        }
        size_t size = 0;
        const uint8_t* data = av_packet_get_side_data(packet, AV_PKT_DATA_SKIP_SAMPLES, &size);
        skips = data && size >= 4 && AV_RL32(data) > 0;
        av_packet_unref(packet);
        break;
    }
    if (av_seek_frame(formatContext, stream->index, std::numeric_limits<int64_t>::min() / 2, AVSEEK_FLAG_BACKWARD) < 0)
        av_seek_frame(formatContext, stream->index, 0, AVSEEK_FLAG_BACKWARD);
    return skips;
}

int64_t AudioFormatReaderFFMPEG::lastPacketEnd(int64_t length)
{
    const AVRational tb = stream->time_base;
    const int rate = codecContext->sample_rate;
    if (tb.num <= 0 || tb.den <= 0 || rate <= 0)
        return -1;
    const AVRational samples{ 1, rate };
    // Two seconds before the stated end (with the priming), or the start.
    const int64_t from = std::max<int64_t>(0, length + primingSkipped - 2 * int64_t(rate));
    int64_t end = -1;
    if (av_seek_frame(formatContext, stream->index, av_rescale_q(from, samples, tb), AVSEEK_FLAG_BACKWARD) >= 0)
    {
        // Bounded: a damaged file's packets may not end.
        for (int packets = 0; packets < 100000; ++packets)
        {
            if (av_read_frame(formatContext, packet) < 0)
                break;
            if (packet->stream_index == stream->index && packet->pts != AV_NOPTS_VALUE && packet->duration > 0 &&
                packet->pts < kMaxPosition && packet->duration < kMaxPosition)
                end = std::max(end, av_rescale_q(packet->pts + packet->duration, tb, samples));
            av_packet_unref(packet);
        }
    }
    if (av_seek_frame(formatContext, stream->index, std::numeric_limits<int64_t>::min() / 2, AVSEEK_FLAG_BACKWARD) < 0)
        av_seek_frame(formatContext, stream->index, 0, AVSEEK_FLAG_BACKWARD);
    return end;
}

int64_t AudioFormatReaderFFMPEG::decodedEnd(int64_t length)
{
    int64_t end = -1;
    const int64_t stated = length + primingSkipped;
    for (int64_t back = 2 * int64_t(codecContext->sample_rate);; back = back > stated / 8 ? stated : back * 8)
    {
        const int64_t from = std::max<int64_t>(0, stated - back);
        seekTo(from);
        while (nextFrame())
            if (framePosition < kMaxPosition - frameSamplesLeft)
                end = std::max(end, framePosition + frameSamplesLeft);
        if (end >= 0 || from == 0)
            break;
    }
    // Back to the state of a reader just opened: the first read decodes from the start unsought.
    if (av_seek_frame(formatContext, stream->index, std::numeric_limits<int64_t>::min() / 2, AVSEEK_FLAG_BACKWARD) < 0)
        av_seek_frame(formatContext, stream->index, 0, AVSEEK_FLAG_BACKWARD);
    avcodec_flush_buffers(codecContext);
    decoderPosition = framePosition = nextFramePosition = 0;
    frameSamplesLeft = frameOffset = 0;
    draining = ended = false;
    seekCount = 0;
    return end;
}

void AudioFormatReaderFFMPEG::seekTo(int64_t target)
{
    ++seekCount;
    const AVCodecDescriptor* desc = avcodec_descriptor_get(AVCodecID(codecId));
    // FFmpeg calls most audio codecs intra-only, AAC too; only lossless ones such as PCM need no
    // pre-roll.
    const bool independent = desc && (desc->props & AV_CODEC_PROP_INTRA_ONLY) && (desc->props & AV_CODEC_PROP_LOSSLESS);
    const int64_t preroll = independent ? 0 : kSeekPreroll + std::max(0, stream->codecpar->seek_preroll);
    // Not clamped at 0: a seek before the first packet lands on it, and the demuxer then marks
    // its encoder priming for the decoder to drop again, as on the first read of the file.
    const int64_t from = target - preroll;
    const AVRational samples{ 1, int(sampleRate) };
    const int64_t ts = av_rescale_q_rnd(from, samples, stream->time_base, AV_ROUND_UP);
    if (av_seek_frame(formatContext, stream->index, ts, AVSEEK_FLAG_BACKWARD) < 0)
        av_seek_frame(formatContext, stream->index, 0, AVSEEK_FLAG_BACKWARD);
    avcodec_flush_buffers(codecContext);
    frameSamplesLeft = 0;
    frameOffset = 0;
    framePosition = from;
    nextFramePosition = from;
    decoderPosition = target;
    draining = false;
    ended = false;
}

bool AudioFormatReaderFFMPEG::nextFrame()
{
    int bad = 0;
    while (!ended)
    {
        const int rc = avcodec_receive_frame(codecContext, frame);
        if (rc == 0)
        {
            // A frame the stream changed under is skipped: its samples read as silence.
            if (frame->sample_rate != codecContext->sample_rate ||
                frame->ch_layout.nb_channels != codecContext->ch_layout.nb_channels ||
                zk::ffield::number(frame->format) != sampleFormat || frame->nb_samples <= 0)
            {
                av_frame_unref(frame);
                continue;
            }
            int64_t position = nextFramePosition;
            // The frame's own timestamp first: the best-effort guess follows the packet order
            // and would close the gaps a stream has.
            const int64_t ts = frame->pts != AV_NOPTS_VALUE ? frame->pts : frame->best_effort_timestamp;
            if (ts != AV_NOPTS_VALUE && stream->time_base.num > 0 && stream->time_base.den > 0)
            {
                const int64_t p =
                    av_rescale_q_rnd(ts, stream->time_base, AVRational{ 1, int(sampleRate) }, AV_ROUND_NEAR_INF);
                if (p > -kMaxPosition && p < kMaxPosition)
                    position = p;
            }
            framePosition = position;
            frameOffset = 0;
            frameSamplesLeft = frame->nb_samples;
            nextFramePosition = std::min(position + frame->nb_samples, kMaxPosition);
            return true;
        }
        if (rc == AVERROR_EOF)
        {
            ended = true;
            break;
        }
        if (rc != AVERROR(EAGAIN))
        {
            if (++bad > kMaxBadPackets)
                ended = true;
            continue;
        }
        if (draining)
        {
            ended = true;
            break;
        }
        int read = 0;
        for (;;)
        {
            read = av_read_frame(formatContext, packet);
            if (read < 0 || packet->stream_index == stream->index)
                break;
            av_packet_unref(packet);
        }
        if (read < 0)
        {
            draining = true;
            avcodec_send_packet(codecContext, nullptr);
            continue;
        }
        const int sent = avcodec_send_packet(codecContext, packet);
        av_packet_unref(packet);
        if (sent < 0 && sent != AVERROR(EAGAIN) && ++bad > kMaxBadPackets)
            ended = true;
    }
    frameSamplesLeft = 0;
    return false;
}

void AudioFormatReaderFFMPEG::deliver(int* const* dest, int numDest, int& out, int64_t& toRead)
{
    if (frameSamplesLeft <= 0)
        return;
    const int64_t next = framePosition + frameOffset;
    if (next > decoderPosition)
    {
        // A gap before the frame reads as silence.
        const int64_t gap = std::min(next - decoderPosition, toRead);
        clear(dest, numDest, out, int(gap));
        decoderPosition += gap;
        out += int(gap);
        toRead -= gap;
        if (next > decoderPosition)
            return;
    }
    else if (next < decoderPosition)
    {
        // Samples before the target (pre-roll, or the start of a frame a read begins inside).
        const int64_t skip = std::min<int64_t>(decoderPosition - next, frameSamplesLeft);
        frameOffset += int32_t(skip);
        frameSamplesLeft -= int32_t(skip);
        if (frameSamplesLeft <= 0)
            return;
    }
    const int k = int(std::min<int64_t>(toRead, frameSamplesLeft));
    const int channels = int(numChannels);
    const bool planar = av_sample_fmt_is_planar(AVSampleFormat(sampleFormat)) != 0;
    for (int c = 0; c < numDest && c < channels; ++c)
    {
        if (!dest[c])
            continue;
        const uint8_t* base = planar ? frame->extended_data[c] : frame->extended_data[0];
        const int step = planar ? 1 : channels;
        const size_t first = planar ? size_t(frameOffset) : size_t(frameOffset) * size_t(channels) + size_t(c);
        int* o = dest[c] + out;
        auto* f = reinterpret_cast<float*>(o);
        switch (sampleFormat)
        {
        case AV_SAMPLE_FMT_U8:
        case AV_SAMPLE_FMT_U8P:
            convertSamples<uint8_t>(base, first, step, k, o, [](uint8_t v) { return int(uint32_t(int(v) - 128) << 24); });
            break;
        case AV_SAMPLE_FMT_S32:
        case AV_SAMPLE_FMT_S32P:
            convertSamples<int32_t>(base, first, step, k, o, [](int32_t v) { return v; });
            break;
        case AV_SAMPLE_FMT_FLT:
        case AV_SAMPLE_FMT_FLTP:
            convertSamples<float>(base, first, step, k, f, [](float v) { return v; });
            break;
        case AV_SAMPLE_FMT_DBL:
        case AV_SAMPLE_FMT_DBLP:
            convertSamples<double>(base, first, step, k, f, [](double v) { return float(v); });
            break;
        default:
            // Signed 16-bit, and what the table has no row for read as it.
            convertSamples<int16_t>(base, first, step, k, o, [](int16_t v) { return int(uint32_t(int32_t(v)) << 16); });
            break;
        }
    }
    for (int c = channels; c < numDest; ++c)
        if (dest[c])
            std::memset(dest[c] + out, 0, sizeof(int) * size_t(k));
    out += k;
    toRead -= k;
    frameSamplesLeft -= k;
    frameOffset = frameSamplesLeft <= 0 ? 0 : frameOffset + k;
    decoderPosition += k;
}

bool AudioFormatReaderFFMPEG::readSamples(int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                                          juce::int64 startSampleInFile, int numSamples)
{
    if (!opened || !stream)
        return false;
    if (numSamples <= 0)
        return true;
    int out = startOffsetInDestBuffer;
    const int end = startOffsetInDestBuffer + numSamples;
    int64_t first = startSampleInFile;
    int64_t n = numSamples;
    if (first < 0)
    {
        const int64_t before = std::min<int64_t>(-first, n);
        out += int(before);
        n -= before;
        first = 0;
    }
    clear(destChannels, numDestChannels, startOffsetInDestBuffer, out - startOffsetInDestBuffer);
    int64_t toRead = std::clamp<int64_t>(lengthInSamples - first, 0, n);
    if (toRead <= 0)
    {
        clear(destChannels, numDestChannels, out, end - out);
        return true;
    }
    const int64_t target = first + primingSkipped;
    // A short way ahead is decoded through rather than sought: the first read of an AAC stream
    // then keeps its priming, and skipping within the pre-roll costs less than a seek.
    if (target < decoderPosition || target - decoderPosition > kForwardDecode)
        seekTo(target);
    else
        decoderPosition = target;
    while (toRead > 0)
    {
        deliver(destChannels, numDestChannels, out, toRead);
        if (toRead > 0 && !nextFrame())
            break;
    }
    // What was not decoded (a short or damaged file) is past: the position still moves on, so the
    // next read in sequence does not seek.
    if (toRead > 0)
        decoderPosition += toRead;
    // Everything the decoder did not deliver (past the end, or not decoded) reads as silence.
    clear(destChannels, numDestChannels, out, end - out);
    return true;
}

} // namespace qn
