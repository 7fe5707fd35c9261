// bench_convert: converts video files to TLX (or another codec of the presets) through the
// application's conversion model and batch converter, headless on an EGL surfaceless context,
// and measures that beside FFmpeg's Hap encoder.
//
//   bench_convert FILE... [--preset NAME] [--size WxH]
//       Writes each output beside its source with the codec's extension (the first free name of
//       "name.ext", "name-2.ext", ...), prints ffprobe's line for each, and exits 1 when a file
//       could not be converted (one ERROR line each), 2 on a bad command line.
//   bench_convert FILE... --with-peer
//       The same, one file at a time, each with one row beside FFmpeg's Hap encoder on that file
//       (its output in a temporary folder, deleted).
//   bench_convert --bench [FILE...] [--json] [--only ROW]
//       The benchmark table on the files (at least one), each of our rows in a process of its own
//       for its peak memory; with --json one JSON object at the end; --only measures one row.
//
// Presets: the built-in default "TLX 3 Normal Quality No Alpha" and the application's factory
// presets; a codec's name ("TLX 3", "TLX 4", "Motion JPEG") stands for its first format.

#include "BenchArgs.h"
#include "ConversionBench.h"

#include "tarnel/conversion/QNConversionModel.h"
#include "qn/conversion/QNConversionSettings.h"
#include "core/ZKZenkit.h"
#include "core/tasks/ZKTask.h"
#include "core/threads/ZKThread.h"
#include "gfx/ZKOpenGL.h"
#include "gfx/renderer/ZKContext.h"
#include "gfx/renderer/ZKContextManager.h"
#include "gfx/renderer/ZKRenderer.h"
#include "gfx/texture/ZKTexture.h"
#include "testing/ZKTestProcess.h"
#include "animation/behaviour/ZKPositions.h"
#include "video/formats/ZKVideoFormatManager.h"
#include "video/formats/ZKVideoFormatReader.h"
#include "ZKVideoSourceManager.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

using zk::bench::cpuSeconds;
using zk::bench::now;
using zk::bench::peakRssMB;
using Root = zk::bench::ConversionRoot;

const char* const usage = "FILE... [--preset NAME] [--size WxH] [--with-peer] | --bench FILE... [--json] [--only ROW]";

// A folder removed with everything in it.
struct ScratchFolder
{
    // In TMPDIR where it is set: a caller that kills this process may give it a folder to clear.
    ScratchFolder()
    {
        std::error_code ec;
        std::string name = (fs::temp_directory_path(ec) / "bench_convert_XXXXXX").string();
        if (!ec && mkdtemp(name.data()))
            path = name;
    }
    ~ScratchFolder()
    {
        std::error_code ec;
        if (!path.empty())
            fs::remove_all(path, ec);
    }
    std::string path;
};

// The presets: the built-in default and the factory ones, copied to a folder of their own.
struct Presets
{
    Presets()
    {
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(TARNEL_FACTORY_PRESETS, ec))
            fs::copy_file(entry.path(), fs::path(folder.path) / entry.path().filename(), ec);
        model = std::make_unique<qn::ConversionModel>(folder.path);
        model->loadPresets();
    }
    // None for a name that is neither a preset nor a codec.
    std::shared_ptr<qn::ConversionSettings> settings(const std::string& name) const
    {
        if (name.empty())
            if (auto preset = model->getPresets().getDefaultState().lock())
                return model->createSettings(*preset);
        if (auto preset = model->getPresets().getStateByName(name).lock())
            return model->createSettings(*preset);
        for (const auto& codec : qn::ConversionSettings::getCodecs())
            if (codec->getName() == name)
            {
                auto made = model->makeSettings();
                made->setCodec(name);
                made->name = name;
                return made;
            }
        return nullptr;
    }
    ScratchFolder folder;
    std::unique_ptr<qn::ConversionModel> model;
};

struct Options
{
    std::vector<std::string> files;
    std::string preset;
    zk::optional<qn::ConversionSettings::Size> size;
    zk::AutoSize autoSize = zk::AutoSize_Fit;
    // Where outputs go; beside each source when empty.
    std::string outputFolder;
};

struct Converted
{
    std::string source, output;
    bool done = false;
    std::string reason;
};

