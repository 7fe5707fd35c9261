// The media layer beside the ffmpeg tool on the same 1080p frames, measured in the same run:
// ProRes 422 encoding through the asset writer against `ffmpeg -c:v prores_ks -profile:v 2` fed
// the same raw frames from memory, and decoding to RGBA through the player's video output against
// `ffmpeg -f rawvideo -pix_fmt rgba -`. Best of three for each; ratios are ours / peer in frames
// per second (above 1: we are faster).
#include "BenchArgs.h"
#include "video/formats/avfoundation/media/ZKMediaPlayer.h"
#include "video/formats/avfoundation/media/ZKMediaWriter.h"

#include "ProResPeer.h"

extern "C" {
#include <libavutil/log.h>
}

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace zk::avl;
using namespace prores_bench;

namespace {

// Times one pass of writing and one of decoding through the media layer, and main sets the best
// results beside the ffmpeg tool's. Both functions return frames per second, or 0 when a step
// fails or a frame is missing. main makes the raw frames once and shares them between the two
// writers. The peer's write has to come before either read, because both decoders take peer.mov as
// their input.
double writeOurs(const std::vector<uint8_t>& frames, const std::string& path)
{
    // Repeated runs reuse one path, so the file left by the run before goes first, ahead of the
    // clock's start.
    std::remove(path.c_str());
    auto writer = AssetWriter::create(path, FileType::QuickTimeMovie);
    auto input = AssetWriterInput::create(MediaType::Video, { VideoCodec::ProRes422, kW, kH });
    auto adaptor = PixelBufferAdaptor::create(input, { kW, kH, PixelFormat::BGRA32, 64 });
    writer->addInput(input);
    const auto t = Steady::now();
    writer->startWriting();
    writer->startSessionAtSourceTime(Time::zero());
    const size_t frameBytes = size_t(kW) * kH * 4;
    for (int i = 0; i < kFrames; ++i)
    {
        // Polls in short sleeps until the input takes more; this waiting counts towards the
        // measured time.
        while (!input->isReadyForMoreMediaData())
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        // Frames lie back to back with no row padding: frame 2 starts at 2 * frameBytes, and a row
        // is kW * 4 bytes.
        auto b = PixelBuffer::wrap(kW, kH, PixelFormat::BGRA32, const_cast<uint8_t*>(frames.data() + frameBytes * size_t(i)),
                                   size_t(kW) * 4, nullptr);
        if (!adaptor->appendPixelBuffer(b, Time::make(i, 25)))
            return 0;
    }
    // Finishing is inside the timed span, so work still queued after the last append is counted.
    if (!writer->finishWriting())
        return 0;
    return kFrames / since(t);
}

// Plays the file on a hand-driven clock, so decoding sets the pace instead of real time.
double readOurs(const std::string& path)
{
    auto clock = std::make_shared<ManualClock>();
    auto item = PlayerItem::create(Asset::open(path));
    Player player(item, clock);
    auto output = std::make_shared<PlayerItemVideoOutput>(PlayerItemVideoOutput::Attributes{ PixelFormat::RGBA32, true });
    item->addOutput(output);
    const auto t = Steady::now();
    player.setRate(1.0f);
    int got = 0;
    for (int i = 0; i < kFrames; ++i)
    {
        // Settling comes before the query, so a slow decode costs time rather than a missed frame.
        item->waitUntilSettled();
        const Time now = output->itemTimeForHostTime(clock->hostTime());
        if (output->hasNewPixelBufferForItemTime(now) && output->copyPixelBufferForItemTime(now))
            ++got;
        // 40 ms is one frame at the 25 fps the writer stamps: frame 3 is due at 120 ms.
        clock->advanceMilliseconds(40);
    }
    // A single missed frame voids the run, so skipping can't pass for speed.
    return got == kFrames ? kFrames / since(t) : 0;
}

} // namespace

int main(int argc, char** argv)
{
    zk::bench::Args::none(argc, argv);
    av_log_set_level(AV_LOG_ERROR);
    const auto frames = rawFrames();
    if (frames.empty())
    {
        std::fprintf(stderr, "bench_media: the ffmpeg tool made no frames\n");
        return 1;
    }
    // mkdtemp overwrites the X's in place, so this must be a writable array.
    char dir[] = "/tmp/zk_bench_media_XXXXXX";
    if (!mkdtemp(dir))
        return 1;
    const std::string ours = std::string(dir) + "/ours.mov", peer = std::string(dir) + "/peer.mov";
    const double wOurs = best([&] { return writeOurs(frames, ours); });
    const double wPeer = best([&] { return writePeer(frames, peer); });
    const double rOurs = best([&] { return readOurs(peer); });
    const double rPeer = best([&] { return readPeer(peer); });
    std::printf("media layer, %d frames of 1920x1080, best of 3\n", kFrames);
    std::printf("  ProRes 422 write   ours %7.1f fps   ffmpeg tool %7.1f fps   ratio %.2f\n", wOurs, wPeer,
                wPeer > 0 ? wOurs / wPeer : 0.0);
    std::printf("  decode to RGBA     ours %7.1f fps   ffmpeg tool %7.1f fps   ratio %.2f\n", rOurs, rPeer,
                rPeer > 0 ? rOurs / rPeer : 0.0);
    std::printf("  (the peer's figures include starting the process and moving the frames through a pipe;\n"
                "   both encode with prores_ks's slice threads and decode with FFmpeg's decoder)\n");
    std::error_code removed;
    // With the error code passed in, a failed clean-up doesn't throw and leaves the exit status
    // alone.
    std::filesystem::remove_all(dir, removed);
    return wOurs > 0 && wPeer > 0 && rOurs > 0 && rPeer > 0 ? 0 : 1;
}
