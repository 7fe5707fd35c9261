// What the ProRes benchmarks share: 1080p test frames from the ffmpeg tool, and the ffmpeg tool as
// the peer for writing ProRes 422 and for decoding to RGBA, timed in frames per second.
#pragma once

#include "testing/ZKTestProcess.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace prores_bench {

using Steady = std::chrono::steady_clock;

constexpr int kW = 1920, kH = 1080, kFrames = 48;

inline double since(Steady::time_point t)
{
    return std::chrono::duration<double>(Steady::now() - t).count();
}

// kFrames BGRA frames of testsrc2; empty if the tool failed.
inline std::vector<uint8_t> rawFrames()
{
    const zk::testing::ProcessResult made =
        zk::testing::run(zk::testing::command(zk::testing::words("ffmpeg -nostdin -v error -f lavfi -i "
                                                                 "testsrc2=size=1920x1080:rate=25 -frames:v"),
                                              std::to_string(kFrames), zk::testing::words("-f rawvideo -pix_fmt bgra -")));
    if (!made.ok() || made.output.size() != size_t(kW) * kH * 4 * kFrames)
        return {};
    return std::vector<uint8_t>(made.output.begin(), made.output.end());
}

inline double writePeer(const std::vector<uint8_t>& frames, const std::string& path)
{
    std::remove(path.c_str());
    const auto t = Steady::now();
    zk::testing::ProcessWriter tool(zk::testing::command(
        zk::testing::words("ffmpeg -nostdin -v error -y -f rawvideo -pix_fmt bgra -s 1920x1080 -r 25 -i - "
                           "-c:v prores_ks -profile:v 2"),
        path));
    if (!tool.write(frames.data(), frames.size()) || tool.finish() != 0)
        return 0;
    return kFrames / since(t);
}

inline double readPeer(const std::string& path)
{
    const auto t = Steady::now();
    size_t total = 0;
    const int status = zk::testing::stream({ "ffmpeg", "-nostdin", "-v", "error", "-i", path, "-f", "rawvideo",
                                             "-pix_fmt", "rgba", "-" },
                                           [&](const char*, size_t n) { total += n; });
    if (status != 0 || total != size_t(kW) * kH * 4 * kFrames)
        return 0;
    return kFrames / since(t);
}

template <typename F>
double best(F f)
{
    double b = 0;
    for (int i = 0; i < 3; ++i)
        b = std::max(b, f());
    return b;
}

} // namespace prores_bench
