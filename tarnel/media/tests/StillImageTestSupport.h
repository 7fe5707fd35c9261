#pragma once

// Stills made at test time: by the ffmpeg tool from raw bytes given here, so every pixel is
// known, in a scratch folder of the process.

#include "testing/ZKTestProcess.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace stilltest {

// Removed at exit.
struct ScratchFolder
{
    ScratchFolder()
    {
        char pattern[] = "/tmp/zk_stills_XXXXXX";
        if (mkdtemp(pattern))
            path = pattern;
    }
    ~ScratchFolder()
    {
        std::error_code ec;
        if (!path.empty())
            std::filesystem::remove_all(path, ec);
    }
    std::string path;
};

inline const std::string& scratch()
{
    static const ScratchFolder folder;
    return folder.path;
}

inline bool writeBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

inline std::vector<uint8_t> readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool ffmpeg(const zk::testing::Argv& arguments)
{
    return zk::testing::succeeds(
        zk::testing::command(zk::testing::words("ffmpeg -nostdin -v error -y"), arguments));
}

// An image file of the raw pixels (ffmpeg pixel format such as rgb24, rgba, gray); empty when the
// tool failed.
inline std::string imageFromRaw(const std::string& name, const std::string& pixelFormat, int width, int height,
                                const std::vector<uint8_t>& raw, const zk::testing::Argv& output = {})
{
    const std::string rawPath = scratch() + "/" + name + ".raw";
    const std::string path = scratch() + "/" + name;
    if (scratch().empty() || !writeBytes(rawPath, raw))
        return {};
    zk::testing::Argv arguments = { "-f", "rawvideo", "-pix_fmt", pixelFormat, "-s",
                                    std::to_string(width) + "x" + std::to_string(height), "-i", rawPath };
    arguments.insert(arguments.end(), output.begin(), output.end());
    arguments.push_back(path);
    return ffmpeg(arguments) ? path : std::string();
}

// The file's bytes with zeros after them up to size (libpng stops at the end chunk).
inline std::string padded(const std::string& from, const std::string& name, size_t size)
{
    std::vector<uint8_t> bytes = readBytes(from);
    if (bytes.empty() || bytes.size() > size)
        return {};
    bytes.resize(size, 0);
    const std::string path = scratch() + "/" + name;
    return writeBytes(path, bytes) ? path : std::string();
}

} // namespace stilltest
