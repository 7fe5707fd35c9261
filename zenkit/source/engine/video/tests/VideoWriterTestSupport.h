/*
 * Supplies a video writer test with both ends of its work: input that can be made again exactly,
 * and readers for the file that results. Frames and write orders depend on nothing but their
 * arguments, so an expected frame can be rebuilt instead of kept. The ffprobe readers and the file
 * reader report failure as an empty result, not as an error.
 */
#pragma once

// Frames, writers fed from task threads, and ffprobe's packet table, for the writer and registry
// tests.

#include "MediaTestSupport.h"

#include "core/tasks/ZKTask.h"
#include "core/tasks/ZKTaskHandle.h"
#include "video/formats/ZKVideoFormatWriter.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace writertest {

// A frame of index i: gradients, a moving square and noise, so that every frame and most blocks
// differ. 4 bytes per pixel: RGBA with varying alpha; 8: four little-endian 16-bit channels.
inline std::vector<uint8_t> makeFrame(unsigned width, unsigned height, unsigned bytesPerPixel, unsigned index)
{
    std::vector<uint8_t> frame(size_t(width) * height * bytesPerPixel);
    // Seeded per frame, so frames can be built in any order or on several threads and still come
    // out the same.
    std::mt19937 noise(1234 + index);
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < width; ++x)
        {
            // The pattern repeats every 160 columns and 128 rows. Frame 0 has squares at x 0-31, y
            // 32-63; each later frame moves them 7 left and 3 up.
            const bool square = ((x + index * 7) / 32 % 5 == 0) && ((y + index * 3) / 32 % 4 == 1);
            const unsigned channels[4] = { (x * 255 / width + index * 3) & 0xFF, y * 255 / height,
                                           square ? 240u : unsigned(noise() & 0x3F),
                                           square ? 255u : 128u + ((x + y + index) & 0x7F) };
            uint8_t* p = &frame[(size_t(y) * width + x) * bytesPerPixel];
            for (unsigned c = 0; c < 4; ++c)
            {
                if (bytesPerPixel == 8)
                {
                    // 257 spreads 0-255 over the full 16 bits: 240 becomes 61680. The noise makes
                    // the low byte differ from the high one, and the clamp stops 65535 plus noise
                    // from wrapping.
                    const unsigned wide = std::min<unsigned>(channels[c] * 257 + unsigned(noise() & 0xFF), 0xFFFFu);
                    p[c * 2] = uint8_t(wide & 0xFF);
                    p[c * 2 + 1] = uint8_t(wide >> 8);
                }
                else if (c < bytesPerPixel)
                {
                    p[c] = uint8_t(channels[c]);
                }
            }
        }
    return frame;
}

// Writes frames[i] as frame order[i] from the task threads, all queued at once; true when every
// write answered true.
inline bool writeFromTasks(zk::VideoFormatWriter& writer, const std::vector<std::vector<uint8_t>>& frames,
                           const std::vector<unsigned>& order, unsigned stride)
{
    std::atomic<bool> allWritten{ true };
    std::vector<std::unique_ptr<zk::TaskHandle>> handles;
    for (unsigned index : order)
    {
        auto handle = std::make_unique<zk::TaskHandle>();
        // Each entry of order is both the frame number and the place in frames, so it must be
        // below frames.size(). It is captured by value because the loop moves on.
        handle->start(zk::TTM_THREADED, zk::TaskPriority(0),
                      [&writer, &frames, &allWritten, index, stride] {
                          if (!writer.writeVideo(index, writer.getWidth(), writer.getHeight(), writer.getBitDepth(),
                                                 stride, frames[index].data()))
                              allWritten = false;
                      },
                      true);
        handles.push_back(std::move(handle));
    }
    // Waits for every task even after a failed write, since the tasks hold references to this
    // function's locals and arguments.
    for (auto& handle : handles)
        handle->getCompletionEvent().waitForTrigger();
    return allWritten;
}

// f(0) ... f(count - 1) on 8 threads of its own.
template <typename F>
void parallelFor(unsigned count, F f)
{
    std::atomic<unsigned> next{ 0 };
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            // The shared counter hands out each index once, so f must bear concurrent calls.
            for (unsigned i = next++; i < count; i = next++)
                f(i);
        });
    for (std::thread& thread : threads)
        thread.join();
}

// A permutation of 0 to count - 1; the same seed gives the same order with the same standard
// library.
inline std::vector<unsigned> shuffledOrder(unsigned count, unsigned seed)
{
    std::vector<unsigned> order(count);
    for (unsigned i = 0; i < count; ++i)
        order[i] = i;
    std::mt19937 rng(seed);
    std::shuffle(order.begin(), order.end(), rng);
    return order;
}

inline std::vector<uint8_t> readWholeFile(const std::string& path)
{
    std::vector<uint8_t> bytes;
    if (FILE* f = std::fopen(path.c_str(), "rb"))
    {
        uint8_t chunk[1 << 16];
        size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
            bytes.insert(bytes.end(), chunk, chunk + n);
        std::fclose(f);
    }
    return bytes;
}

struct ProbedPacket
{
    double ptsTime = -1;
    long long pos = -1;
    long long size = -1;
};

// The packets of one stream ("v:0" or "a:0") in file order, as ffprobe reads them.
inline std::vector<ProbedPacket> probePackets(const std::string& file, const std::string& stream = "v:0")
{
    const std::string out =
        zk::testing::run({ "ffprobe", "-v", "error", "-select_streams", stream, "-show_entries", "packet=pts_time,pos,size",
                           "-of", "csv=p=0", file })
            .output;
    std::vector<ProbedPacket> packets;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line))
    {
        ProbedPacket p;
        char comma;
        std::istringstream fields(line);
        // ffprobe prints size before pos whatever order was asked for: "0.040000,1500,48" is 1500
        // bytes at offset 48. A line with "N/A" in a field fails to parse and is left out.
        if (fields >> p.ptsTime >> comma >> p.size >> comma >> p.pos)
            packets.push_back(p);
    }
    return packets;
}

// The bare value of one stream entry, such as "25/1", with the line end trimmed.
inline std::string probeStream(const std::string& file, const std::string& stream, const std::string& entry)
{
    std::string out = zk::testing::run({ "ffprobe", "-v", "error", "-select_streams", stream, "-show_entries",
                                         "stream=" + entry, "-of", "default=noprint_wrappers=1:nokey=1", file })
                          .output;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

} // namespace writertest
