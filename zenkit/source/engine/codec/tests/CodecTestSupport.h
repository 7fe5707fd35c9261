#pragma once

// Test images from ffmpeg's generators, and small image measures.

#include "core/tests/LogCapture.h"

#include "testing/ZKTestProcess.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace codectest {

// One RGBA frame of an ffmpeg lavfi source (e.g. "testsrc2", "mandelbrot"); empty on failure.
inline std::vector<uint8_t> ffmpegFrame(const std::string& source, int width, int height, const std::string& options = "")
{
    const zk::testing::ProcessResult decoded = zk::testing::run(
        { "ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
          source + "=size=" + std::to_string(width) + "x" + std::to_string(height) + options, "-frames:v", "1", "-f",
          "rawvideo", "-pix_fmt", "rgba", "-" });
    if (!decoded.ok() || decoded.output.size() != size_t(width) * size_t(height) * 4)
        return {};
    return std::vector<uint8_t>(decoded.output.begin(), decoded.output.end());
}

// A soft alpha matte over the image: a radial fade with a hard-edged opaque band.
inline void applyAlphaMatte(std::vector<uint8_t>& rgba, int width, int height)
{
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            const double dx = (x - width / 2.0) / width;
            const double dy = (y - height / 2.0) / height;
            double a = 1.0 - 1.6 * std::sqrt(dx * dx + dy * dy);
            if (y > height / 3 && y < height / 2)
                a = 1.0;
            a = a < 0 ? 0 : (a > 1 ? 1 : a);
            rgba[(size_t(y) * width + x) * 4 + 3] = uint8_t(std::lround(a * 255));
        }
}

// PSNR over the selected channels (mask bit c = channel c), in dB; 99 for identical data.
inline double psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, unsigned channelMask = 0x7)
{
    double sum = 0;
    size_t count = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
    {
        if (!(channelMask & (1u << (i % 4))))
            continue;
        const double d = double(a[i]) - double(b[i]);
        sum += d * d;
        ++count;
    }
    if (count == 0 || sum == 0)
        return 99.0;
    return 10.0 * std::log10(255.0 * 255.0 / (sum / double(count)));
}

// Fails the test when any line was logged while it lived: coders and decoders report failure by
// their return value and leave the logging to their callers.
class NoLogLines
{
public:
    ~NoLogLines()
    {
        const auto lines = capture.lines();
        EXPECT_TRUE(lines.empty()) << lines.size() << " lines logged, the first: " << (lines.empty() ? std::string() : lines.front());
    }

private:
    zktest::LogCapture capture;
};

} // namespace codectest
