#pragma once

// What the device kinds of bench_capture share: timing helpers and the two peers, the bare upload
// loop for input rows and memcpy for output rows.

#include "gfx/ZKOpenGL.h"
#include "gfx/buffer/ZKCaptureFrameBuffer.h"
#include "gfx/renderer/ZKRenderer.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

namespace captureBench {

using BenchClock = std::chrono::steady_clock;

inline double secondsSince(BenchClock::time_point start)
{
    return std::chrono::duration<double>(BenchClock::now() - start).count();
}

inline double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The peer of the input rows: the same bytes through CaptureFrameBuffer::updateAndFill and
// toTexture on one thread, back to back (with glFinish when the row it stands beside finishes too).
struct BareUpload
{
    double fps = 0;
    double medianMs = 0;
};

inline BareUpload bareUploadLoop(zk::Renderer& renderer, uint32_t width, uint32_t height, double seconds,
                                 zk::CaptureFrameBuffer::PixelFormat format = zk::CaptureFrameBuffer::PF_YUV422_BGRA,
                                 bool finish = false)
{
    zk::CaptureFrameBuffer buffer;
    const uint32_t rowBytes = width * (format == zk::CaptureFrameBuffer::PF_BGRA8 ? 4 : 2);
    const std::vector<uint8_t> bytes(size_t(rowBytes) * height, 0x80);
    std::vector<double> latency;
    uint64_t uploads = 0;
    const auto start = BenchClock::now();
    while (secondsSince(start) < seconds)
    {
        const auto one = BenchClock::now();
        buffer.updateAndFill(width, height, rowBytes, false, format, bytes.data());
        uint32_t w = 0, h = 0;
        if (buffer.toTexture(renderer, w, h))
        {
            if (finish)
                glFinish();
            ++uploads;
            latency.push_back(secondsSince(one));
        }
    }
    return { double(uploads) / secondsSince(start), median(latency) * 1000 };
}

// The peer of the output rows: memcpy of one picture's bytes into one buffer, pictures per second.
inline double memcpyRate(size_t length, double seconds)
{
    const std::vector<uint8_t> picture(length, 0x80);
    std::vector<uint8_t> target(length);
    uint64_t copies = 0;
    const auto start = BenchClock::now();
    while (secondsSince(start) < seconds)
    {
        std::memcpy(target.data(), picture.data(), length);
        target[copies % length] ^= 1; // keeps the copy from being optimised away
        ++copies;
    }
    return double(copies) / secondsSince(start);
}

} // namespace captureBench
