// bench_file_converter: one movie converted to TLX 3 "Normal Quality" through the converter and
// the file converter, beside FFmpeg's Hap encoder (`-c:v hap -chunks 64`, all threads) on the same
// file in the same run, best of two turns each; and the peak memory of a job whose audio comes from
// a ten-minute file trimmed to ten seconds, beside the same job without audio, each in a process
// of its own (peak RSS only grows).
//
// The clip is made at start by the ffmpeg program: 20 s of testsrc2 at 1920x1080, 25 fps, H.264,
// with a 48 kHz stereo sine, the sine also as a WAV for the audio reader.
//
// The last line is `ratio <tlx fps / hap fps> rss_delta_mb <n>`.

#include "BenchArgs.h"
#include "ConversionBench.h"

#include "qn/conversion/QNConversionSettings.h"
#include "qn/conversion/QNFileConverter.h"
#include "core/ZKZenkit.h"
#include "core/tasks/ZKTask.h"
#include "core/threads/ZKThread.h"
#include "gfx/renderer/ZKContext.h"
#include "gfx/renderer/ZKContextManager.h"
#include "gfx/renderer/ZKRenderer.h"
#include "testing/ZKTestProcess.h"
#include "codec/ZKVideoCodecInfo.h"
#include "gfx/ZKOpenGL.h"
#include "video/formats/ZKVideoCodecSettings.h"
#include "video/formats/ZKVideoFormatManager.h"
#include "video/formats/ZKVideoFormatReader.h"
#include "video/formats/ZKVideoFormatWriter.h"
#include "video/sources/formatreader/ZKVideoFormatReaderSource.h"
#include "ZKVideoSourceManager.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

