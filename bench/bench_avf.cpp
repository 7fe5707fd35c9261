// The AVFoundation-shaped format beside the ffmpeg tool on the same 1080p frames, same run:
// ProRes 422 writing through the registry's createWriterFor (FourCC apcn) against
// `ffmpeg -c:v prores_ks -profile:v 2` fed the same raw frames, and frame-by-frame playback
// (readFrame, then render into a texture on llvmpipe) against `ffmpeg -f rawvideo -pix_fmt rgba -`.
// Best of three; ratios are ours / peer in frames per second (above 1: we are faster).
#include "BenchArgs.h"
#include "animation/behaviour/ZKPositions.h"
#include "gfx/ZKOpenGL.h"
#include "gfx/renderer/ZKContext.h"
#include "video/formats/ZKVideoCodecSettings.h"
#include "video/formats/ZKVideoFormatManager.h"
#include "video/formats/ZKVideoFormatWriter.h"
#include "video/formats/avfoundation/ZKAVFVideoFormatReader.h"

#include "ProResPeer.h"

extern "C" {
#include <libavutil/log.h>
}

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace prores_bench;

namespace {

// Gives frames per second, or 0 if no writer is made or a write fails. The vector must hold
// kFrames packed four-byte frames end to end.
double writeOurs(zk::VideoFormatManager& manager, const std::vector<uint8_t>& frames, const std::string& path)
{
    zk::File file(path);
    zk::VideoCodecSettings settings(kW, kH, zk::FrameRate(25, 1));
    settings.fourCC = zk::CodecFourCC('a', 'p', 'c', 'n');
    settings.bytesPerPixel = 4;
    // The clock starts before the writer is made, so set-up counts in the rate.
    const auto t = Steady::now();
    std::unique_ptr<zk::VideoFormatWriter> writer(manager.createWriterFor(file, settings, 0, 0, 0));
    if (!writer)
        return 0;
    const size_t frameBytes = size_t(kW) * kH * 4;
    for (int i = 0; i < kFrames; ++i)
    {
        // Polls until the writer is no longer busy; these naps are part of the measured time.
        while (writer->isBusy())
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        // Rows have no padding, so at 1920x1080 a frame is 8294400 bytes and frame 2 starts at
        // byte 16588800.
        if (!writer->writeVideo(i, kW, kH, 4, kW * 4, frames.data() + frameBytes * size_t(i)))
            return 0;
    }
    writer.reset(); // finishes the file
    // Read after the reset, so the work of finishing the file counts too.
    return kFrames / since(t);
}

// Needs a current GL context, which main's selector provides. Opening the movie is left out of the
// time.
double readOurs(const std::string& path)
{
    // Braces matter here: with parentheses the line would declare a function taking a zk::File.
    zk::AVFVideoFormatReader reader{ zk::File(path) };
    if (!reader.isValid() || !reader.init(0, 0))
        return 0;
    zk::Renderer* renderer = zk::Context::getCurrentContext()->getRenderer();
    const auto t = Steady::now();
    int got = 0;
    for (int i = 0; i < kFrames; ++i)
    {
        // Aims at the middle of frame i, so rounding can't tip into a neighbour: with 100 frames,
        // frame 3 is asked for at 0.035, between 0.03 and 0.04.
        reader.readFrame(zk::Positions::fromPhase((i + 0.5) / kFrames));
        zk::TextureRef texture = reader.render(*renderer);
        // Waits for the GL work to complete, so the upload and drawing fall inside the timing.
        glFinish();
        if (texture && texture->getWidth() == uint64_t(kW))
            ++got;
    }
    // One missing or wrongly sized texture makes the whole result 0, so skipped frames can't raise
    // the rate.
    const double fps = got == kFrames ? kFrames / since(t) : 0;
    reader.release();
    return fps;
}

} // namespace

int main(int argc, char** argv)
{
    zk::bench::Args::none(argc, argv);
    av_log_set_level(AV_LOG_ERROR);
    const auto frames = rawFrames();
    if (frames.empty())
    {
        std::fprintf(stderr, "bench_avf: the ffmpeg tool made no frames\n");
        return 1;
    }
    auto context = zk::Context::createOffscreenContext(0, nullptr);
    if (!context)
    {
        std::fprintf(stderr, "bench_avf: no OpenGL context\n");
        return 1;
    }
    // Declared after the context, so it is destroyed before it.
    zk::ScopedContextSelector selector(*context);
    GLuint vertexArray = 0;
    // A core profile refuses to draw with no vertex array bound, so this one stays bound through
    // the reads.
    glGenVertexArrays(1, &vertexArray);
    glBindVertexArray(vertexArray);

    // A writable array, since mkdtemp replaces the X characters in place.
    char dir[] = "/tmp/zk_bench_avf_XXXXXX";
    if (!mkdtemp(dir))
        return 1;
    const std::string ours = std::string(dir) + "/ours.mov", peer = std::string(dir) + "/peer.mov";
    zk::VideoFormatManager manager;
    const double wOurs = best([&] { return writeOurs(manager, frames, ours); });
    const double wPeer = best([&] { return writePeer(frames, peer); });
    // Both read runs decode the peer's movie, so writePeer has to come first.
    const double rOurs = best([&] { return readOurs(peer); });
    const double rPeer = best([&] { return readPeer(peer); });
    std::printf("AVFoundation-shaped format, %d frames of 1920x1080, best of 3\n", kFrames);
    std::printf("  ProRes 422 createWriterFor   ours %7.1f fps   ffmpeg tool %7.1f fps   ratio %.2f\n", wOurs, wPeer,
                wPeer > 0 ? wOurs / wPeer : 0.0);
    std::printf("  readFrame + render (texture) ours %7.1f fps   ffmpeg tool %7.1f fps   ratio %.2f\n", rOurs, rPeer,
                rPeer > 0 ? rOurs / rPeer : 0.0);
    std::printf("  (writing: one frame copy per write, then prores_ks's slice threads as the peer;\n"
                "   reading: every frame is an exact seek decoded on the player's thread, converted to ARGB\n"
                "   and uploaded to a rectangle texture; the peer decodes sequentially and pipes RGBA)\n");
    glBindVertexArray(0);
    glDeleteVertexArrays(1, &vertexArray);
    manager.release();
    // With an error code, remove_all reports a file system failure without throwing, and the exit
    // status stays with the figures.
    std::error_code removed;
    std::filesystem::remove_all(dir, removed);
    // A figure of 0 marks a failed run, so all four must be positive for success.
    return wOurs > 0 && wPeer > 0 && rOurs > 0 && rPeer > 0 ? 0 : 1;
}
