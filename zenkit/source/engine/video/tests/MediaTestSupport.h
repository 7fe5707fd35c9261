#pragma once

// Small movies made by the ffmpeg tool at test time, frames decoded by it for comparison, and
// ffprobe's view of a file. Fixtures live in one temporary folder per test process.

#include "testing/ZKTestProcess.h"
#include "video/formats/avfoundation/media/ZKMediaPixelBuffer.h"

extern "C" {
#include <libavutil/log.h>
}

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace mediatest {

using zk::testing::Argv;
using zk::testing::command;
using zk::testing::Output;
using zk::testing::words;

// The ffmpeg tool's words before a command's own: no stdin, errors only, overwrite.
inline Argv ffmpegWords() { return words("ffmpeg -nostdin -v error -y"); }

// Writes path with the ffmpeg tool from the arguments before it; true when it exited cleanly.
inline bool ffmpegWrites(const std::string& path, const Argv& arguments)
{
    return zk::testing::succeeds(command(ffmpegWords(), arguments, path));
}

class TempDir
{
public:
    TempDir()
    {
        char tmpl[] = "/tmp/zk_media_XXXXXX";
        if (mkdtemp(tmpl))
            path_ = tmpl;
    }
    ~TempDir()
    {
        std::error_code ec;
        if (!path_.empty())
            std::filesystem::remove_all(path_, ec);
    }
    const std::string& path() const { return path_; }
    // Without a folder (mkdtemp failed) no name resolves, rather than one under the root.
    std::string file(const std::string& name) const { return path_.empty() ? std::string() : path_ + "/" + name; }

private:
    std::string path_;
};

// FFmpeg's own notes (profile choices, encoder statistics) stay out of the test logs.
inline const bool quietLibrary = [] {
    av_log_set_level(AV_LOG_ERROR);
    return true;
}();

inline TempDir& scratch()
{
    static TempDir dir;
    return dir;
}

// The fixtures: 96x64 unless said otherwise, testsrc2 pictures.
inline const std::map<std::string, std::string>& fixtureCommands()
{
    static const std::map<std::string, std::string> commands = {
        { "prores422.mov", "-f lavfi -i testsrc2=size=96x64:rate=25 -t 2 -c:v prores_ks -profile:v 2" },
        { "prores4444.mov",
          "-f lavfi -i testsrc2=size=96x64:rate=25 -t 1 -vf format=yuva444p10le -c:v prores_ks -profile:v 4" },
        { "h264.mp4", "-f lavfi -i testsrc2=size=96x64:rate=25 -t 2 -c:v libx264 -sc_threshold 0 -pix_fmt yuv420p" },
        { "mpeg4.mp4", "-f lavfi -i testsrc2=size=96x64:rate=30 -t 1 -c:v mpeg4" },
        { "audio.m4a", "-f lavfi -i sine=frequency=440:duration=1 -c:a aac" },
        { "prores422_10s.mov", "-f lavfi -i testsrc2=size=64x48:rate=25 -t 10 -c:v prores_ks -profile:v 2" },
        { "png.mov", "-f lavfi -i testsrc2=size=64x48:rate=25 -t 1 -c:v png" },
        { "prores_av.mov", "-f lavfi -i testsrc2=size=96x64:rate=25 -f lavfi -i sine=duration=2 -t 2 -c:v prores_ks "
                           "-profile:v 2 -c:a pcm_s16le" },
    };
    return commands;
}

// Path of a fixture, made on first use; empty when ffmpeg failed.
inline std::string fixture(const std::string& name)
{
    static std::mutex lock;
    static std::map<std::string, std::string> made;
    std::lock_guard<std::mutex> g(lock);
    if (auto it = made.find(name); it != made.end())
        return it->second;
    std::string path = scratch().file(name);
    bool ok;
    if (name == "rotated180.mov" || name == "rotated90.mov")
    {
        const std::string src = scratch().file("rot_src.mov");
        const char* turn = name == "rotated90.mov" ? "rotate=90" : "rotate=180";
        ok = zk::testing::succeeds(command(ffmpegWords(), words(fixtureCommands().at("prores422.mov")), src)) &&
             zk::testing::succeeds(command(ffmpegWords(), "-i", src, "-c", "copy", "-metadata:s:v", turn, path));
    }
    else
    {
        ok = zk::testing::succeeds(command(ffmpegWords(), words(fixtureCommands().at(name)), path));
    }
    if (!ok)
        path.clear();
    made[name] = path;
    return path;
}

// Frame n of a file as RGBA, decoded and converted by the ffmpeg tool; empty on failure.
inline std::vector<uint8_t> ffmpegFrame(const std::string& file, int n, int width, int height)
{
    const std::string out = zk::testing::run(command(words("ffmpeg -nostdin -v error -i"), file, "-vf",
                                                     "select=eq(n\\," + std::to_string(n) + ")",
                                                     words("-frames:v 1 -f rawvideo -pix_fmt rgba -")))
                                .output;
    if (out.size() != size_t(width) * size_t(height) * 4)
        return {};
    return std::vector<uint8_t>(out.begin(), out.end());
}

// The buffer's pixels as tightly packed RGBA (from RGBA32, BGRA32 or ARGB32).
inline std::vector<uint8_t> toRGBA(const zk::avl::PixelBuffer& b)
{
    using zk::avl::PixelFormat;
    std::vector<uint8_t> out(size_t(b.width()) * size_t(b.height()) * 4);
    b.lockBaseAddress(zk::avl::PixelBuffer::ReadOnly);
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x)
        {
            const uint8_t* p = b.baseAddress() + size_t(y) * b.bytesPerRow() + size_t(x) * 4;
            uint8_t* q = &out[(size_t(y) * size_t(b.width()) + size_t(x)) * 4];
            switch (b.pixelFormat())
            {
            case PixelFormat::BGRA32:
                q[0] = p[2], q[1] = p[1], q[2] = p[0], q[3] = p[3];
                break;
            case PixelFormat::ARGB32:
                q[0] = p[1], q[1] = p[2], q[2] = p[3], q[3] = p[0];
                break;
            default:
                q[0] = p[0], q[1] = p[1], q[2] = p[2], q[3] = p[3];
                break;
            }
        }
    b.unlockBaseAddress(zk::avl::PixelBuffer::ReadOnly);
    return out;
}