namespace {

using zk::bench::cpuSeconds;
using zk::bench::now;
using zk::bench::peakRssMB;
using Root = zk::bench::ConversionRoot;

// 20 s at 25 fps is 500 frames. Both fps figures divide this count by a wall time, so it must
// agree with the rate and length given to ffmpeg in main.
constexpr int kSeconds = 20, kFrames = kSeconds * 25;

// Returns null when the file cannot be opened or is not a WAV that JUCE can read.
std::unique_ptr<juce::AudioFormatReader> openWav(const std::string& path)
{
    juce::WavAudioFormat format;
    auto stream = std::make_unique<juce::FileInputStream>(juce::File(path));
    if (!stream->openedOk())
        return nullptr;
    // The released stream belongs to the reader on success, and the true argument makes JUCE
    // delete it on failure, so it is not leaked either way.
    return std::unique_ptr<juce::AudioFormatReader>(format.createReaderFor(stream.release(), true));
}

// The defaults describe a job that never ran: convert() returns them when the reader, codec or
// writer cannot be made, and callers test done before using the figures.
struct JobResult
{
    bool done = false;
    double seconds = 0.0;
    // CPU seconds per wall second: 30 s of CPU time in a 10 s job gives 3.0.
    double cores = 0.0;
    uint64_t frames = 0;
};

// One job to TLX 3 at the source size, through the converter's own tasks, until it ends.
JobResult convert(Root& r, const std::string& movie, const std::string& wav, const std::string& output,
                  double trimSeconds)
{
    JobResult result;
    auto settings = zk::make_owned<qn::ConversionSettings>();
    settings->sampleRate = 48000.0;
    // 0 means the whole clip. Otherwise the range is given in thousandths of a second, so 10.0
    // becomes 0 to 10000.
    if (trimSeconds > 0.0)
    {
        settings->trimmed = true;
        settings->trimRange = zk::ValueRange<double>(0.0, trimSeconds * 1000.0);
    }
    std::unique_ptr<zk::VideoCodecInfo> info = settings->getCodec()->createCodecInfo(settings->format);
    zk::VideoFormatReader* reader = r.root->getVideoFormatManager()->createReaderFor(
        zk::File(movie), false, zk::VideoFormatReader::Purpose::Processing, nullptr, false);
    if (!reader || !info)
        return result;
    // The settings get a bare pointer to info, which stays owned by this function and outlives the
    // job, destroyed further down.
    zk::VideoCodecSettings codec(int(reader->getOriginalWidth()), int(reader->getOriginalHeight()),
                                 reader->getFrameRateFraction(), info.get());
    // The deleter hands the source to the graphics object manager instead of deleting it on the
    // spot, whichever owner lets go last.
    std::shared_ptr<zk::VideoFormatReaderSource> source(zk::VideoFormatReaderSource::create(reader, false),
                                                        [](zk::VideoFormatReaderSource* s) {
                                                            zk::GfxObject::deleteUsingManager(s);
                                                        });
    std::unique_ptr<juce::AudioFormatReader> audio = wav.empty() ? nullptr : openWav(wav);
    zk::File file(output);
    // Without an audio reader all the audio arguments are 0, which is how the job without sound is
    // set up.
    std::unique_ptr<zk::VideoFormatWriter> writer(r.root->getVideoFormatManager()->createWriterFor(
        file, codec, audio ? audio->numChannels : 0, audio ? 4 : 0, audio ? 48000 : 0));
    if (!source || !writer)
        return result;
    // Has to come before the job is made: the output path is read from the writer, which is moved
    // into the job below.
    auto tracker = std::make_shared<qn::ConversionTracker>(settings, writer->getOutputFile());
    // Both clocks start after the files are opened and before the converter is constructed, so its
    // construction counts and the opening does not. The CPU time covers all threads of the
    // process, this loop's included.
    const double cpu = cpuSeconds(RUSAGE_SELF);
    const double began = now();
    auto job = std::make_unique<qn::FileConverter>(tracker, std::move(audio), source, std::move(writer));
    job->start();
    // Making the job's context left none current here; the render tick needs the primary one.
    zk::ScopedContextSelector selector(r.root->getContextManager()->getPrimaryContext());
    // Pending counts as running, because the loop may get here before the job has started
    // converting. Leaving these two states for any other one ends the wait, so a failed job does
    // not hang it.
    while (tracker->getState() == qn::ConversionTracker::Converting ||
           tracker->getState() == qn::ConversionTracker::Pending)
    {
        // The application's message and render threads: uploads are recycled and GPU objects
        // freed there, not on the job's threads.
        r.root->executeMessageTask();
        r.root->executeRenderTask();
        // Keeps the polling from taking a core away from the job. In exchange, the end may be
        // noticed about one tick late.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    result.seconds = now() - began;
    result.cores = (cpuSeconds(RUSAGE_SELF) - cpu) / result.seconds;
    result.done = tracker->getState() == qn::ConversionTracker::Done;
    // The job is destroyed while the root and its context still exist, and the message task runs
    // once more for what the teardown may have left there.
    job.reset();
    r.root->executeMessageTask();
    result.frames = uint64_t(kFrames);
    return result;
}

// The body of a memory run, executed in a fresh process that main starts from its own binary. The
// parent reads the result from the output with atof, so the figure must stay the first thing
// printed; a job that did not finish is reported through the exit code.
int rssChild(const std::string& movie, const std::string& wav, const std::string& output)
{
    Root r;
    if (!r.ok)
        return 1;
    // Half of the 20 s clip, so the trim applies to the video as well as to the long WAV.
    const JobResult job = convert(r, movie, wav, output, 10.0);
    std::filesystem::remove(output);
    std::printf("%.1f\n", peakRssMB());
    return job.done ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    std::string rssMovie, rssWav, rssOutput;
    {
        zk::bench::Args args(argc, argv, "(no arguments)");
        while (args.next())
        {
            // The memory figure's own runs, one process each.
            if (args.is("--rss-job"))
            {
                // Taken in the order in which rssOf() in main passes them: movie, audio, output.
                rssMovie = args.text();
                rssWav = args.text();
                rssOutput = args.text();
            }
            else
                args.unknown();
        }
    }
    // A movie name is what marks a child run. This branch comes before the scratch folder and the
    // clip are made, so a child uses the parent's files. "-" stands for no audio and becomes the
    // empty string that convert() expects.
    if (!rssMovie.empty())
        return rssChild(rssMovie, rssWav == "-" ? std::string() : rssWav, rssOutput);

    // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char folderTemplate[] = "/tmp/bench_file_converter_XXXXXX";
    if (!mkdtemp(folderTemplate))
    {
        std::fprintf(stderr, "bench_file_converter: no scratch folder\n");
        return 1;
    }
    const std::string dir = folderTemplate;
    // Removes the scratch folder on each return below, early failures included. The error_code
    // overload reports a failed removal without throwing, which matters in a destructor.
    struct Cleanup
    {
        std::string dir;
        ~Cleanup()
        {
            std::error_code ec;
            std::filesystem::remove_all(dir, ec);
        }
    } cleanup{ dir };

    const std::string movie = dir + "/clip.mov", wav = dir + "/clip.wav", longWav = dir + "/long.wav";
    // The steps stop at the first failure. Their order matters, because the short WAV is extracted
    // from the clip made just before; the ten-minute one is generated by itself.
    const bool made =
        zk::testing::succeeds({ "ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                "testsrc2=size=1920x1080:rate=25", "-f", "lavfi", "-i",
                                "sine=frequency=440:sample_rate=48000", "-t", std::to_string(kSeconds), "-ac", "2",
                                "-c:v", "libx264", "-preset", "veryfast", "-crf", "16", "-pix_fmt", "yuv420p", "-c:a",
                                "pcm_s16le", movie }) &&
        zk::testing::succeeds({ "ffmpeg", "-nostdin", "-v", "error", "-y", "-i", movie, "-map", "0:a", "-c:a",
                                "pcm_s16le", wav }) &&
        zk::testing::succeeds({ "ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                "sine=frequency=440:sample_rate=48000:duration=600", "-ac", "2", "-c:a", "pcm_s16le",
                                longWav });
    if (!made)
    {
        std::fprintf(stderr, "bench_file_converter: the ffmpeg program made no clip\n");
        return 1;
    }

    const long cores = sysconf(_SC_NPROCESSORS_ONLN);
    const char* lp = std::getenv("LP_NUM_THREADS");
    std::printf("bench_file_converter: %d frames of 1920x1080 H.264 at 25 fps with 48 kHz stereo; TLX 3 Normal "
                "Quality beside `ffmpeg -c:v hap -chunks 64 -threads 0`; best of 2 turns each\n",
                kFrames);
    std::printf("  nproc %ld, LP_NUM_THREADS %s; cores = CPU time / wall time\n", cores, lp ? lp : "(unset)");

    JobResult ours;
    double peerSeconds = 0.0, peerCores = 0.0;
    double sourceFps = 0.0;
    {
        // The root lives only in this block, so its context is gone before the memory runs start
        // processes with roots of their own.
        Root r;
        if (!r.ok)
        {
            std::fprintf(stderr, "bench_file_converter: no OpenGL context from EGL\n");
            return 1;
        }
        // Each turn runs our job and then ffmpeg, so both meet similar machine conditions and
        // neither gets all the early or late turns.
        for (int turn = 0; turn < 2; ++turn)
        {
            const JobResult job = convert(r, movie, wav, dir + "/ours.mov", 0.0);
            std::filesystem::remove(dir + "/ours.mov");
            if (!job.done)
            {
                std::fprintf(stderr, "bench_file_converter: the job did not end Done\n");
                return 1;
            }
            // 0.0 means that no turn has been kept yet. The whole result is copied, so the cores
            // figure belongs to the same turn as the best time.
            if (ours.seconds == 0.0 || job.seconds < ours.seconds)
                ours = job;
            // The system adds a child's CPU time to this total once the child has ended and been
            // waited for. The difference across the call is therefore this encoder run alone,
            // without the ffmpeg runs that made the clip.
            const double cpu = cpuSeconds(RUSAGE_CHILDREN);
            const double began = now();
            const bool peerMade =
                zk::testing::succeeds({ "ffmpeg", "-nostdin", "-v", "error", "-y", "-threads", "0", "-i", movie,
                                        "-c:v", "hap", "-chunks", "64", "-c:a", "pcm_s16le", dir + "/peer.mov" });
            const double wall = now() - began;
            std::filesystem::remove(dir + "/peer.mov");
            if (!peerMade)
            {
                std::fprintf(stderr, "bench_file_converter: ffmpeg's Hap encoder failed\n");
                return 1;
            }
            if (peerSeconds == 0.0 || wall < peerSeconds)
            {
                peerSeconds = wall;
                peerCores = (cpuSeconds(RUSAGE_CHILDREN) - cpu) / wall;
            }
        }
        sourceFps = zk::bench::sourceOnlyFps(r, movie);
    }
    const double fps = double(kFrames) / ours.seconds;
    const double peerFps = double(kFrames) / peerSeconds;
    // Both rates use the same 500 frames, so this is also the inverse ratio of the times: 5 s
    // against ffmpeg's 10 s gives 100 / 50 = 2.00.
    const double ratio = fps / peerFps;
    std::printf("  %-26s %10s %8s\n", "", "fps", "cores");
    std::printf("  %-26s %10.1f %8.2f\n", "TLX 3 NQ (this job)", fps, ours.cores);
    std::printf("  %-26s %10.1f %8.2f\n", "Hap, 64 chunks (ffmpeg)", peerFps, peerCores);
    std::printf("  %-26s %10.1f %8s\n", "source only (decode+draw)", sourceFps, "");
    std::printf("  ratio %.2fx (target at least 1.00x); peak RSS of these runs %.0f MB\n", ratio, peakRssMB());
    std::printf("  limit: the video loop is one thread that steps the reader (one frame decoded ahead) and reads "
                "the frame's texture back with 2 read-backs in flight, the write tasks compressing the mapped "
                "read-backs beside it; on llvmpipe each glReadPixels is a copy of the frame on that thread, so the "
                "job stays below the source alone by about that copy a frame\n");

    // Peak memory, one process per job.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    // Runs one memory job in a child process and returns its peak in MB. A resident size cannot be
    // negative, so -1 marks a failed run.
    auto rssOf = [&](const std::string& audio) -> double {
        const zk::testing::ProcessResult run =
            zk::testing::run({ self, "--rss-job", movie, audio, dir + "/rss.mov" });
        return run.ok() ? std::atof(run.output.c_str()) : -1.0;
    };
    const double withAudio = rssOf(longWav);
    const double withoutAudio = rssOf("-");
    if (withAudio < 0.0 || withoutAudio < 0.0)
    {
        std::fprintf(stderr, "bench_file_converter: a memory run failed\n");
        return 1;
    }
    // What both jobs need, such as the context, the decoder and the frames, cancels out here,
    // which leaves about what the audio adds.
    const double delta = withAudio - withoutAudio;
    // The whole-file figure is 600 s x 48000 samples x 2 channels x 4 bytes = 230,400,000 bytes,
    // about 220 MB. A reader that loaded the entire WAV would thus land far outside the target.
    std::printf("  peak RSS, 10 s of the clip: %.1f MB with the audio of a 10-minute WAV trimmed to it, %.1f MB "
                "without audio: %+.1f MB (target within 50 MB; the whole file as float would be %.0f MB)\n",
                withAudio, withoutAudio, delta, 600.0 * 48000.0 * 2.0 * 4.0 / 1024.0 / 1024.0);
    std::printf("ratio %.2f rss_delta_mb %.1f\n", ratio, delta);
    return 0;
}
