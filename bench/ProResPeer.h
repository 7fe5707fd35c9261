// What the ProRes benchmarks share: 1080p test frames from the ffmpeg tool, and the ffmpeg tool as
// the peer for writing ProRes 422 and for decoding to RGBA, timed in frames per second.
#pragma once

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
    const std::string cmd = "ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=1920x1080:rate=25 -frames:v " +
                            std::to_string(kFrames) + " -f rawvideo -pix_fmt bgra -";
    std::vector<uint8_t> out(size_t(kW) * kH * 4 * kFrames);
    FILE* p = popen(cmd.c_str(), "r");
    const size_t got = p ? fread(out.data(), 1, out.size(), p) : 0;
    if (p)
        pclose(p);
    if (got != out.size())
        out.clear();
    return out;
}

inline double writePeer(const std::vector<uint8_t>& frames, const std::string& path)
{
    std::remove(path.c_str());
    const std::string cmd = "ffmpeg -nostdin -v error -y -f rawvideo -pix_fmt bgra -s 1920x1080 -r 25 -i - "
                            "-c:v prores_ks -profile:v 2 " + path;
    const auto t = Steady::now();
    FILE* p = popen(cmd.c_str(), "w");
    if (!p || fwrite(frames.data(), 1, frames.size(), p) != frames.size())
        return 0;
    if (pclose(p) != 0)
        return 0;
    return kFrames / since(t);
}

inline double readPeer(const std::string& path)
{
    const std::string cmd = "ffmpeg -nostdin -v error -i " + path + " -f rawvideo -pix_fmt rgba -";
    const auto t = Steady::now();
    FILE* p = popen(cmd.c_str(), "r");
    std::vector<uint8_t> buf(1 << 20);
    size_t total = 0, n;
    while (p && (n = fread(buf.data(), 1, buf.size(), p)) > 0)
        total += n;
    if (!p || pclose(p) != 0 || total != size_t(kW) * kH * 4 * kFrames)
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
