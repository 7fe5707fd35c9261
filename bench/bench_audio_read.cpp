// The FFmpeg audio reader beside a plain libavformat + libavcodec decode loop that hands the
// samples over as the reader does (the cost floor), on the same 10-minute 48 kHz stereo movies, AAC
// and PCM, made by the ffmpeg tool at start. Each side runs on this thread alone; the share of a
// core it got is its processor time over its wall time. Sequential reads go in 512-sample blocks;
// random reads are 512 samples each at random places, so every one seeks. The last line is the
// larger of the two sequential ratios, ours / floor in time.

#include "BenchArgs.h"

#include "tarnel/media/formats/QNAudioFormatFFMPEG.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

struct Cost
{
    double wall = 0, cpu = 0;
    double share() const { return wall > 0 ? cpu / wall : 0; }
};

double cpuNow()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

template <typename F>
Cost measure(F&& f)
{
    const auto w = std::chrono::steady_clock::now();
    const double c = cpuNow();
    f();
    return { std::chrono::duration<double>(std::chrono::steady_clock::now() - w).count(), cpuNow() - c };
}

template <typename F>
Cost best(F&& f)
{
    Cost b{ 1e300, 1e300 };
    for (int i = 0; i < 3; ++i)
    {
        const Cost c = measure(f);
        if (c.wall < b.wall)
            b = c;
    }
    return b;
}

bool makeMovie(const std::string& path, const char* codec)
{
    std::vector<std::string> args = { "ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                      "sine=frequency=440:duration=600:sample_rate=48000", "-ac", "2", "-c:a", codec, path };
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, "ffmpeg", nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// What a reader owes its caller besides decoding: the frame's samples in two planar 32-bit
// channels (integers shifted up, floats as they are), as the reader delivers them.
void deliver(const AVFrame* frame, std::vector<int32_t>& left, std::vector<int32_t>& right)
{
    const int n = frame->nb_samples;
    if (int(left.size()) < n)
        left.resize(size_t(n)), right.resize(size_t(n));
    int32_t* out[2] = { left.data(), right.data() };
    switch (frame->format)
    {
    case AV_SAMPLE_FMT_FLTP:
        for (int c = 0; c < 2; ++c)
            std::memcpy(out[c], frame->extended_data[c], sizeof(float) * size_t(n));
        break;
    case AV_SAMPLE_FMT_S16:
    {
        const auto* in = reinterpret_cast<const int16_t*>(frame->extended_data[0]);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
                out[c][i] = int32_t(uint32_t(int32_t(in[2 * i + c])) << 16);
        break;
    }
    default:
        break;
    }
}

// The floor: every packet decoded, and every frame's samples handed over as the reader hands
// them (planar 32-bit), which is the least a reader can do with them.
int64_t plainLoop(const std::string& path)
{
    AVFormatContext* fmt = nullptr;
    if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0)
        return 0;
    avformat_find_stream_info(fmt, nullptr);
    const int index = av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    const AVCodec* codec = avcodec_find_decoder(fmt->streams[index]->codecpar->codec_id);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(ctx, fmt->streams[index]->codecpar);
    avcodec_open2(ctx, codec, nullptr);
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    int64_t samples = 0;
    std::vector<int32_t> left, right;
    volatile int32_t sink = 0;
    while (av_read_frame(fmt, pkt) >= 0)
    {
        if (pkt->stream_index == index && avcodec_send_packet(ctx, pkt) >= 0)
            while (avcodec_receive_frame(ctx, frame) >= 0)
            {
                samples += frame->nb_samples;
                if (frame->nb_samples > 0)
                {
                    deliver(frame, left, right);
                    sink = sink + left[0] + right[size_t(frame->nb_samples) - 1];
                }
                av_frame_unref(frame);
            }
        av_packet_unref(pkt);
    }
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&ctx);
    avformat_close_input(&fmt);
    return samples;
}

int64_t sequential(const std::string& path)
{
    qn::AudioFormatReaderFFMPEG reader(new juce::FileInputStream(juce::File(path)));
    if (!reader.isOpened())
        return 0;
    std::vector<int> a(512), b(512);
    int* dest[2] = { a.data(), b.data() };
    int64_t done = 0;
    for (; done < reader.lengthInSamples; done += 512)
        reader.readSamples(dest, 2, 0, done, 512);
    return done;
}

double randomReads(const std::string& path, int count, int64_t* seeks)
{
    qn::AudioFormatReaderFFMPEG reader(new juce::FileInputStream(juce::File(path)));
    if (!reader.isOpened())
        return 0;
    std::vector<int> a(512), b(512);
    int* dest[2] = { a.data(), b.data() };
    std::mt19937_64 random(11);
    const Cost c = measure([&] {
        for (int i = 0; i < count; ++i)
            reader.readSamples(dest, 2, 0, int64_t(random() % uint64_t(reader.lengthInSamples - 512)), 512);
    });
    *seeks = reader.getSeekCount();
    return c.wall > 0 ? double(reader.getSeekCount()) / c.wall : 0;
}

} // namespace

int main(int argc, char** argv)
{
    zk::bench::Args::none(argc, argv);
    av_log_set_level(AV_LOG_ERROR);
    char dir[] = "/tmp/zk_bench_audio_XXXXXX";
    if (!mkdtemp(dir))
        return 1;
    const std::string aac = std::string(dir) + "/aac.mov", pcm = std::string(dir) + "/pcm.mov";
    if (!makeMovie(aac, "aac") || !makeMovie(pcm, "pcm_s16le"))
    {
        std::fprintf(stderr, "bench_audio_read: the ffmpeg tool made no movies\n");
        return 1;
    }
    double worstRatio = 0;
    std::printf("audio reads of 10 minutes, 48 kHz stereo, best of 3 (time; share = processor time / wall time)\n");
    for (const auto& [name, path] : { std::pair{ "AAC", aac }, std::pair{ "PCM", pcm } })
    {
        int64_t a = 0, b = 0;
        const Cost floor = best([&] { a = plainLoop(path); });
        const Cost ours = best([&] { b = sequential(path); });
        int64_t seeks = 0;
        const double perSecond = randomReads(path, 2000, &seeks);
        const double ratio = floor.wall > 0 ? ours.wall / floor.wall : 0;
        worstRatio = std::max(worstRatio, ratio);
        std::printf("  %s sequential 512   ours %7.3f s (share %.2f)   plain loop %7.3f s (share %.2f)   ratio %.2f   "
                    "samples %lld / %lld\n",
                    name, ours.wall, ours.share(), floor.wall, floor.share(), ratio, (long long)b, (long long)a);
        std::printf("  %s random 512       %lld seeks, %.0f seeks/s\n", name, (long long)seeks, perSecond);
    }
    std::remove(aac.c_str());
    std::remove(pcm.c_str());
    ::rmdir(dir);
    std::printf("what limits: one thread each; AAC is the decoder's time, PCM the demuxer's packets and the "
                "sample conversion both sides make\n");
    std::printf("sequential_ratio %.2f\n", worstRatio);
    return 0;
}