// Frame n of a file scaled to width x height by the ffmpeg tool's scale filter, as RGBA; empty on
// failure. With quarterTurn the frame is scaled to height x width as stored, then turned a quarter
// anticlockwise in RGBA, as the ffmpeg tool turns a file tagged rotate=90 (turning subsampled
// chroma planes would lose more than the scaling does).
inline std::vector<uint8_t> ffmpegScaledFrame(const std::string& file, int n, int width, int height,
                                              bool quarterTurn = false)
{
    const std::string scale = quarterTurn ? "scale=" + std::to_string(height) + ":" + std::to_string(width) +
                                                ",format=rgba,transpose=cclock"
                                          : "scale=" + std::to_string(width) + ":" + std::to_string(height);
    const std::string out =
        zk::testing::run(command(words("ffmpeg -nostdin -v error -noautorotate -i"), file, "-vf",
                                 "select=eq(n\\," + std::to_string(n) + ")," + scale,
                                 words("-frames:v 1 -f rawvideo -pix_fmt rgba -")))
            .output;
    if (out.size() != size_t(width) * size_t(height) * 4)
        return {};
    return std::vector<uint8_t>(out.begin(), out.end());
}

// Peak signal-to-noise ratio over red, green and blue of two RGBA pictures of one size; 99 when
// they are equal, 0 when the sizes differ.
inline double psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    if (a.size() != b.size() || a.empty())
        return 0.0;
    double sum = 0.0;
    size_t count = 0;
    for (size_t i = 0; i < a.size(); ++i)
        if (i % 4 != 3)
        {
            const double d = double(a[i]) - double(b[i]);
            sum += d * d;
            ++count;
        }
    const double mse = sum / double(count);
    return mse == 0.0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

inline int maxDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, unsigned channelMask = 0xF)
{
    if (a.size() != b.size())
        return 1 << 30;
    int worst = 0;
    for (size_t i = 0; i < a.size(); ++i)
        if (channelMask & (1u << (i % 4)))
            worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
    return worst;
}

inline std::vector<uint8_t> readFile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>() };
}

// ffprobe's value of one stream entry of the first video stream ("codec_name", "r_frame_rate", ...).
inline std::string probe(const std::string& file, const std::string& entry)
{
    std::string out = zk::testing::run(command(words("ffprobe -v error -select_streams v:0 -show_entries"),
                                               "stream=" + entry, "-of", "default=noprint_wrappers=1:nokey=1", file))
                          .output;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

// Packet presentation times of the first video stream, as ffprobe prints them.
inline std::vector<std::string> packetTimes(const std::string& file)
{
    const std::string out =
        zk::testing::run(command(words("ffprobe -v error -select_streams v:0 -show_entries packet=pts_time "
                                       "-of default=noprint_wrappers=1:nokey=1"),
                                 file))
            .output;
    std::vector<std::string> lines;
    std::string cur;
    for (char c : out)
    {
        if (c == '\n')
        {
            if (!cur.empty())
                lines.push_back(cur);
            cur.clear();
        }
        else
            cur += c;
    }
    if (!cur.empty())
        lines.push_back(cur);
    return lines;
}

} // namespace mediatest