// The first name of "stem.ext", "stem-2.ext", ... in the folder that is neither there nor taken
// already by another file of this run.
std::string freeName(const fs::path& folder, const std::string& stem, const std::string& extension,
                     std::vector<fs::path>& taken)
{
    std::error_code ec;
    for (int n = 1; n < 10000; ++n)
    {
        const std::string name = n == 1 ? stem + extension : stem + "-" + std::to_string(n) + extension;
        const fs::path path = fs::absolute(folder / name, ec);
        if (!fs::exists(fs::symlink_status(path, ec)) && std::find(taken.begin(), taken.end(), path) == taken.end())
        {
            taken.push_back(path);
            return name;
        }
    }
    return stem + extension;
}

// Every file through one batch, until every job has ended; the seconds from the first start to
// the last file closed.
std::vector<Converted> convertAll(Root& r, Presets& presets, const Options& o, double* seconds = nullptr)
{
    std::vector<Converted> results;
    std::vector<std::shared_ptr<qn::ConversionTracker>> trackers;
    std::vector<fs::path> taken;
    // The batch converter made its contexts, which left none current here: the render tick below
    // needs the primary one.
    zk::ScopedContextSelector selector(r.primary());
    for (const std::string& file : o.files)
    {
        Converted c;
        c.source = file;
        std::error_code ec;
        if (!fs::exists(file, ec))
        {
            c.reason = "no such file";
            results.push_back(c);
            trackers.push_back(nullptr);
            continue;
        }
        auto settings = presets.settings(o.preset);
        settings->overrideSize = o.size;
        if (o.size)
            settings->autoSize = o.autoSize;
        const fs::path folder = o.outputFolder.empty() ? fs::path(file).parent_path() : fs::path(o.outputFolder);
        if (!o.outputFolder.empty())
            settings->outputPath = o.outputFolder;
        settings->outputFileName = freeName(folder.empty() ? fs::path(".") : folder, fs::path(file).stem().string(),
                                            settings->getCodec()->getExtension(), taken);
        auto tracker = presets.model->convert(zk::File(fs::absolute(file).string()), std::nullopt, settings);
        c.output = tracker->getOutputPath();
        if (tracker->getState() == qn::ConversionTracker::Aborted)
            c.reason = c.output.empty() ? "no video reader opens it" : "no writer for " + c.output;
        results.push_back(c);
        trackers.push_back(tracker);
    }
    const double began = now();
    const auto ended = [&] {
        for (const auto& t : trackers)
            if (t && (t->getState() == qn::ConversionTracker::Pending || t->getState() == qn::ConversionTracker::Converting))
                return false;
        return true;
    };
    while (!ended() || presets.model->getNumConversions() > 0)
    {
        presets.model->clearFinishedConversions();
        // The application's message and render threads: the jobs' GPU objects and uploads are
        // freed there.
        r.root->executeMessageTask();
        r.root->executeRenderTask();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (seconds)
        *seconds = now() - began;
    for (size_t i = 0; i < results.size(); ++i)
        if (trackers[i] && trackers[i]->getState() == qn::ConversionTracker::Done)
            results[i].done = true;
        else if (trackers[i] && results[i].reason.empty())
            results[i].reason = "the conversion failed (damaged or truncated source?)";
    return results;
}

std::string probeLine(const std::string& file)
{
    std::string line =
        zk::testing::run({ "ffprobe", "-v", "error", "-show_entries",
                           "stream=codec_type,codec_name,codec_tag_string,width,height,r_frame_rate,sample_rate,"
                           "channels:format=duration,size",
                           "-of", "compact=p=0", file })
            .output;
    std::replace(line.begin(), line.end(), '\n', '|');
    while (!line.empty() && line.back() == '|')
        line.pop_back();
    return line;
}

int64_t countFrames(const std::string& file)
{
    const std::string out =
        zk::testing::run({ "ffprobe", "-v", "error", "-count_packets", "-select_streams", "v:0", "-show_entries",
                           "stream=nb_read_packets", "-of", "csv=p=0", file })
            .output;
    return std::atoll(out.c_str());
}

// One row for a converted file beside FFmpeg's Hap encoder on the same file, its output in a
// temporary folder.
void printPeerRow(const Converted& c, double seconds, const Options& o)
{
    const int64_t frames = countFrames(c.output);
    ScratchFolder peerFolder;
    const std::string peer = peerFolder.path + "/peer.mov";
    zk::testing::Argv argv{ "ffmpeg", "-nostdin", "-v", "error", "-y", "-threads", "0", "-i", c.source };
    if (o.size)
        argv.insert(argv.end(), { "-vf", "scale=" + std::to_string(o.size->width) + ":" + std::to_string(o.size->height) });
    argv.insert(argv.end(), { "-c:v", "hap", "-format", "hap", "-chunks", "64", "-c:a", "pcm_s32le", peer });
    const double began = now();
    const bool peerOk = zk::testing::succeeds(argv);
    const double peerSeconds = now() - began;
    std::error_code ec;
    const double fps = double(frames) / seconds;
    if (!peerOk)
        std::printf("  %s: %.1f fps, %llu bytes; ffmpeg's Hap encoder failed on it\n", c.source.c_str(), fps,
                    (unsigned long long)fs::file_size(c.output, ec));
    else
        std::printf("  %s: %lld frames, TLX %.1f fps %llu bytes, Hap %.1f fps %llu bytes, ratio %.2fx\n",
                    c.source.c_str(), (long long)frames, fps, (unsigned long long)fs::file_size(c.output, ec),
                    double(frames) / peerSeconds, (unsigned long long)fs::file_size(peer, ec),
                    fps * peerSeconds / double(frames));
}

// All files in one batch; with the peer, one file at a time, so that each is timed alone.
int convertCommand(const Options& o, bool withPeer)
{
    // The root first: the batch converter makes its contexts on its primary one.
    Root r;
    if (!r.ok)
    {
        std::fprintf(stderr, "ERROR: no OpenGL context from EGL\n");
        return 1;
    }
    Presets presets;
    std::vector<std::vector<std::string>> batches;
    if (withPeer)
        for (const std::string& file : o.files)
            batches.push_back({ file });
    else
        batches.push_back(o.files);
    int status = 0;
    for (const auto& batch : batches)
    {
        Options these = o;
        these.files = batch;
        double seconds = 0.0;
        for (const Converted& c : convertAll(r, presets, these, &seconds))
        {
            if (!c.done)
            {
                std::printf("ERROR: %s: %s\n", c.source.c_str(), c.reason.c_str());
                status = 1;
                continue;
            }
            std::printf("%s: %s\n", c.output.c_str(), probeLine(c.output).c_str());
            if (withPeer)
                printPeerRow(c, seconds, o);
        }
        std::fflush(stdout);
    }
    return status;
}

// --- the benchmark ---

struct Frames
{
    int width = 0, height = 0;
    std::vector<std::vector<uint8_t>> rgba;
};

const int sampleStep = 25;

// Every sampleStep-th frame of a file as RGBA, decoded by FFmpeg.
Frames ffmpegFrames(const std::string& file, int width, int height)
{
    Frames f{ width, height, {} };
    const std::string out =
        zk::testing::run({ "ffmpeg", "-nostdin", "-v", "error", "-i", file, "-vf",
                           "select=not(mod(n\\," + std::to_string(sampleStep) + ")),scale=" + std::to_string(width) +
                               ":" + std::to_string(height),
                           "-vsync", "0", "-f", "rawvideo", "-pix_fmt", "rgba", "-" })
            .output;
    const size_t frame = size_t(width) * size_t(height) * 4;
    for (size_t at = 0; frame > 0 && at + frame <= out.size(); at += frame)
        f.rgba.emplace_back(out.begin() + long(at), out.begin() + long(at + frame));
    return f;
}

// The same frames of our output, read back through the engine's reader.
Frames engineFrames(Root& r, const std::string& file)
{
    Frames f;
    std::unique_ptr<zk::VideoFormatReader> reader(r.root->getVideoFormatManager()->createReaderFor(
        zk::File(file), false, zk::VideoFormatReader::Purpose::Processing, nullptr, false));
    if (!reader || !reader->init(0, 0))
        return f;
    zk::ScopedContextSelector selector(r.primary());
    zk::Renderer* renderer = r.primary()->getRenderer();
    renderer->bindDefaultVAO();
    const int64_t total = reader->getTotalFrames();
    for (int64_t n = 0; n < total; n += sampleStep)
    {
        zk::Positions positions = zk::Positions::fromPhase((double(n) + 0.5) / double(total));
        if (!reader->readFrame(positions))
            break;
        zk::TextureRef texture = reader->onRender(*renderer);
        if (!texture)
            break;
        zk::TextureRef rgba = zk::Texture::createClone(*renderer, *texture, 1.0f, 1.0f);
        if (!rgba)
            break;
        f.width = int(rgba->getWidth());
        f.height = int(rgba->getHeight());
        const std::vector<uint8_t> all = rgba->getPixels();
        std::vector<uint8_t> tight(size_t(f.width) * size_t(f.height) * 4);
        for (int y = 0; y < f.height; ++y)
            std::memcpy(&tight[size_t(y) * size_t(f.width) * 4], &all[size_t(y) * rgba->getHardwareWidth() * 4],
                        size_t(f.width) * 4);
        f.rgba.push_back(std::move(tight));
        r.root->executeRenderTask();
    }
    reader.release()->release();
    return f;
}

double rgbPsnr(const Frames& a, const Frames& b)
{
    const size_t n = std::min(a.rgba.size(), b.rgba.size());
    if (n == 0 || a.width != b.width || a.height != b.height)
        return 0.0;
    double squared = 0.0;
    uint64_t count = 0;
    for (size_t i = 0; i < n; ++i)
        for (size_t p = 0; p < a.rgba[i].size(); ++p)
        {
            if (p % 4 == 3)
                continue;
            const double d = double(a.rgba[i][p]) - double(b.rgba[i][p]);
            squared += d * d;
            ++count;
        }
    const double mse = squared / double(std::max<uint64_t>(count, 1));
    return mse <= 0.0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

struct RowSpec
{
    const char* name;
    const char* preset;  // ours
    const char* format;  // the peer's Hap format
    int files;           // jobs at once
    bool fit720;
};

const RowSpec rows[] = {
    { "tlx3-nq", "TLX 3", "hap", 1, false },          { "tlx3-hq", "TLX 3 High Quality", "hap_q", 1, false },
    { "tlx4-nq", "TLX 4", "hap", 1, false },          { "tlx4-hq", "TLX 4 High Quality", "hap_q", 1, false },
    { "batch3-nq", "TLX 3", "hap", 3, false },        { "fit720-nq", "TLX 3", "hap", 1, true },
};

struct RowResult
{
    double fps = 0, peerFps = 0, psnr = 0, peerPsnr = 0, rssMB = 0, cores = 0, peerCores = 0, sourceFps = 0;
    uint64_t bytes = 0, peerBytes = 0;
};

// Settings of a row's preset: a codec name, with " High Quality" for its third format.
std::shared_ptr<qn::ConversionSettings> rowSettings(Presets& presets, const std::string& preset)
{
    const std::string hq = " High Quality";
    const bool high = preset.size() > hq.size() && preset.compare(preset.size() - hq.size(), hq.size(), hq) == 0;
    auto settings = presets.settings(high ? preset.substr(0, preset.size() - hq.size()) : preset);
    if (settings && high)
        for (const auto& format : settings->getCodec()->getFormats())
            if (format.name == "High Quality, No Alpha")
                settings->format = format;
    return settings;
}

// One of our rows in this process: "fps bytes psnr rss cores" on standard output.
int rowChild(const std::string& name, const std::vector<std::string>& files, const std::string& folder)
{
    const RowSpec* spec = nullptr;
    for (const RowSpec& r : rows)
        if (name == r.name)
            spec = &r;
    if (!spec)
        return 2;
    Root r;
    if (!r.ok)
        return 1;
    Presets presets;
    Options o;
    for (int i = 0; i < spec->files; ++i)
        o.files.push_back(files[size_t(i) % files.size()]);
    o.outputFolder = folder;
    if (spec->fit720)
        o.size = qn::ConversionSettings::Size{ 1280, 720 };
    // The row's format: the presets' model hands out its settings by name.
    const auto settings = rowSettings(presets, spec->preset);
    if (!settings)
        return 1;
    const std::string presetName = "bench row";
    settings->name = presetName;
    presets.model->getPresets().pushState(*settings, presetName, true, false);
    o.preset = presetName;
    double seconds = 0.0;
    const double cpu = cpuSeconds(RUSAGE_SELF);
    const std::vector<Converted> done = convertAll(r, presets, o, &seconds);
    const double cores = (cpuSeconds(RUSAGE_SELF) - cpu) / seconds;
    uint64_t frames = 0, bytes = 0;
    for (const Converted& c : done)
    {
        if (!c.done)
            return 1;
        std::error_code ec;
        bytes += fs::file_size(c.output, ec);
        std::unique_ptr<zk::VideoFormatReader> reader(r.root->getVideoFormatManager()->createReaderFor(
            zk::File(c.output), false, zk::VideoFormatReader::Purpose::Processing, nullptr, false));
        frames += reader ? uint64_t(reader->getTotalFrames()) : 0;
        if (reader)
            reader.release()->release();
    }
    const double rss = peakRssMB();
    const Frames ours = engineFrames(r, done.front().output);
    const double psnr = rgbPsnr(ours, ffmpegFrames(done.front().source, ours.width, ours.height));
    const double sourceFps = zk::bench::sourceOnlyFps(r, done.front().source);
    std::printf("%.3f %llu %.3f %.1f %.2f %.3f\n", double(frames) / seconds, (unsigned long long)bytes, psnr, rss, cores,
                sourceFps);
    return 0;
}

int benchCommand(const std::vector<std::string>& files, bool json, const std::string& only)
{
    const long nproc = sysconf(_SC_NPROCESSORS_ONLN);
    const char* lp = std::getenv("LP_NUM_THREADS");
    std::printf("bench_convert: %zu file(s); ours through the conversion model and batch converter, peers `ffmpeg "
                "-c:v hap -format hap|hap_q -chunks 64 -threads 0 -c:a pcm_s32le` into .mov; best of 3, in turns\n",
                files.size());
    std::printf("  nproc %ld, LP_NUM_THREADS %s; PSNR over RGB of every %dth frame against FFmpeg's decode of the "
                "source (ours read back through the engine's reader, Hap through FFmpeg's)\n",
                nproc, lp ? lp : "(unset)", sampleStep);
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    std::map<std::string, RowResult> results;
    std::printf("  %-10s %8s %8s %7s %8s %8s %7s %7s %11s %11s %8s %8s\n", "row", "fps", "peer", "ratio", "psnr",
                "peer", "cores", "peer", "bytes", "peer bytes", "rss MB", "src fps");
    for (const RowSpec& spec : rows)
    {
        if (!only.empty() && only != spec.name)
            continue;
        RowResult row;
        for (int turn = 0; turn < 3; ++turn)
        {
            ScratchFolder out;
            zk::testing::Argv ours{ self, "--row", spec.name, "--out", out.path };
            ours.insert(ours.end(), files.begin(), files.end());
            const zk::testing::ProcessResult run = zk::testing::run(ours);
            RowResult got;
            unsigned long long bytes = 0;
            if (!run.ok() || std::sscanf(run.output.c_str(), "%lf %llu %lf %lf %lf %lf", &got.fps, &bytes, &got.psnr,
                                         &got.rssMB, &got.cores, &got.sourceFps) != 6)
            {
                std::printf("  %-10s our conversion failed\n", spec.name);
                return 1;
            }
            if (got.fps > row.fps)
            {
                row.fps = got.fps;
                row.bytes = bytes;
                row.psnr = got.psnr;
                row.rssMB = got.rssMB;
                row.cores = got.cores;
                row.sourceFps = got.sourceFps;
            }

            // The peers: one ffmpeg per file, started together.
            std::vector<std::unique_ptr<zk::testing::ChildProcess>> peers;
            std::vector<std::string> outputs;
            const double cpu = cpuSeconds(RUSAGE_CHILDREN);
            const double began = now();
            for (int i = 0; i < spec.files; ++i)
            {
                const std::string& input = files[size_t(i) % files.size()];
                outputs.push_back(out.path + "/peer" + std::to_string(i) + ".mov");
                zk::testing::Argv argv{ "ffmpeg", "-nostdin", "-v", "error", "-y", "-threads", "0", "-i", input };
                if (spec.fit720)
                    argv.insert(argv.end(), { "-vf", "scale=1280:720" });
                argv.insert(argv.end(), { "-c:v", "hap", "-format", spec.format, "-chunks", "64", "-c:a", "pcm_s32le",
                                          outputs.back() });
                peers.push_back(std::make_unique<zk::testing::ChildProcess>(argv, std::vector<std::string>{},
                                                                            zk::testing::Output::Discard));
            }
            bool peersOk = true;
            for (auto& p : peers)
                peersOk = p->waitFor(std::chrono::minutes(30)) && p->status() == 0 && peersOk;
            const double wall = now() - began;
            if (!peersOk)
            {
                std::printf("  %-10s ffmpeg's Hap encoder failed\n", spec.name);
                return 1;
            }
            const double peerFps = 250.0 * double(spec.files) / wall;
            if (peerFps > row.peerFps)
            {
                row.peerFps = peerFps;
                row.peerCores = (cpuSeconds(RUSAGE_CHILDREN) - cpu) / wall;
                std::error_code ec;
                row.peerBytes = 0;
                for (const std::string& o : outputs)
                    row.peerBytes += fs::file_size(o, ec);
                const int w = spec.fit720 ? 1280 : 1920, h = spec.fit720 ? 720 : 1080;
                row.peerPsnr = rgbPsnr(ffmpegFrames(outputs.front(), w, h), ffmpegFrames(files.front(), w, h));
            }
        }
        results[spec.name] = row;
        std::printf("  %-10s %8.1f %8.1f %6.2fx %8.2f %8.2f %7.2f %7.2f %11llu %11llu %8.0f %8.1f\n", spec.name,
                    row.fps, row.peerFps, row.fps / row.peerFps, row.psnr, row.peerPsnr, row.cores, row.peerCores,
                    (unsigned long long)row.bytes, (unsigned long long)row.peerBytes, row.rssMB, row.sourceFps);
        std::fflush(stdout);
    }
    std::printf("  (peer fps counts 250 frames a file; target 1.5x at equal or better PSNR. src fps: our decoding "
                "and drawing of the first file alone, nothing compressed or written; fps well below it is the "
                "read-back, compression and writing, at it the decoding. Our job runs one video loop a file: the reader decodes one frame ahead, the frame is scaled when its size differs "
                "and read back from its texture with at most 2 read-backs in flight and a glFinish a frame (on "
                "llvmpipe a copy of the frame on that thread), while the TLX compression and the writes run on "
                "worker tasks straight from the mapped read-backs, ten nice steps below the decoder's threads, which "
                "the loop waits for; cores show how much of the machine each side used. fit720: FFmpeg scales the "
                "4:2:0 planes, chroma to half the output's width and repeated, both for the reference and for Hap's "
                "input; ours reduces the RGB frame with a tent filter in two passes in the video loop, so our PSNR "
                "there counts that difference in the chroma besides the compression, and the passes cost each frame "
                "mostly by their fragments, little by their taps)\n");
    if (json)
    {
        std::printf("{\"rows\": [");
        bool first = true;
        for (const RowSpec& spec : rows)
        {
            if (!results.count(spec.name))
                continue;
            const RowResult& r = results[spec.name];
            std::printf("%s{\"name\": \"%s\", \"fps\": %.2f, \"peer_fps\": %.2f, \"psnr_db\": %.2f, \"peer_psnr_db\": "
                        "%.2f, \"bytes\": %llu, \"peer_bytes\": %llu, \"peak_rss_mb\": %.1f}",
                        first ? "" : ", ", spec.name, r.fps, r.peerFps, r.psnr, r.peerPsnr,
                        (unsigned long long)r.bytes, (unsigned long long)r.peerBytes, r.rssMB);
            first = false;
        }
        std::printf("]}\n");
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    Options o;
    bool bench = false, json = false, withPeer = false;
    std::string row, rowFolder, only;
    zk::bench::Args args(argc, argv, usage);
    while (args.next())
    {
        if (args.positional())
            o.files.push_back(args.flag());
        else if (args.is("--preset"))
            o.preset = args.text();
        else if (args.is("--size"))
        {
            int w = 0, h = 0;
            args.size(w, h);
            o.size = qn::ConversionSettings::Size{ w, h };
        }
        else if (args.is("--bench"))
            bench = true;
        else if (args.is("--json"))
            json = true;
        else if (args.is("--with-peer"))
            withPeer = true;
        else if (args.is("--row"))
            row = args.text();
        else if (args.is("--out"))
            rowFolder = args.text();
        else if (args.is("--only"))
            only = args.text();
        else
            args.unknown();
    }
    if (!row.empty())
        return rowChild(row, o.files, rowFolder);
    if (bench)
    {
        if (o.files.empty())
            args.fail("--bench wants the files to measure on (scripts/run makes them)");
        return benchCommand(o.files, json, only);
    }
    if (o.files.empty())
        args.fail("no file to convert");
    if (!o.preset.empty() && !Presets().settings(o.preset))
        args.fail(("unknown preset '" + o.preset + "'").c_str());
    return convertCommand(o, withPeer);
}
